/*
 * Builds and runs the dialogs in which the user picks a printer, its paper and tray, a page range
 * and copies, plus a settings sheet for one printer. The shared base dialog owns two global memory
 * handles, the DEVMODE and DEVNAMES blocks of the selected printer: a printer change rebuilds
 * both, the properties button edits the DEVMODE, and OK passes both to the application's printer
 * selection. An embedded child pane keeps paper, tray, orientation, scaling and offsets in a
 * settings struct. SetPrinterList has to come first, as it loads the handles and the allowed
 * printer names; DoModal then fills the controls and runs the dialog. On OK a typed page range is
 * checked before the results go into the members and the DEVMODE.
 */
#include "print/print_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "core/value_format.h"
#include "platform/print/framework_printer.h"
#include "platform/print/printers.h"
#include "platform/print/winspool.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/win_help.h"
#include "print/app_printer.h"
#include "print/devcaps.h"

using qvr::ansiToQt;
using qvr::HGlobal;
using qvr::qtToAnsi;
using qvr::withId;

namespace {

// The decimal number at the start of a text (atoi).
int leadingNumber(const std::string& text) { return std::atoi(text.c_str()); }
int leadingNumber(const QString& text) { return leadingNumber(text.toStdString()); }

// A number the user typed: decimal digits only, blanks around them
// allowed; false for anything else ("12abc", "", "-1", too large).
bool typedNumber(const QString& text, int* value) {
    // The digit check comes first because from_chars alone would accept a minus sign and stop
    // quietly at "12" in "12abc". A number too large for an int, such as "99999999999", passes
    // that check but fails with an error code, and *value then keeps what it held.
    const std::string digits = text.trimmed().toStdString();
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return ec == std::errc() && end == digits.data() + digits.size();
}

// Accepts only decimal digits in an edit that takes a count.
void digitsOnly(QLineEdit* edit) {
    // The pattern also matches the empty text, so the user can clear the edit while typing.
    // Whoever reads the edit therefore has to cope with "" (CopiesTyped does). The edit is the
    // validator's parent and deletes it.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
}

// Holds the replaceable settings sheet in a function-local static, so it exists from the first use
// on. While it is empty, OnProperties runs RQrdRunPropertiesSheet instead.
RQrdPropertiesSheet& sheetHook() {
    static RQrdPropertiesSheet sheet;
    return sheet;
}

// A new zero-filled DEVMODE block with the printer's defaults, or NULL.
HGlobal defaultDevMode(const std::string& printer) {
    // With mode 0 DocumentProperties only reports the bytes needed. That can be more than
    // sizeof(DEVMODE), because a driver may keep private data behind the public structure, so the
    // block is allocated from this size and not from the type.
    const long size = qvr::DocumentProperties(nullptr, printer.c_str(), nullptr, nullptr, 0);
    if (size <= 0) return nullptr;
    HGlobal h = qvr::GlobalAlloc(qvr::kGhnd, static_cast<std::size_t>(size));
    if (h == nullptr) return nullptr;
    auto* dm = static_cast<DEVMODE*>(qvr::GlobalLock(h));
    // A block smaller than the public DEVMODE is refused before the driver is asked to fill it.
    // The answer 1 is IDOK; with any other result the block is unlocked and freed here, so the
    // caller owns a handle only when it gets one that is not null.
    const bool ok = dm != nullptr && static_cast<std::size_t>(size) >= sizeof(DEVMODE) &&
                    qvr::DocumentProperties(nullptr, printer.c_str(), dm, nullptr, DM_OUT_BUFFER) == 1;
    qvr::GlobalUnlock(h);
    if (!ok) {
        qvr::GlobalFree(h);
        return nullptr;
    }
    return h;
}

// The locked DEVMODE of a block of the right size, or NULL.
DEVMODE* lockDevMode(HGlobal h) {
    // Null means that no lock was taken, so callers must call GlobalUnlock only after a result
    // that is not null. The size check keeps them from reading or writing DEVMODE members past the
    // end of a short block.
    if (h == nullptr || qvr::GlobalSize(h) < sizeof(DEVMODE)) return nullptr;
    return static_cast<DEVMODE*>(qvr::GlobalLock(h));
}

// Adds the group that names the printer: its label, the printer combo
// box and the properties button, with the print-to-file box when toFileId
// is not 0 (*toFile then holds it). Returns the properties button.
QPushButton* addPrinterGroup(QBoxLayout* box, QWidget* parent, QComboBox* printers, const char16_t* propertiesText,
                             int propertiesId, int toFileId = 0, QCheckBox** toFile = nullptr) {
    auto* group = new QGroupBox(QString::fromUtf16(u"プリンタ"), parent);
    auto* row = new QHBoxLayout(group);
    auto* label = new QLabel(QString::fromUtf16(u"プリンタ名(&N):"), group);
    label->setBuddy(printers);  // Alt+N: the mnemonic, never a literal "(&N)"
    row->addWidget(label);
    // The combo box was made by the base dialog's constructor, before this group existed, so it is
    // moved under the group here.
    printers->setParent(group);
    printers->setMinimumWidth(220);
    row->addWidget(printers, 1);
    auto* properties = withId(new QPushButton(QString::fromUtf16(propertiesText), group), propertiesId);
    row->addWidget(properties);
    // A caller that passes an id must also pass toFile, which is written through without a check.
    if (toFileId != 0) {
        *toFile = withId(new QCheckBox(QString::fromUtf16(u"ファイルへ出力(&L)"), group), toFileId);
        row->addWidget(*toFile);
    }
    box->addWidget(group);
    return properties;
}

// OK (id 1) and Cancel (id 2) of a dialog.
QDialogButtonBox* okCancelButtons(QWidget* parent) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, parent);
    // The object names are the control ids as decimal text, the form in which this code looks
    // controls up with findChild.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf16(u"キャンセル"));
    return buttons;
}

// The two arrows of a Windows up-down control, stepping the number of its
// buddy edit within a range.
class UpDown : public QWidget {
public:
    // The buddy is only pointed to, not owned, and must live as long as the arrows do. In the
    // print dialog both are children of the same group box.
    UpDown(QLineEdit* buddy, QWidget* parent) : QWidget(parent), m_buddy(buddy) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* up = new QToolButton(this);
        auto* down = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        down->setArrowType(Qt::DownArrow);
        for (QToolButton* b : {up, down}) {
            b->setFixedSize(16, 11);
            box->addWidget(b);
        }
        QObject::connect(up, &QToolButton::clicked, this, [this] { step(1); });
        QObject::connect(down, &QToolButton::clicked, this, [this] { step(-1); });
    }
    void setRange(int low, int high) {
        m_low = low;
        m_high = high;
    }
    int high() const { return m_high; }
    void step(int by) {
        // The sum is made in long long so that stepping up from the largest int cannot overflow
        // before it is clamped. With a range of 1 to 99, "99" stepped up gives 100 and is set back
        // to 99; an empty edit counts as 0, so up gives 1 and down gives -1, clamped to 1.
        // std::clamp needs m_low <= m_high.
        long long v = static_cast<long long>(leadingNumber(m_buddy->text())) + by;
        v = std::clamp<long long>(v, m_low, m_high);
        m_buddy->setText(QString::number(v));
    }

