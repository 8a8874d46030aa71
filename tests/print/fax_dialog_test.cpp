// The FAX dialog and its control: the calls a sort row makes against the
// recording control (order, null and empty strings, calls left out), a
// refusing control, and the HylaFAX control against a stand-in sendfax on
// PATH that records the arguments it gets and reads -a as sendfax does:
// send dates and times in its form, the event loop going on while it
// runs, its time limit, a cancel, its error output; without sendfax the
// dialog and a FAX row say so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/sort_list.h"
#include "platform/fax/fax_control.h"
#include "platform/fax/hylafax_control.h"
#include "platform/registry/registry.h"
#include "platform/text/codepage.h"
#include "print/fax_dialog.h"
#include "print/sort_rows.h"
#include "support/sendfax_standin.h"
#include "support/temp_dir.h"

namespace {

using qvr::fax::FaxRecord;
using qvr::fax::FaxValue;

std::string ansi(const char* utf8) { return qvr::systemCodePage().encode(qvr::utf8ToUtf16(utf8)); }

// A sort table of one FAX row; cells as UTF-8.
struct FaxRow {
    CRQcTBL table;
    explicit FaxRow(const std::vector<std::pair<int, std::string>>& cells)
    {
        table.Create(kSortColumns);
        table.AddRow();
        table.AddRow();
        table.SetText(kSortMethod, 1, u"FAX");
        for (const auto& [column, text] : cells)
            table.SetText(column, 1, qvr::utf8ToUtf16(text).c_str());
    }
    std::string error() const { return qvr::utf16ToUtf8(table.GetText(kSortError, 1)); }
};

const std::vector<std::pair<int, std::string>> kFullRow = {
    {kSortFaxName, "山田 太郎"}, {kSortFaxArea, "03"},     {kSortFaxNumber, "1234-5678"},
    {kSortFaxCompany, "ソ社"},   {kSortFaxDepartment, "営業部"}, {kSortFaxDate, "2024/05/01"},
    {kSortFaxTime, "10:30"},     {kSortFaxCover, "表紙A"}, {kSortFaxMemo, "memo"},
    {kSortTArea, "06"},          {kSortTNumber, "9876"},
};

class FaxDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need a platform; without one named, the offscreen one.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fax_dialog_test";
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
        m_record = std::make_shared<FaxRecord>();
        m_old = qvr::fax::setFaxControlFactory(
            [r = m_record] { return std::make_unique<qvr::fax::RecordingFaxControl>(r); });
    }
    void TearDown() override { qvr::fax::setFaxControlFactory(m_old); }

    // Runs one FAX row on a new dialog: the row's result and the calls.
    int runRow(FaxRow& row, std::string* printer = nullptr)
    {
        CRQrdFAX fax;
        EXPECT_EQ(fax.Create(), 1);
        // The dialog asks the control whether it can send, and shows it.
        EXPECT_EQ(m_record->Calls(), std::vector<std::string>{"30()"});
        m_record->calls.clear();
        std::string name;
        const int r = RQrdSortFaxRow(fax, row.table, 1, &name);
        if (printer != nullptr)
            *printer = name;
        return r;
    }

    inline static QApplication* s_app = nullptr;
    std::shared_ptr<FaxRecord> m_record;
    qvr::fax::FaxControlFactory m_old;
};

