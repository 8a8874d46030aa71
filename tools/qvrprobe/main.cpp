// qvrprobe's entry point: the table of subcommands and the shared helpers.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_record.h"
#include "platform/memory/heap_reuse.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "tools/qvrprobe/probe.h"

namespace qvrprobe {
namespace {

// Filled by the Registration objects before main runs.
std::vector<Command>& table()
{
    static std::vector<Command> commands;
    return commands;
}

const Command* find(const char* name)
{
    for (const Command& c : table()) {
        if (std::strcmp(c.name, name) == 0)
            return &c;
    }
    return nullptr;
}

int usageAll(std::FILE* to)
{
    std::vector<Command> commands = table();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    std::fprintf(to, "usage: qvrprobe COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const Command& c : commands)
        std::fprintf(to, "  %s %s\n      %s\n", c.name, c.arguments, c.summary);
    return kExitUsage;
}

}  // namespace

Registration::Registration(const Command& command)
{
    table().push_back(command);
}

int fail(const char* name, const char* format, ...)
{
    std::fprintf(stderr, "qvrprobe %s: ", name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return kExitFailure;
}

int usage(const char* name)
{
    const Command* c = find(name);
    std::fprintf(stderr, "usage: qvrprobe %s %s\n", name, c ? c->arguments : "");
    return kExitUsage;
}

bool writeUtf8(const char* name, const char16_t* text, std::size_t n)
{
    const std::string bytes = qvr::utf16ToUtf8(std::u16string_view(text, n));
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        fail(name, "cannot write to standard output");
        return false;
    }
    return true;
}

const char* engineError()
{
    static std::string text;
    const char16_t* message = RQcGetErrorMessage();
    if (RQcGetErrorCode() == 0 || message == nullptr || *message == 0)
        return "";
    text = ": " + qvr::utf16ToUtf8(std::u16string_view(message, qvr::u16len(message)));
    return text.c_str();
}

}  // namespace qvrprobe

int main(int argc, char** argv)
{
    qvr::KeepFreedHeapForReuse();
    if (argc < 2)
        return qvrprobe::usageAll(stderr);
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        qvrprobe::usageAll(stdout);
        return 0;
    }
    const qvrprobe::Command* command = qvrprobe::find(argv[1]);
    if (command == nullptr) {
        std::fprintf(stderr, "qvrprobe: unknown command \"%s\"\n", argv[1]);
        return qvrprobe::usageAll(stderr);
    }
    return command->run(argc - 1, argv + 1);
}
