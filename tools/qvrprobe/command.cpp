// qvrprobe cmd FILE: reads a command file into run settings.
// qvrprobe args ARG...: analyses the arguments as the viewer's command line
// (ARG... are its argv[1] ...).
//
// Both print the run settings in the indented attribute text form, in
// UTF-8, with passwords masked; a run with the switch "Ex2310" adds a last
// line "skip end-of-file mark". On failure the first message of the error
// list goes to standard error and the exit status is 1. Paths and
// arguments are UTF-8; the engine gets them in the system code page.
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/error_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"
#include "tools/qvrprobe/probe.h"

namespace {

int printSettings(const char* name, const CRQrcCMD& cmd)
{
    CRQcATTR shown;
    if (shown.Assign(cmd) != 0 || CRQrcCMD::sMaskSecrets(shown) != 0)
        return qvrprobe::fail(name, "the run settings cannot be copied%s", qvrprobe::engineError());
    CRQcFP out;
    if (out.OpenWriteBuffer() != 0 || shown.Write(&out, 0, 1) != 0)
        return qvrprobe::fail(name, "the run settings cannot be written%s", qvrprobe::engineError());
    std::u16string text = out.GetBuffer() != nullptr ? out.GetBuffer() : u"";
    if (cmd.GetSkipEofMark())
        text += u"skip end-of-file mark\r\n";
    return qvrprobe::writeUtf8(name, text.data(), text.size()) ? 0 : qvrprobe::kExitFailure;
}

int failWith(const char* name, const CRQcERR& errors)
{
    const char16_t* message = errors.GetErrorMessage(0);
    if (message == nullptr)
        return qvrprobe::fail(name, "failed without a message%s", qvrprobe::engineError());
    const std::string utf8 = qvr::utf16ToUtf8(std::u16string_view(message, qvr::u16len(message)));
    return qvrprobe::fail(name, "%d %s", errors.GetErrorCode(0), utf8.c_str());
}

constexpr const char* kCmd = "cmd";
constexpr const char* kArgs = "args";

int runCmd(int argc, char** argv)
{
    if (argc != 2)
        return qvrprobe::usage(kCmd);
    const std::string path = qvr::utf8ToAnsi(argv[1]);
    CRQrcCMD cmd;
    CRQcERR errors;
    if (cmd.Load(path.c_str(), &errors) != 0)
        return failWith(kCmd, errors);
    return printSettings(kCmd, cmd);
}

int runArgs(int argc, char** argv)
{
    std::vector<std::string> ansi;
    for (int i = 1; i < argc; ++i)
        ansi.push_back(qvr::utf8ToAnsi(argv[i]));
    std::vector<const char*> args{"qvrprobe"};
    for (const std::string& a : ansi)
        args.push_back(a.c_str());
    CRQrcCMD cmd;
    CRQcERR errors;
    if (cmd.AnalyzeCommand(static_cast<int>(args.size()), args.data(), &errors) != 0)
        return failWith(kArgs, errors);
    return printSettings(kArgs, cmd);
}

const qvrprobe::Registration kCmdCommand({kCmd, "FILE",
                                          "reads a command file into run settings and prints them in the "
                                          "indented attribute text form",
                                          runCmd});
const qvrprobe::Registration kArgsCommand({kArgs, "[ARG...]",
                                           "analyses the arguments as a command line and prints the run "
                                           "settings in the indented attribute text form",
                                           runArgs});

}  // namespace
