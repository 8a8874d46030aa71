/*
 * Offers a choice of print destination and print settings and hands back the chosen set. Setup
 * reads the destination sets from a file, narrows them to a given list and gathers the caller's
 * options; Run then builds a modal window on that same model. The window merges options,
 * destination values and what is already selected whenever a destination is shown, and on OK
 * checks the page range and writes the result into the model. Setup has to come before Run, and
 * the model must outlive the window, which holds a reference to it.
 */
#include "webcontrol/print_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/text/numbers.h"
#include "platform/text/u16format.h"
#include "platform/text/u16string.h"
#include "webcontrol/message_box.h"
#include "webcontrol/stream.h"
#include "webcontrol/text_reader.h"

namespace {

// Control ids of the dialog.
enum : int {
    kIdTitle = 1019, kIdDestination = 1001, kIdPrinter = 1020, kIdDescription = 1021,
    kIdAll = 1004, kIdRange = 1005, kIdRangeText = 1007, kIdCurrent = 1006,
    kIdCopies = 1009, kIdCollate = 1008, kIdPaper = 1011, kIdOrientation = 1012,
    kIdTray = 1013, kIdZoom = 1014, kIdOffsetX = 1015, kIdOffsetY = 1016,
};
// Keys of a destination set.
enum : std::int32_t {
    kKeyName = 1, kKeyPrinter = 2, kKeyPages = 6, kKeyCopies = 7, kKeyCollate = 8, kKeyPaper = 9,
    kKeyOrientation = 10, kKeyTray = 11, kKeyZoom = 12, kKeyOffsetX = 13, kKeyOffsetY = 14,
    // The two list keys hold the choices a destination offers; OnOk drops them from the result.
    kKeyPaperList = 15, kKeyTrayList = 16, kKeyDescription = 17,
};
constexpr int kMaxRangeText = 260;
constexpr int kMaxCopiesText = 64;
constexpr int kOffsetChars = 7;

QString qs(const char16_t* text)
{
    return QString::fromUtf16(text != nullptr ? text : u"");
}

std::u16string u16(const QString& text, int max = INT_MAX)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(std::min<qsizetype>(text.size(), max)));
}

std::int32_t clampInt(std::int64_t v)
{
    // Numbers beyond 32 bits stop at the limit instead of wrapping: 3000000000 becomes 2147483647.
    return static_cast<std::int32_t>(std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, v)));
}

// The decimal integer at the start of text (blanks first), 0 when none.
std::int64_t leadingInteger(const char16_t* text)
{
    std::int64_t v = 0;
    if (text == nullptr || qvr::parseInt64(text, qvr::u16len(text), &v) == 0)
        return 0;
    return v;
}

}  // namespace

// ---- rules without a window

int QvrfpCheckPageRange(const char16_t* text, int pageCount)
{
    if (text == nullptr)
        return kPageRangeBadText;
    // The characters of the whole text are checked before any number is read, so a letter anywhere
    // is reported as bad text, even behind a range outside the pages.
    for (const char16_t* p = text; *p != 0; ++p)
        if (*p != u' ' && *p != u',' && *p != u'-' && !(*p >= u'0' && *p <= u'9'))
            return kPageRangeBadText;
    QvrfpFieldList fields;
    SplitFields(fields, text, u',', u'"', u'\n');
    if (fields.Count() == 0)
        return kPageRangeBadText;
    for (int i = 0; i < fields.Count(); ++i) {
        const std::u16string field = fields.Get(i);
        const std::size_t dash = field.find(u'-');
        if (dash != std::u16string::npos && field.find(u'-', dash + 1) != std::u16string::npos)
            return kPageRangeBadText;
        // Open ends are filled in: with 10 pages "3-" means 3 to 10, "-5" means 1 to 5 and "-"
        // means 1 to 10. A field with neither digits nor a dash counts as page 1. A reversed range
        // such as "5-3" fails the test below.
        std::int64_t from = leadingInteger(field.substr(0, dash).c_str());
        std::int64_t to = from;
        if (from < 1)
            from = 1;
        if (dash == std::u16string::npos) {
            to = from;
        } else {
            to = leadingInteger(field.substr(dash + 1).c_str());
            if (to < 1)
                to = pageCount;
        }
        if (!(pageCount >= from && pageCount >= to && to >= from))
            return kPageRangeOutside;
    }
    return kPageRangeOk;
}

