// Fuzz target for the CSV reader (CRQcFP::GetCSV), with the writer as its
// check: every record read is written again with PutCSV and must read back
// to the same fields; the quoted form QuotS gives must be the one PutCSV
// writes. For a file, passing over the records (SkipCSV, which takes a
// quicker path over the file's block) must find the records where reading
// them found them; and without a byte 0xFF (which ends only a file's text)
// the file must read as the same bytes read from memory, record by record
// and position by position, the memory stream taking the general path.
//
// Input: byte 0 selects the settings and the source:
//   bits 0-1 separator  ',' ';' TAB blank
//   bits 2-3 quote      '"' '\'' none '"'
//   bit 4    trimming off
//   bit 5    skip the end-of-file mark 0x1A
//   bits 6-7 source: 0 byte stream over memory (mark decides the encoding),
//            1 UTF-16 string (the bytes as little-endian units up to a NUL
//              or U+FFFF),
//            2 and 3 a file the stream opens itself (2 with the widest
//              vectors, 3 with 16-byte vectors for an odd length of text
//              and none for an even one)
// The rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/u16string.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "csv_fuzz", what); }

using Record = std::vector<std::u16string>;

Record ToRecord(const CRQcSTR& list) {
    Record rec;
    for (int i = 0; i < list.GetCount(); ++i) {
        const char16_t* f = list.Get(i);
        Require(f != nullptr, "a field read is NULL");
        rec.emplace_back(f);
    }
    return rec;
}

void Apply(CRQcFP& fp, char16_t sep, char16_t quote, int trim, int skip) {
    _RQcFP_CSVINFO_* info = fp.GetCsvInfo();
    info->separator = sep;
    info->quote = quote;
    info->trim = trim;
    fp.SetSkipEofMark(skip);
}