private:
    QLineEdit* m_buddy;
    int m_low = 1, m_high = 0x7FFFFFFF;
};

}  // namespace

//----- the printer's own settings sheet

int RQrdRunPropertiesSheet(QWidget* parent, const char* printerName, DEVMODE* devMode) {
    // Missing arguments or a printer whose capabilities cannot be read count as Cancel. *devMode
    // is written only after the user accepts, so on every Cancel path the caller's settings are
    // unchanged.
    if (printerName == nullptr || devMode == nullptr) return kRqrdIdCancel;
    qvr::PrinterCapabilities caps;
    if (!qvr::printerCapabilities(printerName, &caps)) return kRqrdIdCancel;
    QDialog sheet(parent);
    sheet.setWindowTitle(ansiToQt(printerName) + QString::fromUtf16(u" のプロパティ"));
    auto* form = new QFormLayout;
    auto* paper = new QComboBox(&sheet);
    for (const auto& p : caps.papers) {
        paper->addItem(ansiToQt(p.name), p.id);
        // dmPaperSize is a signed 16-bit member while the ids are unsigned. An id of 40000 is
        // stored as -25536 and would never match without the cast back to 40000. The tray
        // comparison below does the same.
        if (p.id == static_cast<std::uint16_t>(devMode->dmPaperSize)) paper->setCurrentIndex(paper->count() - 1);
    }
    auto* tray = new QComboBox(&sheet);
    for (const auto& t : caps.trays) {
        tray->addItem(ansiToQt(t.name), t.id);
        if (t.id == static_cast<std::uint16_t>(devMode->dmDefaultSource)) tray->setCurrentIndex(tray->count() - 1);
    }
    auto* orientation = new QComboBox(&sheet);
    orientation->addItem(QString::fromUtf16(u"縦"), DMORIENT_PORTRAIT);
    orientation->addItem(QString::fromUtf16(u"横"), DMORIENT_LANDSCAPE);
    orientation->setCurrentIndex(devMode->dmOrientation == DMORIENT_LANDSCAPE ? 1 : 0);
    auto* copies = new QSpinBox(&sheet);
    // A reported maximum below 1 would turn the range upside down, so it is raised to 1. The spin
    // box then clamps the DEVMODE's copies into this range.
    copies->setRange(1, std::max(1, caps.maxCopies));
    copies->setValue(std::max<int>(1, devMode->dmCopies));
    form->addRow(QString::fromUtf16(u"用紙サイズ:"), paper);
    if (!caps.trays.empty()) form->addRow(QString::fromUtf16(u"給紙方法:"), tray);
    form->addRow(QString::fromUtf16(u"印刷の向き:"), orientation);
    form->addRow(QString::fromUtf16(u"部数:"), copies);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
    auto* box = new QVBoxLayout(&sheet);
    box->addLayout(form);
    box->addWidget(buttons);
    if (sheet.exec() != QDialog::Accepted) return kRqrdIdCancel;
    if (paper->currentIndex() >= 0) {
        devMode->dmPaperSize = static_cast<std::int16_t>(paper->currentData().toInt());
        // The dmFields bits tell the driver which members count. Choosing a paper by id has to
        // clear the custom width and length bits, or an earlier custom size would still be marked
        // as valid next to the new id.
        devMode->dmFields = (devMode->dmFields | DM_PAPERSIZE) & ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
    }
    if (!caps.trays.empty() && tray->currentIndex() >= 0) {
        devMode->dmDefaultSource = static_cast<std::int16_t>(tray->currentData().toInt());
        devMode->dmFields |= DM_DEFAULTSOURCE;
    }
    devMode->dmOrientation = static_cast<std::int16_t>(orientation->currentData().toInt());
    devMode->dmCopies = static_cast<std::int16_t>(copies->value());
    devMode->dmFields |= DM_ORIENTATION | DM_COPIES;
    return kRqrdIdOk;
}

// Installs another settings sheet and returns the previous one, so a caller can put it back later.
// Passing an empty hook brings back the built-in sheet.
RQrdPropertiesSheet RQrdSetPropertiesSheet(RQrdPropertiesSheet sheet) {
    RQrdPropertiesSheet old = std::move(sheetHook());
    sheetHook() = std::move(sheet);
    return old;
}

//----- CRQrdPRN_CHILD

CRQrdPRN_CHILD::CRQrdPRN_CHILD(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::number(kTemplate));
    auto* group = new QGroupBox(QString::fromUtf16(u"印刷設定"), this);
    auto* grid = new QGridLayout(group);
    m_paper = withId(new QComboBox(group), kIdPaper);
    m_tray = withId(new QComboBox(group), kIdTray);
    m_orientation = withId(new QComboBox(group), kIdOrientation);
    m_enlarge = withId(new QCheckBox(QString::fromUtf16(u"用紙に合わせて拡大(&M):"), group), kIdEnlarge);
    m_reduce = withId(new QCheckBox(QString::fromUtf16(u"用紙に合わせて縮小(&U):"), group), kIdReduce);
    m_offsetX = withId(new QLineEdit(group), kIdOffsetX);
    m_offsetY = withId(new QLineEdit(group), kIdOffsetY);
    m_split = withId(new QCheckBox(QString::fromUtf16(u"仕分フィールドでスプールを分割(&S):"), group), kIdSplit);
    grid->addWidget(new QLabel(QString::fromUtf16(u"用紙:"), group), 0, 0);
    grid->addWidget(m_paper, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QString::fromUtf16(u"給紙方法:"), group), 1, 0);
    grid->addWidget(m_tray, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QString::fromUtf16(u"印刷の向き:"), group), 2, 0);
    grid->addWidget(m_orientation, 2, 1, 1, 3);
    grid->addWidget(m_enlarge, 3, 0, 1, 2);
    grid->addWidget(m_reduce, 3, 2, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf16(u"印刷位置 X:"), group), 4, 0);
    grid->addWidget(m_offsetX, 4, 1);
    grid->addWidget(new QLabel(QString::fromUtf16(u"Y:"), group), 4, 2);
    grid->addWidget(m_offsetY, 4, 3);
    grid->addWidget(m_split, 5, 0, 1, 4);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(group);
    // activated is sent only when the user picks an entry, not when setCurrentIndex is called.
    // That keeps FillList from triggering ReadSelection while it is still matching the stored
    // setting to the new list.
    QObject::connect(m_paper, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelChangePaper(); });
    QObject::connect(m_tray, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelChangeTray(); });
}

