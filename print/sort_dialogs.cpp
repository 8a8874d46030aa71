/*
 * Shows the rows of a sort table in two modal dialogs, one to choose what to print and one to
 * report the outcome. Both reach the table through an RQrdSortSet, passed in directly or wrapped
 * around a CRQrcDOCL by an adapter the dialog owns, and both fill their list with FillSortList.
 * The set has to be given before DoModal, which loads the controls and then runs the dialog.
 * Nothing is printed here: the first dialog closes with the chosen button's id as its result and
 * leaves selected row numbers in m_rows.
 */
#include "print/sort_dialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/message_table.h"
#include "engine/report_set.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/qt_text.h"
#include "print/sort_rows.h"

using qvr::ansiToQt;
using qvr::qtToAnsi;
using qvr::u16ToQt;
using qvr::withId;

namespace {

void message(unsigned id) { qvr::showMessageBox(qvr::messageText(id)); }
void message(const char16_t* text) { qvr::showMessageBox(text); }

// Columns start at zero because FillSortList adds them with their titles. Extended selection lets
// OnPrintSelected find several rows.
QTreeWidget* newList(QWidget* parent, int id)
{
    auto* list = withId(new QTreeWidget(parent), id);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setColumnCount(0);
    list->setMinimumSize(560, 200);
    return list;
}

// The unnamed flags parameter keeps the argument list equal to the hook's, so OnBrowse can call
// either one. On cancel *chosen is left untouched.
bool runFileDialog(QWidget* parent, const char16_t* filter, unsigned, const std::string& initial,
                   std::string* chosen)
{
    QString name;
    if (!qvr::runOpenFileDialog(parent, filter, ansiToQt(initial), &name))
        return false;
    *chosen = qtToAnsi(name);
    return true;
}

// The function-local static is built on first use, so a hook can be installed even during static
// initialisation. An empty hook selects runFileDialog.
RQrdOpenFileDialog& fileDialogHook()
{
    static RQrdOpenFileDialog hook;
    return hook;
}

}  // namespace

//----- the report set's sort table

const std::string& RQrdReportSortSet::GetSortListFile() { return m_set->GetSortListFile(); }
// These forwards use m_set unchecked, so the dialogs create the adapter only for a non-null report
// set.
CRQcTBL& RQrdReportSortSet::GetSortInfo() { return m_set->GetSortInfo(); }
int RQrdReportSortSet::CreateSortInfo(const char* path) { return m_set->CreateSortInfo(path); }

// Returns the previous hook so that a caller can put it back later; passing an empty one restores
// the built-in dialog.
RQrdOpenFileDialog RQrdSetOpenFileDialog(RQrdOpenFileDialog dialog)
{
    RQrdOpenFileDialog old = std::move(fileDialogHook());
    fileDialogHook() = std::move(dialog);
    return old;
}

// The list column of the row's error text.
constexpr int kErrorColumn = 5;

// Refills the list from the set's table and returns 1, or 0 with the list untouched when either
// pointer is null. A null rows means the whole table; otherwise rows must hold int row numbers,
// shown in their given order. columns 1 also sets up the titles and widths, which a first fill
// needs.
int FillSortList(QTreeWidget* list, RQrdSortSet* set, const CRQcVAR* rows, int columns)
{
    if (list == nullptr || set == nullptr)
        return 0;
    // clear() drops the items but keeps the header, so a refill with columns 0 retains titles and
    // widths.
    list->clear();
    if (columns == 1) {
        QStringList titles;
        for (const RQrdSortListColumn& c : kRqrdSortListColumns)
            titles << u16ToQt(c.title);
        list->setColumnCount(static_cast<int>(titles.size()));
        list->setHeaderLabels(titles);
        // The bound is a literal, so kRqrdSortListColumns must keep at least 17 entries.
        for (int i = 0; i < 17; ++i)
            list->header()->resizeSection(i, kRqrdSortListColumns[i].width);
    }
    const CRQcTBL& table = set->GetSortInfo();
    auto add = [&](int row) {
        // Data rows run from 1 to GetCount() - 1: with a count of 4, rows 1, 2 and 3 are shown,
        // while 0 and 4 are skipped. This also covers row numbers from a caller that no longer fit
        // the table.
        if (row < 1 || row >= table.GetCount())
            return;
        QStringList texts;
        for (const std::u16string& t : RQrdSortListTexts(table, row))
            texts << QString::fromStdU16String(t);
        auto* item = new QTreeWidgetItem(texts);
        // value() gives an empty string when the row has fewer texts, so such a row simply gets no
        // tooltip.
        item->setToolTip(kErrorColumn, texts.value(kErrorColumn));
        list->addTopLevelItem(item);
    };
    if (rows == nullptr) {
        for (int row = 1; row < table.GetCount(); ++row)
            add(row);
    } else {
        for (int i = 0; i < rows->GetCount(); ++i)
            add(*static_cast<const int*>(rows->Get(i)));
    }
    // Deliberate departure: the error column grows to its longest text
    // (never below its width), so that a failed row's reason can be read.
    if (list->columnCount() > kErrorColumn) {
        // Measured before the resize to contents, which may shrink the column. Taking the current
        // width into account also keeps a column the user has widened from narrowing on a refill.
        const int least = std::max(list->header()->sectionSize(kErrorColumn), kRqrdSortListColumns[kErrorColumn].width);
        list->resizeColumnToContents(kErrorColumn);
        if (list->header()->sectionSize(kErrorColumn) < least)
            list->header()->resizeSection(kErrorColumn, least);
    }
    return 1;
}

