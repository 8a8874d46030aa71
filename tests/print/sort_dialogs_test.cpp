// The sort-print dialogs on the offscreen platform: the list's columns and
// rows, the browse button building the table, the checks of the print
// buttons and the rows chosen, and the result dialog's message and rows.
// With QVR_DIALOG_PNG_DIR set, each dialog is also saved as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/report.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "engine/sort_list.h"
#include "platform/text/codepage.h"
#include "platform/ui/msgbox.h"
#include "print/sort_dialogs.h"
#include "print/sort_rows.h"
#include "support/sort_list_file.h"
#include "support/temp_dir.h"

namespace {

// Looks the child up by its object name, the control id in decimal, so id 15314 finds "15314". A
// miss or a child of another type records a failure without ending the test, and the null still
// goes back to the caller.
template <typename W>
W* control(QWidget* dialog, int id)
{
    W* w = dialog->findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

// Does nothing when the variable is unset or empty. The dialog may never have been shown, so it is
// sized before it is grabbed. The result of the save is ignored: a picture that cannot be written
// does not fail a test.
void savePicture(QWidget* dialog, const char* name)
{
    const char* dir = std::getenv("QVR_DIALOG_PNG_DIR");
    if (dir == nullptr || *dir == '\0')
        return;
    dialog->adjustSize();
    dialog->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

// A sort table made by hand.
struct TableSet : RQrdSortSet {
    std::string file;
    CRQcTBL table;
    // Each path handed to CreateSortInfo, in call order, so a test can tell whether a build took
    // place at all.
    std::vector<std::string> built;
    // What CreateSortInfo returns; with 0 the dialog reports that the table could not be made.
    int answer = 1;

    explicit TableSet(int rows = 3)
    {
        table.Create(kSortColumns);
        // Row 0 stays without texts: data rows start at 1, so the list's item 0 is table row 1.
        table.AddRow();
        const char16_t* methods[] = {u"PRN", u"FAX", u"NON"};
        for (int r = 1; r <= rows; ++r) {
            table.AddRow();
            table.SetText(kSortKey, r, u"k");
            // The methods repeat by row: 1 is PRN, 2 is FAX, 3 is NON, and a fourth would be PRN
            // again.
            table.SetText(kSortMethod, r, methods[(r - 1) % 3]);
            table.SetText(kSortPrinter, r, u"lp1");
            table.SetText(kSortFaxArea, r, u"03");
            table.SetText(kSortFaxNumber, r, u"1234");
            table.SetText(kSortFaxCompany, r, u"ソ社");
            const std::u16string page = qvr::utf8ToUtf16(std::to_string(r * 2));
            // Only row 1 spans two pages. Its range is 1 to 2, while row 2 is 4 to 4 and row 3 is
            // 6 to 6, which gives both the "1-2" and the single-number form in the list.
            table.SetText(kSortFirstPage, r, r == 1 ? u"1" : page.c_str());
            table.SetText(kSortLastPage, r, page.c_str());
            table.SetText(kSortValue, r, r == 1 ? u"A" : u"B");
        }
        table.SetText(kSortResult, 1, u"○");
    }
    const std::string& GetSortListFile() override { return file; }
    // Hands out the member itself, so a test can alter cells after SetReport and see them at the
    // dialog's next fill.
    CRQcTBL& GetSortInfo() override { return table; }
    // Keeps the path even when the answer is 0 and leaves the table as it was; a test changes the
    // cells itself to stand for a new build.
    int CreateSortInfo(const char* path) override
    {
        file = path;
        built.push_back(path);
        return answer;
    }
};

// Gives one text per column, or an empty vector when the list has no such row.
std::vector<std::string> rowTexts(QTreeWidget* list, int row)
{
    std::vector<std::string> out;
    QTreeWidgetItem* item = list->topLevelItem(row);
    for (int c = 0; item != nullptr && c < list->columnCount(); ++c)
        out.push_back(item->text(c).toStdString());
    return out;
}

// Reads element i as an int, so the array's element size must be that of int.
int rows(const CRQcVAR& v, int i) { return *static_cast<const int*>(v.Get(i)); }

class SortDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need a platform; without one named, the offscreen one.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication holds on to argc and argv for as long as it lives, hence the statics
        // instead of locals.
        static int argc = 1;
        static char name[] = "sort_dialogs_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override
    {
        // Collects the text of each message box and answers OK at once; a real box would wait for
        // a user. Caption and flags are dropped.
        m_old = qvr::setMessageBoxSink([this](const std::u16string& text, const std::u16string&, unsigned) {
            m_messages.push_back(qvr::utf16ToUtf8(text));
            return qvr::kIdOk;
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture and must not outlive it. The file dialog handler is
        // cleared for the same reason: it may refer to locals of the test body.
        qvr::setMessageBoxSink(m_old);
        RQrdSetOpenFileDialog({});
    }
    // Runs the dialog and clicks the button of id once it shows.
    static int clickDuringModal(CRQrdSORTPRN& dialog, int id)
    {
        // The zero timer cannot fire before DoModal runs its event loop, so the click meets an
        // open dialog.
        QTimer::singleShot(0, &dialog, [&dialog, id] { control<QPushButton>(&dialog, id)->click(); });
        // Ends a dialog that is still open after the click. A result of -1 therefore means the
        // click was refused; one that was accepted has already hidden the dialog and makes this a
        // no-op.
        QTimer::singleShot(50, &dialog, [&dialog] {
            if (dialog.isVisible())
                dialog.done(-1);
        });
        return dialog.DoModal();
    }

    inline static QApplication* s_app = nullptr;
    std::vector<std::string> m_messages;
    qvr::MessageBoxSink m_old;
};

TEST_F(SortDialogs, ListShowsEveryRowInItsSeventeenColumns)
{
    TableSet set;
    set.file = "/data/list.csv";
    CRQrdSORTPRN dialog;
    EXPECT_FALSE(dialog.SetReport(nullptr));
    ASSERT_TRUE(dialog.SetReport(&set));
    // Called directly, this fills the controls without a modal loop.
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(u"仕分印刷"));
    EXPECT_EQ(control<QLineEdit>(&dialog, 15315)->text(), "/data/list.csv");
    EXPECT_TRUE(control<QLineEdit>(&dialog, 15315)->isReadOnly());
    EXPECT_EQ(control<QPushButton>(&dialog, 15303)->text(), "...");
    EXPECT_EQ(control<QPushButton>(&dialog, 15313)->text(), QString::fromUtf16(u"選択項目を印刷(&S)"));
    EXPECT_EQ(control<QPushButton>(&dialog, 15316)->text(), QString::fromUtf16(u"全て印刷(&A)"));
    EXPECT_EQ(control<QPushButton>(&dialog, 2)->text(), QString::fromUtf16(u"閉じる"));
    auto* list = control<QTreeWidget>(&dialog, 15314);
    ASSERT_EQ(list->columnCount(), 17);
    EXPECT_EQ(list->headerItem()->text(0), QString::fromUtf16(u"ﾍﾟｰｼﾞ"));
    EXPECT_EQ(list->header()->sectionSize(0), 64);
    EXPECT_EQ(list->header()->sectionSize(2), 48);
    EXPECT_EQ(list->headerItem()->text(16), QString::fromUtf16(u"拡大/縮小"));
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // Cells without text show as "-", and the PRN method as its Japanese name.
    EXPECT_EQ(rowTexts(list, 0), (std::vector<std::string>{"1-2", "A", "印刷", "lp1", "○", "-", "ソ社", "-", "-",
                                                           "-", "-", "-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(rowTexts(list, 1)[0], "4");
    // A FAX row shows area and number joined, "03" and "1234", where the PRN row shows its
    // printer; the NON row below has neither.
    EXPECT_EQ(rowTexts(list, 1)[3], "031234");
    EXPECT_EQ(rowTexts(list, 2)[2], "-");
    savePicture(&dialog, "sort_print");
}

TEST_F(SortDialogs, BrowseBuildsTheTableAndRefillsTheList)
{
    TableSet set;
    set.file = "/old.csv";
    std::vector<std::string> asked;
    RQrdSetOpenFileDialog([&](QWidget*, const char16_t* filter, unsigned flags, const std::string& initial,
                              std::string* chosen) {
        asked.push_back(qvr::utf16ToUtf8(filter) + " " + std::to_string(flags) + " " + initial);
        *chosen = "/new.csv";
        return true;
    });
    CRQrdSORTPRN dialog;
    dialog.SetReport(&set);
    dialog.OnInitDialog();
    // Changed after the first fill, so the mark can reach the list only through a refill, which is
    // checked at the end even though the build answers 0.
    set.table.SetText(kSortResult, 1, u"×");
    set.answer = 0;
    dialog.OnBrowse();
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "仕分ﾘｽﾄﾌｧｲﾙ (*.csv;*.txt)|*.csv;*.txt|全てのﾌｧｲﾙ(*.*)|*.*|| 6 /old.csv"}));
    EXPECT_EQ(set.built, (std::vector<std::string>{"/new.csv"}));
    EXPECT_EQ(control<QLineEdit>(&dialog, 15315)->text(), "/new.csv");
    EXPECT_EQ(m_messages, (std::vector<std::string>{
                              "仕分情報を作成することができませんでした。\n仕分リストファイルがオープンできないか誤りがあります。"}));
    auto* list = control<QTreeWidget>(&dialog, 15314);
    // The second fill must not add the columns again.
    EXPECT_EQ(list->columnCount(), 17);
    EXPECT_EQ(rowTexts(list, 0)[4], "×");

    // Cancelled: nothing changes.
    RQrdSetOpenFileDialog([](QWidget*, const char16_t*, unsigned, const std::string&, std::string*) { return false; });
    dialog.OnBrowse();
    EXPECT_EQ(set.built.size(), 1u);
}

TEST_F(SortDialogs, PrintButtonsCheckTheFileAndTheRows)
{
    {
        // Three rows but no file name: the missing file alone stops the printing.
        TableSet set;
        CRQrdSORTPRN dialog;
        dialog.SetReport(&set);
        EXPECT_EQ(clickDuringModal(dialog, 15316), -1);
        EXPECT_EQ(m_messages, (std::vector<std::string>{"仕分リストファイルが指定されていません。"}));
    }
    m_messages.clear();
    {
        TableSet set(0);
        set.file = "/l.csv";
        CRQrdSORTPRN dialog;
        dialog.SetReport(&set);
        EXPECT_EQ(clickDuringModal(dialog, 15316), -1);
        // Nothing is selected here either, yet the message is about missing pages: the empty table
        // is checked before the selection.
        EXPECT_EQ(clickDuringModal(dialog, 15313), -1);
        EXPECT_EQ(m_messages, (std::vector<std::string>{"印刷するページがありません。", "印刷するページがありません。"}));
    }
    m_messages.clear();
    {
        TableSet set;
        set.file = "/l.csv";
        CRQrdSORTPRN dialog;
        dialog.SetReport(&set);
        EXPECT_EQ(clickDuringModal(dialog, 15313), -1);
        EXPECT_EQ(m_messages, (std::vector<std::string>{"印刷するページが選択されていません。"}));
        EXPECT_EQ(clickDuringModal(dialog, 15316), 15316);
        // Rows 3 and 1 selected: the table rows in list order.
        QTimer::singleShot(0, &dialog, [&dialog] {
            // This timer is queued ahead of the one that clicks, so the selection is in place by
            // then. Items 2 and 0 are table rows 3 and 1.
            auto* list = control<QTreeWidget>(&dialog, 15314);
            list->topLevelItem(2)->setSelected(true);
            list->topLevelItem(0)->setSelected(true);
        });
        EXPECT_EQ(clickDuringModal(dialog, 15313), 15313);
        ASSERT_EQ(dialog.GetRows().GetCount(), 2);
        EXPECT_EQ(rows(dialog.GetRows(), 0), 1);
        EXPECT_EQ(rows(dialog.GetRows(), 1), 3);
        EXPECT_EQ(clickDuringModal(dialog, 2), 2);
    }
}

TEST_F(SortDialogs, ResultShowsItsMessageAndItsRows)
{
    TableSet set;
    CRQrdSORTRESULT result;
    EXPECT_EQ(control<QLabel>(&result, 15312)->text(), QString::fromUtf16(u"正常に終了しました。"));
    // Without a report set the call is refused with 0.
    EXPECT_EQ(result.SetInfo(nullptr, nullptr, nullptr), 0);
    CRQcVAR chosen;
    // Set before the first Add, so that each new element has room for the int written into it.
    chosen.SetElementSize(static_cast<int>(sizeof(int)));
    *static_cast<int*>(chosen.Add()) = 3;
    *static_cast<int*>(chosen.Add()) = 2;
    set.table.SetText(kSortResult, 3, u"×");
    set.table.SetText(kSortError, 3, kRqrdSortErrMethod);
    ASSERT_EQ(result.SetInfo(&set, &chosen, RQrdSortSummary(-1, 1)), 1);
    result.OnInitDialog();
    EXPECT_EQ(result.windowTitle(), QString::fromUtf16(u"仕分印刷結果"));
    EXPECT_EQ(control<QLabel>(&result, 15312)->text(), QString::fromUtf16(u"仕分印刷中にエラーが発生しました。"));
    auto* list = control<QTreeWidget>(&result, 15311);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // The result list keeps the order of the chosen rows: row 3 (page 6) comes first, then row 2
    // (page 4).
    EXPECT_EQ(rowTexts(list, 0)[0], "6");
    EXPECT_EQ(rowTexts(list, 0)[5], "不明な種別が指定されています。");
    EXPECT_EQ(rowTexts(list, 1)[0], "4");
    savePicture(&result, "sort_result");
    // Null instead of chosen rows means the whole table. The same list is filled anew, giving 3
    // items and not 2 + 3.
    result.SetInfo(&set, nullptr, nullptr);
    result.OnInitDialog();
    EXPECT_EQ(list->topLevelItemCount(), 3);
}

TEST_F(SortDialogs, AReportsOwnTableThroughTheBrowseButton)
{
    qvr::testsupport::TempDir dir("sortdlg");
    const std::string bad = dir.path() + "/bad.csv";
    const std::string good = dir.path() + "/good.csv";
    ASSERT_TRUE(qvr::testsupport::writeSortList(bad, {{"キー"}, {"A"}}, "utf-16"));
    ASSERT_TRUE(qvr::testsupport::writeSortList(good, {{"キー", "方法"}, {"A", "PRN"}}, "cp932"));
    CRQrcDOCL set;
    set.New();
    // The dialog is given the set, while the checks below read its current report: the path and
    // table must arrive there.
    CRQrcRPT& report = set.GetCurrent()->GetReport();
    CRQrdSORTPRN dialog;
    EXPECT_TRUE(dialog.SetReport(&set));
    dialog.OnInitDialog();
    for (const std::string& file : {bad, good}) {
        RQrdSetOpenFileDialog([&file](QWidget*, const char16_t*, unsigned, const std::string&, std::string* chosen) {
            *chosen = file;
            return true;
        });
        dialog.OnBrowse();
        // Holds for the refused file too: the report keeps the path although no table came of it.
        EXPECT_EQ(report.GetSortListFile(), file);
    }
    EXPECT_EQ(m_messages.size(), 1u);  // the refused file only
    EXPECT_EQ(report.GetSortInfo().GetCount(), 1);  // a report without pages has no runs
}

}  // namespace
