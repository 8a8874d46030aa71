// The print dialogs on the offscreen platform, against the test printers:
// the child's members shown and read back, paper and tray lists, the
// printer list and its restriction, page range and copies rules, the
// application printer after OK, and the framework dialog's layout.
// With QVR_DIALOG_PNG_DIR set, each dialog is also saved as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory/global_memory.h"
#include "platform/print/framework_printer.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/win_help.h"
#include "print/app_printer.h"
#include "print/print_dialogs.h"
#include "support/printer_suite.h"
#include "support/test_printers.h"

namespace {

using namespace qvr::testsupport;

// Runs the print dialogs as a user would, without a person at the screen. A test builds a dialog,
// sets its members, calls SetPrinterList where the dialog takes a printer list, then OnInitDialog,
// and works the controls, which are found by number. OnOK, or Save on the child alone, moves the
// controls back into the members, which the test then compares. The fixture records message box
// texts in m_messages, and clears the application printer that a dialog's OK may have left behind.
template <typename W>
W* control(QWidget* dialog, int id) {
    // The number is the widget's object name. findChild searches the whole tree below the dialog,
    // so a control inside the embedded child is found through the outer dialog too.
    W* w = dialog->findChild<W*>(QString::number(id));
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the ASSERT
    // macros. A missing control is reported by its number and comes back as null.
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

QStringList items(QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

// Does nothing when the variable is unset or empty. grab() renders the dialog without it being
// shown, but adjustSize() resizes the dialog itself, so geometry checks made afterwards see the
// size it leaves.
void savePicture(QWidget* dialog, const char* name) {
    const char* dir = std::getenv("QVR_DIALOG_PNG_DIR");
    if (dir == nullptr || *dir == '\0') return;
    dialog->adjustSize();
    dialog->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class PrintDialogs : public TestPrinterSuite {
protected:
    // This static function hides the one in the base class and GoogleTest calls just this one, so
    // the base version has to be called by hand.
    static void SetUpTestSuite() {
        TestPrinterSuite::SetUpTestSuite();
        // Widgets need a platform; without one named, the offscreen one.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and outlive this function.
        static int argc = 1;
        static char name[] = "print_dialogs_test";
        static char* argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
    }
    // Takes down in the reverse order of the setup: first the application, then what the base
    // class made.
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
        TestPrinterSuite::TearDownTestSuite();
    }
    void SetUp() override {
        TestPrinterSuite::SetUp();
        // The application printer is shared by the whole process.
        // PrinterSetupOkMakesTheChoiceTheApplicationPrinter, for one, leaves the raw queue chosen,
        // while other tests expect the tray queue as the default.
        qvr::testing::appPrinterReset();
        RQrcSetDevMode(nullptr);
        RQrcSetDevNames(nullptr);
        // Answers every box with OK at once, so a refused input cannot block the run, and keeps
        // the text for the test to compare. The previous sink is returned and saved for TearDown.
        m_old = qvr::setMessageBoxSink([this](const std::u16string& text, const std::u16string&, unsigned) {
            m_messages.push_back(text);
            return qvr::kIdOk;
        });
    }
    // The sink set in SetUp holds this fixture's address, so it must be replaced before the
    // fixture is destroyed.
    void TearDown() override { qvr::setMessageBoxSink(m_old); }

    inline static QApplication* s_app = nullptr;
    // Empty at the start of each test, since each gets its own fixture object. Tests that loop
    // over several dialogs clear it themselves.
    std::vector<std::u16string> m_messages;
    qvr::MessageBoxSink m_old;
};

TEST_F(PrintDialogs, ChildShowsItsMembersAndReadsTheControlsBack) {
    CRQrdPRN_CHILD child;
    // Offsets are stored in hundredths of a millimetre and shown with one decimal: 250 / 100 gives
    // "2.5 mm", 1000 / 100 gives "10.0 mm".
    child.Settings().offsetX = 250;
    child.Settings().offsetY = 1000;
    child.Settings().orientation = 5;
    child.Settings().reduce = 1;
    child.OnInitDialog();
    EXPECT_EQ(control<QLineEdit>(&child, 15027)->text(), "2.5 mm");
    EXPECT_EQ(control<QLineEdit>(&child, 15028)->text(), "10.0 mm");
    auto* orientation = control<QComboBox>(&child, 15023);
    EXPECT_EQ(items(orientation), (QStringList{QString::fromUtf16(u"自動"), QString::fromUtf16(u"縦"),
                                               QString::fromUtf16(u"横")}));
    EXPECT_EQ(orientation->currentIndex(), 0);  // 5 is outside 0..2
    EXPECT_TRUE(control<QCheckBox>(&child, 15026)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(&child, 15025)->isChecked());
    EXPECT_EQ(control<QCheckBox>(&child, 15026)->text(), QString::fromUtf16(u"用紙に合わせて縮小(&U):"));
    auto* split = control<QCheckBox>(&child, 15301);
    EXPECT_FALSE(split->isEnabled());  // the report has no sort keys
    // setChecked works on a disabled box as well, so the box is now checked although the user
    // could not have done it. Save must still store 0 for split.
    split->setChecked(true);

    // Lengths typed: millimetres by default, a unit letter, no number.
    struct Case {
        const char* typed;
        int stored;
    };
    // Stored values are again hundredths of a millimetre: "10" is 10 mm, 1000; "1c" is 1 cm, also
    // 10 mm, 1000; "1i" is one inch, 25.4 mm, 2540. Text without a number stores 0.
    const Case cases[] = {{"10", 1000}, {"1c", 1000}, {"2.5 mm", 250}, {"abc", 0}, {"1i", 2540}};
    for (const Case& c : cases) {
        QLineEdit* x = control<QLineEdit>(&child, 15027);
        // keyClicks types into the text already there, so what the previous case left has to go
        // first.
        x->clear();
        QTest::keyClicks(x, c.typed);
        // The index in the list is the stored value, so the third entry is read back as 2.
        orientation->setCurrentIndex(2);
        child.Save();
        EXPECT_EQ(child.Settings().offsetX, c.stored) << c.typed;
    }
    EXPECT_EQ(child.Settings().orientation, 2);
    EXPECT_EQ(child.Settings().split, 0);  // not allowed, so never on

    CRQrdPRN_CHILD allowed;
    // Set before OnInitDialog, so that the box comes up enabled.
    allowed.SplitAllowed() = 1;
    allowed.OnInitDialog();
    EXPECT_TRUE(control<QCheckBox>(&allowed, 15301)->isEnabled());
    control<QCheckBox>(&allowed, 15301)->setChecked(true);
    allowed.Save();
    EXPECT_EQ(allowed.Settings().split, 1);
}

// The paper member holds either a name or "#" with an id, and an empty text means automatic. Save
// keeps the form it was given: from "#9" a pick of US Letter reads back as "#1", while from "US
// Letter" a pick of A4 reads back as the name "A4".
TEST_F(PrintDialogs, PaperAndTrayListsSelectTheMembersAndKeepTheIdForm) {
    struct Case {
        const char* member;
        const char* expectedSelection;  // the paper shown
        const char* chosen;             // another paper the user picks
        const char* readBack;
    };
    const Case cases[] = {
        {"#9", "A4", "US Letter", "#1"},
        {"US Letter", "US Letter", "A4", "A4"},
        {"us letter", nullptr, nullptr, ""},  // names compare exactly
        {"#9a", "A4", nullptr, "#9"},         // the number that starts the text counts
        {"#999", nullptr, nullptr, ""},       // an id the printer lacks
        {"", nullptr, "JIS B5", "JIS B5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        CRQrdPRN_CHILD child;
        child.Settings().paper = c.member;
        child.OnInitDialog();
        ASSERT_EQ(child.FillPaperTray(kTrayQueue), 1);
        auto* paper = control<QComboBox>(&child, 15022);
        EXPECT_EQ(paper->itemText(0), QString::fromUtf16(u"自動"));
        // One more than the printer's papers, for the automatic entry at index 0.
        EXPECT_EQ(paper->count(), static_cast<int>(trayQueuePapers().size()) + 1);
        EXPECT_EQ(paper->currentText(), c.expectedSelection ? QString(c.expectedSelection) : paper->itemText(0));
        if (c.chosen) {
            const int i = paper->findText(c.chosen);
            // findText gives -1 for a missing text, and 0 would be the automatic entry; neither is
            // a paper to pick.
            ASSERT_GT(i, 0);
            paper->setCurrentIndex(i);
            // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the
            // signal is sent by hand to reach what is connected to it.
            emit paper->activated(i);
        }
        child.Save();
        EXPECT_EQ(child.Settings().paper, c.readBack);
    }

    CRQrdPRN_CHILD child;
    child.Settings().tray = "#257";
    child.OnInitDialog();
    ASSERT_EQ(child.FillPaperTray(kTrayQueue), 1);
    auto* tray = control<QComboBox>(&child, 15024);
    EXPECT_EQ(tray->itemText(0), QString::fromUtf16(u"プリンタの設定に従う"));
    // The text has 23 characters, which with the ending null fill a 24-byte slot exactly. A wrong
    // slot width would cut this name or run it into its neighbour.
    EXPECT_EQ(tray->currentText(), "Large Capacity Drawer N") << "24-byte bin name slots";
    // A printer that cannot be opened empties both lists.
    EXPECT_EQ(child.FillPaperTray("no_such_printer"), 0);
    EXPECT_EQ(tray->count(), 0);
    // With no entry left to read, Save stores an empty text, and the earlier "#257" is not kept.
    child.Save();
    EXPECT_EQ(child.Settings().tray, "");
}

TEST_F(PrintDialogs, PrinterListsFollowTheAllowedNames) {
    struct Case {
        const char16_t* list;
        int mode;
        QStringList expected;  // empty: nothing to list
    };
    const QStringList all{kPdfQueue, kTrayQueue, kRawQueue, kSecretQueue};
    QStringList reversed = all;
    std::reverse(reversed.begin(), reversed.end());
    // Names in the list are separated by commas. Unknown and empty entries are skipped, and the
    // rest are shown in the order of the list: the second case gives raw before PDF, the reverse
    // of their order in `all`.
    const Case cases[] = {
        {u"nosuch,QVR_Trays", 1, {kTrayQueue}},
        {u"qvr_raw,,qvr_pdf", 2, {kRawQueue, kPdfQueue}},
        {u"qvr_trays", 1, {}},  // names match byte for byte only
        {u"nosuch,other", 2, {}},
        {nullptr, 1, all},
        {nullptr, 2, reversed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? QString::fromStdU16String(c.list).toStdString() : "no list");
        m_messages.clear();
        CRQrdPRNDLG dlg;
        dlg.m_mode = c.mode;
        // The last two arguments are the report's last page and its current page. The null pair
        // between the list and them are the printer handles, so no earlier choice is passed in.
        dlg.SetPrinterList(c.list, nullptr, nullptr, 3, 1);
        dlg.OnInitDialog();
        auto* printers = control<QComboBox>(&dlg, 15316);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(m_messages, std::vector<std::u16string>{kRqrdNoPrinter});
            // A QDialog's result is Rejected from the start, so that check alone would prove
            // nothing. The dialog is shown and given a round of events, and isVisible then tells
            // whether it closed itself.
            dlg.show();
            QApplication::processEvents();
            EXPECT_EQ(dlg.result(), QDialog::Rejected);
            EXPECT_FALSE(dlg.isVisible());
            continue;
        }
        EXPECT_TRUE(m_messages.empty());
        // The order the scheduler gives may differ from the order the
        // queues were made in; compare as sets unless a list orders them.
        QStringList shown = items(printers);
        if (c.list == nullptr) {
            QStringList sortedShown = shown, sortedAll = c.expected;
            sortedShown.sort();
            sortedAll.sort();
            EXPECT_EQ(sortedShown, sortedAll);
        } else {
            EXPECT_EQ(shown, c.expected);
        }
        // Without a list and handles the default printer is selected.
        if (c.list == nullptr) {
            EXPECT_EQ(printers->currentText(), kTrayQueue);
        }
        EXPECT_NE(dlg.DevMode(), nullptr);
    }
}

TEST_F(PrintDialogs, PageRangesOutsideTheReportAreRefused) {
    struct Case {
        const char* first;
        const char* last;
        bool accepted;
    };
    // Typed numbers are whole numbers or refused, never their leading digits.
    const Case cases[] = {{"3", "2", false},   {"0", "5", false},  {"1", "6", false}, {"1", "5", true},
                          {"2", "4", true},    {"2abc", "4", false}, {"2", "4x", false}, {"", "4", false},
                          {" 2 ", "4", true}, {"-1", "4", false}, {"2", "99999999999", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + ".." + c.last);
        m_messages.clear();
        CRQrdPRNDLG dlg;
        dlg.m_mode = 2;
        dlg.SetPrinterList(nullptr, nullptr, nullptr, 5, 2);
        dlg.OnInitDialog();
        // click() acts like the user's click and also sends the clicked signal. Choosing the range
        // button is what enables the two page edits.
        control<QRadioButton>(&dlg, 15319)->click();
        EXPECT_TRUE(control<QLineEdit>(&dlg, 15321)->isEnabled());
        control<QLineEdit>(&dlg, 15321)->setText(c.first);
        control<QLineEdit>(&dlg, 15322)->setText(c.last);
        dlg.OnOK();
        EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(m_messages.empty());
            // m_rangeKind is 0 for all pages, 1 for the current page and 2 for a typed range.
            EXPECT_EQ(dlg.m_rangeKind, 2);
            EXPECT_EQ(dlg.m_firstPage, std::atoi(c.first));  // the accepted texts are plain numbers
            EXPECT_EQ(dlg.m_lastPage, std::atoi(c.last));
        } else {
            EXPECT_EQ(m_messages, std::vector<std::u16string>{kRqrdBadPageRange});
        }
    }

    // The current page and all pages.
    CRQrdPRNDLG dlg;
    dlg.m_mode = 2;
    dlg.SetPrinterList(nullptr, nullptr, nullptr, 5, 2);
    dlg.OnInitDialog();
    control<QRadioButton>(&dlg, 15320)->click();
    EXPECT_FALSE(control<QLineEdit>(&dlg, 15321)->isEnabled());
    EXPECT_EQ(control<QLineEdit>(&dlg, 15321)->text(), "2");
    dlg.OnOK();
    EXPECT_EQ(dlg.m_rangeKind, 1);
    // The current page is handed on as a range of one page, so both ends hold 2.
    EXPECT_EQ(dlg.m_firstPage, 2);
    EXPECT_EQ(dlg.m_lastPage, 2);
}

TEST_F(PrintDialogs, CopiesAndCollateFollowTheModes) {
    CRQrdPRNDLG dlg;
    dlg.m_mode = 2;
    dlg.m_copies = 1;
    dlg.SetPrinterList(nullptr, nullptr, nullptr, 4, 0);
    dlg.OnInitDialog();
    savePicture(&dlg, "print_dialog_mode2");
    auto* copies = control<QLineEdit>(&dlg, 15323);
    auto* collate = control<QCheckBox>(&dlg, 15331);
    // isVisibleTo tells whether the control would show if the dialog did. The dialog is not shown
    // here, so isVisible would be false for every control.
    EXPECT_FALSE(control<QRadioButton>(&dlg, 15320)->isVisibleTo(&dlg));  // no current page
    EXPECT_TRUE(control<QRadioButton>(&dlg, 15318)->isChecked());
    EXPECT_TRUE(collate->isVisibleTo(&dlg));
    EXPECT_TRUE(control<QCheckBox>(&dlg, 15332)->isVisibleTo(&dlg));
    EXPECT_FALSE(collate->isEnabled());
    copies->clear();
    QTest::keyClicks(copies, "3x-");  // the copies edit takes digits only
    EXPECT_EQ(copies->text(), "3");
    // Collate is offered from two copies up: it was off at 1, is on at 3 and goes off again at 0.
    EXPECT_TRUE(collate->isEnabled());
    collate->setChecked(true);
    copies->setText("0");
    EXPECT_FALSE(collate->isEnabled());
    control<QCheckBox>(&dlg, 15332)->setChecked(true);
    dlg.OnOK();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_copies, 1);  // 0 typed counts as 1
    EXPECT_EQ(dlg.m_printToFile, 1);
    EXPECT_EQ(dlg.m_rangeKind, 0);
    EXPECT_EQ(dlg.m_lastPage, 4);
    // The choice became the application printer.
    std::string device, port;
    ASSERT_EQ(RQrcPrinterStatics::sGetDevicePort(RQrcGetDevNames(), device, port), 1);
    EXPECT_EQ(device, kTrayQueue);

    // Mode 1: no collate, no print to file; no pages to choose without a range.
    CRQrdPRNDLG one;
    one.m_firstPage = 0;
    one.SetPrinterList(u"qvr_pdf", nullptr, nullptr, 4, 1);
    one.OnInitDialog();
    savePicture(&one, "print_dialog_mode1");
    EXPECT_FALSE(control<QCheckBox>(&one, 15331)->isVisibleTo(&one));
    EXPECT_FALSE(control<QCheckBox>(&one, 15332)->isVisibleTo(&one));
    EXPECT_FALSE(control<QRadioButton>(&one, 15319)->isVisibleTo(&one));
    EXPECT_EQ(control<QLineEdit>(&one, 15323)->text(), "1");
    // The current page is offered only where there is one.
    for (int current : {0, 2}) {
        CRQrdPRNDLG list;
        list.SetPrinterList(u"qvr_pdf", nullptr, nullptr, 4, current);
        list.OnInitDialog();
        EXPECT_EQ(control<QRadioButton>(&list, 15320)->isVisibleTo(&list), current > 0) << current;
    }
}

TEST_F(PrintDialogs, PropertiesSheetResultReachesCopiesAndCollate) {
    int runs = 0;
    int answer = kRqrdIdOk;
    // The lambda refers to local variables of this test, so the old sheet has to be put back
    // before the test returns.
    RQrdPropertiesSheet old = RQrdSetPropertiesSheet([&](QWidget*, const char* printer, DEVMODE* dm) {
        ++runs;
        EXPECT_STREQ(printer, kTrayQueue);
        EXPECT_EQ(dm->dmCopies, 2);  // what the copies edit held
        dm->dmCopies = 4;
        dm->dmCollate = DMCOLLATE_TRUE;
        return answer;
    });
    for (int accept = 1; accept >= 0; --accept) {
        answer = accept ? kRqrdIdOk : kRqrdIdCancel;
        CRQrdPRNDLG dlg;
        dlg.m_mode = 2;
        dlg.m_copies = 2;
        dlg.SetPrinterList(u"QVR_Trays", nullptr, nullptr, 1, 1);
        dlg.OnInitDialog();
        control<QPushButton>(&dlg, 15317)->click();
        EXPECT_EQ(control<QLineEdit>(&dlg, 15323)->text(), accept ? "4" : "2");
        EXPECT_EQ(control<QCheckBox>(&dlg, 15331)->isChecked(), accept == 1);
    }
    // One run for each dialog. Without this count the Cancel case would pass even if the button
    // did nothing, and the checks inside the sheet might not have run at all.
    EXPECT_EQ(runs, 2);
    RQrdSetPropertiesSheet(old);
}

TEST_F(PrintDialogs, PrinterSetupOkMakesTheChoiceTheApplicationPrinter) {
    CRQrdPRNSET dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf16(u"プリンタの設定"));
    // The child's settings are filled in before OnInitDialog, which carries them into the
    // controls.
    dlg.Child().Settings().paper = "A4";
    dlg.SetPrinterList(nullptr, nullptr, nullptr);
    dlg.OnInitDialog();
    savePicture(&dlg, "printer_setup");
    auto* printers = control<QComboBox>(&dlg, 15329);
    EXPECT_EQ(printers->currentText(), kTrayQueue);  // the application printer is the default
    EXPECT_EQ(control<QComboBox>(&dlg, 15022)->currentText(), "A4");
    // Another printer: its lists, and a paper it lacks turns automatic.
    const int raw = printers->findText(kRawQueue);
    printers->setCurrentIndex(raw);
    // This signal makes the dialog reload the paper and tray lists for the new printer;
    // setCurrentIndex does not send it.
    emit printers->activated(raw);
    EXPECT_EQ(control<QComboBox>(&dlg, 15022)->currentIndex(), 0);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The "A4" set at the start is gone: the automatic entry is saved as an empty text.
    EXPECT_EQ(dlg.Child().Settings().paper, "");
    std::string device, port;
    ASSERT_EQ(RQrcPrinterStatics::sGetDevicePort(RQrcGetDevNames(), device, port), 1);
    EXPECT_EQ(device, kRawQueue);
    ASSERT_NE(RQrcGetDevMode(), nullptr);
}

