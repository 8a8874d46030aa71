// The desktop services of the window layer: Qt's own texts in Japanese,
// the help file handed to the desktop's viewer (a recording stand-in for
// xdg-open on PATH), and the end on a termination signal through the
// event loop.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/ui/help_file.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/quit_signals.h"
#include "support/recording_program.h"
#include "support/temp_dir.h"
#include "support/widget_test.h"

namespace {

namespace fs = std::filesystem;

class DesktopServices : public qvr::testsupport::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_sink = qvr::setMessageBoxSink([this](const std::u16string& text, const std::u16string&, unsigned) {
            m_boxes.push_back(text);
            return qvr::kIdOk;
        });
    }
    void TearDown() override
    {
        qvr::setMessageBoxSink(std::move(m_sink));
        WidgetTest::TearDown();
    }

    qvr::MessageBoxSink m_sink;
    std::vector<std::u16string> m_boxes;
    qvr::testsupport::TempDir m_dir{"qvr_desktop_services_"};
};

TEST_F(DesktopServices, ToolkitDialogsSpeakJapanese)
{
    QDialogButtonBox before(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(before.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    ASSERT_TRUE(qvr::loadQtTranslations());
    EXPECT_TRUE(qvr::loadQtTranslations());  // once
    QDialogButtonBox after(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    EXPECT_EQ(after.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(after.button(QDialogButtonBox::Save)->text(), QStringLiteral("保存"));
}

TEST_F(DesktopServices, HelpFileGoesToTheDesktopViewer)
{
    qvr::testsupport::RecordingProgram opener(m_dir.path(), "xdg-open");
    // A name as the registry gives it: backslashes, another case, a
    // blank and a quote that no shell may see.
    fs::create_directories(m_dir.path() + "/Help Files");
    const std::string file = m_dir.path() + "/Help Files/qvr'pv10.hlp";
    std::ofstream(file) << "help";
    std::string asGiven = m_dir.path() + "\\help files\\QVR'PV10.HLP";
    EXPECT_TRUE(qvr::openHelpFile(qvr::utf8ToAnsi(asGiven), 0x10001));
    EXPECT_EQ(opener.Arguments(), file + "\n");
    EXPECT_TRUE(m_boxes.empty());

    // None installed: the user is told, nothing is started.
    const std::string missing = m_dir.path() + "/none.hlp";
    EXPECT_FALSE(qvr::openHelpFile(missing));
    EXPECT_FALSE(qvr::openHelpFile(""));
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0], u"ヘルプファイルがインストールされていません。\n\n[ファイル名]\n<" +
                              qvr::utf8ToUtf16(missing) + u">");
    EXPECT_FALSE(opener.Ran());
}

TEST_F(DesktopServices, TerminationSignalQuitsTheEventLoop)
{
    ASSERT_TRUE(qvr::quitOnTerminationSignals());
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        bool after = false;
        QTimer::singleShot(0, [sig] { ::raise(sig); });
        // Reached only when the loop did not quit.
        QTimer::singleShot(30000, [&after] {
            after = true;
            QCoreApplication::exit(5);
        });
        EXPECT_EQ(QCoreApplication::exec(), 0) << sig;
        EXPECT_FALSE(after) << sig;
    }
}

}  // namespace
