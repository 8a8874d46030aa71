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

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/font_engine.h"
#include "support/command_output.h"

namespace {

using qvr::gdi::JoinPdfParts;
using qvr::gdi::PdfPagePlace;
using qvr::gdi::PdfPartSource;
using qvr::testsupport::commandOutput;

// A PDF of Qt's writer with one page per text, landscape where asked.
std::string qtPdf(const std::vector<std::string>& texts, bool landscape)
{
    qvr::gdi::ensureGui();
    // Each test runs in a process of its own, side by side with the others.
    const std::string path = std::string(::testing::TempDir()) + "pdf_join_part_" + std::to_string(getpid()) + ".pdf";
    {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                         landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        QFont font(QStringLiteral("IPAGothic"));
        font.setPixelSize(60);
        painter.setFont(font);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawText(100, 200, QString::fromStdString(texts[i]));
            painter.fillRect(100, 300, 400, 20, Qt::black);
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::remove(path.c_str());
    return bytes;
}

PdfPartSource sourceOf(const std::string& bytes)
{
    PdfPartSource s;
    s.size = bytes.size();
    s.read = [&bytes](std::size_t offset, std::size_t length, std::string* out) {
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;
        out->assign(bytes, offset, length);
        return true;
    };
    return s;
}

bool join(const std::vector<const std::string*>& parts, const std::vector<PdfPagePlace>& order, std::string* joined,
          std::string* error)
{
    std::vector<PdfPartSource> sources;
    for (const std::string* p : parts)
        sources.push_back(sourceOf(*p));
    joined->clear();
    return JoinPdfParts(sources, order, [joined](std::string_view b) { joined->append(b); return true; }, error);
}

class PdfJoin : public ::testing::Test {
protected:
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
    ASSERT_TRUE(join({a, b, c}, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}}, &joined, &error)) << error;
    const std::string path = std::string(::testing::TempDir()) + "pdf_join_joined.pdf";
    std::ofstream(path, std::ios::binary) << joined;

    const std::string info = commandOutput("pdfinfo -f 1 -l 5 '" + path + "' 2>&1");
    EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        Qt"), std::string::npos) << info;
    EXPECT_EQ(info.find("Syntax"), std::string::npos) << info;
    const char* texts[] = {"A1", "B1", "C1", "A2", "C2"};
    for (int n = 1; n <= 5; ++n) {
        const std::string size = n == 2 ? "842 x 595" : "595 x 842";
        EXPECT_NE(info.find("Page    " + std::to_string(n) + " size:  " + size), std::string::npos) << n << info;
        const std::string page = std::to_string(n);
        const std::string text = commandOutput("pdftotext -q -f " + page + " -l " + page + " '" + path + "' -");
        EXPECT_NE(text.find(texts[n - 1]), std::string::npos) << n << ": " << text;
    }
    // Each part's font goes with its pages, embedded.
    const std::string fonts = commandOutput("pdffonts '" + path + "'");
    std::istringstream rows(fonts);
    int embedded = 0;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream cells(row);
        std::vector<std::string> c{std::istream_iterator<std::string>(cells), {}};
        if (c.size() < 6 || c[0] == "name" || c[0].front() == '-')
            continue;
        EXPECT_EQ(c[c.size() - 5], "yes") << row;
        ++embedded;
    }
    EXPECT_EQ(embedded, 3) << fonts;
    std::remove(path.c_str());
}

TEST_F(PdfJoin, WhatCannotBeJoinedFailsAndSaysWhy)
{
    const std::string truncated = a->substr(0, a->size() / 2);
    const std::string shifted = " " + *a;  // every offset of its table one byte off
    std::string noTable = *a;
    noTable.replace(noTable.rfind("startxref"), 9, "startXref");
    const std::string text = "not a PDF at all";
    const std::vector<PdfPagePlace> both = {{0, 0}, {0, 1}};
    struct Case {
        const char* what;
        std::vector<const std::string*> parts;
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
    };
    for (const Case& k : cases) {
        std::string joined, error;
        EXPECT_FALSE(join(k.parts, k.order, &joined, &error)) << k.what;
        EXPECT_FALSE(error.empty()) << k.what;
    }

    // A joined file that cannot be written.
    std::vector<PdfPartSource> sources{sourceOf(*a)};
    std::string error;
    EXPECT_FALSE(JoinPdfParts(sources, both, [](std::string_view) { return false; }, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
