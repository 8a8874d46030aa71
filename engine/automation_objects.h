// The report's automation objects: scripts walk from a report to its
// sections, units and items, read and change item properties before the
// report is paginated, and hand over records for a data definition.
//
//   CRQrcPRO_R  report     (IRQrcPRO_R)
//   CRQrcPRO_S  section    (IRQrcPRO_S)
//   CRQrcPRO_U  unit       (IRQrcPRO_U)
//   CRQrcPRO_I  item       (IRQrcPRO_I)
//   CRQrcPRO_D  data       (IRQrcPRO_D)
//
// All are dispatch objects of the platform's dispatch layer
// (platform/automation/dispatch.h), made by the engine only: every call
// that returns an object makes a new one, handed out with its creation
// reference. Refusals are dispatch errors whose code is a message id and
// whose description is its message-table text:
//   11001 no memory or a failed write, 11050 the report is already
//   created (paginated), 11051 an item cannot be made, 11052 no such
//   object, 11057 a field number out of range.
//
// The report, section, unit and item objects borrow the report and one
// node of its tree, and do not keep the report alive. Deliberate
// departure: rather than bare pointers that dangle once the tree is
// replaced, each holds a handle that checks the report's tree generation:
// once the report is destroyed or its tree emptied (Open, New, Init),
// every call on an object made before raises 11052 instead of reaching
// freed nodes. The data object is heap-allocated like the others and
// lives until its last reference is released.
//
// Deliberate departure: texts are UTF-16 from end to end rather than
// passing through the system code page: a BSTR argument is stored as it
// arrives and an attribute's text is returned as it stands, so that text
// the code page cannot hold is not lost on the way. Text the code page
// can hold comes out the same either way.
//
// Lengths are in 0.01 mm. The usable area of an object bounds the items
// of its node: a put of an item's position or size, and CreateItem,
// clamp the item's rectangle into it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/automation/dispatch.h"

class CRQcATTR;
class CRQrcCMD;
class CRQrcRPT;

// Interface and class ids of the objects.
extern const qvr::Guid IID_IRQrcPRO_R, CLSID_QvrReport;
extern const qvr::Guid IID_IRQrcPRO_S, CLSID_QvrSection;
extern const qvr::Guid IID_IRQrcPRO_U, CLSID_QvrUnit;
extern const qvr::Guid IID_IRQrcPRO_I, CLSID_QvrItem;
extern const qvr::Guid IID_IRQrcPRO_D, CLSID_QvrData;

// Message ids the objects raise.
enum : int {
    RQRC_MSG_NO_MEMORY = 11001,
    RQRC_MSG_ALREADY_CREATED = 11050,
    RQRC_MSG_CANNOT_CREATE = 11051,
    RQRC_MSG_NO_OBJECT = 11052,
    RQRC_MSG_FIELD_RANGE = 11057,
};

// Throws the dispatch error of message id: the message table's text as
// description, help context -1.
[[noreturn]] void RQrcRaiseMessage(int id);

// A usable area.
struct RQrcArea {
    int width = 0;
    int height = 0;
};

// The usable area of a report node: its paper (exchanged for orientation
// 2) less its four margins.
RQrcArea RQrcReportArea(const CRQcATTR* report);
// Of a section within its report's area: a cell of arranged frames, its
// own paper less margins, or its minimum room along its direction.
// Negative results become 0.
RQrcArea RQrcSectionArea(const CRQcATTR* section, RQrcArea parent);
// Of a unit of holder (the report or section whose unit list holds it):
// its extent along the holder's direction.
RQrcArea RQrcUnitArea(const CRQcATTR* unit, const CRQcATTR* holder, RQrcArea parent);
// Clamps item's rectangle (x, y, width, height; absent values count 0)
// into area: a side longer than the area is cut to it, then the
// rectangle moves in until it lies inside. A negative width or height
// (the rectangle extends left or up) stays negative. Only the codes the
// item has are written back. 0, or -1 when a write fails.
int RQrcClampItemRect(CRQcATTR* item, RQrcArea area);

// v cut into the int range (sums and differences of lengths).
int RQrcSaturate(long long v);

// A report and one of its tree's nodes, valid while the report lives and
// its tree is the one the node came from.
class RQrcTreeHandle {
public:
    RQrcTreeHandle(CRQrcRPT* report, CRQcATTR* node);
    bool IsValid() const;
    // The report and the node; a stale handle raises 11052.
    CRQrcRPT* Report() const;
    CRQcATTR* Node() const;

private:
    CRQrcRPT* m_report;
    CRQcATTR* m_node;
    std::weak_ptr<const std::uint64_t> m_generation;
    std::uint64_t m_madeAt;
};

// The common part of the report, section and unit objects: a node with
// item (and unit, and section) lists and its usable area.
class RQrcNodeObject : public qvr::CCmdTarget {
public:
    RQrcArea Area() const { return m_area; }

    // What a member of the three tables does (DispatchMember::tag).
    enum Op : int {
        kOpItemCount = 1, kOpSectionCount, kOpUnitCount, kOpName, kOpGetItem, kOpCreateItem, kOpItems,
        kOpSections, kOpUnits, kOpRepeatStart,
    };

protected:
    RQrcNodeObject(CRQrcRPT* report, CRQcATTR* node, RQrcArea area) : m_handle(report, node), m_area(area) {}
    // Runs a member by its tag.
    void Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
              qvr::Variant& result) final;

    // The members the three classes share, on the node.
    // Entries of the node's list code (0 without the list).
    int countOf(int code) const;
    // Entry index of the node's list code; none raises 11052.
    CRQcATTR* childAt(int code, int index) const;
    std::u16string Name() const;
    qvr::DispatchPtr GetItem(const std::u16string& name) const;
    qvr::DispatchPtr CreateItem(int type) const;
    qvr::DispatchPtr Items(int index) const;
    qvr::DispatchPtr Sections(int index) const;
    qvr::DispatchPtr Units(int index) const;

    RQrcTreeHandle m_handle;
    RQrcArea m_area;
};

