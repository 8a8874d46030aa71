// Parts of a PDF document made by Qt's writer, joined into one file; read
// back with poppler.
#include "platform/gdi/pdf_join.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/font_engine.h"
#include "support/command_output.h"
#include "support/pdf_fonts.h"

namespace {

using qvr::gdi::JoinPdfParts;
using qvr::gdi::PdfPagePlace;
using qvr::gdi::PdfPartSource;
using qvr::testsupport::commandOutput;

// A PDF of Qt's writer with one page per text, landscape where asked.
std::string qtPdf(const std::vector<std::string>& texts, bool landscape)
{
    // Comes before the writer, painter and font are made, as Qt's fonts need a GUI application
    // object.
    qvr::gdi::ensureGui();
    // Each test runs in a process of its own, side by side with the others.
    const std::string path = std::string(::testing::TempDir()) + "pdf_join_part_" + std::to_string(getpid()) + ".pdf";
    {
        // The block's end destroys the painter first and then the writer. This finishes and closes
        // the file, which is read back only after that.
        QPdfWriter writer(QString::fromStdString(path));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        QFont font(QStringLiteral("IPAGothic"));
        font.setPixelSize(60);
        painter.setFont(font);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The writer starts with a page already open, so a new one is needed only between
            // texts; asking for one before the first text would leave an empty page in front.
            if (i > 0)
                writer.newPage();
            painter.drawText(100, 200, QString::fromStdString(texts[i]));
            painter.fillRect(100, 300, 400, 20, Qt::black);
        }
    }
    std::ifstream in(path, std::ios::binary);
    // A file that could not be opened gives an empty string here, and the join of it then has to
    // fail.
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(path.c_str());
    return bytes;
}

// A PDF of the objects given (numbered from 1) and the trailer's
// dictionary, with its cross-reference table.
std::string pdfOf(const std::vector<std::string>& objects, const std::string& trailer)
{
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object's header is added, so it is the byte at which "1 0 obj" and its
        // like begin, as the table requires.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table has one entry more than there are objects: entry 0 is the head of the free list,
    // with generation 65535.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t o : offsets) {
        char entry[32];
        // Each entry must be exactly 20 bytes, the blank before the line end included, because
        // readers find entry n by multiplying.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        out += entry;
    }
    return out + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A one-page document of the smallest kind, one of its objects replaced
// where asked (1 information, 2 catalogue, 3 page tree, 4 page, 5 and 6
// its contents and their length).
std::string smallPdf(std::size_t replaced = 0, const std::string& with = "",
                     const std::string& trailer = "<< /Size 7 /Info 1 0 R /Root 2 0 R >>")
{
    // Place i holds object i + 1. The 26 in object 6 is the length of the stream: 25 characters of
    // drawing commands and the line end before endstream. The trailer's /Size of 7 is these six
    // objects and entry 0.
    std::vector<std::string> objects = {
        "<< /Producer (small) >>",
        "<< /Type /Catalog /Pages 3 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 100] /Contents 5 0 R /Resources << >> >>",
        "<< /Length 6 0 R >>\nstream\n0 0 1 rg 10 10 50 50 re f\nendstream",
        "26",
    };
    // Counts from 1, and 0 leaves all objects as they are. The offsets are worked out afterwards
    // in pdfOf, so a longer or shorter replacement still gets a correct table and is itself the
    // only difference.
    if (replaced > 0)
        objects[replaced - 1] = with;
    return pdfOf(objects, trailer);
}

bool join(const std::vector<const std::string*>& parts, const std::vector<PdfPagePlace>& order, std::string* joined,
          std::string* error)
{
    std::vector<PdfPartSource> sources;
    for (const std::string* p : parts)
        sources.push_back(qvr::gdi::PdfPartOfBytes(*p));
    // The callback below only appends, so text left from an earlier join would end up in front of
    // the new file. It returns true to say that the piece was written.
    joined->clear();
    return JoinPdfParts(sources, order, [joined](std::string_view b) { joined->append(b); return true; }, error);
}

