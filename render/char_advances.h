// Character advances of one font and character extra on one device, each
// measured once and kept from text to text until another font, extra or
// device is in use. Device object handles are never used twice in a
// process, so a font handle names one font for good.
#pragma once

#include <array>
#include <unordered_map>

#include "platform/gdi/device.h"

class RQcCharAdvances {
public:
    RQcCharAdvances() { m_ascii.fill(kUnknown); }

    // Serves device with font and extra selected into it; what was measured
    // before is forgotten when any of the three has changed.
    void Use(CDC* device, HGDIOBJ font, int extra)
    {
        if (device != m_device || font != m_font || extra != m_extra) {
            Forget();
            m_device = device;
            m_font = font;
            m_extra = extra;
        }
    }

    // Forgets every advance (the device is about to go or change).
    void Forget()
    {
        m_ascii.fill(kUnknown);
        m_other.clear();
        m_device = nullptr;
        m_font = 0;
        m_extra = 0;
    }

    // The advance of c; measure(c) gives it the first time.
    template <class Measure>
    int Get(char16_t c, Measure&& measure)
    {
        if (c < 0x80) {
            int& v = m_ascii[c];
            if (v == kUnknown)
                v = measure(c);
            return v;
        }
        auto it = m_other.find(c);
        if (it != m_other.end())
            return it->second;
        const int v = measure(c);
        m_other.emplace(c, v);
        return v;
    }

private:
    static constexpr int kUnknown = -0x7FFFFFFF - 1;
    CDC* m_device = nullptr;
    HGDIOBJ m_font = 0;
    int m_extra = 0;
    std::array<int, 128> m_ascii{};
    std::unordered_map<char16_t, int> m_other;
};