// The report object.
class CRQrcPRO_R final : public RQrcNodeObject {
public:
    enum : qvr::DISPID {
        kItemCount = 1, kSectionCount, kUnitCount, kName, kGetItem, kCreateItem, kItems, kSections, kUnits,
    };
    // The object of report node node (an entry of the report list of
    // report) with the node's usable area; NULL when either is NULL.
    static qvr::DispatchPtr CreateDispatch(CRQrcRPT* report, CRQcATTR* node);

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQrcPRO_R; }

private:
    using RQrcNodeObject::RQrcNodeObject;
};

// The section object.
class CRQrcPRO_S final : public RQrcNodeObject {
public:
    enum : qvr::DISPID {
        kItemCount = 1, kUnitCount, kName, kGetItem, kCreateItem, kItems, kUnits, kRepeatStart,
    };
    // The object of a section node with its usable area within parent.
    static qvr::DispatchPtr CreateDispatch(CRQrcRPT* report, CRQcATTR* node, RQrcArea parent);

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQrcPRO_S; }

private:
    using RQrcNodeObject::RQrcNodeObject;
};

// The unit object.
class CRQrcPRO_U final : public RQrcNodeObject {
public:
    enum : qvr::DISPID { kItemCount = 1, kName, kGetItem, kCreateItem, kItems };
    // The object of a unit node of holder's unit list, with its usable
    // area within parent.
    static qvr::DispatchPtr CreateDispatch(CRQrcRPT* report, CRQcATTR* node, const CRQcATTR* holder,
                                           RQrcArea parent);

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQrcPRO_U; }

private:
    using RQrcNodeObject::RQrcNodeObject;
};

// The item object: 42 properties (dispids 1 .. 42 in the order below).
class CRQrcPRO_I final : public qvr::CCmdTarget {
public:
    enum : qvr::DISPID {
        kArrangeH = 1, kArrangeV, kValue, kFormat, kTextDirection, kTextFixed, kTextMarginL, kTextMarginT,
        kTextMarginR, kTextMarginB, kTextCharacterSpace, kTextLineSpace, kTextEmbellish, kFontName, kFontSize,
        kFontBold, kFontItalic, kFontUnderLine, kFontColor, kLineType, kLineWidth, kLineColor, kFigureType,
        kFigureCorner, kFigurePattern, kFigureBackColor, kFigureForeColor, kX, kY, kX2, kY2, kWidth, kHeight,
        kName, kCondition, kCalculation, kLinkField, kCollect, kAutoAbjust, kCollectGroup, kFigureRound,
        kArrangeMode,
    };
    // The object of an item node, bounded by the area of the object it
    // came from.
    static qvr::DispatchPtr CreateDispatch(CRQrcRPT* report, CRQcATTR* node, RQrcArea area);

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQrcPRO_I; }
    void Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
              qvr::Variant& result) override;

private:
    CRQrcPRO_I(CRQrcRPT* report, CRQcATTR* node, RQrcArea area) : m_handle(report, node), m_area(area) {}
    void put(qvr::DISPID dispid, const qvr::Variant& value);
    qvr::Variant get(qvr::DISPID dispid) const;

    RQrcTreeHandle m_handle;
    RQrcArea m_area;
};

// The data object: records for one data definition, written to a new
// temporary CSV file that Close hands to the run settings as the
// definition's data (a direct CSV file whose first record names the
// fields). The file is UTF-16LE with a byte-order mark, lines end in
// CR LF; every field is quoted and followed by a comma.
//
// Deliberate departure: the object borrows the run settings but holds
// their lifetime token weakly, so that a Close after the settings are
// gone raises 11052 instead of writing into freed settings.
class CRQrcPRO_D final : public qvr::CCmdTarget {
public:
    enum : qvr::DISPID { kValues = 1, kMaxFieldCount, kClose, kSetValue, kAddRecord };
    // The largest field count.
    static constexpr int kMaxFields = 4096;

    // A new data object for the definition named dataName of settings,
    // with its file made and 20 empty values; NULL without settings or for
    // an empty name; raises 11001 when the file cannot be made.
    static qvr::DispatchPtr CreateDispatch(CRQrcCMD* settings, const std::u16string& dataName);
    // The temporary file's name (code-page text); empty once handed over.
    const std::string& FileName() const { return m_fileName; }

protected:
    std::span<const qvr::DispatchMember> Members() const override;
    const qvr::Guid& InterfaceId() const override { return IID_IRQrcPRO_D; }
    void Call(const qvr::DispatchMember& member, unsigned kind, std::span<const qvr::Variant> args,
              qvr::Variant& result) override;

private:
    CRQrcPRO_D(CRQrcCMD* settings, const std::u16string& dataName);
    ~CRQrcPRO_D() override;
    // Writes text with line ends as CR LF; 11001 when it fails.
    void write(std::u16string_view text);
    void addRecord();
    void close();

    CRQrcCMD* m_settings;            // borrowed
    std::weak_ptr<const int> m_settingsAlive;
    std::u16string m_dataName;
    std::string m_fileName;          // code-page path; empty once handed over
    std::FILE* m_file = nullptr;     // open until Close
    std::vector<std::u16string> m_values;
};