//----- CRQrdSORTPRN

CRQrdSORTPRN::CRQrdSORTPRN(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(u16ToQt(u"仕分印刷"));
    // The element size must be set before the first Add, since OnPrintSelected writes an int into
    // each slot.
    m_rows.SetElementSize(static_cast<int>(sizeof(int)));
    m_file = withId(new QLineEdit(this), kIdFile);
    m_file->setReadOnly(true);
    m_browse = withId(new QPushButton(u16ToQt(u"..."), this), kIdBrowse);
    m_browse->setFixedWidth(32);
    m_list = newList(this, kIdList);
    m_printSelected = withId(new QPushButton(u16ToQt(u"選択項目を印刷(&S)"), this), kIdPrintSelected);
    m_printAll = withId(new QPushButton(u16ToQt(u"全て印刷(&A)"), this), kIdPrintAll);
    m_close = withId(new QPushButton(u16ToQt(u"閉じる"), this), kIdClose);

    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(u16ToQt(u"仕分リストファイル(&F):"), this);
    fileLabel->setBuddy(m_file);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    auto* listLabel = new QLabel(u16ToQt(u"仕分一覧/以前の印刷結果(&L):"), this);
    listLabel->setBuddy(m_list);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(u16ToQt(u"－ ： 未出力     ○ ： 成功     × ： 失敗"), this));
    buttons->addStretch(1);
    buttons->addWidget(m_printSelected);
    buttons->addWidget(m_printAll);
    buttons->addWidget(m_close);
    auto* box = new QVBoxLayout(this);
    box->addLayout(fileRow);
    box->addWidget(listLabel);
    box->addWidget(m_list, 1);
    box->addLayout(buttons);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_printAll, &QPushButton::clicked, this, [this] { OnPrintAll(); });
    connect(m_printSelected, &QPushButton::clicked, this, [this] { OnPrintSelected(); });
    connect(m_close, &QPushButton::clicked, this, [this] { done(kIdClose); });
}

// The set is borrowed, so it must outlive its use by the dialog. An adapter left from an earlier
// call is released.
bool CRQrdSORTPRN::SetReport(RQrdSortSet* set)
{
    m_ownSet.reset();
    m_set = set;
    return set != nullptr;
}

// The adapter is stored only after the inner call, because that call resets m_ownSet; storing it
// first would destroy it and leave m_set dangling.
bool CRQrdSORTPRN::SetReport(CRQrcDOCL* set)
{
    auto own = set != nullptr ? std::make_unique<RQrdReportSortSet>(set) : nullptr;
    const bool result = SetReport(own.get());
    m_ownSet = std::move(own);
    return result;
}

void CRQrdSORTPRN::OnInitDialog()
{
    m_file->setText(m_set != nullptr ? ansiToQt(m_set->GetSortListFile()) : QString());
    FillSortList(m_list, m_set, nullptr, 1);
}

int CRQrdSORTPRN::DoModal()
{
    OnInitDialog();
    return exec();
}