int QvrfpHundredths(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    // The number is read by hand: its digits go into one string without the point, and point
    // remembers where that stood. "-10.5" gives "105" with point 2.
    const char16_t* p = text;
    while (*p == u' ' || *p == u'\t')
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    std::u16string digits;
    std::int64_t point = 0;  // digits before the decimal point
    for (; *p >= u'0' && *p <= u'9'; ++p, ++point)
        digits += *p;
    if (*p == u'.')
        for (++p; *p >= u'0' && *p <= u'9'; ++p)
            digits += *p;
    if (digits.empty())
        return 0;
    if (*p == u'e' || *p == u'E') {
        std::int64_t exponent = 0;
        // An exponent moves the point: "1.5e1" has the digits "15" and point 1, which becomes 2. A
        // blank after the e means that there is no exponent. The clamp bounds the loop below,
        // however large the typed exponent is.
        if (qvr::parseInt64(p + 1, qvr::u16len(p + 1), &exponent) > 0 && p[1] != u' ' && p[1] != u'\t')
            point += std::max<std::int64_t>(-100000, std::min<std::int64_t>(100000, exponent));
    }
    // Hundredths: the point moves two places; what lies after it is cut.
    point += 2;
    std::int64_t v = 0;
    // Places past the last digit count as 0, so "5" becomes 500, while "0.019" is cut to 1. The
    // loop ends once v passes INT32_MAX, long before 64 bits could overflow, and clampInt then
    // gives the limit.
    for (std::int64_t i = 0; i < point && v <= INT32_MAX; ++i)
        v = v * 10 + (i < static_cast<std::int64_t>(digits.size()) ? digits[static_cast<std::size_t>(i)] - u'0' : 0);
    return clampInt(negative ? -v : v);
}

// ---- setup

QvrfpPrintDialog::QvrfpPrintDialog() = default;
QvrfpPrintDialog::~QvrfpPrintDialog() = default;

