// The web control's print dialog: page ranges and offsets as tables, the
// set-up from a print information file (printer-list filter and order,
// option lines), and the window's display rules and result, driven on the
// offscreen platform.
#include "webcontrol/print_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/codepage.h"
#include "box_watch.h"
#include "support/temp_dir.h"
#include "webcontrol/stream.h"

namespace {

std::u16string U16(const std::string& utf8) { return qvr::utf8ToUtf16(utf8); }

TEST(QvrfpCheckPageRange, RangesAreCheckedAgainstThePageCount)
{
    struct Case {
        const char16_t* text;
        int pageCount;
        int expected;
    } cases[] = {
        {u"1-5", 5, kPageRangeOk},
        {u"3-1", 5, kPageRangeOutside},
        {u"2-", 5, kPageRangeOk},        // 2 to the page count
        {u"-3", 5, kPageRangeOk},        // 1 to 3
        {u"-3", 2, kPageRangeOutside},
        {u"1-2-3", 5, kPageRangeBadText},
        {u"1,3, 5", 5, kPageRangeOk},
        {u"1,6", 5, kPageRangeOutside},
        {u"6,1-2-3", 5, kPageRangeOutside},  // the first field that fails speaks
        {u"0", 5, kPageRangeOk},         // below 1 counts as 1
        {u"", 5, kPageRangeBadText},
        {u"  ", 5, kPageRangeBadText},
        {u"1;2", 5, kPageRangeBadText},
        {u"a", 5, kPageRangeBadText},
        {u"\"1\"", 5, kPageRangeBadText},
        {u"1-99999999999", INT_MAX, kPageRangeOutside},
        {u"1-2147483647", INT_MAX, kPageRangeOk},
        {nullptr, 5, kPageRangeBadText},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvrfpCheckPageRange(c.text, c.pageCount), c.expected)
            << (c.text ? qvr::utf16ToUtf8(c.text) : "(null)") << " of " << c.pageCount;
}

// Offsets typed in millimetres become exact hundredths, truncated toward
// zero, whatever the binary double of the text would give.
TEST(QvrfpHundredths, DecimalTextIsScaledOnItsDigits)
{
    struct Case {
        const char16_t* text;
        int expected;
    } cases[] = {
        {u"0.29", 29}, {u"2.01", 201}, {u"1.5", 150}, {u"-1.5", -150}, {u"1.239", 123}, {u"-0.019", -1},
        {u" 10", 1000}, {u"+2", 200}, {u"5mm", 500}, {u"1e1", 1000}, {u"2.5e-1", 25}, {u"1e", 100},
        {u"", 0}, {u"abc", 0}, {u".5", 50}, {u"99999999999", INT_MAX}, {u"-99999999999", INT_MIN},
        {u"1,5", 100}, {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvrfpHundredths(c.text), c.expected) << (c.text ? qvr::utf16ToUtf8(c.text) : "(null)");
}

// ---- print information files

struct Destination {
    const char16_t* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> ints;
    std::vector<std::pair<std::int32_t, const char16_t*>> texts;
};

class PrintDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Widgets need a platform; without one named, the offscreen one.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char name[] = "webcontrol_print_dialog_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
    }
    static inline QApplication* app_ = nullptr;
    std::u16string InfoFile(const std::vector<Destination>& destinations, const std::string& before = "")
    {
        QvrfpAttrList list;
        for (const Destination& d : destinations) {
            QvrfpAttr* set = list.Insert();
            if (d.name)
                set->SetS(1, d.name);
            for (auto [k, v] : d.ints)
                set->SetI(k, v);
            for (auto [k, v] : d.texts)
                set->SetS(k, v);
        }
        QvrfpStream out;
        EXPECT_EQ(list.Write(out), 1);
        const std::string bytes = before + std::string(static_cast<const char*>(out.GetData()), out.GetSize());
        return U16(dir_.file("info" + std::to_string(++files_) + ".bin", bytes));
    }

    static std::vector<std::u16string> Names(const QvrfpAttrList& list)
    {
        std::vector<std::u16string> names;
        for (int i = 0; i < list.Count(); ++i) {
            QvrfpWStr n;
            list.At(i)->GetCS(1, n);
            names.push_back(n.str());
        }
        return names;
    }

