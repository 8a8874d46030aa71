#include "platform/fax/fax_control.h"

#include "platform/fax/hylafax_control.h"

namespace qvr::fax {

std::string FaxValue::ToString() const
{
    switch (kind) {
    case kLong:
        return std::to_string(number);
    case kBool:
        return number ? "TRUE" : "FALSE";
    case kString:
        return "\"" + text + "\"";
    case kNullString:
        return "null";
    case kEmpty:
        break;
    }
    return "empty";
}

std::string FaxRecord::Call::ToString() const
{
    std::string out = std::to_string(dispid) + "(";
    for (std::size_t i = 0; i < args.size(); ++i)
        out += (i ? ", " : "") + args[i].ToString();
    return out + ")";
}

void FaxRecord::SetAnswer(int dispid, FaxValue value)
{
    for (auto& [id, answer] : answers)
        if (id == dispid) {
            answer = std::move(value);
            return;
        }
    answers.emplace_back(dispid, std::move(value));
}

std::vector<std::string> FaxRecord::Calls() const
{
    std::vector<std::string> out;
    for (const Call& c : calls)
        out.push_back(c.ToString());
    return out;
}

FaxValue RecordingFaxControl::Invoke(int dispid, const std::vector<FaxValue>& args)
{
    m_record->calls.push_back({dispid, args});
    for (const auto& [id, answer] : m_record->answers)
        if (id == dispid)
            return answer;
    switch (dispid) {
    case kDispIsConnected:
    case kDispSetDestination:
        return FaxValue::Long(1);
    case kDispGetPrinterName:
        return FaxValue::String("FAX");
    case kDispSetCoverSheet:
    case kDispSetMemo:
    case kDispSetDate:
    case kDispSetTime:
        return FaxValue::Bool(true);
    default:
        return {};
    }
}

namespace {

FaxControlFactory& factory()
{
    static FaxControlFactory installed;
    return installed;
}

}  // namespace

FaxControlFactory setFaxControlFactory(FaxControlFactory f)
{
    FaxControlFactory old = std::move(factory());
    factory() = std::move(f);
    return old;
}

std::unique_ptr<FaxControl> createFaxControl()
{
    if (factory())
        return factory()();
    return std::make_unique<HylafaxControl>();
}

}  // namespace qvr::fax