// Copies m_settings into the controls, so the settings and m_splitAllowed must be set before. The
// paper and tray lists are left alone here; FillPaperTray fills them once a printer is known.
void CRQrdPRN_CHILD::OnInitDialog() {
    RQrcPrintSettings& s = m_settings;
    // The stored orientation is also the index in the combo box: 0 automatic, 1 portrait, 2
    // landscape. Anything else falls back to automatic, and the list is cleared first so that
    // opening the dialog again does not add the three entries twice.
    if (s.orientation < 0 || s.orientation > 2) s.orientation = 0;
    m_orientation->clear();
    for (const char16_t* t : {u"自動", u"縦", u"横"}) m_orientation->addItem(QString::fromUtf16(t));
    m_orientation->setCurrentIndex(s.orientation);
    m_enlarge->setChecked(s.enlarge != 0);
    m_reduce->setChecked(s.reduce != 0);
    m_split->setChecked(s.split != 0);
    char16_t text[CRQcVAL::kItoAChars];
    CRQcVAL::ItoA(s.offsetX, text, CRQcVAL::kItoAChars, 0);
    m_offsetX->setText(QString::fromStdU16String(text));
    CRQcVAL::ItoA(s.offsetY, text, CRQcVAL::kItoAChars, 0);
    m_offsetY->setText(QString::fromStdU16String(text));
    m_split->setEnabled(m_splitAllowed != 0);
}

// Fills an empty combo box and selects the entry that the stored setting names. Entry 0 is the
// default choice and is stored as an empty string. A setting such as "#9" asks for the entry whose
// id is 9, and other text asks for the entry with that name; "#abc" has no number after the sign
// and so is looked up as a name.
void CRQrdPRN_CHILD::FillList(QComboBox* box, const char16_t* first,
                              const std::vector<std::pair<std::string, std::uint16_t>>& entries,
                              std::string& member) {
    box->addItem(QString::fromUtf16(first), 0);
    for (const auto& [name, id] : entries) box->addItem(ansiToQt(name), id);
    int index = -1;
    if (member.empty()) {
        index = 0;
    } else if (member[0] == '#' && leadingNumber(member.substr(1)) != 0) {
        const int wanted = leadingNumber(member.substr(1));
        // The search starts at 1 because entry 0 is the default choice and no real paper or tray.
        // Both sides are cut to 16 bits, the width of the printer's ids, and the first match wins.
        for (int i = 1; i < box->count() && index < 0; ++i)
            if (static_cast<std::uint16_t>(box->itemData(i).toInt()) == static_cast<std::uint16_t>(wanted)) index = i;
    } else {
        const QString text = ansiToQt(member);
        for (int i = 0; i < box->count() && index < 0; ++i)
            if (box->itemText(i) == text) index = i;
    }
    // Index -1 means this printer does not offer the stored paper or tray, and 0 means the
    // default. Both clear the setting, so it never names something that is not in the list shown.
    if (index <= 0) {
        member.clear();
        index = 0;
    }
    box->setCurrentIndex(index);
}

// Refills both lists for a printer and matches the stored paper and tray against them. It returns
// 1 when the lists were filled. On 0 both lists are empty and the settings are still as they were,
// but a later Save reads an empty list as the default choice.
int CRQrdPRN_CHILD::FillPaperTray(const char* printerName) {
    m_paper->clear();
    m_tray->clear();
    if (printerName == nullptr || *printerName == '\0') return 0;
    qvr::HPRINTER printer = nullptr;
    if (!qvr::OpenPrinter(printerName, &printer)) return 0;
    // The capabilities are loaded under the name the opened printer reports, which need not be
    // spelled like the name passed in. The handle is needed only for this and is closed before the
    // first return that follows.
    const std::string name = qvr::PrinterName(printer);
    qvr::ClosePrinter(printer);
    CRQrcDEVCAPS caps;
    if (caps.Load(name.c_str(), nullptr, nullptr) != 0) return 0;
    std::vector<std::pair<std::string, std::uint16_t>> papers, trays;
    // Names and ids come from parallel arrays, so entry i of one belongs to entry i of the other.
    for (int i = 0; i < caps.GetPaperCount(); ++i) papers.emplace_back(caps.GetPaperName(i), caps.GetPapers()[i]);
    for (int i = 0; i < caps.GetBinCount(); ++i) trays.emplace_back(caps.GetBinName(i), caps.GetBins()[i]);
    FillList(m_paper, u"自動", papers, m_settings.paper);
    FillList(m_tray, u"プリンタの設定に従う", trays, m_settings.tray);
    return 1;
}

// Stores the selection in the same form the setting already had. If it was "#9" and the user picks
// the entry with id 8, it becomes "#8"; if it was a name or empty, it becomes the text of the
// entry. The default entry, and an empty list with index -1, clear it, and with it the "#" form.
void CRQrdPRN_CHILD::ReadSelection(const QComboBox* box, std::string& member) {
    const int i = box->currentIndex();
    if (i <= 0) {
        member.clear();
    } else if (!member.empty() && member[0] == '#') {
        member = "#" + std::to_string(box->itemData(i).toInt());
    } else {
        member = qtToAnsi(box->itemText(i));
    }
}

// Each pick goes into the settings at once. When the user then changes the printer, FillPaperTray
// looks for this latest choice in the new printer's lists and not for the one the dialog was
// opened with.
void CRQrdPRN_CHILD::OnSelChangePaper() { ReadSelection(m_paper, m_settings.paper); }
void CRQrdPRN_CHILD::OnSelChangeTray() { ReadSelection(m_tray, m_settings.tray); }

// Reads the controls back into m_settings, the reverse of OnInitDialog, and returns 0. Split is
// stored as 0 whenever it is not allowed, even if the disabled box is still checked.
int CRQrdPRN_CHILD::Save() {
    RQrcPrintSettings& s = m_settings;
    ReadSelection(m_paper, s.paper);
    ReadSelection(m_tray, s.tray);
    s.orientation = m_orientation->currentIndex();
    if (s.orientation < 0 || s.orientation > 2) s.orientation = 0;
    s.enlarge = m_enlarge->isChecked() ? 1 : 0;
    s.reduce = m_reduce->isChecked() ? 1 : 0;
    s.offsetX = CRQcVAL::AtoI(m_offsetX->text().toStdU16String().c_str(), 0);
    s.offsetY = CRQcVAL::AtoI(m_offsetY->text().toStdU16String().c_str(), 0);
    s.split = m_splitAllowed != 0 && m_split->isChecked() ? 1 : 0;
    return 0;
}

//----- what the printer dialogs share

RQrdPrinterDialog::RQrdPrinterDialog(QWidget* parent, int printerComboId) : QDialog(parent) {
    // The child pane and the printer combo box are made before the derived constructor runs, which
    // then places the combo box in its own layout. The child waits until OnInitDialog puts it in
    // place.
    m_child = new CRQrdPRN_CHILD(this);
    m_printers = withId(new QComboBox(this), printerComboId);
    QObject::connect(m_printers, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelChangePrinter(); });
}

