// Joining the parts of one PDF document that several writers made side by
// side. Internal to platform/gdi.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvr::gdi {

// A page of the joined document: the part it comes from and its place
// among that part's pages.
struct PdfPagePlace {
    std::size_t part = 0;
    std::size_t page = 0;
};

// A part to join: its size and a way to read its bytes.
struct PdfPartSource {
    std::size_t size = 0;
    // Reads length bytes from offset into *bytes; false when they cannot
    // be read.
    std::function<bool(std::size_t offset, std::size_t length, std::string* bytes)> read;
};

// A part held in memory; the bytes must outlive the source.
PdfPartSource PdfPartOfBytes(std::string_view bytes);

// Joins PDF files as Qt's PDF writer makes them (one cross-reference
// table, one page tree node over all the pages) into one file holding the
// pages in the order given. Every object of every part is copied with a
// number of its own in the joined file, streams byte for byte; the first
// part's catalogue and document information are the joined file's, and a
// new page tree node holds the pages. write takes the joined bytes in
// order and answers false when they cannot be written. The parts are read
// an object at a time, in file order.
//
// The parts are read as untrusted bytes. False, with *error saying why,
// when a part is not such a file, when order leaves out a page of a part,
// names one twice or one no part has, or when writing fails.
bool JoinPdfParts(const std::vector<PdfPartSource>& parts, const std::vector<PdfPagePlace>& order,
                  const std::function<bool(std::string_view)>& write, std::string* error);

}  // namespace qvr::gdi
