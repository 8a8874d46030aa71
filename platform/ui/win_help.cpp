#include "platform/ui/win_help.h"

#include <utility>

namespace qvr {

namespace {

HelpSink& sink()
{
    static HelpSink installed;
    return installed;
}

}  // namespace

HelpSink setHelpSink(HelpSink s) { return std::exchange(sink(), std::move(s)); }

void winHelp(unsigned command, std::uint32_t data)
{
    if (sink())
        sink()(command, data);
}

}  // namespace qvr