TEST_F(FaxDialog, ARowHandsItsFieldsToTheControlInOrder)
{
    const std::string company = "\"" + ansi("ソ社") + "\"";
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> changes;
        std::vector<std::string> calls;
    };
    const std::string dest = "37(81, \"03\", \"" + ansi("1234-5678") + "\", null, FALSE, \"" + ansi("山田 太郎") +
                             "\", null, " + company + ", \"" + ansi("営業部") + "\", null, \"06\", \"9876\", null)";
    const Case cases[] = {
        {"every field",
         {},
         {"32()", "30()", "7(\"" + ansi("表紙A") + "\")", "8(\"memo\")", "5(\"2024/05/01\")",
          "6(\"10:30\")", dest}},
        {"cover sheet none, no date or time",
         {{kSortFaxCover, "なし"}, {kSortFaxDate, ""}, {kSortFaxTime, ""}},
         {"32()", "30()", "7(null)", "8(\"memo\")", dest}},
        {"empty cover sheet and memo",
         {{kSortFaxCover, ""}, {kSortFaxMemo, ""}},
         {"32()", "30()", "8(\"\")", "5(\"2024/05/01\")", "6(\"10:30\")", dest}},
    };
    for (const Case& c : cases) {
        m_record->calls.clear();
        auto cells = kFullRow;
        for (const auto& change : c.changes)
            for (auto& cell : cells)
                if (cell.first == change.first)
                    cell.second = change.second;
        FaxRow row(cells);
        std::string printer;
        EXPECT_EQ(runRow(row, &printer), 1) << c.what;
        EXPECT_EQ(printer, "FAX");
        // The printer is asked first, then the destination is handed over.
        EXPECT_EQ(m_record->Calls(), c.calls) << c.what;
        EXPECT_EQ(row.error(), "") << c.what;
    }
    // Empty destination fields go as empty strings, never as null.
    m_record->calls.clear();
    FaxRow sparse({{kSortFaxNumber, "5"}});
    EXPECT_EQ(runRow(sparse), 1);
    EXPECT_EQ(m_record->Calls(), (std::vector<std::string>{
                                     "32()", "30()", "8(\"\")",
                                     "37(81, \"\", \"5\", null, FALSE, \"\", null, \"\", \"\", null, \"\", \"\", null)"}));
}

TEST_F(FaxDialog, ARefusalFailsTheRowAndEndsIt)
{
    const std::string fail = "まいとーくFAXへの接続に失敗しました。";
    struct Case {
        const char* what;
        int dispid;
        FaxValue answer;
        std::vector<std::string> calls;
    };
    const std::vector<std::string> before = {"32()", "30()", "7(\"" + ansi("表紙A") + "\")", "8(\"memo\")",
                                             "5(\"2024/05/01\")", "6(\"10:30\")"};
    const Case cases[] = {
        {"not ready", 30, FaxValue::Long(0), {"32()", "30()", "1()"}},
        {"memo refused", 8, FaxValue::Bool(false), {"32()", "30()", "7(\"" + ansi("表紙A") + "\")", "8(\"memo\")", "1()"}},
        {"destination refused", 37, FaxValue::Long(0), {}},
        {"no printer", 32, FaxValue::String(""), {"32()", "1()"}},
    };
    for (const Case& c : cases) {
        m_record->calls.clear();
        m_record->answers.clear();
        m_record->SetAnswer(c.dispid, c.answer);
        FaxRow row(kFullRow);
        EXPECT_EQ(runRow(row), 0) << c.what;
        EXPECT_EQ(row.error(), fail) << c.what;
        EXPECT_EQ(qvr::utf16ToUtf8(row.table.GetText(kSortResult, 1)), "×") << c.what;
        std::vector<std::string> calls = m_record->Calls();
        if (c.dispid == 37) {
            ASSERT_EQ(calls.size(), before.size() + 2) << c.what;
            EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 6), before);
            EXPECT_EQ(calls[6].substr(0, 6), "37(81,");
            EXPECT_EQ(calls[7], "1()");
        } else {
            EXPECT_EQ(calls, c.calls) << c.what;
        }
    }
    // Without a control the dialog cannot be made.
    qvr::fax::setFaxControlFactory([] { return std::unique_ptr<qvr::fax::FaxControl>(); });
    CRQrdFAX none;
    EXPECT_EQ(none.Create(), 0);
    EXPECT_EQ(none.SetDestination("a", "", "1", "", "", "", "", "", "", "", ""), 0);
}

TEST_F(FaxDialog, TheDialogShowsWhetherTheControlCanSend)
{
    for (const long ready : {1L, 0L}) {
        m_record->SetAnswer(qvr::fax::kDispIsConnected, FaxValue::Long(ready));
        CRQrdFAX fax;
        ASSERT_EQ(fax.Create(), 1);
        EXPECT_EQ(fax.Remote().StateText(), QString::fromUtf16(ready ? u"FAX 送信の準備ができています。"
                                                                      : u"FAX を送信できません。"));
    }
}

// The HylaFAX control as the program makes it, on the printer "PDF".
std::unique_ptr<qvr::fax::FaxControl> hylafax(int timeoutSeconds = 0)
{
    qvr::fax::HylafaxControl::Options options;
    options.printer = "PDF";
    options.timeoutSeconds = timeoutSeconds;
    return std::make_unique<qvr::fax::HylafaxControl>(options);
}

