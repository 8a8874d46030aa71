// The fonts of a PDF file as poppler's pdffonts lists them.
#pragma once

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/command_output.h"

namespace qvr::testsupport {

struct PdfFontRow {
    std::string row;  // the line as pdffonts wrote it
    bool embedded = false;
};

// A row per font below the header; each ends in "emb sub uni object ID".
inline std::vector<PdfFontRow> pdfFonts(const std::string& path, std::string* listing = nullptr)
{
    const std::string out = commandOutput("pdffonts '" + path + "'");
    if (listing != nullptr)
        *listing = out;
    std::vector<PdfFontRow> fonts;
    std::istringstream rows(out);
    for (std::string row; std::getline(rows, row);) {
        std::istringstream cells(row);
        const std::vector<std::string> c{std::istream_iterator<std::string>(cells), {}};
        if (c.size() < 6 || c[0] == "name" || c[0].front() == '-')
            continue;
        fonts.push_back(PdfFontRow{row, c[c.size() - 5] == "yes"});
    }
    return fonts;
}

}  // namespace qvr::testsupport