// Cancelling changes nothing. Otherwise the chosen file is handed to the set, which builds its
// table from it, and the list is filled again.
void CRQrdSORTPRN::OnBrowse()
{
    const RQrdOpenFileDialog& hook = fileDialogHook();
    const std::string initial = m_set != nullptr ? m_set->GetSortListFile() : std::string();
    std::string chosen;
    const bool ok = hook ? hook(this, kFilter, kOpenFlags, initial, &chosen)
                         : runFileDialog(this, kFilter, kOpenFlags, initial, &chosen);
    if (!ok)
        return;
    m_file->setText(ansiToQt(chosen));
    if (m_set == nullptr)
        return;
    // A failure is reported but does not end the method: the list still has to be refilled to
    // match whatever table the set now holds.
    if (m_set->CreateSortInfo(chosen.c_str()) != 1)
        message(kRqrdSortMsgNoTable);
    FillSortList(m_list, m_set, nullptr, 0);
}

// Shared gate of both print buttons. A missing set is refused silently, a missing list file with a
// message.
bool CRQrdSORTPRN::CanPrint()
{
    if (m_set == nullptr)
        return false;
    if (m_set->GetSortListFile().empty()) {
        message(kRqrdSortMsgNoFile);
        return false;
    }
    return true;
}

void CRQrdSORTPRN::OnPrintAll()
{
    if (!CanPrint())
        return;
    // The test is on the displayed items, so a table without data rows keeps the dialog open with
    // a message.
    if (m_list->topLevelItemCount() > 0)
        done(kIdPrintAll);
    else
        message(kRqrdSortNoPages);
}

void CRQrdSORTPRN::OnPrintSelected()
{
    if (!CanPrint())
        return;
    if (m_list->topLevelItemCount() == 0) {
        message(kRqrdSortNoPages);
        return;
    }
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (!m_list->topLevelItem(i)->isSelected())
            continue;
        void* slot = m_rows.Add();
        // Item i shows table row i + 1, because this dialog always lists the whole table from row
        // 1 in order. Selecting the first and third items therefore stores 1 and 3. Listing a
        // subset or sorting the items would break this mapping.
        if (slot != nullptr)
            *static_cast<int*>(slot) = i + 1;
    }
    if (m_rows.GetCount() > 0)
        done(kIdPrintSelected);
    else
        message(kRqrdSortNoSelection);
}

//----- CRQrdSORTRESULT

CRQrdSORTRESULT::CRQrdSORTRESULT(QWidget* parent) : QDialog(parent), m_message(kRqrdSortResultOk)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(u16ToQt(u"仕分印刷結果"));
    m_messageLabel = withId(new QLabel(u16ToQt(kRqrdSortResultOk), this), kIdMessage);
    m_list = newList(this, kIdList);
    auto* close = withId(new QPushButton(u16ToQt(u"閉じる"), this), kIdClose);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_messageLabel);
    box->addWidget(m_list, 1);
    box->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this] { done(kIdClose); });
}

// As in SetReport, the adapter is moved into m_ownSet last, since the inner SetInfo resets that
// member.
int CRQrdSORTRESULT::SetInfo(CRQrcDOCL* set, const CRQcVAR* rows, const char16_t* message)
{
    auto own = set != nullptr ? std::make_unique<RQrdReportSortSet>(set) : nullptr;
    const int result = SetInfo(own.get(), rows, message);
    m_ownSet = std::move(own);
    return result;
}

// Only the pointer to rows is kept, so the array must live until DoModal has filled the list. A
// null message keeps the current text, which is kRqrdSortResultOk at first.
int CRQrdSORTRESULT::SetInfo(RQrdSortSet* set, const CRQcVAR* rows, const char16_t* message)
{
    m_ownSet.reset();
    m_set = set;
    m_rows = rows;
    if (message != nullptr)
        m_message = message;
    return set != nullptr ? 1 : 0;
}

void CRQrdSORTRESULT::OnInitDialog()
{
    m_messageLabel->setText(QString::fromStdU16String(m_message));
    // Null m_rows lists the whole table; otherwise only the given rows appear.
    FillSortList(m_list, m_set, m_rows, 1);
}

int CRQrdSORTRESULT::DoModal()
{
    OnInitDialog();
    return exec();
}
