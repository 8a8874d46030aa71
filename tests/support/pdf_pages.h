// What a PDF holds page by page, as poppler's pdftotext -bbox reads it:
// each page's size in points and its words with their boxes. Tests of
// printing read their output back with it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/command_output.h"

namespace qvr::testsupport {

struct PdfWord {
    double xMin = 0, yMin = 0;
    std::string text;
};

struct PdfPage {
    double width = 0, height = 0;
    std::vector<PdfWord> words;
};

// Every page of the file; empty when poppler cannot read it.
inline std::vector<PdfPage> pdfPages(const std::string& pdf) {
    std::vector<PdfPage> pages;
    const std::string out = commandOutput("pdftotext -q -bbox '" + pdf + "' - 2>/dev/null");
    std::size_t at = 0;
    while ((at = out.find('<', at)) != std::string::npos) {
        if (out.compare(at, 6, "<page ") == 0) {
            PdfPage page;
            std::sscanf(out.c_str() + at, "<page width=\"%lf\" height=\"%lf\"", &page.width, &page.height);
            pages.push_back(page);
        } else if (out.compare(at, 6, "<word ") == 0 && !pages.empty()) {
            PdfWord word;
            std::sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\"", &word.xMin, &word.yMin);
            const std::size_t open = out.find('>', at);
            const std::size_t close = out.find("</word>", open);
            if (open == std::string::npos || close == std::string::npos) break;
            word.text = out.substr(open + 1, close - open - 1);
            pages.back().words.push_back(word);
            at = close;
        }
        ++at;
    }
    return pages;
}

// The first word of each page, "" for a page without words.
inline std::vector<std::string> pdfFirstWords(const std::string& pdf) {
    std::vector<std::string> words;
    for (const PdfPage& p : pdfPages(pdf)) words.push_back(p.words.empty() ? std::string() : p.words.front().text);
    return words;
}

}  // namespace qvr::testsupport