TEST_F(PrintDialogs, PrinterSetupHasHelpAndNoLiteralMnemonic) {
    std::vector<std::pair<unsigned, std::uint32_t>> asked;
    const qvr::HelpSink old = qvr::setHelpSink([&](unsigned command, std::uint32_t data) {
        asked.emplace_back(command, data);
    });
    CRQrdPRNSET dlg;
    dlg.SetPrinterList(nullptr, nullptr, nullptr);
    dlg.OnInitDialog();
    // Here the dialog is really shown, because isVisible is true only in a shown window and the
    // mouse click needs a visible button.
    dlg.show();
    auto* help = control<QPushButton>(&dlg, 9);
    // control() merely records a missing button, so the test stops here before it would use a null
    // pointer.
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    QTest::mouseClick(help, Qt::LeftButton);
    // The sink refers to the local vector `asked`, so it is removed before the vector goes away.
    qvr::setHelpSink(old);
    EXPECT_EQ(asked, (std::vector<std::pair<unsigned, std::uint32_t>>{{qvr::kHelpContext, 0x2271Eu}}));
    // Every label with a mnemonic names the control it leads to, so that
    // the "&" is drawn as an underline, never as a character.
    auto* printers = control<QComboBox>(&dlg, 15329);
    int mnemonics = 0;
    // findChildren goes through the whole tree, so labels in the embedded child are checked as
    // well.
    for (QLabel* label : dlg.findChildren<QLabel*>()) {
        if (!label->text().contains('&')) continue;
        ++mnemonics;
        EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        if (label->text() == QString::fromUtf16(u"プリンタ名(&N):")) {
            EXPECT_EQ(label->buddy(), printers);
        }
    }
    // Guards against an empty pass: with no such label found, the loop would have checked nothing.
    EXPECT_GT(mnemonics, 0);
    dlg.hide();
}