class PdfJoin : public ::testing::Test {
protected:
    // The three parts are made once and shared by the tests, which only read them. Each text names
    // its part and page, so a page found in the joined file tells where it came from; the second
    // part is landscape to make its size tell too.
    static void SetUpTestSuite()
    {
        a = new std::string(qtPdf({"A1", "A2"}, false));
        b = new std::string(qtPdf({"B1"}, true));
        c = new std::string(qtPdf({"C1", "C2"}, false));
    }
    static void TearDownTestSuite()
    {
        delete a;
        delete b;
        delete c;
    }
    static std::string* a;
    static std::string* b;
    static std::string* c;
};

std::string* PdfJoin::a = nullptr;
std::string* PdfJoin::b = nullptr;
std::string* PdfJoin::c = nullptr;

TEST_F(PdfJoin, PagesComeInTheOrderGivenWithTheirSizesTextAndFonts)
{
    std::string joined, error;
    // Each pair is a part and a page in it, both counted from 0: {1, 0} is B1. The parts are
    // interleaved, so simply putting them one after another would not pass.
    ASSERT_TRUE(join({a, b, c}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}}, &joined, &error)) << error;
    const std::string path = std::string(::testing::TempDir()) + "pdf_join_joined.pdf";
    std::ofstream(path, std::ios::binary) << joined;

    const std::string info = commandOutput("pdfinfo -f 1 -l 5 '" + path + "' 2>&1");
    EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Qt"), std::string::npos) << info;
    // Poppler's complaints about a damaged file begin with "Syntax", and 2>&1 brings them into
    // this text.
    EXPECT_EQ(info.find("Syntax"), std::string::npos) << info;
    const char* texts[] = {"A1", "B1", "C1", "A2", "C2"};
    for (int n = 1; n <= 5; ++n) {
        // The second page is the landscape B1; the others are upright A4, in points.
        const std::string size = n == 2 ? "842 x 595" : "595 x 842";
        EXPECT_NE(info.find("Page    " + std::to_string(n) + " size:  " + size), std::string::npos) << n << info;
        const std::string page = std::to_string(n);
        const std::string text = commandOutput("pdftotext -q -f " + page + " -l " + page + " '" + path + "' -");
        EXPECT_NE(text.find(texts[n - 1]), std::string::npos) << n << ": " << text;
    }
    // Each part's font goes with its pages, embedded.
    std::string listing;
    const std::vector<qvr::testsupport::PdfFontRow> fonts = qvr::testsupport::pdfFonts(path, &listing);
    for (const auto& f : fonts)
        EXPECT_TRUE(f.embedded) << f.row;
    // One subset for each part: they use the same typeface, but their subsets are not merged.
    EXPECT_EQ(fonts.size(), 3u) << listing;
    // Qt tags a subset by its object number, alike in every part: in the
    // joined file each subset has a tag of its own.
    std::vector<std::string> tags;
    // The 11 characters skipped are "/FontName /" itself; the 7 taken are the subset's six letters
    // and the plus sign.
    for (std::size_t at = joined.find("/FontName /"); at != std::string::npos; at = joined.find("/FontName /", at + 1))
        tags.push_back(joined.substr(at + 11, 7));
    // std::unique sees only equal neighbours, so the tags have to be sorted first.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags.size(), 3u);
    EXPECT_EQ(std::unique(tags.begin(), tags.end()), tags.end()) << "a tag used twice";
    std::remove(path.c_str());
}