// In the process's own temporary folder, which goes when the process ends.
const std::string& FilePath() {
    static const std::string path = fuzz::TempFolder() + "/input.csv";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const unsigned cfg = data[0];
    const char16_t seps[] = {u',', u';', u'\t', u' '};
    const char16_t quotes[] = {u'"', u'\'', 0, u'"'};
    const char16_t sep = seps[cfg & 3];
    const char16_t quote = quotes[(cfg >> 2) & 3];
    const int trim = (cfg & 0x10) ? 0 : 1;
    const int skip = (cfg & 0x20) ? 1 : 0;
    const unsigned source = cfg >> 6;
    const std::uint8_t* text = data + 1;
    const std::size_t len = size - 1;

    CRQcFP::SetCsvVectorLevel(source == 3 ? static_cast<int>(len & 1) : 2);
    CRQcFP fp;
    CRQcFPB bytes;
    std::u16string units;
    switch (source) {
    case 0:
        if (len == 0) return 0;
        Require(bytes.AttachMemory(text, static_cast<int>(len)) == 1, "AttachMemory");
        Require(fp.AttachFpb(&bytes, CRQcFP::kReadAnsi) == 0, "AttachFpb");
        break;
    case 1:
        for (std::size_t i = 0; i + 1 < len; i += 2) {
            char16_t u = static_cast<char16_t>(text[i] | text[i + 1] << 8);
            if (u == 0 || u == CRQcFP::kEnd) break;  // U+FFFF would read as the end
            units += u;
        }
        Require(fp.OpenStringReadOnly(units.c_str()) == 0, "OpenStringReadOnly");
        break;
    default: {
        if (!fuzz::WriteFile(FilePath(), text, len)) return 0;
        Require(fp.OpenFile(FilePath().c_str(), CRQcFP::kReadAnsi) == 0, "OpenFile");
        break;
    }
    }
    Apply(fp, sep, quote, trim, skip);

    // Read everything; the number of records is bounded by the characters.
    std::vector<Record> records;
    std::vector<int> starts;
    CRQcSTR list;
    for (;;) {
        if (source >= 2) starts.push_back(fp.Tell());
        int r = fp.GetCSV(list);
        Require(r == 0 || r == 1, "GetCSV result");
        if (r == 1) {
            Require(list.GetCount() == 0, "fields after the end");
            break;
        }
        records.push_back(ToRecord(list));
        Require(records.size() <= len + 1, "more records than characters");
    }
    Require(fp.GetCSV(list) == 1, "a second end");
    if (source >= 2 && len > 0 && std::memchr(text, 0xFF, len) == nullptr) {
        CRQcFPB memory;
        Require(memory.AttachMemory(text, static_cast<int>(len)) == 1, "AttachMemory");
        CRQcFP general;
        Require(general.AttachFpb(&memory, CRQcFP::kReadAnsi) == 0, "AttachFpb");
        Apply(general, sep, quote, trim, skip);
        for (std::size_t i = 0;; ++i) {
            Require(i < starts.size() && general.Tell() == starts[i], "a record in memory starts elsewhere");
            const int r = general.GetCSV(list);
            Require(r == 0 || r == 1, "GetCSV result in memory");
            if (r == 1) {
                Require(i == records.size(), "memory ends elsewhere");
                break;
            }
            Require(i < records.size() && ToRecord(list) == records[i], "a record reads differently in memory");
        }
    }
    if (source >= 2) {
        CRQcFP passer;
        Require(passer.OpenFile(FilePath().c_str(), CRQcFP::kReadAnsi) == 0, "OpenFile again");
        Apply(passer, sep, quote, trim, skip);
        for (std::size_t i = 0;; ++i) {
            Require(i < starts.size() && passer.Tell() == starts[i], "a record passed over starts elsewhere");
            const int r = passer.SkipCSV();
            Require(r == 0 || r == 1, "SkipCSV result");
            if (r == 1) {
                Require(i + 1 == starts.size(), "passing over ends elsewhere");
                break;
            }
        }
        // Many records at once where it can, one by one where not.
        CRQcFP runs;
        Require(runs.OpenFile(FilePath().c_str(), CRQcFP::kReadAnsi) == 0, "OpenFile a third time");
        Apply(runs, sep, quote, trim, skip);
        const int cap = 1 + static_cast<int>(len % 5);
        for (std::size_t i = 0;;) {
            int got[5];
            const int n = runs.SkipCSVRecords(got, cap);
            Require(n >= 0 && n <= cap, "SkipCSVRecords result");
            for (int k = 0; k < n; ++k, ++i)
                Require(i < starts.size() && got[k] == starts[i], "a record of a run starts elsewhere");
            Require(i < starts.size() && runs.Tell() == starts[i], "a run ends elsewhere");
            if (n > 0) continue;
            const int r = runs.SkipCSV();
            Require(r == 0 || r == 1, "SkipCSV result after a run");
            if (r == 1) {
                Require(i + 1 == starts.size(), "passing over runs ends elsewhere");
                break;
            }
            ++i;
        }
    }

    // Without a quote character some fields have no written form.
    if (quote == 0 || records.empty()) return 0;

    CRQcFP out;
    Require(out.OpenWriteBuffer() == 0, "OpenWriteBuffer");
    Apply(out, sep, quote, trim, 0);
    for (const Record& rec : records) {
        CRQcSTR fields;
        for (const std::u16string& f : rec) Require(fields.Add(f.c_str()) == 0, "Add");
        Require(out.PutCSV(fields) == 0, "PutCSV");

        // A field short enough for the temp buffer has the same form alone.
        if (rec.size() == 1 && rec[0].size() < 3000) {
            CRQcFP one;
            Require(one.OpenWriteBuffer() == 0, "OpenWriteBuffer");
            Apply(one, sep, quote, trim, 0);
            Require(one.PutCSV(fields) == 0, "PutCSV alone");
            std::u16string written = one.GetBuffer() ? one.GetBuffer() : u"";
            const char16_t* q = one.QuotS(rec[0].c_str(), sep, quote);
            Require(q != nullptr, "QuotS");
            Require(written == std::u16string(q) + u"\r\n", "QuotS differs from PutCSV");
        }
    }
    const char16_t* written = out.GetBuffer();
    Require(written != nullptr, "nothing written");

    CRQcFP back;
    Require(back.OpenStringReadOnly(written) == 0, "OpenStringReadOnly");
    Apply(back, sep, quote, trim, 0);
    for (const Record& rec : records) {
        Require(back.GetCSV(list) == 0, "record missing on reading back");
        Record again = ToRecord(list);
        // One empty field and no field are both written as an empty line.
        bool same = again == rec || (again.empty() && rec.size() == 1 && rec[0].empty());
        Require(same, "record differs on reading back");
    }
    Require(back.GetCSV(list) == 1, "extra record on reading back");
    return 0;
}
