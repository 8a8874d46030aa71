// The status-bar text that names where the current page goes in a sort
// print: the destination of the first row of the sort table whose page
// range holds the page.
#pragma once

#include <string>

class CRQcTBL;

namespace qvra {

inline constexpr const char16_t* kSortNone = u"仕分先：なし";

// The text for page (1-based) of a sort-enabled report: empty when the
// table has no data row (row 0 is the title row), else "仕分先：なし" or
// the destination of the first row whose first page is not above and
// whose last page is not below the page: "仕分先：印刷 [printer]" for
// method "PRN", "仕分先：FAX [area number] name company department" for
// "FAX" (methods compared without case); any other method gives
// "仕分先：なし".
std::u16string SortDestinationText(const CRQcTBL& table, int page);

}  // namespace qvra