    template <class W>
    static W* Control(QDialog* d, int id)
    {
        W* w = d->findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    qvr::testsupport::TempDir dir_{"qvrfp_dialog_"};
    int files_ = 0;
};

TEST_F(PrintDialogTest, SetupFailsWithoutAReadableList)
{
    QvrfpPrintDialog d;
    EXPECT_EQ(d.Setup(u"t", 1, 1, nullptr, u"", u""), 0);
    EXPECT_EQ(d.Setup(u"t", 1, 1, u"", u"", u""), 0);
    EXPECT_EQ(d.Setup(u"t", 1, 1, U16(dir_.path() + "/none.bin").c_str(), u"", u""), 0);
    EXPECT_EQ(d.Setup(u"t", 1, 1, U16(dir_.file("set.bin", std::string("AS\x01\x01\0\0\0\x05\0\0\0AE", 13))).c_str(), u"", u""), 0);
    // A list cut off before its end is not taken as whole.
    const std::u16string whole = InfoFile({{u"A", {}, {}}});
    const std::string bytes = qvr::utf16ToUtf8(whole);
    std::ifstream in(bytes, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(d.Setup(u"t", 1, 1, U16(dir_.file("cut.bin", data.substr(0, data.size() - 1))).c_str(), u"", u""), 0);
    EXPECT_EQ(d.Setup(u"t", 1, 1, whole.c_str(), u"", u""), 1);

    QvrfpAttr result;
    result.SetI(1, 1);
    EXPECT_EQ(QvrfpPrintDialogEx(nullptr, u"t", 1, 1, u"", u"", u"", &result), 3);
    EXPECT_EQ(result.Count(), 0);
}

TEST_F(PrintDialogTest, PrinterListFiltersAndOrdersTheDestinations)
{
    const std::u16string info = InfoFile({{u"A", {}, {}}, {u"B", {}, {}}, {u"C", {}, {}}, {u"A", {}, {}}},
                                         "bytes before the list");
    struct Case {
        const char16_t* printers;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"", {u"A", u"B", u"C", u"A"}},
        {u"'C','B','A'", {u"C", u"B", u"A"}},
        {u"C,X,A", {u"C", u"A"}},          // a name no destination has is passed over
        {u"a,c", {}},                      // names match with exact case
        {u"A,A,A", {u"A", u"A"}},
        {u"'B, C',B", {u"B"}},
    };
    for (const Case& c : cases) {
        QvrfpPrintDialog d;
        ASSERT_EQ(d.Setup(u"t", 1, 1, info.c_str(), c.printers, u""), 1);
        EXPECT_EQ(Names(d.Destinations()), c.expected) << qvr::utf16ToUtf8(c.printers);
    }
}

TEST_F(PrintDialogTest, OptionLinesFillTheOptionSet)
{
    const std::u16string info = InfoFile({{u"A", {}, {}}});
    QvrfpPrintDialog d;
    ASSERT_EQ(d.Setup(u"t", 1, 1, info.c_str(), u"",
                      u"SetPrintPaper,A4\n"
                      u"setprintpaperorientation, 2\n"
                      u"SetPrintTray,\"Upper, front\"\n"
                      u"SetPrintZoomB,true\n"
                      u"SetPrintZoomB,FALSE\n"  // leaves bit 0x2 as it is
                      u"SetPrintZoomS,TRUE\n"
                      u"SetPrintCopys,3\n"
                      u"SetPrintCollate,1\n"
                      u"SetPrintOffset,-150\n"
                      u"SetDefaultPrinter,B\n"
                      u"SetPrintCopys,\n"       // an empty second field: not used
                      u"Unknown,1\n"),
              1);
    const QvrfpAttr& o = d.Options();
    std::int32_t v = 0;
    const char16_t* s = nullptr;
    EXPECT_EQ(o.GetS(9, &s), 0);
    EXPECT_EQ(std::u16string(s), u"A4");
    EXPECT_EQ(o.GetS(11, &s), 0);
    EXPECT_EQ(std::u16string(s), u"Upper, front");
    for (auto [key, expected] : {std::pair{10, 2}, {12, 3}, {7, 3}, {8, 1}, {13, -150}, {14, 0}}) {
        EXPECT_EQ(o.GetI(key, &v), 0) << key;
        EXPECT_EQ(v, expected) << key;
    }
    EXPECT_EQ(std::u16string(d.DefaultDestination()), u"B");
}

TEST_F(PrintDialogTest, PageControlsFollowThePageCount)
{
    const std::u16string info = InfoFile({{u"A", {}, {}}});
    struct Case {
        int count, current;
        const char* text;
        bool rangeHidden, currentHidden;
    } cases[] = {
        {12, 3, "1-12", false, false},
        {0, 1, "1-", false, false},
        {5, 0, "1-5", false, true},
        {-1, 2, "", true, false},
    };
    for (const Case& c : cases) {
        QvrfpPrintDialog d;
        ASSERT_EQ(d.Setup(u"title", c.count, c.current, info.c_str(), u"", u""), 1);
        std::unique_ptr<QDialog> w(d.CreateWindow(nullptr));
        EXPECT_EQ(Control<QLineEdit>(w.get(), 1007)->text().toStdString(), c.text) << c.count;
        EXPECT_FALSE(Control<QLineEdit>(w.get(), 1007)->isEnabled());
        EXPECT_EQ(Control<QRadioButton>(w.get(), 1005)->isHidden(), c.rangeHidden) << c.count;
        EXPECT_EQ(Control<QLineEdit>(w.get(), 1007)->isHidden(), c.rangeHidden) << c.count;
        EXPECT_EQ(Control<QRadioButton>(w.get(), 1006)->isHidden(), c.currentHidden) << c.count;
        EXPECT_TRUE(Control<QRadioButton>(w.get(), 1004)->isChecked());
        if (c.count == 0) {
            EXPECT_EQ(d.PageCount(), INT_MAX);  // any range passes
        }
    }
}

TEST_F(PrintDialogTest, DestinationsAreShownWithTheirSettings)
{
    const std::u16string info = InfoFile({
        {u"Office", {{7, 0}, {8, 1}, {10, 2}, {12, 2}, {13, 150}},
         {{2, u"LaserJet"}, {17, u"second floor"}, {15, u"A4#9,B5#13,\"Wide, long#300\""}, {9, u"b5"},
          {16, u"Upper#1,Lower#2"}, {11, u"#2"}}},
        {u"Plain", {}, {{15, u"Letter#1,Big#9"}, {9, u"#9"}, {16, u"Manual#4"}}},
        {u"Named", {{10, 1}, {12, 0}}, {{15, u"Small#9,Big#13"}}},
    });
    QvrfpPrintDialog d;
    ASSERT_EQ(d.Setup(u"請求書", 4, 2, info.c_str(), u"", u"SetDefaultPrinter,office\nSetPrintOffset,-29,0\n"), 1);
    std::unique_ptr<QDialog> w(d.CreateWindow(nullptr));
    auto* dest = Control<QComboBox>(w.get(), 1001);
    auto* paper = Control<QComboBox>(w.get(), 1011);
    auto* orientation = Control<QComboBox>(w.get(), 1012);
    auto* tray = Control<QComboBox>(w.get(), 1013);
    auto* zoom = Control<QComboBox>(w.get(), 1014);
    auto* offsetX = Control<QComboBox>(w.get(), 1015);
    auto* offsetY = Control<QComboBox>(w.get(), 1016);
    EXPECT_EQ(Control<QLabel>(w.get(), 1019)->text(), QString::fromUtf16(u"請求書"));
    EXPECT_EQ(dest->count(), 3);
    EXPECT_EQ(dest->currentIndex(), 0);  // the default, found without regard to case
    EXPECT_EQ(Control<QLabel>(w.get(), 1020)->text(), "LaserJet");
    EXPECT_EQ(Control<QLabel>(w.get(), 1021)->text(), "second floor");
    EXPECT_EQ(Control<QSpinBox>(w.get(), 1009)->value(), 1);  // 0 copies shows 1
    EXPECT_TRUE(Control<QCheckBox>(w.get(), 1008)->isChecked());
    ASSERT_EQ(paper->count(), 4);
    EXPECT_EQ(paper->itemText(0), QString::fromUtf16(u"自動"));
    EXPECT_EQ(paper->itemText(3), "Wide, long");
    EXPECT_EQ(paper->itemData(3).toInt(), 300);
    EXPECT_EQ(paper->currentText(), "B5");  // by name, without regard to case
    EXPECT_EQ(orientation->currentIndex(), 2);
    EXPECT_EQ(tray->currentText(), "Lower");  // by code
    EXPECT_EQ(zoom->currentIndex(), 2);
    EXPECT_EQ(offsetX->currentText(), "-0.29");  // the option line wins over the destination
    EXPECT_EQ(offsetY->currentText(), "0");

    // A destination without orientation keeps the one shown; paper "#9"
    // selects the entry with code 9 whatever name was shown; no tray asks
    // for the remembered code 2, which this destination lacks.
    dest->setCurrentIndex(1);
    EXPECT_EQ(Control<QLabel>(w.get(), 1020)->text(), "");
    EXPECT_EQ(paper->currentText(), "Big");
    EXPECT_EQ(orientation->currentIndex(), 2);
    EXPECT_EQ(tray->currentIndex(), 0);
    EXPECT_EQ(tray->itemText(0), QString::fromUtf16(u"ドライバーの設定に従う"));
    EXPECT_EQ(zoom->currentIndex(), 2);  // zoom 1 (missing) keeps the one shown
    EXPECT_EQ(offsetX->currentText(), "-0.29");  // 0 keeps the one shown
    EXPECT_FALSE(Control<QCheckBox>(w.get(), 1008)->isChecked());

    // No paper wanted: the code shown before (9) is looked for again.
    dest->setCurrentIndex(2);
    EXPECT_EQ(paper->currentText(), "Small");
    EXPECT_EQ(orientation->currentIndex(), 1);
    EXPECT_EQ(zoom->currentIndex(), 0);

    const QPixmap shot = w->grab();
    EXPECT_FALSE(shot.isNull());
    if (const char* path = std::getenv("QVR_WEBCONTROL_SHOT"))
        shot.save(QString::fromLocal8Bit(path));
}

TEST_F(PrintDialogTest, OkChecksTheRangeAndFillsTheResult)
{
    const std::u16string info = InfoFile({
        {u"Office", {{99, 7}}, {{2, u"LaserJet"}, {15, u"A4#9,B5#13"}, {16, u"Upper#1"}, {6, u"old"}}},
    });
    QvrfpPrintDialog d;
    ASSERT_EQ(d.Setup(u"t", 5, 3, info.c_str(), u"", u""), 1);
    std::unique_ptr<QDialog> w(d.CreateWindow(nullptr));
    auto* ok = Control<QPushButton>(w.get(), 1);
    auto* range = Control<QRadioButton>(w.get(), 1005);
    auto* text = Control<QLineEdit>(w.get(), 1007);
    range->click();
    EXPECT_TRUE(text->isEnabled());

    struct Attempt {
        const char16_t* range;
        const char16_t* message;
    } attempts[] = {
        {u"3-1", QvrfpPrintDialog::kOutsideRange},
        {u"1-2-3", QvrfpPrintDialog::kBadRange},
        {u"1,x", QvrfpPrintDialog::kBadRange},
        {u"6", QvrfpPrintDialog::kOutsideRange},
    };
    w->show();
    for (const Attempt& a : attempts) {
        // One box owned by the dialog, caption "印刷", OK only.
        qvr::testsupport::BoxWatch watch;
        text->setText(QString::fromUtf16(a.range));
        ok->click();
        ASSERT_EQ(watch.boxes.size(), 1u) << qvr::utf16ToUtf8(a.range);
        EXPECT_EQ(watch.boxes[0].text, a.message);
        EXPECT_EQ(watch.boxes[0].caption, u"印刷");
        EXPECT_EQ(watch.boxes[0].owner, w.get());
        EXPECT_EQ(watch.boxes[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(w->result(), 0);  // the dialog stays open
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(d.Result().Count(), 0);
    }

    text->setText(" 2- , 4");
    Control<QSpinBox>(w.get(), 1009)->setValue(3);
    Control<QCheckBox>(w.get(), 1008)->setChecked(true);
    Control<QComboBox>(w.get(), 1011)->setCurrentIndex(2);
    Control<QComboBox>(w.get(), 1012)->setCurrentIndex(1);
    Control<QComboBox>(w.get(), 1014)->setCurrentIndex(3);
    Control<QComboBox>(w.get(), 1015)->setEditText("1.5");
    Control<QComboBox>(w.get(), 1016)->setEditText("-2.01");
    {
        qvr::testsupport::BoxWatch watch;
        ok->click();
        EXPECT_TRUE(watch.boxes.empty());
    }
    EXPECT_EQ(w->result(), 1);

    const QvrfpAttr& r = d.Result();
    EXPECT_EQ(r.Search(15), nullptr);
    EXPECT_EQ(r.Search(16), nullptr);
    const char16_t* s = nullptr;
    ASSERT_EQ(r.GetS(6, &s), 0);
    EXPECT_EQ(std::u16string(s), u" 2- , 4");  // kept as typed
    ASSERT_EQ(r.GetS(9, &s), 0);
    EXPECT_EQ(std::u16string(s), u"B5");
    ASSERT_EQ(r.GetS(11, &s), 0);
    EXPECT_EQ(std::u16string(s), u"");  // the driver's tray
    ASSERT_EQ(r.GetS(2, &s), 0);
    EXPECT_EQ(std::u16string(s), u"LaserJet");
    std::int32_t v = 0;
    for (auto [key, expected] : {std::pair{7, 3}, {8, 1}, {10, 1}, {12, 3}, {13, 150}, {14, -201}, {99, 7}}) {
        EXPECT_EQ(r.GetI(key, &v), 0) << key;
        EXPECT_EQ(v, expected) << key;
    }

    // All pages: no page text; the current page: its number.
    std::unique_ptr<QDialog> again(d.CreateWindow(nullptr));
    Control<QPushButton>(again.get(), 1)->click();
    EXPECT_EQ(d.Result().Search(6), nullptr);
    std::unique_ptr<QDialog> current(d.CreateWindow(nullptr));
    Control<QRadioButton>(current.get(), 1006)->click();
    Control<QPushButton>(current.get(), 1)->click();
    ASSERT_EQ(d.Result().GetS(6, &s), 0);
    EXPECT_EQ(std::u16string(s), u"3");

    std::unique_ptr<QDialog> cancelled(d.CreateWindow(nullptr));
    Control<QPushButton>(cancelled.get(), 2)->click();
    EXPECT_EQ(cancelled->result(), 2);
}

// A destination without a zoom shows and returns "縮小" (1); the offset
// fields show a value such as "-0.02" whole.
TEST_F(PrintDialogTest, ZoomDefaultsToReduceAndOffsetsFitTheirText)
{
    const std::u16string info = InfoFile({{u"Plain", {{13, -2}, {14, -1050}}, {}}});
    QvrfpPrintDialog d;
    ASSERT_EQ(d.Setup(u"t", 1, 1, info.c_str(), u"", u""), 1);
    std::unique_ptr<QDialog> w(d.CreateWindow(nullptr));
    w->show();
    QApplication::processEvents();
    auto* zoom = Control<QComboBox>(w.get(), 1014);
    EXPECT_EQ(zoom->currentText(), QString::fromUtf16(u"縮小"));
    for (auto [id, shown] : {std::pair{1015, "-0.02"}, std::pair{1016, "-10.5"}}) {
        QLineEdit* edit = Control<QComboBox>(w.get(), id)->lineEdit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), shown);
        // Nothing scrolled out of sight: the text's start and end are both
        // inside the field at once.
        edit->setCursorPosition(edit->text().size());
        const QRect end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        edit->setCursorPosition(0);
        const QRect start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_EQ(end.x() - start.x(), edit->fontMetrics().horizontalAdvance(edit->text())) << shown;
        EXPECT_GE(start.center().x(), 0) << shown;
        EXPECT_LE(end.center().x(), edit->width()) << shown;
    }
    if (const char* dir = std::getenv("QVR_UI_SHOTS"))
        w->grab().save(QString::fromLocal8Bit(dir) + "/webcontrol_print_dialog_offsets.png");
    Control<QPushButton>(w.get(), 1)->click();
    std::int32_t v = 0;
    EXPECT_EQ(d.Result().GetI(12, &v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(PrintDialogTest, OkWithoutDestinationsDoesNothing)
{
    const std::u16string info = InfoFile({});
    QvrfpPrintDialog d;
    ASSERT_EQ(d.Setup(u"t", 1, 1, info.c_str(), u"", u""), 1);
    std::unique_ptr<QDialog> w(d.CreateWindow(nullptr));
    Control<QPushButton>(w.get(), 1)->click();
    EXPECT_EQ(w->result(), 0);
    w->reject();
    EXPECT_EQ(w->result(), 2);
}

}  // namespace
