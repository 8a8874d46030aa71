#include "platform/ui/control_site.h"

#include <algorithm>

namespace qvr {

std::u16string MemoryPropertyBag::key(std::u16string_view name)
{
    std::u16string k(name);
    std::transform(k.begin(), k.end(), k.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
    return k;
}

bool MemoryPropertyBag::Read(std::u16string_view name, Variant* value) const
{
    const auto it = m_values.find(key(name));
    if (it == m_values.end())
        return false;
    if (value != nullptr)
        *value = it->second;
    return true;
}

void MemoryPropertyBag::Write(std::u16string_view name, const Variant& value)
{
    const auto [it, added] = m_values.insert_or_assign(key(name), value);
    if (added)
        m_order.emplace_back(name);
}

}  // namespace qvr
