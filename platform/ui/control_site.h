// What a container gives an embedded control, and what the control gives
// back: the small part of control embedding this system needs.
//
//   ControlSite   the container's side: the widget the control's window
//                 lives in, ambient properties, and the event sinks the
//                 control fires its events to (by dispid).
//   EmbeddedControl  the control's side: it is given its site, makes and
//                 destroys its window, hears when a sink is advised or
//                 unadvised, and exchanges its persisted properties with a
//                 property bag.
//   PropertyBag   named values a container keeps for a control (the
//                 parameters of a page or the properties of a form file).
//   EventSink     what a client implements to hear a control's events.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"

class QWidget;

namespace qvr {

// The verb that shows a control's property pages.
inline constexpr int OLEIVERB_PROPERTIES = -7;

// Ambient properties a control may ask for.
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;

class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    // The value named name (compared without case for ASCII letters);
    // false, *value untouched, when the bag holds none.
    virtual bool Read(std::u16string_view name, Variant* value) const = 0;
    virtual void Write(std::u16string_view name, const Variant& value) = 0;
};

// A property bag in memory.
class MemoryPropertyBag final : public PropertyBag {
public:
    bool Read(std::u16string_view name, Variant* value) const override;
    void Write(std::u16string_view name, const Variant& value) override;
    // The names held, in the order first written.
    const std::vector<std::u16string>& Names() const { return m_order; }

private:
    static std::u16string key(std::u16string_view name);
    std::map<std::u16string, Variant> m_values;
    std::vector<std::u16string> m_order;
};

class EventSink {
public:
    virtual void OnEvent(DISPID dispid, std::span<const Variant> args) = 0;

protected:
    ~EventSink() = default;
};

class ControlSite {
public:
    // The widget the control's window is a child of.
    virtual QWidget* SiteWidget() = 0;
    // An ambient property; false when the container has none of that id.
    virtual bool GetAmbientProperty(DISPID dispid, Variant* value) = 0;
    // Delivers an event to every advised sink.
    virtual void FireEvent(DISPID dispid, std::span<const Variant> args) = 0;

protected:
    ~ControlSite() = default;
};

class EmbeddedControl {
public:
    // The site (null: none; the window is destroyed first).
    virtual void SetClientSite(ControlSite* site) = 0;
    // Makes the control's window under the site's widget; false when it
    // cannot be made (then no window exists).
    virtual bool CreateControlWindow() = 0;
    virtual void DestroyControlWindow() = 0;
    virtual QWidget* ControlWindow() const = 0;
    // Whether an event sink is advised now (the first advise, the last
    // unadvise).
    virtual void OnEventAdvise(bool advised) = 0;
    // Exchanges the persisted properties (loading: bag to control).
    virtual void ExchangeProperties(PropertyBag& bag, bool loading) = 0;
    // The binary stream form of the persisted properties: appends them to
    // out, or takes them from data (false, the control unchanged, when
    // data is not such a stream).
    virtual void SaveToStream(std::vector<std::uint8_t>&) {}
    virtual bool LoadFromStream(std::span<const std::uint8_t>) { return false; }
    // The control's automation interface (a new reference).
    virtual DispatchPtr GetDispatch() = 0;
    // Carries out a verb the container offers (OLEIVERB_PROPERTIES: the
    // property pages, modal); false for a verb the control does not know.
    virtual bool DoVerb(int) { return false; }

protected:
    ~EmbeddedControl() = default;
};

}  // namespace qvr
