// Fuzz target for the dispatch layer and the report's automation objects:
// a sequence of calls with arbitrary member ids, kinds and arguments
// (numbers, doubles, booleans and texts that the layer converts) against
// the objects of a small report tree, the tree sometimes replaced under
// the objects held.
//
// Checks: every call returns one of the layer's results; a refusal
// carries a message id with its text; after a successful put of an item's
// position or size the item lies inside its object's usable area; a call
// on an object of a replaced tree is refused with 11052.
//
// Input: a sequence of calls, each: one byte selecting the object (bits
// 0-2 and 5-7 as one number, modulo the objects held) and the kind (bits
// 3-4: get, put, method, method or get), one byte the member id (0 .. 43),
// one byte the argument count (0 .. 2), then each argument: one type byte
// (0 empty, 1 I4 with 4 bytes, 2 R8 with 8 bytes, 3 BOOL with 1 byte,
// 4 text of UTF-16LE units up to a unit 0). A byte 0xFF replaces the tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/attr.h"
#include "core/text_stream.h"
#include "engine/automation_objects.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "fuzz/fuzz_support.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "automation_fuzz", what); }

// A report of usable area 20000 x 29000 with two items, a section of
// frames with an item, and a unit.
const char16_t kTree[] = u"AS\n9,10101\nLS\nAS\n1,10001,2\n5,10002,r\n1,10207,21000\n1,10208,29700\n"
                         u"1,10209,500\n1,1020a,300\n1,1020b,500\n1,1020c,400\n9,10104\nLS\n"
                         u"AS\n1,10001,6\n5,10002,a\n1,15001,100\n1,15002,100\n1,15003,500\n1,15004,500\n"
                         u"1,108,1\n1,202,0\n1,107,0\n1,15010,1\nAE\n"
                         u"AS\n5,10002,b\nAE\nLE\n"
                         u"9,10102\nLS\nAS\n1,12001,2\n1,12004,4000\n1,12005,3000\n1,12010,1\n9,10104\nLS\n"
                         u"AS\n1,15001,0\n1,15003,100\nAE\nLE\nAE\nLE\n"
                         u"9,10103\nLS\nAS\n1,13004,800\n9,10104\nLS\nLE\nAE\nLE\nAE\nLE\nAE\n";

void ReadTree(CRQrcRPT& report)
{
    report.Init();
    CRQcFP in;
    Require(in.OpenStringReadOnly(kTree) == 0, "the tree opens");
    Require(report.CRQcATTR::Read(&in, 1) == 0, "the tree reads");
}

using fuzz::Reader;

qvr::Variant Argument(Reader& r)
{
    switch (r.byte() % 5) {
    case 1: {
        std::int32_t v;
        r.bytes(&v, sizeof v);
        return qvr::Variant::FromI4(v);
    }
    case 2: {
        double v;
        r.bytes(&v, sizeof v);
        return qvr::Variant::FromR8(v);
    }
    case 3: return qvr::Variant::FromBool(r.byte() & 1);
    case 4: {
        std::size_t used = 0;
        std::u16string text = fuzz::Units(r.data + r.at, r.size - r.at, &used);
        r.at += used;
        return qvr::Variant::FromStr(text);
    }
    default: return qvr::Variant();
    }
}

bool IsItem(qvr::IDispatch* object)
{
    qvr::IDispatch* out = nullptr;
    if (object->QueryInterface(IID_IRQrcPRO_I, &out) != qvr::S_OK)
        return false;
    out->Release();
    return true;
}

bool IsKnownResult(qvr::HRESULT hr)
{
    return hr == qvr::S_OK || hr == qvr::DISP_E_EXCEPTION || hr == qvr::DISP_E_MEMBERNOTFOUND ||
           hr == qvr::DISP_E_BADPARAMCOUNT || hr == qvr::DISP_E_TYPEMISMATCH || hr == qvr::DISP_E_OVERFLOW;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRQrcCMD settings;
    CRQrcRPT report;
    ReadTree(report);
    // Objects: 0 the report, then whatever calls return; each with the
    // tree generation it was made in.
    struct Held {
        qvr::DispatchPtr object;
        int tree;
    };
    int tree = 0;
    std::vector<Held> held;
    held.push_back({CRQrcPRO_R::CreateDispatch(&report, rqrc::listOf(&report, RQRC_LIST_REPORTS)->Get(0)), tree});
    held.push_back({CRQrcPRO_D::CreateDispatch(&settings, u"d"), tree});
    Require(held[0].object && held[1].object, "the objects are made");

    Reader r{data, size};
    while (r.more() && held.size() < 64) {
        const std::uint8_t select = r.byte();
        if (select == 0xFF) {
            ReadTree(report);
            ++tree;
            held.push_back({CRQrcPRO_R::CreateDispatch(&report, rqrc::listOf(&report, RQRC_LIST_REPORTS)->Get(0)),
                            tree});
            continue;
        }
        Held& target = held[((select & 7u) | (select >> 5) << 3) % held.size()];
        static constexpr unsigned kKinds[4] = {qvr::DISPATCH_PROPERTYGET, qvr::DISPATCH_PROPERTYPUT,
                                               qvr::DISPATCH_METHOD,
                                               qvr::DISPATCH_METHOD | qvr::DISPATCH_PROPERTYGET};
        const unsigned kind = kKinds[(select >> 3) & 3];
        const qvr::DISPID id = r.byte() % 44;
        std::vector<qvr::Variant> args(r.byte() % 3);
        for (qvr::Variant& a : args)
            a = Argument(r);

        qvr::Variant result;
        qvr::ExcepInfo e;
        const qvr::HRESULT hr = target.object->Invoke(id, kind, args, &result, &e);
        Require(IsKnownResult(hr), "a known result");
        if (hr == qvr::DISP_E_EXCEPTION)
            Require(e.code >= 11001 && e.code <= 11057 && !e.description.empty(), "a message id with its text");
        const bool item = IsItem(target.object.get());
        const bool stale = target.tree != tree && target.object.get() != held[1].object.get();
        if (stale && hr == qvr::DISP_E_EXCEPTION)
            Require(e.code == 11052, "a stale object is refused with 11052");
        if (stale && hr == qvr::S_OK)
            Require(kind == qvr::DISPATCH_PROPERTYPUT, "only ignored puts pass on a stale object");

        // An item whose rectangle was just put lies inside its area.
        if (item && hr == qvr::S_OK && kind == qvr::DISPATCH_PROPERTYPUT && id >= CRQrcPRO_I::kX &&
            id <= CRQrcPRO_I::kHeight) {
            qvr::Variant v[4];
            const qvr::DISPID edges[4] = {CRQrcPRO_I::kX, CRQrcPRO_I::kX2, CRQrcPRO_I::kY, CRQrcPRO_I::kY2};
            for (int i = 0; i < 4; ++i)
                Require(target.object->Invoke(edges[i], qvr::DISPATCH_PROPERTYGET, {}, &v[i]) == qvr::S_OK, "get");
            for (int i = 0; i < 4; ++i)
                Require(v[i].I4() >= 0 && v[i].I4() <= 29000, "inside the usable area");
        }
        if (hr == qvr::S_OK && result.Type() == qvr::VarType::Dispatch && result.Dispatch())
            held.push_back({result.Dispatch(), tree});
    }
    return 0;
}
