// Fuzz target for the sort list reader: the bytes as a sort list file
// (code page or UTF-16 by its byte-order mark). A list that is taken must
// have its key and method columns and a record; every record's key must
// find that record or an earlier one with the same key; every cell of
// every column reads without fault; and a report builds its (empty) sort
// table from the same file with the same verdict.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/string_functions.h"
#include "engine/report.h"
#include "engine/sort_list.h"
#include "fuzz/fuzz_support.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "sort_list_fuzz", what); }

const std::string& FilePath()
{
    static const std::string path = fuzz::TempFolder() + "/list.csv";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 18) || !fuzz::WriteFile(FilePath(), data, size))
        return 0;
    RQrcSortList list;
    const int loaded = list.Load(FilePath().c_str());
    Require(loaded == 0 || loaded == 1, "Load result");
    if (loaded == 0) {
        Require(list.GetRecordCount() == 0 && list.DefaultRecord() == -1, "a refused list keeps records");
    } else {
        Require(list.GetRecordCount() >= 1, "a list without records");
        Require(list.FileColumn(kSortKey) >= 0 && list.FileColumn(kSortMethod) >= 0, "key or method missing");
        for (int c = 0; c < kSortColumns; ++c)
            Require(RQrcSortFromFile(c) || list.FileColumn(c) == -1, "a column the file cannot give");
        const int def = list.DefaultRecord();
        Require(def == -1 || rqcscmp(list.Cell(def, kSortKey), u"*") == 0, "the default record is not \"*\"");
        for (int r = 1; r <= list.GetRecordCount(); ++r) {
            const char16_t* key = list.Cell(r, kSortKey);
            Require(key != nullptr, "a key cell is NULL");
            const int match = list.Match(key);
            if (key[0] != 0) {
                Require(match >= 1 && match <= r, "a key finds a later record");
                Require(rqcscmp(list.Cell(match, kSortKey), key) == 0, "a key finds another key");
            } else {
                Require(match == def, "an empty key does not take the default");
            }
            for (int c = 0; c < kSortColumns; ++c)
                Require((list.Cell(r, c) != nullptr) == (list.FileColumn(c) >= 0), "a cell of a missing column");
        }
    }
    Require(list.Cell(0, kSortKey) == nullptr && list.Cell(list.GetRecordCount() + 1, kSortKey) == nullptr,
            "a record outside the list");

    CRQrcRPT report;
    Require(report.CreateSortInfo(FilePath().c_str()) == loaded, "the report judges the file otherwise");
    Require(report.GetSortInfo().GetCount() == 1, "runs without pages");
    return 0;
}