RQrdPrinterDialog::~RQrdPrinterDialog() { FreeHandles(); }

// The controls are filled before exec starts the event loop. A queued call made during the
// filling, like the reject in FillPrinters, is therefore delivered as soon as the dialog runs.
int RQrdPrinterDialog::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? kRqrdIdOk : kRqrdIdCancel;
}

// Splits a comma-separated list of printer names; a null list, or one without names, means that
// all printers are allowed. Blanks around a name stay part of it. The text is encoded first
// because the names are later compared byte for byte with those of the installed printers.
void RQrdPrinterDialog::SetAllowed(const char16_t* list) {
    m_allowed.clear();
    if (list == nullptr) return;
    const std::string all = qvr::systemCodePage().encode(list);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        // Empty pieces are dropped. For "A,,B" the loop takes "A" from 0 to 1, finds the next
        // comma right at start 2 and skips it, then takes "B" from 3 to the end at 4; start
        // becomes 5 and the loop ends.
        if (comma > start) m_allowed.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
}

void RQrdPrinterDialog::FreeHandles() {
    qvr::GlobalFree(m_devMode);
    qvr::GlobalFree(m_devNames);
    // Clearing both members keeps the next call, at the latest the one from the destructor, from
    // freeing the same blocks again.
    m_devMode = m_devNames = nullptr;
}

// Works on copies, so the caller keeps its own handles and must still free them. Both are needed;
// if one is missing, the dialog is left with none. The arguments must not be the dialog's own
// handles, since those are freed first.
void RQrdPrinterDialog::SetHandleCopies(HGlobal devMode, HGlobal devNames) {
    FreeHandles();
    if (devMode != nullptr && devNames != nullptr) {
        m_devMode = RQrcCopyHandle(devMode);
        m_devNames = RQrcCopyHandle(devNames);
    }
}

// Starts the dialog from the application's current printer. If there is none both handles stay
// null, and FillPrinters then falls back to the default printer from the profile or to the first
// entry.
void RQrdPrinterDialog::TakeApplicationPrinter() {
    FreeHandles();
    HGlobal mode = nullptr, names = nullptr;
    if (qvr::appGetPrinterDeviceDefaults(&mode, &names)) {
        m_devMode = mode;
        m_devNames = names;
    }
}

std::string RQrdPrinterDialog::SelectedPrinter() const {
    return m_printers->currentIndex() < 0 ? std::string() : qtToAnsi(m_printers->currentText());
}

void RQrdPrinterDialog::PlaceChild(QWidget* placeholder) {
    // The child takes the placeholder's place in the layout.
    if (placeholder != nullptr && placeholder->parentWidget() != nullptr) {
        // replaceWidget hands back the layout item that held the placeholder, and the caller has
        // to delete it. This removes only the item; the placeholder widget itself stays a child of
        // the dialog and is hidden.
        if (QLayout* l = placeholder->parentWidget()->layout())
            if (QLayoutItem* old = l->replaceWidget(placeholder, m_child)) delete old;
        placeholder->hide();
    }
    m_child->show();
}

