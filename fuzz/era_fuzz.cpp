// Fuzz target for the era file and the era text (CRQcDATE::LoadEra and
// SetEra), which every era date depends on.
//
// Whatever they read, the era table keeps the built-in eras first, then at
// most the allowed number of added ones, every start later than the one
// before and every name ended within its slot; a load that reports failure
// leaves the built-ins alone. Every era of the table then answers for its
// own first day: era year 1 and its name, and the day before belongs to the
// era before (or to none before the first).
//
// Input: byte 0 bit 0 selects the reader: 0 the rest is an era file (any
// bytes, the stream decides the encoding), 1 the rest is an era text
// (UTF-16LE units, ';' for a line break).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/date.h"
#include "core/owned_string.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/codepage.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "era_fuzz", what); }

bool Ended(const char16_t (&name)[8]) {
    for (char16_t c : name)
        if (c == 0) return true;
    return false;
}

// The era table's slots in use.
int CheckTable(bool replaced) {
    const _RQcDATE_ERA_* table = CRQcDATE::GetEraTable();
    const _RQcDATE_ERA_* builtin = CRQcDATE::GetBuiltinEras();
    for (int i = 0; i < CRQcDATE::kBuiltinEras; ++i) {
        Require(table[i].start == builtin[i].start && std::memcmp(table[i].name, builtin[i].name, sizeof table[i].name) == 0,
                "a built-in era changed");
    }
    int n = CRQcDATE::kBuiltinEras;
    while (n < CRQcDATE::kEraSlots && table[n].start > 0) ++n;
    Require(n <= CRQcDATE::kBuiltinEras + CRQcDATE::kMaxAddedEras, "more eras than may be added");
    if (!replaced) Require(n == CRQcDATE::kBuiltinEras, "a failed load left eras behind");
    for (int i = 0; i < n; ++i) {
        Require(Ended(table[i].name) && Ended(table[i].shortName) && Ended(table[i].letter), "an era name without its end");
        if (i > 0) Require(table[i].start > table[i - 1].start, "eras out of order");
        const int y = table[i].start / 10000, m = table[i].start / 100 % 100, d = table[i].start % 100;
        Require(RQcIsValidDate(y, m, d) == 1, "an era starts on a day the calendar does not have");
    }
    return n;
}

// The era the formatter finds for a day.
std::u16string EraOf(int y, int m, int d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
    CRQcDATE date;
    CRQcS out;
    Require(date.GetFormatValue(u"%1y|%g", qvr::utf8ToUtf16(text).c_str(), &out) == 0, "formatting an era day failed");
    Require(date.GetStatus() == 0, "an era's first day is refused");
    return out.GetS() ? out.GetS() : u"";
}

void CheckEras(int n) {
    const _RQcDATE_ERA_* table = CRQcDATE::GetEraTable();
    for (int i = 0; i < n; ++i) {
        const int y = table[i].start / 10000, m = table[i].start / 100 % 100, d = table[i].start % 100;
        if (y < 100 || y > 9999) continue;  // outside what dates can be written as
        Require(EraOf(y, m, d) == u"1|" + std::u16string(table[i].name), "an era's first day is not its year 1");
        int py = y, pm = m, pd = d - 1;
        if (pd == 0) {
            if (--pm == 0) {
                pm = 12;
                --py;
            }
            pd = 31;
            while (!RQcIsValidDate(py, pm, pd)) --pd;
        }
        if (py < 100) continue;
        const std::u16string before = EraOf(py, pm, pd);
        if (i == 0) {
            Require(before == u"-1|", "a day before the first era has an era");
        } else {
            const std::u16string name = u"|" + std::u16string(table[i - 1].name);
            Require(before.size() > name.size() && before.compare(before.size() - name.size(), name.size(), name) == 0 &&
                        before.substr(0, 2) != u"-1",
                    "the day before an era is not in the era before");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The default era file is found through the registry: one of our own,
    // empty, so that no era file of the machine is read.
    setenv("QVR_REGISTRY_DIR", fuzz::TempFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    int r;
    if (data[0] & 1) {
        r = CRQcDATE::SetEra(fuzz::Units(data + 1, size - 1).c_str());
    } else {
        static const std::string path = fuzz::TempFolder() + "/qvr_era.txt";
        if (!fuzz::WriteFile(path, data + 1, size - 1)) return 0;
        const std::u16string name = qvr::utf8ToUtf16(path);
        r = CRQcDATE::LoadEra(name.c_str());
    }
    Require(r == 0 || r == 1, "era load result");
    CheckEras(CheckTable(r == 1));
    return 0;
}
