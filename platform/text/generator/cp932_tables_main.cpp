// Runs during the build: makes CP932's conversion tables from iconv with
// the code the library uses for other pages at run time, and writes them
// as a C++ source that defines kBuiltinCp932Tables.
//   qvr_cp932_tables OUTPUT.cpp
// The file is written next to OUTPUT and renamed into place, so that a
// failed run leaves no partial source behind.
#include "platform/text/codepage_tables.h"

#include <cstdio>
#include <string>

namespace {

template <typename T>
void putArray(std::string& out, const char* type, const char* name, const T* values, std::size_t n)
{
    out += "constexpr " + std::string(type) + " " + name + "[" + std::to_string(n) + "] = {";
    char item[16];
    for (std::size_t i = 0; i < n; ++i) {
        out += i % 12 == 0 ? "\n   " : "";
        std::snprintf(item, sizeof item, " 0x%lX,", static_cast<unsigned long>(values[i]));
        out += item;
    }
    out += "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    qvr::CodePageTables t;
    if (!qvr::buildCodePageTables("CP932", "CP932", t) || t.enc.size() != qvr::kCodePageEncodeEntries) {
        std::fprintf(stderr, "%s: iconv cannot convert CP932\n", argv[0]);
        return 1;
    }

    std::string out;
    out += "// CP932's conversion tables, made from iconv by the build. Do not edit.\n";
    out += "#include \"platform/text/codepage_tables.h\"\n\n";
    out += "namespace qvr {\n\nnamespace {\n\n";
    putArray(out, "std::uint32_t", "kInfo", t.info, 256);
    putArray(out, "std::uint8_t", "kTrail", t.trail, 256);
    putArray(out, "char16_t", "kUnits", t.units.data(), t.units.size());
    putArray(out, "std::uint32_t", "kEncode", t.enc.data(), t.enc.size());
    out += "}  // namespace\n\n";
    char line[160];
    std::snprintf(line, sizeof line,
                  "constinit const CodePageTableView kBuiltinCp932Tables = {%d, 0x%X, kInfo, kTrail, kUnits, %zu, "
                  "kEncode};\n\n",
                  t.maxBytes, static_cast<unsigned>(t.defaultUnit), t.units.size());
    out += line;
    out += "}  // namespace qvr\n";

    const std::string path = argv[1];
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f)
        ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