// Lists the printers and selects one. It returns false if there is none to choose.
// *selectedFromHandles becomes true only when the printer named by m_devNames is in the list;
// m_devMode then stays as it was passed in. In the other case OnSelChangePrinter loads the
// printer's defaults.
bool RQrdPrinterDialog::FillPrinters(bool reverse, bool* selectedFromHandles) {
    *selectedFromHandles = false;
    m_printers->clear();
    std::vector<std::string> names;
    for (const qvr::PrinterInfo& p : qvr::listPrinters()) names.push_back(p.name);
    // With an allowed list, the entries appear in the order of that list, and only those installed
    // under exactly the same name. The reverse flag matters only without such a list.
    if (!m_allowed.empty()) {
        for (const std::string& wanted : m_allowed)
            for (const std::string& n : names)
                if (n == wanted) m_printers->addItem(ansiToQt(n));
    } else {
        if (reverse) std::reverse(names.begin(), names.end());
        for (const std::string& n : names) m_printers->addItem(ansiToQt(n));
    }
    if (m_printers->count() == 0) {
        qvr::showMessageBox(kRqrdNoPrinter, u"", qvr::kMbOk | qvr::kMbIconWarning);
        // The dialog is still being filled and exec has not started, so a direct reject would have
        // no effect on it. Queued, it runs inside exec and ends the dialog with Cancel.
        QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
        return false;
    }
    std::string device, port;
    if (m_devNames != nullptr && RQrcPrinterStatics::sGetDevicePort(m_devNames, device, port)) {
        const int i = m_printers->findText(ansiToQt(device), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i >= 0) {
            m_printers->setCurrentIndex(i);
            // Only the paper and tray lists are filled here. Calling OnSelChangePrinter would
            // replace m_devMode with the printer's defaults and lose the settings the dialog was
            // opened with.
            m_child->FillPaperTray(device.c_str());
            *selectedFromHandles = true;
            return true;
        }
    }
    int index = 0;
    if (m_allowed.empty() && m_devNames == nullptr) {
        FreeHandles();
        char buf[512] = {};
        // The profile entry has the form "name,driver,port", so the text up to the first comma is
        // the printer: "Printer A,winspool,Ne00:" gives "Printer A". If that printer is not in the
        // list, findText returns -1 and max turns it into the first entry.
        qvr::GetProfileString("Windows", "Device", "", buf, sizeof buf);
        std::string def(buf);
        def = def.substr(0, def.find(','));
        if (!def.empty()) index = std::max(0, m_printers->findText(ansiToQt(def), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    m_printers->setCurrentIndex(index);
    // setCurrentIndex does not send activated, so the handles and the lists for the chosen printer
    // have to be loaded by an explicit call.
    OnSelChangePrinter();
    return true;
}

// Builds new DEVMODE and DEVNAMES blocks for the selected printer and swaps them in only when both
// exist. If either fails, the old pair is kept, so the two members always describe the same
// printer as each other. Changes made earlier on the properties sheet are replaced by the new
// printer's defaults.
void RQrdPrinterDialog::OnSelChangePrinter() {
    const std::string name = SelectedPrinter();
    m_child->FillPaperTray(name.c_str());
    if (name.empty()) return;
    HGlobal mode = defaultDevMode(name);
    HGlobal names = nullptr;
    if (mode == nullptr || RQrcPrinterStatics::sCreateDevNames(name.c_str(), &names) != 0) {
        qvr::GlobalFree(mode);
        return;
    }
    FreeHandles();
    m_devMode = mode;
    m_devNames = names;
}

void RQrdPrinterDialog::OnProperties() {
    const std::string name = SelectedPrinter();
    DEVMODE* dm = lockDevMode(m_devMode);
    if (name.empty() || dm == nullptr) {
        if (dm != nullptr) qvr::GlobalUnlock(m_devMode);
        return;
    }
    // Runs before the copy is taken, so the copies and collation now shown in the dialog also
    // appear on the sheet.
    BeforeProperties(dm);
    // The sheet works on a copy, and the block changes only on OK. The copy holds just the public
    // DEVMODE part, so writing it back leaves any private driver data behind it in the block as it
    // was. The block stays locked while the sheet is open.
    DEVMODE edited = *dm;
    const RQrdPropertiesSheet& hook = sheetHook();
    const int answer = hook ? hook(this, name.c_str(), &edited) : RQrdRunPropertiesSheet(this, name.c_str(), &edited);
    if (answer == kRqrdIdOk) {
        *dm = edited;
        AfterProperties(*dm);
    }
    qvr::GlobalUnlock(m_devMode);
}

//----- CRQrdPRNSET

CRQrdPRNSET::CRQrdPRNSET(QWidget* parent) : RQrdPrinterDialog(parent, kIdPrinter) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromUtf16(u"プリンタの設定"));
    auto* box = new QVBoxLayout(this);
    auto* properties = addPrinterGroup(box, this, m_printers, u"プロパティ(&P)...", kIdProperties);
    // This label only keeps a place in the layout; OnInitDialog has PlaceChild put the settings
    // pane there.
    box->addWidget(withId(new QLabel(this), kIdPlaceholder));
    auto* buttons = okCancelButtons(this);
    auto* help = withId(buttons->addButton(QString::fromUtf16(u"ヘルプ(&H)"), QDialogButtonBox::HelpRole), kIdHelp);
    box->addWidget(buttons);
    QObject::connect(properties, &QPushButton::clicked, this, [this] { OnProperties(); });
    QObject::connect(help, &QPushButton::clicked, this, [] { qvr::winHelp(qvr::kHelpContext, kHelpContext); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The passed handles are used only together with an allowed list. Without one they are ignored and
// the dialog starts from the application's current printer. Call it before DoModal, which relies
// on the handles and names set here.
int CRQrdPRNSET::SetPrinterList(const char16_t* list, HGlobal devMode, HGlobal devNames) {
    FreeHandles();
    SetAllowed(list);
    if (!m_allowed.empty()) SetHandleCopies(devMode, devNames);
    else TakeApplicationPrinter();
    return 1;
}

void CRQrdPRNSET::OnInitDialog() {
    m_child->OnInitDialog();
    PlaceChild(findChild<QWidget*>(QString::number(kIdPlaceholder)));
    bool fromHandles = false;
    // The result can be ignored because nothing follows that needs a printer, and if there is none
    // the reject is already queued.
    FillPrinters(false, &fromHandles);
}

void CRQrdPRNSET::OnOK() {
    m_child->Save();
    RQrcPrinterStatics::sSelectPrinterHandles(m_devMode, m_devNames);
    accept();
}

//----- CRQrdPRNDLG

CRQrdPRNDLG::CRQrdPRNDLG(QWidget* parent) : RQrdPrinterDialog(parent, kIdPrinter) {
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromUtf16(u"印刷"));
    auto* box = new QVBoxLayout(this);

    auto* properties =
        addPrinterGroup(box, this, m_printers, u"プロパティ(&P)...", kIdProperties, kIdPrintToFile, &m_printToFileBox);

    auto* middle = new QHBoxLayout;
    auto* rangeGroup = new QGroupBox(QString::fromUtf16(u"印刷範囲"), this);
    auto* range = new QGridLayout(rangeGroup);
    m_all = withId(new QRadioButton(QString::fromUtf16(u"すべて(&A)"), rangeGroup), kIdAll);
    m_pages = withId(new QRadioButton(QString::fromUtf16(u"ページ指定(&G)"), rangeGroup), kIdPages);
    m_current = withId(new QRadioButton(QString::fromUtf16(u"選択されているページ(&S)"), rangeGroup), kIdCurrent);
    m_first = withId(new QLineEdit(rangeGroup), kIdFirst);
    m_fromLabel = withId(new QLabel(QString::fromUtf16(u"ページから(&F)"), rangeGroup), kIdFromLabel);
    m_last = withId(new QLineEdit(rangeGroup), kIdLast);
    m_toLabel = withId(new QLabel(QString::fromUtf16(u"ページまで(&T)"), rangeGroup), kIdToLabel);
    for (QLineEdit* e : {m_first, m_last}) e->setMaximumWidth(60);
    m_fromLabel->setBuddy(m_first);
    m_toLabel->setBuddy(m_last);
    range->addWidget(m_all, 0, 0, 1, 5);
    range->addWidget(m_pages, 1, 0);
    range->addWidget(m_first, 1, 1);
    range->addWidget(m_fromLabel, 1, 2);
    range->addWidget(m_last, 1, 3);
    range->addWidget(m_toLabel, 1, 4);
    range->addWidget(m_current, 2, 0, 1, 5);
    middle->addWidget(rangeGroup, 3);

    auto* copiesGroup = new QGroupBox(QString::fromUtf16(u"印刷部数"), this);
    auto* copies = new QGridLayout(copiesGroup);
    m_copiesEdit = withId(new QLineEdit(copiesGroup), kIdCopies);
    m_copiesEdit->setMaximumWidth(60);
    digitsOnly(m_copiesEdit);
    auto* upDown = withId(new UpDown(m_copiesEdit, copiesGroup), kIdUpDown);
    auto* copiesLabel = new QLabel(QString::fromUtf16(u"部数(&C):"), copiesGroup);
    copiesLabel->setBuddy(m_copiesEdit);
    copies->addWidget(copiesLabel, 0, 0);
    copies->addWidget(m_copiesEdit, 0, 1);
    copies->addWidget(upDown, 0, 2);
    m_collateBox = withId(new QCheckBox(QString::fromUtf16(u"部単位で印刷(&O)"), copiesGroup), kIdCollate);
    copies->addWidget(m_collateBox, 1, 0, 1, 3);
    middle->addWidget(copiesGroup, 2);
    box->addLayout(middle);

    box->addWidget(withId(new QLabel(this), kIdPlaceholder));
    auto* buttons = okCancelButtons(this);
    box->addWidget(buttons);

    QObject::connect(properties, &QPushButton::clicked, this, [this] { OnProperties(); });
    // clicked is sent for the user's clicks and not for setChecked, so code that checks one of
    // these buttons must call OnRange itself.
    for (QRadioButton* r : {m_all, m_pages, m_current})
        QObject::connect(r, &QRadioButton::clicked, this, [this] { OnRange(); });
    QObject::connect(m_copiesEdit, &QLineEdit::textChanged, this, [this] { OnChangeCopies(); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The handles are copied whether or not there is an allowed list, and the application's printer is
// not consulted. pageCount is the upper bound for a typed range, and a currentPage of 0 or less
// hides the choice of the current page.
int CRQrdPRNDLG::SetPrinterList(const char16_t* list, HGlobal devMode, HGlobal devNames, int pageCount,
                                int currentPage) {
    SetHandleCopies(devMode, devNames);
    m_pageCount = pageCount;
    m_currentPage = currentPage;
    SetAllowed(list);
    return 1;
}

// Opens a device for the printer described by the two blocks, with the DEVMODE locked until the
// device exists. The result is null when the DEVMODE is missing or too short, or when the DEVNAMES
// yields no device and port. If no driver is named there, "WINSPOOL" is used.
std::unique_ptr<qvr::PrinterDevice> CRQrdPRNDLG::CreatePrinterDC(HGlobal devMode, HGlobal devNames) {
    std::string device, port;
    if (devMode == nullptr || !RQrcPrinterStatics::sGetDevicePort(devNames, device, port)) return nullptr;
    DEVMODE* dm = lockDevMode(devMode);
    if (dm == nullptr) return nullptr;
    std::string driver = RQrcPrinterStatics::sGetDriver(devNames);
    if (driver.empty()) driver = "WINSPOOL";
    std::unique_ptr<qvr::PrinterDevice> dc = qvr::CreatePrinterDC(driver.c_str(), device.c_str(), port.c_str(), dm);
    qvr::GlobalUnlock(devMode);
    return dc;
}

// Asks the driver how many copies it can make and applies that to the arrows and the edit; modes
// other than 2 are left alone. Without a usable DEVMODE or device name the limit is 1, and the
// edit is disabled because there is nothing to choose.
void CRQrdPRNDLG::UpdateCopiesLimit() {
    if (m_mode != 2) return;
    int limit = 1;
    DEVMODE* dm = lockDevMode(m_devMode);
    if (dm != nullptr && RQrcPrinterStatics::sGetDevicePort(m_devNames, m_deviceName, m_portName))
        limit = qvr::DeviceCapabilities(m_deviceName.c_str(), m_portName.c_str(), DC_COPIES, nullptr, dm);
    if (dm != nullptr) qvr::GlobalUnlock(m_devMode);
    // DeviceCapabilities returns -1 when it fails or has no answer. That is taken as no limit,
    // which also keeps the limit at 1 or more, as the clamp in CopiesTyped and the arrows' range
    // need it.
    if (limit <= 0) limit = 0x7FFFFFFF;
    m_copiesLimit = limit;
    // UpDown has no Q_OBJECT of its own, so it is looked up as a plain widget by its id and then
    // cast. The cast is valid because the constructor gives this id to the UpDown; the id must not
    // be used for another kind of widget.
    static_cast<UpDown*>(findChild<QWidget*>(QString::number(kIdUpDown)))->setRange(1, limit);
    if (leadingNumber(m_copiesEdit->text()) > limit) m_copiesEdit->setText(QString::number(limit));
    m_copiesEdit->setEnabled(limit != 1);
}

// Returns a count from 1 to m_copiesLimit whatever the edit holds. With a limit of 99, "5" gives
// 5, "" gives 0 and is raised to 1, and "99999999999" is not a valid int but all digits, so it
// gives 99.
int CRQrdPRNDLG::CopiesTyped() const {
    // The edit takes digits only: no number counts as below 1, a number
    // too large for an int as above the limit.
    const std::string text = m_copiesEdit->text().trimmed().toStdString();
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    int copies = 0;
    if (!typedNumber(m_copiesEdit->text(), &copies)) copies = digits ? m_copiesLimit : 0;
    return std::clamp(copies, 1, m_copiesLimit);
}

void CRQrdPRNDLG::OnSelChangePrinter() {
    RQrdPrinterDialog::OnSelChangePrinter();
    // The limit depends on the printer, so it is read after the base method has put the new
    // printer's blocks in place.
    UpdateCopiesLimit();
}

void CRQrdPRNDLG::BeforeProperties(DEVMODE* dm) {
    if (m_mode != 2) return;
    // dmCopies is a signed 16-bit member. Without the cap, 40000 copies would be stored as -25536.
    dm->dmCopies = static_cast<std::int16_t>(std::min(CopiesTyped(), 32767));
    dm->dmCollate = m_collateBox->isChecked() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
}

void CRQrdPRNDLG::AfterProperties(const DEVMODE& dm) {
    if (m_mode != 2) return;
    m_copiesEdit->setText(QString::number(dm.dmCopies));
    m_collateBox->setChecked(dm.dmCollate != 0);
}

void CRQrdPRNDLG::OnInitDialog() {
    m_child->OnInitDialog();
    PlaceChild(findChild<QWidget*>(QString::number(kIdPlaceholder)));
    bool fromHandles = false;
    // Without a printer the rest is skipped, as the queued reject is about to close the dialog.
    // Printers are listed in reverse only in mode 2 without an allowed list.
    if (!FillPrinters(m_mode == 2 && m_allowed.empty(), &fromHandles)) return;
    // When the printer came from the handles, OnSelChangePrinter did not run, so the copies limit
    // for it is still to be read.
    if (fromHandles && m_allowed.empty()) UpdateCopiesLimit();

    // Mode 2 restores the choices kept in the members. m_rangeKind is 0 for all pages, 1 for the
    // current page and 2 for a typed range, the same values OnOK stores.
    if (m_mode == 2) {
        m_current->setVisible(m_currentPage > 0);
        if (m_rangeKind == 1 && m_currentPage > 0) {
            m_current->setChecked(true);
        } else if (m_rangeKind == 2) {
            m_pages->setChecked(true);
            m_first->setText(QString::number(m_firstPage));
            m_last->setText(QString::number(m_lastPage));
        } else if (m_rangeKind != 1) {
            m_all->setChecked(true);
        }
        OnRange();
        m_copies = std::clamp(m_copies, 1, m_copiesLimit);
        // While the guard is 0, the textChanged signal from setText does nothing. The collate box
        // is then set up once by the explicit call below, which is needed in any case because
        // setText sends no signal when the text stays the same.
        m_copiesGuard = 0;
        m_copiesEdit->setText(QString::number(m_copies));
        m_collateBox->setChecked(m_collate != 0);
        m_collateBox->show();
        m_copiesGuard = 1;
        OnChangeCopies();
        m_printToFileBox->show();
    } else {
        // Only a current page can be chosen as the page to print.
        m_current->setVisible(m_currentPage > 0);
        m_all->setChecked(true);
        OnRange();
        // A page range is offered only if both page members were set to positive numbers;
        // otherwise its button, edits and labels are hidden.
        if (m_firstPage <= 0 || m_lastPage <= 0) {
            for (QWidget* w : std::initializer_list<QWidget*>{m_pages, m_first, m_last, m_fromLabel, m_toLabel})
                w->hide();
        } else {
            m_first->setText("1");
            m_last->setText(QString::number(m_pageCount));
        }
        // The copies come from the printer's settings, or are 1 if there is no usable DEVMODE.
        int copies = 1;
        if (DEVMODE* dm = lockDevMode(m_devMode)) {
            copies = dm->dmCopies;
            qvr::GlobalUnlock(m_devMode);
        }
        m_copiesEdit->setText(QString::number(copies));
        m_collateBox->hide();
        m_printToFileBox->hide();
    }
}

// Enables the page edits only for a typed range and fills them with the range that the other two
// choices stand for. The typed range keeps the numbers already there: after the current page 7 was
// chosen, switching to a range starts from 7 to 7.
void CRQrdPRNDLG::OnRange() {
    if (m_current->isChecked()) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_first, m_last, m_fromLabel, m_toLabel})
            w->setEnabled(false);
        m_first->setText(QString::number(m_currentPage));
        m_last->setText(QString::number(m_currentPage));
    } else if (m_pages->isChecked()) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_first, m_last, m_fromLabel, m_toLabel})
            w->setEnabled(true);
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{m_first, m_last, m_fromLabel, m_toLabel})
            w->setEnabled(false);
        m_first->setText("1");
        m_last->setText(QString::number(m_pageCount));
    }
}