TEST_F(PrintDialogs, ADriverOffsetOutsideTheBlockReadsAsNoDriver) {
    // DEVNAMES of driver, device and port with its driver offset pointed
    // past the block's end.
    const std::string device = kTrayQueue;
    // The header, two bytes where the driver text would stand, the device name with its null, and
    // one byte for an empty port.
    const std::size_t size = sizeof(DEVNAMES) + 2 + device.size() + 1 + 1;
    // kGhnd asks for zeroed memory, so the port byte that is not written below is already an
    // ending null.
    qvr::HGlobal names = qvr::GlobalAlloc(qvr::kGhnd, size);
    auto* p = static_cast<char*>(qvr::GlobalLock(names));
    DEVNAMES dn{};
    dn.wDriverOffset = static_cast<std::uint16_t>(size + 64);
    dn.wDeviceOffset = static_cast<std::uint16_t>(sizeof(DEVNAMES) + 2);
    // Just behind the device name's null. This equals size - 1, the last byte of the block, so the
    // device and port offsets stay inside and the driver offset alone is wrong.
    dn.wOutputOffset = static_cast<std::uint16_t>(dn.wDeviceOffset + device.size() + 1);
    std::memcpy(p, &dn, sizeof dn);
    std::memcpy(p + dn.wDeviceOffset, device.c_str(), device.size() + 1);
    qvr::GlobalUnlock(names);
    EXPECT_EQ(RQrcPrinterStatics::sGetDriver(names), "");
    qvr::HGlobal mode = nullptr;
    // Success is 0 here, whereas sGetDevicePort and FillPaperTray report it as 1.
    ASSERT_EQ(RQrcPrinterStatics::sCreateDevMode(kTrayQueue, &mode), 0);
    EXPECT_NE(CRQrdPRNDLG::CreatePrinterDC(mode, names), nullptr);  // the driver counts as "WINSPOOL"
    qvr::GlobalFree(mode);
    qvr::GlobalFree(names);
}