// A FAX row through a new dialog up to its pages: the page file, with a
// PDF start in it; empty when the row was refused.
std::string startRow(CRQrdFAX& fax, FaxRow& row)
{
    if (RQrdSortFaxRow(fax, row.table, 1, nullptr) != 1)
        return {};
    const std::string file = fax.GetPageFile();
    std::ofstream(file, std::ios::binary) << "%PDF-1.4\n";
    return file;
}

// PATH for the duration of a scope.
struct PathScope {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit PathScope(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
    ~PathScope() { ::setenv("PATH", old.c_str(), 1); }
};

TEST_F(FaxDialog, HylafaxHandsThePagesToSendfaxWithSeparateArguments)
{
    qvr::fax::setFaxControlFactory([] { return hylafax(); });
    qvr::testsupport::SendfaxStandIn standIn;

    auto cells = kFullRow;
    cells[0].second = "山田@太郎";
    cells[3].second = "ソ社; rm -rf $HOME `x`";
    FaxRow row(cells);
    CRQrdFAX fax;
    ASSERT_EQ(fax.Create(), 1);
    EXPECT_EQ(fax.windowTitle(), QString::fromUtf16(u"まいとーくFAX"));
    EXPECT_FALSE(fax.isModal());
    EXPECT_NE(fax.findChild<CMfRemote*>("15300"), nullptr);
    if (const char* dir = std::getenv("QVR_DIALOG_PNG_DIR"); dir != nullptr && *dir != '\0')
        fax.grab().save(QString::fromUtf8(dir) + "/fax.png");
    std::string printer;
    ASSERT_EQ(RQrdSortFaxRow(fax, row.table, 1, &printer), 1);
    EXPECT_EQ(printer, "PDF");
    const std::string file = fax.GetPageFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(fax.GetPageFile(), file);  // one file for the row
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ofstream(file, std::ios::binary) << "%PDF-1.4\n";
    EXPECT_EQ(fax.EndRow(), 1);
    EXPECT_EQ(standIn.lines(),
              (std::vector<std::string>{"-C", "表紙A", "-c", "memo", "-a", "10:30 May 1, 2024", "-x",
                                        "ソ社; rm -rf $HOME `x`", "-y", "営業部", "-d", "山田太郎@031234-5678",
                                        file, "%PDF-1.4"}));
    EXPECT_NE(::stat(file.c_str(), &st), 0) << "the page file goes with the row";

    // A row without pages sends nothing.
    standIn.forget();
    FaxRow again(kFullRow);
    ASSERT_EQ(RQrdSortFaxRow(fax, again.table, 1, nullptr), 1);
    EXPECT_EQ(fax.EndRow(), 1);
    EXPECT_TRUE(standIn.lines().empty());
}

TEST_F(FaxDialog, AFailingSendfaxFailsTheRowWithWhatItSaid)
{
    qvr::fax::setFaxControlFactory([] { return hylafax(); });
    qvr::testsupport::SendfaxStandIn standIn(3, 0, "sendfax: Can not reach server localhost");
    CRQrdFAX fax;
    ASSERT_EQ(fax.Create(), 1);
    FaxRow row(kFullRow);
    ASSERT_FALSE(startRow(fax, row).empty());
    EXPECT_EQ(fax.EndRow(), 0);
    EXPECT_EQ(standIn.lines().size(), 14u);
    EXPECT_EQ(qvr::utf16ToUtf8(fax.FailureText()),
              "sendfax がエラーで終わりました (終了コード 3)。\nsendfax: Can not reach server localhost");
}

TEST_F(FaxDialog, SendDatesAndTimesReachSendfaxInTheFormItReads)
{
    qvr::fax::setFaxControlFactory([] { return hylafax(); });
    qvr::testsupport::SendfaxStandIn standIn;
    struct Case {
        const char* date;
        const char* time;
        const char* at;     // what sendfax -a gets; NULL: the row is refused
        const char* cause;  // then the control's reason
    };
    const Case cases[] = {
        {"2024/05/01", "10:00", "10:00 May 1, 2024", nullptr},
        {"2024-5-1", "", "00:00 May 1, 2024", nullptr},
        {"", "9:05:30", "09:05", nullptr},
        {"２０２４年１２月３１日", "23時59分", "23:59 December 31, 2024", nullptr},
        {"2024.02.29", "7時", "07:00 February 29, 2024", nullptr},
        {"2023/02/29", "10:00", nullptr, "送信日付「2023/02/29」を読み取れません。"},
        {"May 1", "10:00", nullptr, "送信日付「May 1」を読み取れません。"},
        {"99999999999/1/1", "10:00", nullptr, "送信日付「99999999999/1/1」を読み取れません。"},
        {"2024/05/01", "25:00", nullptr, "送信時刻「25:00」を読み取れません。"},
        {"2024/05/01", "10:00 pm", nullptr, "送信時刻「10:00 pm」を読み取れません。"},
    };
    CRQrdFAX fax;
    ASSERT_EQ(fax.Create(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        standIn.forget();
        auto cells = kFullRow;
        for (auto& cell : cells) {
            if (cell.first == kSortFaxDate)
                cell.second = c.date;
            if (cell.first == kSortFaxTime)
                cell.second = c.time;
        }
        FaxRow row(cells);
        const std::string file = startRow(fax, row);
        if (c.at == nullptr) {
            EXPECT_TRUE(file.empty());
            EXPECT_EQ(row.error(), std::string("まいとーくFAXへの接続に失敗しました。") + c.cause);
            continue;
        }
        ASSERT_FALSE(file.empty()) << row.error();
        EXPECT_EQ(fax.EndRow(), 1) << qvr::utf16ToUtf8(fax.FailureText());
        const std::vector<std::string> got = standIn.lines();
        const auto a = std::find(got.begin(), got.end(), "-a");
        ASSERT_NE(a, got.end());
        ASSERT_NE(a + 1, got.end());
        EXPECT_EQ(*(a + 1), c.at);
    }
}

TEST_F(FaxDialog, ASendRunsWithTheEventLoopGoingAndEndsAtItsLimitOrACancel)
{
    // The limit is a setting; without it 120 seconds.
    {
        qvr::HKEY key = nullptr;
        ASSERT_EQ(qvr::regCreateKey(qvr::HKEY_CURRENT_USER, qvr::fax::kFaxSettingsKey, qvr::KEY_ALL_ACCESS, &key), 0);
        qvr::regDeleteValue(key, qvr::fax::kFaxTimeoutValue);
        EXPECT_EQ(qvr::fax::HylafaxControl().TimeoutSeconds(), 120);
        const std::uint32_t seven = 7;
        ASSERT_EQ(qvr::regSetValue(key, qvr::fax::kFaxTimeoutValue, qvr::REG_DWORD, &seven, sizeof seven), 0);
        EXPECT_EQ(qvr::fax::HylafaxControl().TimeoutSeconds(), 7);
        qvr::regDeleteValue(key, qvr::fax::kFaxTimeoutValue);
        qvr::regCloseKey(key);
    }
    // A sendfax that does not end.
    qvr::fax::setFaxControlFactory([] { return hylafax(1); });
    qvr::testsupport::SendfaxStandIn standIn(0, 600);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        CRQrdFAX fax;
        ASSERT_EQ(fax.Create(), 1);
        int ticks = 0;
        fax.SetCancelCheck([&] { return cancel && ticks > 0; });
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        FaxRow row(kFullRow);
        ASSERT_FALSE(startRow(fax, row).empty());
        EXPECT_EQ(fax.EndRow(), 0);
        timer.stop();
        EXPECT_GT(ticks, 0) << "events went on while sendfax ran";
        EXPECT_EQ(qvr::utf16ToUtf8(fax.FailureText()),
                  cancel ? "sendfax を中止しました。" : "sendfax が 1 秒以内に終わらないため中止しました。");
    }
}

TEST_F(FaxDialog, WithoutSendfaxTheDialogAndAFaxRowSaySo)
{
    qvr::fax::setFaxControlFactory([] { return hylafax(); });
    qvr::testsupport::TempDir empty("nosendfax");
    PathScope path(empty.path());
    FaxRow row(kFullRow);
    CRQrdFAX fax;
    ASSERT_EQ(fax.Create(), 1);
    EXPECT_EQ(fax.Remote().StateText(), QString::fromUtf16(u"FAX を送信できません。\nsendfax が見つかりません (sendfax)。"));
    if (const char* dir = std::getenv("QVR_DIALOG_PNG_DIR"); dir != nullptr && *dir != '\0')
        fax.grab().save(QString::fromUtf8(dir) + "/fax_without_sendfax.png");
    EXPECT_EQ(RQrdSortFaxRow(fax, row.table, 1, nullptr), 0);
    EXPECT_EQ(row.error(), "まいとーくFAXへの接続に失敗しました。sendfax が見つかりません (sendfax)。");
}

}  // namespace