void CRQrdPRNDLG::OnChangeCopies() {
    if (m_copiesGuard != 1) return;
    m_copiesGuard = 0;
    // Collating makes sense only for more than one copy. The guard around this line ignores a text
    // change raised while it runs.
    m_collateBox->setEnabled(leadingNumber(m_copiesEdit->text()) > 1);
    m_copiesGuard = 1;
}

void CRQrdPRNDLG::OnOK() {
    if (m_pages->isChecked()) {
        int first = 0, last = 0;
        // A valid range satisfies 1 <= first <= last <= m_pageCount. With 10 pages, 3 to 5 passes,
        // while 0 to 5, 5 to 3 and 8 to 12 are refused. Nothing has been stored at this point, so
        // after the message the dialog simply stays open.
        if (!typedNumber(m_first->text(), &first) || !typedNumber(m_last->text(), &last) || first <= 0 || last <= 0 ||
            last < first || last > m_pageCount) {
            qvr::showMessageBox(kRqrdBadPageRange, u"", qvr::kMbOk | qvr::kMbIconWarning);
            return;
        }
        m_firstPage = first;
        m_lastPage = last;
        m_rangeKind = 2;
    } else if (m_current->isChecked()) {
        m_rangeKind = 1;
        m_firstPage = m_lastPage = m_currentPage;
    } else {
        m_rangeKind = 0;
        m_firstPage = 1;
        m_lastPage = m_pageCount;
    }
    // If there is no usable DEVMODE, m_copies and m_collate keep their earlier values. The two
    // dmFields bits mark the copies and collate members as set, so that the driver takes notice of
    // them.
    if (DEVMODE* dm = lockDevMode(m_devMode)) {
        m_copies = CopiesTyped();
        dm->dmCopies = static_cast<std::int16_t>(std::min(m_copies, 32767));
        dm->dmCollate = m_collateBox->isChecked() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
        dm->dmFields |= DM_COPIES | DM_COLLATE;
        m_collate = m_collateBox->isChecked() ? 1 : 0;
        qvr::GlobalUnlock(m_devMode);
    }
    m_printToFile = m_printToFileBox->isChecked() ? 1 : 0;
    m_child->Save();
    // This has to follow the writing of the DEVMODE above, so that the printer is selected with
    // the copies and collation just chosen.
    RQrcPrinterStatics::sSelectPrinterHandles(m_devMode, m_devNames);
    accept();
}

