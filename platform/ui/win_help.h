// The application's help: a dialog's Help button asks for the topic of a
// context number. The help file itself is not part of this program; the
// widget layer of a program that has one installs a sink that shows it,
// and tests install one that records.
#pragma once

#include <cstdint>
#include <functional>

namespace qvr {

// Help commands, as the Windows help call numbers them.
enum : unsigned { kHelpContext = 0x1 };

using HelpSink = std::function<void(unsigned command, std::uint32_t data)>;

// Installs a sink; returns the previous one.
HelpSink setHelpSink(HelpSink sink);
// Asks for help through the sink; without one nothing happens.
void winHelp(unsigned command, std::uint32_t data);

}  // namespace qvr