int QvrfpPrintDialog::Setup(const char16_t* title, int pageCount, int pageCurrent, const char16_t* infoFile,
                            const char16_t* printerList, const char16_t* option)
{
    // This failure leaves the object as it was; a later failure to open or read the file comes
    // after the earlier destinations and options are cleared.
    if (infoFile == nullptr || *infoFile == 0)
        return 0;
    m_title = title;
    m_pageCount = pageCount;
    m_pageCurrent = pageCurrent;
    m_destinations.RemoveAll();
    m_options.RemoveAll();
    m_default.Clear();

    QvrfpStream file;
    if (!file.Open(infoFile, 0) || !m_destinations.Read(file))
        return 0;

    // Only the destinations the list names stay, in its order.
    QvrfpFieldList names;
    // The narrowing is skipped, and every destination kept, when the list is null, empty or yields
    // no names. The quote character in this list is the apostrophe.
    if (printerList != nullptr && *printerList != 0 && SplitFields(names, printerList, u',', u'\'') &&
        names.Count() > 0) {
        // Entries before next are already placed and are not searched again. With A, B, C and the
        // list "C,A", C moves to 0 and A to 1, next ends at 2 and B is removed. A name that is not
        // found moves nothing, so a list without a match leaves no destinations.
        int next = 0;
        for (int n = 0; n < names.Count(); ++n) {
            for (int j = next; j < m_destinations.Count(); ++j) {
                QvrfpWStr name;
                m_destinations.At(j)->GetCS(kKeyName, name);
                if (qvr::u16cmp(name.c_str(), names.Get(n)) == 0) {
                    m_destinations.Move(j, next++);
                    break;
                }
            }
        }
        while (m_destinations.Count() > next)
            m_destinations.Remove(m_destinations.Count() - 1);
    }

    if (option != nullptr && *option != 0) {
        QvrfpTextReader reader;
        reader.OpenString(option);
        QvrfpFieldList f;
        while (reader.GetRecord(f)) {
            // A record is a keyword followed by its values. One with fewer than two fields, or
            // with an empty keyword or first value, is skipped; an unknown keyword has no effect.
            if (f.Count() < 2 || *f.Get(0) == 0 || *f.Get(1) == 0)
                continue;
            const char16_t* keyword = f.Get(0);
            const std::int32_t value = clampInt(leadingInteger(f.Get(1)));
            auto is = [keyword](const char16_t* name) { return qvr::u16icmp(keyword, name) == 0; };
            if (is(u"SetPrintPaper")) {
                m_options.SetS(kKeyPaper, f.Get(1));
            } else if (is(u"SetPrintPaperOrientation")) {
                m_options.SetI(kKeyOrientation, value);
            } else if (is(u"SetPrintTray")) {
                m_options.SetS(kKeyTray, f.Get(1));
            } else if (is(u"SetPrintZoomB") || is(u"SetPrintZoomS")) {
                // Reduce is bit 0x1 and enlarge bit 0x2, which matches the order of the zoom list:
                // both TRUE give 3, its last entry. A word other than TRUE still stores the value,
                // so a lone FALSE stores 0 and overrides the destination's own zoom.
                std::int32_t zoom = 0;
                m_options.GetI(kKeyZoom, &zoom);
                if (qvr::u16icmp(f.Get(1), u"TRUE") == 0)
                    zoom |= is(u"SetPrintZoomB") ? 0x2 : 0x1;
                m_options.SetI(kKeyZoom, zoom);
            } else if (is(u"SetPrintCopys")) {
                m_options.SetI(kKeyCopies, value);
            } else if (is(u"SetPrintCollate")) {
                m_options.SetI(kKeyCollate, value);
            } else if (is(u"SetPrintOffset")) {
                // Offsets are whole hundredths of a millimetre here: "SetPrintOffset,150,-50" is
                // shown as 1.5 and -0.5. A missing second value counts as 0, since Get returns ""
                // out of range.
                m_options.SetI(kKeyOffsetX, value);
                m_options.SetI(kKeyOffsetY, clampInt(leadingInteger(f.Get(2))));
            } else if (is(u"SetDefaultPrinter")) {
                m_default = f.Get(1);
            }
        }
    }
    return 1;
}

// ---- the window

class QvrfpPrintDialogWindow : public QDialog {
public:
    QvrfpPrintDialogWindow(QvrfpPrintDialog& model, QWidget* owner);

    // Escape and the window's close button come here; they end with 2, the same code as the cancel
    // button, instead of QDialog's 0.
    void reject() override { done(2); }

private:
    template <class W>
    W* make(int id, W* widget)
    {
        widget->setObjectName(QString::number(id));
        return widget;
    }
    void ShowDestination(bool withOptions);
    void FillList(QComboBox* list, const char16_t* first, const QvrfpAttr& dest, std::int32_t listKey,
                  std::int32_t wantedKey, const QvrfpAttr* options);
    void OnOk();

    // The caller's model, not a copy: the window reads it as long as it lives and writes the page
    // count and the result back.
    QvrfpPrintDialog& m_model;
    QLabel* m_title;
    QComboBox* m_destination;
    QLabel* m_printer;
    QLabel* m_description;
    QRadioButton* m_all;
    QRadioButton* m_range;
    QLineEdit* m_rangeText;
    QRadioButton* m_current;
    QSpinBox* m_copies;
    QCheckBox* m_collate;
    QComboBox* m_paper;
    QComboBox* m_orientation;
    QComboBox* m_tray;
    QComboBox* m_zoom;
    QComboBox* m_offsetX;
    QComboBox* m_offsetY;
};