//----- CRQrdPRN

CRQrdPRN::CRQrdPRN(bool printSetupOnly, unsigned flags, QWidget* parent)
    : RQrdPrinterDialog(parent, kIdPrinter), m_flags(flags | (printSetupOnly ? static_cast<unsigned>(PD_PRINTSETUP) : 0u)) {
    setWindowTitle(QString::fromUtf16(printSetupOnly ? u"プリンタの設定" : u"印刷"));
    // The standard controls sit in a widget of their own, and the dialog itself has no layout.
    // OnInitDialog can thus measure this part as a whole and place the child pane, OK and Cancel
    // below it by coordinates.
    m_standard = new QWidget(this);
    auto* box = new QVBoxLayout(m_standard);
    auto* properties = addPrinterGroup(box, m_standard, m_printers, u"プロパティ(&P)", kIdProperties, kIdPrintToFile,
                                       &m_printToFileBox);

    auto* middle = new QHBoxLayout;
    auto* rangeGroup = new QGroupBox(QString::fromUtf16(u"印刷範囲"), m_standard);
    auto* range = new QGridLayout(rangeGroup);
    m_all = withId(new QRadioButton(QString::fromUtf16(u"すべて(&A)"), rangeGroup), kIdAll);
    m_pages = withId(new QRadioButton(QString::fromUtf16(u"ページ指定(&G)"), rangeGroup), kIdPages);
    m_selection = withId(new QRadioButton(QString::fromUtf16(u"選択した部分(&S)"), rangeGroup), kIdSelection);
    m_from = withId(new QLineEdit(rangeGroup), kIdFrom);
    m_to = withId(new QLineEdit(rangeGroup), kIdTo);
    for (QLineEdit* e : {m_from, m_to}) e->setMaximumWidth(60);
    range->addWidget(m_all, 0, 0, 1, 5);
    range->addWidget(m_pages, 1, 0);
    auto* fromLabel = new QLabel(QString::fromUtf16(u"ページから(&F)"), rangeGroup);
    auto* toLabel = new QLabel(QString::fromUtf16(u"ページまで(&T)"), rangeGroup);
    fromLabel->setBuddy(m_from);
    toLabel->setBuddy(m_to);
    range->addWidget(m_from, 1, 1);
    range->addWidget(fromLabel, 1, 2);
    range->addWidget(m_to, 1, 3);
    range->addWidget(toLabel, 1, 4);
    range->addWidget(m_selection, 2, 0, 1, 5);
    middle->addWidget(rangeGroup, 3);
    auto* copiesGroup = new QGroupBox(QString::fromUtf16(u"印刷部数"), m_standard);
    auto* copies = new QGridLayout(copiesGroup);
    m_copiesBox = withId(new QSpinBox(copiesGroup), kIdCopies);
    m_copiesBox->setRange(1, 9999);
    auto* copiesLabel = new QLabel(QString::fromUtf16(u"部数(&C):"), copiesGroup);
    copiesLabel->setBuddy(m_copiesBox);
    copies->addWidget(copiesLabel, 0, 0);
    copies->addWidget(m_copiesBox, 0, 1);
    m_collateBox = withId(new QCheckBox(QString::fromUtf16(u"部単位で印刷(&O)"), copiesGroup), kIdCollate);
    copies->addWidget(m_collateBox, 1, 0, 1, 2);
    middle->addWidget(copiesGroup, 2);
    box->addLayout(middle);
    // For printer setup only the printer group remains visible. The hidden controls still exist,
    // so OnInitDialog can set them without checking for this case.
    if (m_flags & PD_PRINTSETUP) {
        rangeGroup->hide();
        copiesGroup->hide();
        m_printToFileBox->hide();
    }

    m_ok = withId(new QPushButton("OK", this), 1);
    m_cancel = withId(new QPushButton(QString::fromUtf16(u"キャンセル"), this), 2);
    m_ok->setDefault(true);
    QObject::connect(properties, &QPushButton::clicked, this, [this] { OnProperties(); });
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto enableRange = [this] {
        m_from->setEnabled(m_pages->isChecked());
        m_to->setEnabled(m_pages->isChecked());
    };
    for (QRadioButton* r : {m_all, m_pages, m_selection}) QObject::connect(r, &QRadioButton::clicked, this, enableRange);
    // valueChanged is sent only when the number really changes. A box that already shows 1 and is
    // set to 1 sends nothing, which is why OnInitDialog sets the state of the collate box itself.
    QObject::connect(m_copiesBox, qOverload<int>(&QSpinBox::valueChanged), this,
                     [this](int v) { m_collateBox->setEnabled(v > 1); });
}

