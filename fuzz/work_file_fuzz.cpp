// Fuzz target for the work file's binary side file (RQcReadWorkFileBinary),
// and the work-file pair CRQcDB::Save writes.
//
// Reading a cell against any side file must give exactly what the format
// says (checked against a reading of the bytes done here): the block at the
// cell's offset when its length field and bytes lie inside the file, 0 for
// a cell that is not a binary cell, -1 and nothing allocated otherwise;
// alike from memory and from a file. Records with texts and blocks from the
// input, saved as a work-file pair, read back to the same texts (as the CSV
// reader gives line ends back) and blocks.
//
// Input: byte 0 bit 0 selects the mode, bit 1 (mode 0) the side file's kind
// (memory or a file):
//   0  the cell, then the side file: bit 2 clear, the cell is the prefix
//      followed by the bytes up to a NUL byte; set, the cell is UTF-16LE
//      units up to unit 0
//   1  records: a text (UTF-16LE up to unit 0), a block length byte and
//      that many bytes, again and again
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/data_source.h"
#include "core/var_array.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "work_file_fuzz", what); }

constexpr std::size_t kPrefixLength = sizeof RQC_BINARY_CELL_PREFIX / sizeof RQC_BINARY_CELL_PREFIX[0] - 1;

// What the format says a cell reads as: 1 with the block's place, 0 for no
// binary cell, -1 for a cell or side file that cannot give one.
int Expected(const std::u16string& cell, const std::uint8_t* side, std::size_t size, std::size_t* at, std::size_t* n) {
    if (cell.compare(0, kPrefixLength, RQC_BINARY_CELL_PREFIX) != 0) return 0;
    const std::u16string digits = cell.substr(kPrefixLength);
    if (digits.empty()) return -1;
    std::uint64_t offset = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return -1;
        offset = offset * 10 + (c - u'0');
        if (offset > 0xFFFFFFFFull) return -1;
    }
    if (offset + 4 > size) return -1;
    const std::uint8_t* p = side + offset;
    const std::uint64_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint64_t>(p[3]) << 24;
    if (length == 0 || length > 0x7FFFFFFF || offset + 4 + length > size) return -1;
    *at = static_cast<std::size_t>(offset + 4);
    *n = static_cast<std::size_t>(length);
    return 1;
}

void CheckCell(const std::u16string& cell, const std::uint8_t* side, std::size_t size, bool asFile) {
    CRQcFPB stream;
    std::FILE* file = nullptr;
    if (asFile) {
        file = std::tmpfile();
        if (!file) return;
        if (size) Require(std::fwrite(side, 1, size, file) == size, "writing the side file");
        std::rewind(file);
        Require(stream.AttachFile(file, 0) == 1, "AttachFile");
    } else if (size > 0) {  // no bytes: the stream's own empty block
        Require(stream.AttachMemory(side, static_cast<int>(size)) == 1, "AttachMemory");
    }
    std::size_t at = 0, n = 0;
    const int want = Expected(cell, side, size, &at, &n);
    void* block = reinterpret_cast<void*>(1);
    int length = -5;
    const int got = RQcReadWorkFileBinary(stream, cell.c_str(), &block, &length);
    Require(got == want, "a cell reads otherwise than the format says");
    if (got == 1) {
        Require(length == static_cast<int>(n) && std::memcmp(block, side + at, n) == 0, "the block read is not the file's");
        std::free(block);
    } else if (got == -1) {
        Require(block == nullptr && length == 0, "a failed read left a block");
    }
    stream.Close();
    if (file) std::fclose(file);
}

// A text as the CSV reader gives it back: it passes over every CR and
// keeps a line feed inside quotes as CR LF.
std::u16string AsRead(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\r') continue;
        if (c == u'\n') out += u'\r';
        out += c;
    }
    return out;
}

struct Record {
    std::u16string text;
    std::vector<std::uint8_t> block;
};