QvrfpPrintDialogWindow::QvrfpPrintDialogWindow(QvrfpPrintDialog& model, QWidget* owner)
    : QDialog(owner), m_model(model)
{
    setWindowTitle(qs(QvrfpPrintDialog::kCaption));
    // The widgets start without a parent; adding them to the layouts below gives them one, and the
    // window then deletes them with itself.
    m_title = make(kIdTitle, new QLabel);
    m_destination = make(kIdDestination, new QComboBox);
    m_printer = make(kIdPrinter, new QLabel);
    m_description = make(kIdDescription, new QLabel);
    m_all = make(kIdAll, new QRadioButton(qs(u"全て(&A)")));
    m_range = make(kIdRange, new QRadioButton(qs(u"ページを指定(&G)")));
    m_rangeText = make(kIdRangeText, new QLineEdit);
    m_current = make(kIdCurrent, new QRadioButton(qs(u"選択ページ(&S)")));
    m_copies = make(kIdCopies, new QSpinBox);
    m_collate = make(kIdCollate, new QCheckBox(qs(u"部単位で印刷(&O)")));
    m_paper = make(kIdPaper, new QComboBox);
    m_orientation = make(kIdOrientation, new QComboBox);
    m_tray = make(kIdTray, new QComboBox);
    m_zoom = make(kIdZoom, new QComboBox);
    m_offsetX = make(kIdOffsetX, new QComboBox);
    m_offsetY = make(kIdOffsetY, new QComboBox);
    m_copies->setRange(1, INT_MAX);
    m_rangeText->setMaxLength(kMaxRangeText);

    // A group of labelled rows (a label is the field's buddy; a row
    // without one spans the group); the fields take the width that is left.
    auto form = [](const char16_t* caption, std::initializer_list<std::pair<const char16_t*, QWidget*>> rows) {
        auto* group = new QGroupBox(qs(caption));
        auto* layout = new QFormLayout(group);
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (auto [label, field] : rows) {
            if (label != nullptr)
                layout->addRow(qs(label), field);
            else
                layout->addRow(field);
        }
        return group;
    };
    QGroupBox* destination =
        form(u"出力先", {{u"名前:", m_destination}, {u"プリンター:", m_printer}, {u"説明:", m_description}});

    // The three radio buttons share this parent, which makes them exclusive without a button
    // group.
    auto* pages = new QGroupBox(qs(u"印刷範囲"));
    auto* pl = new QGridLayout(pages);
    pl->addWidget(m_all, 0, 0, 1, 2);
    pl->addWidget(m_range, 1, 0);
    pl->addWidget(m_rangeText, 1, 1);
    pl->addWidget(m_current, 2, 0, 1, 2);

    QGroupBox* copies = form(u"部数", {{u"部数(&C):", m_copies}, {nullptr, m_collate}});

    QGroupBox* paper = form(u"用紙", {{u"サイズ:", m_paper}, {u"印刷の向き:", m_orientation}, {u"給紙方法:", m_tray},
                                     {u"用紙に合わせる:", m_zoom}});

    auto* offsets = new QGroupBox(qs(u"印刷位置の調整 (mm)"));
    auto* ol = new QGridLayout(offsets);
    ol->addWidget(new QLabel(qs(u"横:")), 0, 0);
    ol->addWidget(m_offsetX, 0, 1);
    ol->addWidget(new QLabel(qs(u"縦:")), 0, 2);
    ol->addWidget(m_offsetY, 0, 3);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(qs(u"キャンセル"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_title, 0, 0, 1, 2);
    layout->addWidget(destination, 1, 0, 1, 2);
    layout->addWidget(pages, 2, 0);
    layout->addWidget(copies, 2, 1);
    layout->addWidget(paper, 3, 0);
    layout->addWidget(offsets, 3, 1, Qt::AlignTop);
    layout->addWidget(buttons, 4, 0, 1, 2);

    // Dialog start.
    m_title->setText(qs(model.m_title.c_str()));
    for (int i = 0; i < model.m_destinations.Count(); ++i) {
        QvrfpWStr name;
        model.m_destinations.At(i)->GetCS(kKeyName, name);
        m_destination->addItem(qs(name.c_str()));
    }
    if (m_destination->count() > 0) {
        // The default printer is matched regardless of case; without one, or when it is not in the
        // list, the first destination is selected.
        const int found = model.m_default.IsEmpty()
                              ? -1
                              : m_destination->findText(qs(model.m_default.c_str()), Qt::MatchFixedString);
        m_destination->setCurrentIndex(found >= 0 ? found : 0);
    }
    // Filled lists start without a selection, so that a destination without
    // its own value gets the default (zoom: reduce), not the first entry.
    for (const char16_t* text : {u"自動", u"縦", u"横"})
        m_orientation->addItem(qs(text));
    m_orientation->setCurrentIndex(-1);
    for (const char16_t* text : {u"しない", u"縮小", u"拡大", u"拡大/縮小"})
        m_zoom->addItem(qs(text));
    m_zoom->setCurrentIndex(-1);
    for (QComboBox* offset : {m_offsetX, m_offsetY}) {
        offset->setEditable(true);
        for (const char16_t* text : {u"-10", u"-5", u"-2", u"-1", u"0", u"1", u"2", u"5", u"10"})
            offset->addItem(qs(text));
        offset->setCurrentIndex(-1);
        // Room for a shown offset such as "-0.02" or "-10.5" beside the arrow.
        offset->setMinimumContentsLength(kOffsetChars);
        offset->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }
    m_rangeText->setEnabled(false);
    // A known count is offered in full, 12 pages as "1-12"; a negative count takes the range
    // choice away.
    if (model.m_pageCount > 0) {
        m_rangeText->setText(QStringLiteral("1-") + QString::number(model.m_pageCount));
    } else if (model.m_pageCount == 0) {
        // An unknown page count: any range passes.
        model.m_pageCount = INT_MAX;
        m_rangeText->setText(QStringLiteral("1-"));
    }
    if (model.m_pageCurrent <= 0)
        m_current->hide();
    if (model.m_pageCount < 0) {
        m_range->hide();
        m_rangeText->hide();
    }
    m_all->setChecked(true);
    // Filled before the signals are connected, so the options are applied once, to the first
    // destination shown; a later change of destination goes without them.
    ShowDestination(true);

    connect(m_destination, &QComboBox::currentIndexChanged, this, [this] { ShowDestination(false); });
    connect(m_all, &QRadioButton::clicked, this, [this] { m_rangeText->setEnabled(false); });
    connect(m_current, &QRadioButton::clicked, this, [this] { m_rangeText->setEnabled(false); });
    connect(m_range, &QRadioButton::clicked, this, [this] { m_rangeText->setEnabled(true); });
    // OK closes the window only through OnOk, so a refused page range leaves it open for
    // correction.
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

void QvrfpPrintDialogWindow::FillList(QComboBox* list, const char16_t* first, const QvrfpAttr& dest,
                                      std::int32_t listKey, std::int32_t wantedKey, const QvrfpAttr* options)
{
    // The code of the current choice has to be read before clear() drops it; it carries the choice
    // over to the next destination when that one names none itself.
    const int remembered = list->currentIndex() >= 0 ? list->currentData().toInt() : 0;
    list->clear();
    list->addItem(qs(first), 0);
    QvrfpFieldList items;
    dest.GetFields(listKey, items);
    for (int i = 0; i < items.Count(); ++i) {
        const std::u16string item = items.Get(i);
        // An item reads "text#code": "Tray#7" shows "Tray" with the code 7. Without a "#" the code
        // is 0, which is never carried over.
        const std::size_t hash = item.find(u'#');
        const int code = hash == std::u16string::npos ? 0 : clampInt(leadingInteger(item.c_str() + hash + 1));
        list->addItem(qs(item.substr(0, hash).c_str()), code);
    }
    QvrfpWStr wanted;
    // The option wins over the destination's own value, and that over the remembered code.
    if (options == nullptr || options->GetCS(wantedKey, wanted) != 0)
        dest.GetCS(wantedKey, wanted);
    if (wanted.IsEmpty() && remembered != 0)
        wanted = (u"#" + qvr::u16format(u"%d", remembered)).c_str();
    int select = -1;
    // A wanted "#7" is sought by code first and then as text, a value without "#" by text alone,
    // regardless of case. "#0" and a value that is not found both end at the first entry.
    const bool byCode = wanted.c_str()[0] == u'#';
    const std::int64_t code = byCode ? leadingInteger(wanted.c_str() + 1) : 0;
    if (byCode && code > 0)
        select = list->findData(clampInt(code));
    if (select < 0 && !wanted.IsEmpty() && (!byCode || code > 0))
        select = list->findText(qs(wanted.c_str()), Qt::MatchFixedString);
    list->setCurrentIndex(select >= 0 ? select : 0);
}

void QvrfpPrintDialogWindow::ShowDestination(bool withOptions)
{
    const QvrfpAttr* dest = m_model.m_destinations.At(m_destination->currentIndex());
    if (dest == nullptr)
        return;
    const QvrfpAttr* options = withOptions ? &m_model.m_options : nullptr;
    auto option = [options](std::int32_t key, std::int32_t* v) { return options != nullptr && options->GetI(key, v) == 0; };
    QvrfpWStr text;
    dest->GetCS(kKeyPrinter, text);
    m_printer->setText(qs(text.c_str()));
    dest->GetCS(kKeyDescription, text);
    m_description->setText(qs(text.c_str()));

    std::int32_t v = 1;
    if (!option(kKeyCopies, &v) && dest->GetI(kKeyCopies, &v) != 0)
        v = 1;
    m_copies->setValue(v < 1 ? 1 : v);
    v = 0;
    if (!option(kKeyCollate, &v))
        dest->GetI(kKeyCollate, &v);
    m_collate->setChecked(v == 1);

    FillList(m_paper, u"自動", *dest, kKeyPaperList, kKeyPaper, options);

    // A destination that states 0 or nothing keeps the orientation already selected; on the first
    // call nothing is selected yet, and the automatic entry results.
    if (!option(kKeyOrientation, &v)) {
        v = 0;
        dest->GetI(kKeyOrientation, &v);
        if (v == 0 && m_orientation->currentIndex() >= 0)
            v = m_orientation->currentIndex();
    }
    m_orientation->setCurrentIndex(v == 1 || v == 2 ? v : 0);

    FillList(m_tray, u"ドライバーの設定に従う", *dest, kKeyTrayList, kKeyTray, options);

    // Zoom works the same way with 1 (reduce) as the neutral value: a destination at 1 keeps the
    // selection, one at 2 sets enlarge. Values outside 1 to 3 select the first entry.
    if (!option(kKeyZoom, &v)) {
        v = 1;
        dest->GetI(kKeyZoom, &v);
        if (v == 1 && m_zoom->currentIndex() >= 0)
            v = m_zoom->currentIndex();
    }
    m_zoom->setCurrentIndex(v >= 1 && v <= 3 ? v : 0);

    for (auto [box, key] : {std::pair{m_offsetX, kKeyOffsetX}, std::pair{m_offsetY, kKeyOffsetY}}) {
        // The shown offset is read back before it is overwritten, and stays when the destination's
        // own is 0. The value is in hundredths: -1050 is shown as "-10.5".
        const int h = QvrfpHundredths(u16(box->currentText()).c_str());
        if (!option(key, &v)) {
            v = 0;
            dest->GetI(key, &v);
            if (v == 0 && h != 0)
                v = h;
        }
        box->setEditText(qs(qvr::u16format(u"%g", v * 0.01).c_str()));
    }
}

void QvrfpPrintDialogWindow::OnOk()
{
    // Without a destination OK does nothing and the window stays open.
    const QvrfpAttr* dest = m_model.m_destinations.At(m_destination->currentIndex());
    if (dest == nullptr)
        return;
    std::u16string pages;
    if (m_all->isChecked()) {
        // all pages: no page text
    } else if (m_current->isChecked()) {
        pages = qvr::u16format(u"%d", m_model.m_pageCurrent);
    } else {
        pages = u16(m_rangeText->text(), kMaxRangeText);
        // The range is checked as typed and kept as typed.
        const int check = QvrfpCheckPageRange(pages.c_str(), m_model.m_pageCount);
        if (check != kPageRangeOk) {
            QvrfpMessageBox(this,
                            check == kPageRangeBadText ? QvrfpPrintDialog::kBadRange : QvrfpPrintDialog::kOutsideRange,
                            QvrfpPrintDialog::kCaption);
            return;
        }
    }
    // Starts as a copy of the destination, so that keys the window does not edit, such as the
    // printer, are passed on; the choice lists are left out.
    QvrfpAttr result(*dest);
    result.DeleteCode(kKeyPaperList);
    result.DeleteCode(kKeyTrayList);
    // All pages is told by the absence of the key, so a page text that the destination itself
    // carries has to go.
    if (!pages.empty())
        result.SetS(kKeyPages, pages.c_str());
    else
        result.DeleteCode(kKeyPages);
    // Read from the field's text; no number, or one below 1, becomes 1 copy.
    const std::int64_t copies = leadingInteger(u16(m_copies->text(), kMaxCopiesText).c_str());
    result.SetI(kKeyCopies, copies > 0 ? clampInt(copies) : 1);
    result.SetI(kKeyCollate, m_collate->isChecked() ? 1 : 0);
    // Entry 0 is the automatic choice and is stored as an empty text; the others are stored by
    // their shown text, without the code.
    result.SetS(kKeyPaper, m_paper->currentIndex() > 0 ? u16(m_paper->currentText()).c_str() : u"");
    const int orientation = m_orientation->currentIndex();
    result.SetI(kKeyOrientation, orientation == 1 || orientation == 2 ? orientation : 0);
    result.SetS(kKeyTray, m_tray->currentIndex() > 0 ? u16(m_tray->currentText()).c_str() : u"");
    result.SetI(kKeyZoom, m_zoom->currentIndex() >= 0 ? m_zoom->currentIndex() : 1);
    // The offsets are free text: "1.25" is stored as 125, and text without a number as 0.
    result.SetI(kKeyOffsetX, QvrfpHundredths(u16(m_offsetX->currentText()).c_str()));
    result.SetI(kKeyOffsetY, QvrfpHundredths(u16(m_offsetY->currentText()).c_str()));
    // Stored before the window ends, because Run deletes the window and the result is then read
    // from the model.
    m_model.m_result = result;
    done(1);
}

// ---- running

QDialog* QvrfpPrintDialog::CreateWindow(QWidget* owner)
{
    return new QvrfpPrintDialogWindow(*this, owner);
}

int QvrfpPrintDialog::Run(QWidget* owner)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return -1;
    // Cleared first, so that a cancelled run leaves no earlier result behind.
    m_result.RemoveAll();
    // The owner may go while the dialog runs (its page moves on), and the
    // dialog with it.
    QPointer<QDialog> window = CreateWindow(owner);
    const int code = window->exec();
    // The pointer is null once the owner has taken the dialog with it; that counts as cancelled,
    // and there is nothing left to delete.
    if (window.isNull())
        return 2;
    delete window.data();
    return code == 1 ? 1 : 2;
}

int QvrfpPrintDialogEx(QWidget* owner, const char16_t* title, int pageCount, int pageCurrent,
                       const char16_t* infoFile, const char16_t* printerList, const char16_t* option,
                       QvrfpAttr* result)
{
    if (result != nullptr)
        result->RemoveAll();
    QvrfpPrintDialog dialog;
    // 3 means that the information file was not given or could not be read; otherwise the code is
    // Run's: 1 for OK, 2 for cancel, -1 without a widget application.
    if (!dialog.Setup(title, pageCount, pageCurrent, infoFile, printerList, option))
        return 3;
    const int code = dialog.Run(owner);
    if (code == 1 && result != nullptr)
        *result = dialog.Result();
    return code;
}