// A complete pair of handles is used with or without an allowed list. If either one is missing,
// the dialog starts from the application's current printer.
int CRQrdPRN::SetPrinterList(const char16_t* list, HGlobal devMode, HGlobal devNames) {
    SetAllowed(list);
    if (devMode != nullptr && devNames != nullptr) SetHandleCopies(devMode, devNames);
    else TakeApplicationPrinter();
    return 1;
}

void CRQrdPRN::OnInitDialog() {
    // The standard part first, then the child below its lowest control,
    // OK and Cancel 8 pixels below the child and the window 8 pixels
    // below them.
    m_all->setChecked(!(m_flags & (PD_SELECTION | PD_PAGENUMS)));
    m_selection->setChecked((m_flags & PD_SELECTION) != 0);
    // The radio buttons exclude each other, so if both PD_SELECTION and PD_PAGENUMS are set, the
    // page range wins because it is checked last.
    m_pages->setChecked((m_flags & PD_PAGENUMS) != 0);
    m_selection->setEnabled(!(m_flags & PD_NOSELECTION));
    m_pages->setEnabled(!(m_flags & PD_NOPAGENUMS));
    m_from->setText(QString::number(m_fromPage));
    m_to->setText(QString::number(m_toPage));
    m_from->setEnabled(m_pages->isChecked());
    m_to->setEnabled(m_pages->isChecked());
    bool collate = (m_flags & PD_COLLATE) != 0;
    // This must be read before FillPrinters at the end of this method, which may replace m_devMode
    // with the defaults of another printer.
    if (m_flags & PD_USEDEVMODECOPIESANDCOLLATE) {
        // Copies and collation are those of the printer's settings.
        if (DEVMODE* dm = lockDevMode(m_devMode)) {
            m_copies = dm->dmCopies;
            collate = dm->dmCollate != DMCOLLATE_FALSE;
            qvr::GlobalUnlock(m_devMode);
        }
    }
    m_copiesBox->setValue(std::max(1, m_copies));
    m_collateBox->setChecked(collate);
    m_collateBox->setEnabled(m_copiesBox->value() > 1);
    m_printToFileBox->setChecked((m_flags & PD_PRINTTOFILE) != 0);
    m_printToFileBox->setEnabled(!(m_flags & PD_DISABLEPRINTTOFILE));
    m_printToFileBox->setVisible(!(m_flags & (PD_HIDEPRINTTOFILE | PD_PRINTSETUP)));

    m_child->OnInitDialog();
    const QSize standard = m_standard->sizeHint();
    const QSize child = m_child->sizeHint();
    const int width = std::max(standard.width(), child.width());
    m_standard->setGeometry(0, 0, width, standard.height());
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the first free
    // one. With a standard part 200 high, a child 150 high and buttons 25 high, the child starts
    // at 200 and ends at 349, the buttons start at 358 and the window is 391 high.
    const int dy = m_standard->geometry().bottom() + 1;
    m_child->setGeometry(0, dy, width, child.height());
    m_child->show();
    const QSize button = m_ok->sizeHint().expandedTo(m_cancel->sizeHint());
    const int buttonsTop = m_child->geometry().bottom() + 1 + 8;
    m_cancel->setGeometry(width - 11 - button.width(), buttonsTop, button.width(), button.height());
    m_ok->setGeometry(m_cancel->x() - 6 - button.width(), buttonsTop, button.width(), button.height());
    setFixedSize(width, buttonsTop + button.height() + 8);

    bool fromHandles = false;
    FillPrinters(false, &fromHandles);
}

void CRQrdPRN::OnSelChangePrinter() { RQrdPrinterDialog::OnSelChangePrinter(); }

void CRQrdPRN::OnOK() {
    // Printer setup has no range or copies to read, so m_flags, the page members and the DEVMODE's
    // copies stay untouched. The child's settings and the printer are stored in both cases.
    if (!(m_flags & PD_PRINTSETUP)) {
        if (m_pages->isChecked()) {
            int from = 0, to = 0;
            // The range has to lie within m_minPage to m_maxPage, start at 1 or later and not run
            // backwards. After the message the dialog stays open with nothing stored yet.
            if (!typedNumber(m_from->text(), &from) || !typedNumber(m_to->text(), &to) || from < m_minPage ||
                to > m_maxPage || from <= 0 || to < from) {
                qvr::showMessageBox(kRqrdBadPageRange, u"", qvr::kMbOk | qvr::kMbIconWarning);
                return;
            }
            m_fromPage = from;
            m_toPage = to;
        }
        // Only the bits that report the user's choices are cleared and set again. The others, such
        // as PD_USEDEVMODECOPIESANDCOLLATE, keep the values the dialog was created with.
        m_flags &= ~(PD_SELECTION | PD_PAGENUMS | PD_COLLATE | PD_PRINTTOFILE);
        if (m_pages->isChecked()) m_flags |= PD_PAGENUMS;
        if (m_selection->isChecked()) m_flags |= PD_SELECTION;
        if (m_collateBox->isChecked()) m_flags |= PD_COLLATE;
        if (m_printToFileBox->isChecked()) m_flags |= PD_PRINTTOFILE;
        m_copies = m_copiesBox->value();
        if (DEVMODE* dm = lockDevMode(m_devMode)) {
            dm->dmCopies = static_cast<std::int16_t>(std::min(m_copies, 32767));
            dm->dmCollate = m_collateBox->isChecked() ? DMCOLLATE_TRUE : DMCOLLATE_FALSE;
            dm->dmFields |= DM_COPIES | DM_COLLATE;
            qvr::GlobalUnlock(m_devMode);
        }
    }
    m_child->Save();
    // The chosen printer becomes the application printer, as the
    // framework's print dialog makes it.
    RQrcPrinterStatics::sSelectPrinterHandles(m_devMode, m_devNames);
    accept();
}