TEST_F(PrintDialogs, FrameworkDialogPutsTheChildBelowAndTheButtonsEightPixelsLower) {
    CRQrdPRN dlg(false, CRQrdPRN::PD_PAGENUMS);
    dlg.m_minPage = 1;
    dlg.m_maxPage = 9;
    dlg.m_fromPage = 2;
    dlg.m_toPage = 3;
    dlg.SetPrinterList(nullptr, nullptr, nullptr);
    dlg.OnInitDialog();
    savePicture(&dlg, "framework_print_dialog");
    QWidget& child = dlg.Child();
    auto* ok = control<QPushButton>(&dlg, 1);
    auto* cancel = control<QPushButton>(&dlg, 2);
    // Qt's bottom() is top + height - 1, so + 1 gives the first row below the child and 8 is the
    // gap. A child at y 100 with height 50 has bottom 149 and puts the buttons at 158.
    EXPECT_EQ(ok->y(), child.geometry().bottom() + 1 + 8);
    EXPECT_EQ(cancel->y(), ok->y());
    EXPECT_EQ(dlg.height(), ok->geometry().bottom() + 1 + 8);
    auto* printers = control<QComboBox>(&dlg, 1139);
    EXPECT_EQ(printers->currentText(), kTrayQueue);
    EXPECT_GT(control<QComboBox>(&child, 15022)->count(), 1);

    // One above m_maxPage, so OK is refused with a message. The dialog is not accepted and the
    // same object can be corrected and confirmed below.
    control<QLineEdit>(&dlg, 1153)->setText("10");
    dlg.OnOK();
    EXPECT_EQ(m_messages, std::vector<std::u16string>{kRqrdBadPageRange});
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    control<QLineEdit>(&dlg, 1153)->setText("9");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_toPage, 9);
    // After OK this flag tells the caller that m_fromPage and m_toPage hold a chosen range.
    EXPECT_TRUE(dlg.m_flags & CRQrdPRN::PD_PAGENUMS);
}

}  // namespace
