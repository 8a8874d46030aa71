/*
 * Finds the sort table row for a page by a linear search from row 1 and turns its method and
 * destination columns into the status text.
 */
#include "viewer/sort_status.h"

#include "core/csv_table.h"
#include "engine/command.h"
#include "engine/sort_list.h"
#include "platform/text/u16string.h"

namespace qvra {

std::u16string SortDestinationText(const CRQcTBL& table, int page)
{
    const int rows = table.GetCount();
    if (rows < 2)
        return {};
    for (int row = 1; row < rows; ++row) {
        const int first = CRQrcCMD::sToInt(table.GetText(kSortFirstPage, row));
        const int last = CRQrcCMD::sToInt(table.GetText(kSortLastPage, row));
        // Both ends of the range belong to it, and the first match wins: with rows 1 to 3 and 3 to
        // 5, page 3 takes the first row.
        if (first > page || last < page)
            continue;
        const char16_t* method = table.GetText(kSortMethod, row);
        if (qvr::u16icmp(method, u"PRN") == 0)
            return std::u16string(u"仕分先：印刷 [") + table.GetText(kSortPrinter, row) + u"]";
        if (qvr::u16icmp(method, u"FAX") == 0) {
            std::u16string text = u"仕分先：FAX [";
            text += table.GetText(kSortFaxArea, row);
            text += table.GetText(kSortFaxNumber, row);
            text += u"] ";
            text += table.GetText(kSortFaxCompany, row);
            text += u" ";
            text += table.GetText(kSortFaxDepartment, row);
            text += u" ";
            text += table.GetText(kSortFaxName, row);
            return text;
        }
        // A matching row with another method ends the search; later rows that also hold the page
        // are not consulted.
        return kSortNone;
    }
    return kSortNone;
}

}  // namespace qvra
