// Fuzz target for the call lines of qvrfvctl (its script files): every line
// of the input is read as a member call with one object variable known. A
// line either reads or is refused with a reason; a read call names a
// member and has at most the arguments the line holds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/qvrfvctl/call_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const std::map<std::string, QString> vars{{"a", QStringLiteral("/Qvrfv/Object/1")}};
    const qvrfvctl::Parser parser(vars);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        qvrfvctl::Call call;
        std::string error;
        if (parser.Parse(line, &call, &error)) {
            fuzz::Require(!call.name.empty(), "qvrfvctl_call", "a call without a member name");
            fuzz::Require(static_cast<std::size_t>(call.args.size()) <= line.size(), "qvrfvctl_call",
                          "more arguments than characters");
        } else {
            fuzz::Require(!error.empty(), "qvrfvctl_call", "a refusal without a reason");
        }
        start = end + 1;
    }
    return 0;
}
