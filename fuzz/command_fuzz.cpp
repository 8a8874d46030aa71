// Fuzz target for reading a command file into run settings, from bytes in
// any encoding (ANSI, or UTF-16 by its byte-order mark).
//
// Whatever was read keeps its item lists parallel, writes as attribute
// text that reads back to the same text, and merges into a report tree.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/attr.h"
#include "core/error_list.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/report.h"
#include "platform/text/u16string.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const std::string& InputPath()
{
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/qvr_command_fuzz_" + std::to_string(getpid()) + ".txt";
    }();
    return path;
}

std::u16string Text(CRQcATTR& set)
{
    CRQcFP out;
    Require(out.OpenWriteBuffer() == 0);
    Require(set.Write(&out) == 0);
    const char16_t* text = out.GetBuffer();
    return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& path = InputPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Require(f != nullptr);
    Require(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    CRQrcCMD cmd;
    cmd.SetSkipEofMark(static_cast<int>(size & 1));
    CRQcERR errors;
    const int result = cmd.Load(path.c_str(), &errors);
    Require(result == 0 || result == -1);
    Require(result == 0 || errors.GetCount() == 1);
    std::remove(path.c_str());

    CRQcSTR* paths = nullptr;
    CRQcSTR* values = nullptr;
    if (cmd.GetCS(RQRC_CMD_ITEM_PATHS, &paths) == 0)
        Require(cmd.GetCS(RQRC_CMD_ITEM_VALUES, &values) == 0 && paths->GetCount() == values->GetCount());

    const std::u16string first = Text(cmd);
    CRQcATTR again;
    CRQcFP in;
    Require(in.OpenStringReadOnly(first.c_str()) == 0);
    Require(again.Read(&in, 1) == 0);
    Require(Text(again) == first);

    CRQrcRPT report;
    cmd.SetAttr(&report, nullptr);
    CRQrcCMD::sMaskSecrets(cmd);
    return 0;
}