// A recordset of two fields: a text and a byte array.
class Holder : public RQcDbHolder {
public:
    explicit Holder(const std::vector<Record>& records) : m_records(records) {}
    void Close() override { m_count = -1; }
    int GetRecordCount() const override { return m_count; }
    int Move(int i) override {
        if (i < 0 || i >= m_count) return -1;
        m_current = i;
        return 0;
    }
    int GetFields(CRQcSTR* names) override {
        if (names) {
            names->Init(0);
            names->Add(u"text");
            names->Add(u"blob");
        }
        return 2;
    }
    int GetValues(CRQcSTR* values, CRQcVAR* types) override {
        values->Init(0);
        values->Add(m_records[m_current].text.c_str());
        values->Add(u"bytes");
        if (types) {
            types->Init(0);
            const std::int32_t t[2] = {RQC_VT_BSTR, RQC_VT_ARRAY | 0x11};
            for (std::int32_t v : t) std::memcpy(types->Add(), &v, sizeof v);
        }
        return 0;
    }
    int GetValueBinary(int i, void** block, int* length) override {
        const std::vector<std::uint8_t>& b = m_records[m_current].block;
        if (i != 1 || b.empty()) return -1;
        void* copy = std::malloc(b.size());
        if (!copy) return -1;
        std::memcpy(copy, b.data(), b.size());
        *block = copy;
        *length = static_cast<int>(b.size());
        return 0;
    }
    const std::string& GetErrorText() const override { return m_error; }

private:
    std::vector<Record> m_records;
    int m_count = static_cast<int>(m_records.size());
    int m_current = 0;
    std::string m_error;
};

void CheckPair(const std::uint8_t* data, std::size_t size) {
    std::vector<Record> records;
    std::size_t pos = 0;
    while (pos < size && records.size() < 16) {
        std::size_t used = 0;
        Record r;
        r.text = fuzz::Units(data + pos, size - pos, &used);
        pos += used;
        // U+FFFF ends the text a stream reads: such a value would end the
        // work file there (a noncharacter that no text of a record holds).
        for (char16_t& c : r.text)
            if (c == u'\xFFFF') c = u'\xFFFD';
        if (pos < size) {
            const std::size_t want = data[pos++];
            const std::size_t n = std::min(want, size - pos);
            r.block.assign(data + pos, data + pos + n);
            pos += n;
        }
        records.push_back(std::move(r));
    }
    if (records.empty()) return;

    static const std::string csv = fuzz::TempFolder() + "/work.csv";
    static const std::string side = fuzz::TempFolder() + "/work.bin";
    {
        CRQcDB db;
        Require(db.OpenHolder(CRQcDB::kAdo, std::make_unique<Holder>(records)) == 0, "OpenHolder");
        Require(db.Save(csv.c_str(), side.c_str()) == 0, "Save");
    }
    CRQcDB work;
    Require(work.OpenCsv(csv.c_str()) == 0, "the work file cannot be opened");
    Require(work.GetRecordCount() == static_cast<int>(records.size()), "the work file holds another number of records");
    CRQcFPB sideStream;
    const std::u16string sidePath = qvr::utf8ToUtf16(side);
    Require(sideStream.Open(sidePath.c_str(), 0) == 1, "the side file cannot be opened");
    for (std::size_t i = 0; i < records.size(); ++i) {
        Require(work.Move(static_cast<int>(i)) == 0, "a record of the work file cannot be made current");
        const Record& r = records[i];
        const char16_t* text = work.GetValueText(0);
        Require(text != nullptr, "a text missing");
        // A text that looks like a binary cell cannot be told from one.
        if (r.text.compare(0, kPrefixLength, RQC_BINARY_CELL_PREFIX) != 0)
            Require(AsRead(r.text) == text, "a text reads back otherwise");
        void* block = nullptr;
        int length = 0;
        Require(work.GetValueText(1) != nullptr, "a record lost its second field");
        const int got = RQcReadWorkFileBinary(sideStream, work.GetValueText(1), &block, &length);
        if (r.block.empty()) {
            Require(got == 0 && qvr::u16cmp(work.GetValueText(1), u"bytes") == 0, "a record without bytes got a block");
        } else {
            Require(got == 1 && length == static_cast<int>(r.block.size()) &&
                        std::memcmp(block, r.block.data(), r.block.size()) == 0,
                    "a block reads back otherwise");
            std::free(block);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    const unsigned cfg = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t left = size - 1;
    if (cfg & 1) {
        CheckPair(rest, left);
        return 0;
    }
    std::u16string cell;
    std::size_t used = 0;
    if (cfg & 4) {
        cell = fuzz::Units(rest, left, &used);
    } else {
        cell = RQC_BINARY_CELL_PREFIX;
        while (used < left && rest[used]) cell += static_cast<char16_t>(rest[used++]);
        if (used < left) ++used;
    }
    CheckCell(cell, rest + used, left - used, (cfg & 2) != 0);
    return 0;
}
