// Items drawn through the page drawing by qvrprobe: the text-position dump
// of a page with a fixed text and a formatted expression, the page image
// with the ink only inside the items, and its barcode read back by zbarimg.
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/text/codepage.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace {

using qvr::testsupport::commandOutput;
using qvr::testsupport::TempDir;

const std::string kProbe = std::string(QVR_TOOLS_DIR) + "/qvrprobe";
const std::string kTree = std::string(QVR_TEST_FIXTURES) + "/item_page.txt";

TEST(ItemPage, DumpShowsTheTextsWhereTheyWereDrawn)
{
    TempDir dir("item_page");
    const std::string xml = dir.path() + "/page.xml";
    int status = 0;
    commandOutput(kProbe + " dump '" + kTree + "' '" + xml + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::ifstream in(xml, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string raw = bytes.str();
    std::u16string text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8);
    const std::string dump = qvr::utf16ToUtf8(text);
    // A4 at 96 dpi; the items start at the 10 mm margin (37.8 px) and are
    // 100 mm wide; the title is 10 mm high, the expression 20 mm lower.
    EXPECT_NE(dump.find("<PAGE no=1 size=\"794,1123\">"), std::string::npos) << dump;
    EXPECT_NE(dump.find("<TEXT style=0 rect=\"38,38,416,76\">\r\nT=38,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("<TEXT style=0 rect=\"38,113,416,151\">\r\n2=38,"), std::string::npos) << dump;
    // Every character line "C=x,y" inside the texts.
    std::string drawn;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.rfind('=');
        if (!line.empty() && line[0] != '<' && equals != std::string::npos && equals > 0)
            drawn += line.substr(0, equals);
    }
    // 1234.5 * 2 with the thousands format.
    EXPECT_EQ(drawn, "Title2,469");
}

TEST(ItemPage, RenderedPageHoldsInkOnlyInItsItemsAndItsBarcodeReads)
{
    TempDir dir("item_page");
    const std::string png = dir.path() + "/page.png";
    int status = 0;
    commandOutput(kProbe + " render '" + kTree + "' 0 '" + png + "' --dpi 200 2>&1", &status);
    ASSERT_EQ(status, 0);
    QImage image(QString::fromStdString(png));
    ASSERT_EQ(image.width(), 1654);  // 210 mm at 200 dpi
    ASSERT_EQ(image.height(), 2339);
    // Item boxes in pixels at 200 dpi (margin 10 mm = 79 px).
    const QRect title(79, 79, 787, 79), value(79, 236, 787, 79), bar(79, 394, 473, 236);
    int inside = 0, outside = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ++((title.contains(x, y) || value.contains(x, y) || bar.contains(x, y)) ? inside : outside);
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(commandOutput("zbarimg --quiet '" + png + "' 2>/dev/null"), "EAN-13:4901234567894\n");
}

}  // namespace