TEST_F(PdfJoin, WhatCannotBeJoinedFailsAndSaysWhy)
{
    const std::string truncated = a->substr(0, a->size() / 2);
    const std::string shifted = " " + *a;  // every offset of its table one byte off
    std::string noTable = *a;
    // The changed keyword has the same length, so the offsets all stay right and only the way to
    // the table is gone.
    noTable.replace(noTable.rfind("startxref"), 9, "startXref");
    const std::string text = "not a PDF at all";
    const std::vector<PdfPagePlace> both = {{0, 0}, {0, 1}};
    // The documents that follow differ from this one in a single object or in the trailer, so a
    // refusal can be traced to that difference.
    const std::string small = smallPdf();
    const std::string kidTwice = smallPdf(3, "<< /Type /Pages /Kids [4 0 R 4 0 R] /Count 2 >>");
    // Object 2 names itself as its page tree, so it is of type Catalog where Pages is expected.
    const std::string rootIsTree = smallPdf(2, "<< /Type /Catalog /Pages 2 0 R /Kids [4 0 R] /Count 1 >>");
    // A page may inherit its MediaBox from the tree above it, and a page moved under another tree
    // would lose it.
    const std::string inherited = smallPdf(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 9 9] >>");
    const std::string nestedType = smallPdf(4, "<< /Parent 3 0 R /X << /Type /Page >> >>");
    // The table lists object 5 with generation 0, so "5 2 R" points to nothing in this file.
    const std::string generation =
        smallPdf(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 100] /Contents 5 2 R >>");
    const std::string encrypted = smallPdf(0, "", "<< /Size 7 /Root 2 0 R /Encrypt << /Filter /Standard >> >>");
    // /Prev points to an older table, the sign of a file that was changed by appending to it.
    const std::string updated = smallPdf(0, "", "<< /Size 7 /Root 2 0 R /Prev 9 >>");
    {
        // The smallest document itself joins, twice over.
        std::string joined, error;
        // If this failed, the refusals below could come from smallPdf itself and not from what was
        // replaced in it.
        EXPECT_TRUE(join({&small, &small}, {{1, 0}, {0, 0}}, &joined, &error)) << error;
        const std::string path = std::string(::testing::TempDir()) + "pdf_join_small_" + std::to_string(getpid()) + ".pdf";
        std::ofstream(path, std::ios::binary) << joined;
        const std::string info = commandOutput("pdfinfo '" + path + "' 2>&1");
        EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
        EXPECT_NE(info.find("Producer:        small"), std::string::npos) << info;
        std::remove(path.c_str());
    }
    struct Case {
        const char* what;
        std::vector<const std::string*> parts;
        // Has to name each page of each part exactly once. The first four cases break that rule
        // with parts that are sound; in most of the others the part is at fault.
        std::vector<PdfPagePlace> order;
    } cases[] = {
        {"a page left out", {a, b}, {{0, 0}, {1, 0}}},
        {"a page twice", {a}, {{0, 0}, {0, 0}, {0, 1}}},
        {"a page past the part's", {a}, {{0, 0}, {0, 1}, {0, 2}}},
        {"a part that is not there", {a}, {{0, 0}, {0, 1}, {1, 0}}},
        {"half a part", {&truncated}, both},
        {"offsets off by one", {&shifted}, both},
        {"no startxref", {&noTable}, both},
        {"no PDF", {&text}, {}},
        {"no parts", {}, {}},
        {"a kid twice", {&kidTwice}, both},
        {"the catalogue as its page tree", {&rootIsTree}, {{0, 0}}},
        {"a page tree passing on a paper", {&inherited}, {{0, 0}}},
        {"a page type only inside a value", {&nestedType}, {{0, 0}}},
        {"a reference of another generation", {&generation}, {{0, 0}}},
        {"an encrypted part", {&encrypted}, {{0, 0}}},
        {"an updated part", {&updated}, {{0, 0}}},
    };
    for (const Case& k : cases) {
        std::string joined, error;
        EXPECT_FALSE(join(k.parts, k.order, &joined, &error)) << k.what;
        EXPECT_FALSE(error.empty()) << k.what;
    }

    // A joined file that cannot be written.
    std::vector<PdfPartSource> sources{qvr::gdi::PdfPartOfBytes(*a)};
    std::string error;
    // The parts and the order are those of a join that can succeed, so the callback's false is the
    // only cause of failure, and it too must leave a message.
    EXPECT_FALSE(JoinPdfParts(sources, both, [](std::string_view) { return false; }, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
