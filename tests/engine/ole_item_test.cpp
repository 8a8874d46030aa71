// Embedded objects: the item archive of report files (fixtures written here
// from the archive layout, read back by python3-olefile), old barcode
// controls turned into barcode items (drawn and read back by zbarimg),
// cached pictures, the object's properties, view hints and the data object.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/error_list.h"
#include "core/text_stream.h"
#include "engine/item_common.h"
#include "engine/ole_data.h"
#include "engine/ole_item.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "engine/report_doc.h"
#include "engine/tree_access.h"
#include "platform/fs/framework_file.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"
#include "support/command_output.h"
#include "support/printer_suite.h"
#include "support/compound_oracle.h"
#include "item_fixture.h"
#include "report_fixtures.h"
#include "support/temp_dir.h"

namespace {

using qvr::DispatchMember;
using qvr::DispatchPtr;
using qvr::Variant;
using qvr::VarType;
using qvr::compound::ClassId;
using qvr::compound::CompoundFile;
using qvr::compound::Entry;
using Bytes = std::vector<unsigned char>;
// References to the fixture functions, which give them short local names for the nested storage
// tables below.
const auto& stream = qvr::testsupport::compoundStream;
const auto& storage = qvr::testsupport::compoundStorage;

// Appends the low 16 bits of v, least significant byte first. Higher bits are dropped without
// notice, so lengths passed here must stay below 65536.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v)
{
    // The low half goes first, so the four bytes are little-endian: 0x00010002 becomes 02 00 01
    // 00.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Writes the bare bytes, with neither a length nor a terminator. A field that needs a length has
// to get it from the caller before this call.
void putText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// The item archive as the framework writes it: a count, the class tag of
// the first item (0xFFFF, schema, name), later ones as a reference to that
// class (0x8001), each item: 256, its number n, three unused values and
// its id.
struct ArchiveItem {
    // Selects the storage that holds the object: number 3 belongs to "Embedding 3". Numbers may
    // have gaps and need not follow the position in the archive.
    std::uint32_t number;
    // The id by which a report item refers to its object. It is independent of number, so the
    // tests give the two different values.
    std::int32_t id;
};
Bytes itemArchive(const std::vector<ArchiveItem>& items, const std::string& className = "CRQrcOLE")
{
    // After the 4-byte count, the first item takes 14 bytes of class tag (2 + 2 + 2 + the 8
    // letters of the default name) and 22 bytes of body; a later item takes 2 + 22. Two items make
    // 4 + 36 + 24 = 64 bytes. Tests that damage an archive compute their offsets from these sizes,
    // so a change of the layout must be followed there.
    Bytes b;
    put32(b, static_cast<std::uint32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The class name is spelled out once; the following items refer back to it. An archive
        // that loses its first item therefore can't be made by cutting bytes out, it has to be
        // written again.
        if (i == 0) {
            put16(b, 0xFFFF);
            put16(b, 0);
            put16(b, static_cast<std::uint32_t>(className.size()));
            putText(b, className);
        } else {
            put16(b, 0x8001);
        }
        put32(b, 256);
        put32(b, items[i].number);
        put32(b, 1);
        put16(b, 0);
        put32(b, 0);
        put32(b, static_cast<std::uint32_t>(items[i].id));
    }
    return b;
}

// The old barcode control's "Contents": every field, cut by the tests.
Bytes barcodeContents(const std::string& value, std::uint8_t check, const std::string& face, std::uint32_t back)
{
    // A 16-byte lead-in with a filler value that would be noticed if it were read as one of the
    // fields.
    Bytes b(16, 0xEE);
    // The length is a single byte, so value may have at most 255 bytes. With n bytes of value, the
    // fixed fields up to the digit colour end at 16 + 1 + n + 21 = 38 + n.
    b.push_back(static_cast<unsigned char>(value.size()));
    putText(b, value);
    put32(b, 5);          // symbology: Code 39
    put32(b, 3);          // ratio
    b.push_back(1);       // digits shown
    put32(b, 0);          // orientation
    put32(b, 0x000010);   // bar colour
    put32(b, 0x000020);   // digit colour
    // From here on a stream may end early. For "QVR42" this byte is at offset 43, the face length
    // at 44 and the face itself starts at 45.
    b.push_back(check);   // 38 + n
    b.push_back(static_cast<unsigned char>(face.size()));
    putText(b, face);
    put32(b, back);
    b.push_back(0);
    put32(b, 2);          // NW-7 start
    put32(b, 3);          // NW-7 stop
    return b;
}

// {E7A04518-78B0-11D4-A845-5A3C7D91E2B0} and another control's id.
constexpr ClassId kBarcodeClass = {0x18, 0x45, 0xA0, 0xE7, 0xB0, 0x78, 0xD4, 0x11,
                                   0xA8, 0x45, 0x5A, 0x3C, 0x7D, 0x91, 0xE2, 0xB0};
// Stands for a control that must not be converted. The tests give it the same "Contents" as a
// barcode control, so that the class id alone has to make the difference.
constexpr ClassId kOtherClass = {0x06, 0x09, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// A cached presentation stream: a standard clipboard format, no target
// device, the content aspect, the extent in 0.01 mm and the data.
Bytes presentation(std::uint32_t format, std::uint32_t width, std::uint32_t height, const Bytes& data)
{
    Bytes b;
    // Ten 32-bit values, 40 bytes in all, come before the data. The marker 0xFFFFFFFF says that
    // the next value is a standard clipboard format number: here 3 for a metafile, 8 for a DIB or
    // 14 for an enhanced metafile.
    put32(b, 0xFFFFFFFF);
    put32(b, format);
    // The size of the target device block counts its own four bytes, so 4 means that no device
    // follows.
    put32(b, 4);
    put32(b, 1);  // DVASPECT_CONTENT
    put32(b, 0xFFFFFFFF);
    put32(b, 0);
    put32(b, 0);
    put32(b, width);
    put32(b, height);
    // The length is taken from data, so a test that passes damaged picture bytes still gets a
    // consistent header. What fails then is the picture and not the stream around it.
    put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A packed 2 x 2 DIB of 24 bits, every pixel red.
Bytes redDib()
{
    Bytes b;
    put32(b, 40);
    put32(b, 2);
    put32(b, 2);
    put16(b, 1);
    put16(b, 24);
    // The remaining six header fields stay zero: no compression, no stated image size, no
    // resolution and no colour table. The pixels therefore follow the 40-byte header directly.
    for (int i = 0; i < 6; ++i)
        put32(b, 0);
    // A pixel begins with two zero bytes, so the string needs its explicit length of 3; built from
    // the literal alone it would end at the first zero and add nothing.
    for (int row = 0; row < 2; ++row) {
        for (int px = 0; px < 2; ++px)
            putText(b, std::string("\x00\x00\xFF", 3));  // blue, green, red
        // DIB rows are padded to a multiple of four bytes: 2 pixels of 3 bytes make 6, and two
        // more make 8. The whole picture has 40 + 2 * 8 = 56 bytes.
        put16(b, 0);                                     // row padding
    }
    return b;
}

// A Windows metafile of a 100 x 100 window filled by one rectangle of a
// solid brush of the colour (0x00BBGGRR).
Bytes filledWmf(std::uint32_t colour)
{
    // The records are collected first because the header, written in front of them at the end,
    // holds their total size.
    Bytes records;
    // A record starts with its size in 16-bit words, counting the two words of the size and the
    // one of the function: the rectangle with four parameters has size 7. Parameters are stored in
    // the reverse order of the drawing call's arguments.
    auto rec = [&](std::uint16_t function, std::initializer_list<std::uint16_t> words) {
        put32(records, static_cast<std::uint32_t>(3 + words.size()));
        put16(records, function);
        for (std::uint16_t w : words)
            put16(records, w);
    };
    rec(0x020B, {0, 0});                                   // SetWindowOrg
    rec(0x020C, {100, 100});                               // SetWindowExt
    // The colour is split into its low and high word. This brush becomes object 0 and the pen
    // below object 1, by order of creation, and the select records refer to them by these numbers.
    rec(0x02FC, {0, static_cast<std::uint16_t>(colour & 0xFFFF), static_cast<std::uint16_t>(colour >> 16), 0});
    rec(0x012D, {0});                                      // SelectObject
    rec(0x02FA, {5, 0, 0, 0, 0});                          // a null pen
    rec(0x012D, {1});
    // Bottom, right, top and left. The rectangle reaches one unit past the window, because its
    // right and bottom edges are not filled; with 100 the last row and column could stay
    // unpainted.
    rec(0x041B, {101, 101, 0, 0});                         // Rectangle
    rec(0x0000, {});
    Bytes b;
    put16(b, 1);
    put16(b, 9);
    put16(b, 0x0300);
    // The file size is in words and includes the 9 words of this header. The eight records have 43
    // words, so the value is 52.
    put32(b, static_cast<std::uint32_t>(9 + records.size() / 2));
    // Two objects are created, and the largest record is the pen with 3 + 5 = 8 words. Both values
    // must be adapted when records are added above.
    put16(b, 2);
    put32(b, 8);
    put16(b, 0);
    b.insert(b.end(), records.begin(), records.end());
    return b;
}

// A metafile of the player's test fixtures.
Bytes metafileFixture(const char* name)
{
    // A file that can't be opened gives an empty result and no error, so a caller that depends on
    // the picture should check for that.
    std::ifstream in(std::string(QVR_TEST_FIXTURES) + "/../../render/fixtures/metafile/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// A report text stream with one report whose item list holds the items'
// attribute records (UTF-8 attribute text).
Bytes reportStream(const std::string& items)
{
    // AS and AE enclose a record, LS and LE a list. The text stops inside the report's open item
    // list, and the tail closes that list, the report, the list of reports and the root, in this
    // order. Each string in items must therefore be a complete AS .. AE record.
    const std::string text = "AS\n5,10002,root\n9,10101\nLS\nAS\n1,10001,2\n5,10002,R\n9,10104\nLS\n" + items +
                             "LE\nAE\nLE\nAE\n";
    return qvr::testsupport::reportTextStream(text);
}

std::string oleItemText(const std::string& name, int id, const std::string& extra = "")
{
    // Codes are hexadecimal and lengths in 0.01 mm: 15001 and 15002 place the item 10 mm from the
    // left and 5 mm from the top. 15012 is the object id that has to match an id in the item
    // archive. The lines in extra go before the closing AE, so each must end with a newline.
    return "AS\n1,10001,6\n5,10002," + name +
           "\n1,15001,1000\n1,15002,500\n1,15003,6000\n1,15004,3000\n1,15006,7\n1,15012," + std::to_string(id) +
           "\n" + extra + "AE\n";
}

// The report's items in order.
std::vector<CRQcATTR*> itemsOf(CRQrcRPT& report)
{
    CRQcVAR all;
    // The array stores raw pointers, so its element size has to be set before it is filled. Get
    // then returns the address of an element, which is why the loop reads through a double
    // pointer.
    all.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    EXPECT_EQ(CRQrcRPT::sGetItemAll(&report, all, 0), 0);
    std::vector<CRQcATTR*> out;
    for (int i = 0; i < all.GetCount(); ++i)
        out.push_back(*static_cast<CRQcATTR**>(all.Get(i)));
    // The pointers refer to records inside the report and must not be used after it is gone.
    return out;
}

std::string write(const qvr::testsupport::TempDir& dir, const std::string& name, const CompoundFile& f)
{
    const std::string path = dir.path() + "/" + name;
    std::string error;
    // An ASSERT would need a function without a result, so a failed write is recorded here and the
    // path is returned all the same; opening it then fails in the test.
    EXPECT_TRUE(f.writeFile(path.c_str(), &error)) << error;
    return path;
}

// The olefile listing lines of the embedded objects (the storages, their
// streams and the item archive) with the bytes in hex.
std::string objectLines(const std::string& path)
{
    // The report's own text stream is filtered out below, so two files compare equal here when
    // their objects and archive agree, even if the report text was written differently.
    const std::string listing = qvr::testsupport::compoundListing(path, "--data");
    std::string out;
    std::size_t at = 0;
    while (at < listing.size()) {
        // The last line may lack its newline; taking the end of the text then also makes the next
        // position pass the size, which ends the loop.
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(at, end - at);
        // The spaces matter: they match a path that begins with "Embedding n", including streams
        // nested deeper in it. "Contents" has to be at the top level, so that a control's stream
        // of the same name isn't taken for the archive.
        if (line.find(" Embedding ") != std::string::npos || line.rfind("stream Contents ", 0) == 0)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// A running object with the properties a table names.
class FakeObject final : public qvr::CCmdTarget {
public:
    // The constructor is private, so an object is made here and goes into a DispatchPtr at once.
    // Tests keep that pointer as long as they use the plain FakeObject pointer taken from it.
    static DispatchPtr Make(bool withValue, bool withData, bool barcode)
    {
        return DispatchPtr::Adopt(new FakeObject(withValue, withData, barcode));
    }
    // Public so that a test can look at what was put, or set what a get will return, without going
    // through the dispatch calls.
    std::u16string value;
    DispatchPtr data;
    // The raw number the object reports, not an angle; GetQvrBarcodeInfo turns it into degrees.
    int direction = 1;

protected:
    // The span points into m_members, which is filled in the constructor and not changed
    // afterwards.
    std::span<const DispatchMember> Members() const override { return m_members; }
    const qvr::Guid& InterfaceId() const override { return qvr::IID_IDispatch; }
    void Call(const DispatchMember& member, unsigned kind, std::span<const Variant> args, Variant& result) override
    {
        // Value is the one member declared for both reading and writing, so it alone has to look
        // at the kind of call. The numbers in the switch must match those given in the
        // constructor.
        const bool put = kind == qvr::DISPATCH_PROPERTYPUT;
        switch (member.dispid) {
        // Both branches are cast to void because an assignment to a string and one to a Variant
        // have no common type for the conditional.
        case 1: put ? void(value = args[0].Str()) : void(result = Variant::FromStr(value)); break;
        case 2: data = args[0].Dispatch(); break;
        case 3: result = Variant::FromI4(5); break;
        case 4: result = Variant::FromI4(direction); break;
        case 5: result = Variant::FromStr(u"opt"); break;
        }
    }

private:
    FakeObject(bool withValue, bool withData, bool barcode)
    {
        // A member that isn't listed can't be found by its name. This is how the tests make an
        // object that has no value, takes no data or isn't a barcode.
        if (withValue)
            m_members.push_back({1, u"Value", DispatchMember::kGetPut, VarType::Str});
        if (withData)
            m_members.push_back({2, u"QvrOleData", qvr::DISPATCH_PROPERTYPUT, VarType::Dispatch});
        if (barcode) {
            m_members.push_back({3, u"V2Type", DispatchMember::kReadOnly, VarType::I4});
            m_members.push_back({4, u"Direction", DispatchMember::kReadOnly, VarType::I4});
            m_members.push_back({5, u"V2Option", DispatchMember::kReadOnly, VarType::Str});
        }
    }
    std::vector<DispatchMember> m_members;
};

// A document for the item drawing fixture: the client items of an archive.
class ItemsDoc final : public RQrcContainerDoc, public RQrcOleContainer {
public:
    ItemsDoc(const Bytes& archive, const CompoundFile& root)
    {
        // The archive reads through file, so file is declared first and destroyed last. A result
        // of the loading isn't kept; tests look at GetItemCount to see what was read.
        CMemFile file(archive.data(), archive.size());
        CArchive ar(&file, CArchive::load);
        LoadItems(ar, root);
    }
    void SetModifiedFlag(bool modified = true) override { modified_ = modified; }
    // The document is its own container. This is how a report that was given the document reaches
    // the items loaded above.
    RQrcOleContainer* GetOleContainer() override { return this; }
    bool modified_ = false;
};

// Views that record their hints.
struct HintView final : RQrcOleView {
    std::vector<long> hints;
    void OnUpdate(CRQrcOLE*, long hint) override { hints.push_back(hint); }
    // The two resolutions differ, so that a computation which mixes up width and height gives a
    // wrong result in the tests.
    int GetLogPixelsX() const override { return 96; }
    int GetLogPixelsY() const override { return 120; }
};

// ---------------------------------------------------------------------

TEST(OleItemTest, OldBarcodeControlsBecomeBarcodeItemsThatZbarimgReads)
{
    qvr::testsupport::TempDir dir("qvr_ole_");
    // The control keeps its texts in the ANSI code page and the report in UTF-16, so the face also
    // checks the conversion between them.
    const std::string face = qvr::utf8ToAnsi("ＭＳ 明朝");
    const Bytes full = barcodeContents("QVR42", 1, face, 0x00FFFE);
    // The fields from 38 + n on are optional: each one read replaces its
    // default, in order. n = 5: the required part is 43 bytes.
    struct Case {
        const char* what;
        // The number of bytes kept from the full contents. At 43 the check flag is missing; at 46
        // the flag and the face length are there but just one byte of the face; two bytes less
        // than all cut the last number in half. A field that isn't complete keeps its default.
        std::size_t size;
        bool converted;
        int check;
        const char* face;
        int back, start, stop;
        const char* zbar;  // verified with zbarimg: Code 39 with its mod-43 check digit "4"
    } cases[] = {
        {"every field", full.size(), true, 1, "ＭＳ 明朝", 0x00FFFE, 2, 3, "CODE-39:QVR424"},
        {"up to the check flag", 43, true, 1, "ＭＳ ゴシック", 0xFFFFFF, 1, 1, "CODE-39:QVR424"},
        {"cut inside the face", 46, true, 1, "ＭＳ ゴシック", 0xFFFFFF, 1, 1, "CODE-39:QVR424"},
        {"cut inside the NW-7 stop", full.size() - 2, true, 1, "ＭＳ 明朝", 0x00FFFE, 2, 1, "CODE-39:QVR424"},
        {"one byte short of the required part", 42, false, 0, nullptr, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompoundFile f;
        // Three items with the ids 7, 5 and 6: another control, the barcode under test, and a
        // barcode item whose extra lines give it a value of its own.
        f.entries.push_back(stream(u"Qv Report Preview",
                                   reportStream(oleItemText("other", 7) + oleItemText("bar", 5) +
                                                oleItemText("keeps", 6, "1,15013,1\n5,1500e,mine\n"))));
        // The numbers 1, 3 and 4 leave out 2, so a storage looked up by position instead of by
        // number would be the wrong one.
        f.entries.push_back(stream(u"Contents", itemArchive({{1, 7}, {3, 5}, {4, 6}})));
        // This storage always gets the full contents: it could be read as a barcode, and just its
        // class keeps it from being converted.
        f.entries.push_back(storage(u"Embedding 1", kOtherClass, {stream(u"Contents", full)}));
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(c.size));
        f.entries.push_back(storage(u"Embedding 3", kBarcodeClass, {stream(u"Contents", cut)}));
        f.entries.push_back(storage(u"Embedding 4", kBarcodeClass, {stream(u"Contents", cut)}));
        const std::string path = write(dir, "old.qvd", f);

        CRQrcDOC document(nullptr, nullptr);
        CRQcERR errors;
        ASSERT_EQ(document.Open(path.c_str(), "old.qvd", &errors), 1);
        const std::vector<CRQcATTR*> items = itemsOf(document.GetReport());
        // The checks below index the list, so a wrong number of items must end the test here.
        ASSERT_EQ(items.size(), 3u);
        // Another control's object stays an OLE item.
        EXPECT_EQ(rqrc::intOr(items[0], RQRC_ITEM_KIND, 0), RQRC_ITEM_KIND_OLE);
        CRQcATTR* bar = items[1];
        // A stream that is too short leaves the item as it was, with its object id. There is no
        // symbol to draw then, so the rest of the loop is skipped.
        if (!c.converted) {
            EXPECT_EQ(rqrc::intOr(bar, RQRC_ITEM_KIND, 0), RQRC_ITEM_KIND_OLE);
            EXPECT_EQ(rqrc::intOr(bar, RQRC_ITEM_OLE_ID, 0), 5);
            continue;
        }
        EXPECT_EQ(rqrc::intOr(bar, RQRC_ITEM_KIND, 0), RQRC_ITEM_KIND_BARCODE);
        // The object id goes with the conversion; from here on the item is drawn from its own
        // attributes and no longer needs the embedded object.
        EXPECT_EQ(bar->Search(RQRC_ITEM_OLE_ID), nullptr);
        EXPECT_EQ(qvr::testsupport::utf8(rqrc::textOf(bar, RQRC_ITEM_VALUE)), "QVR42");
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_SYMBOLOGY, -1), 5);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_RATIO, -1), 3);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_DIGITS, -1), 1);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_BAR_COLOR, -1), 0x10);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_DIGIT_COLOR, -1), 0x20);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_CHECK, -1), c.check);
        EXPECT_EQ(qvr::testsupport::utf8(rqrc::textOf(bar, RQRC_BARCODE_FACE)), c.face);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_BACK_COLOR, -1), c.back);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_NW7_START, -1), c.start);
        EXPECT_EQ(rqrc::intOr(bar, RQRC_BARCODE_NW7_STOP, -1), c.stop);
        // An item whose value comes from elsewhere keeps its own text.
        EXPECT_EQ(rqrc::intOr(items[2], RQRC_ITEM_KIND, 0), RQRC_ITEM_KIND_BARCODE);
        EXPECT_EQ(qvr::testsupport::utf8(rqrc::textOf(items[2], RQRC_ITEM_VALUE)), "mine");

        // The converted item draws a symbol that reads back with its check
        // digit.
        qvr::testsupport::ImageDc out(800, 400);
        // In 0.01 mm, at ten units to a pixel: the symbol lies from 100, 50 to 700, 350 in the 800
        // x 400 image, which leaves white around the bars for the reader.
        RECT rect{1000, 500, 7000, 3500};
        // No record states are passed: the value is a fixed text by now and needs no data source.
        ASSERT_EQ(document.GetReport().DrawItem(&out.dc, &rect, bar, 0, 0, nullptr, nullptr, 0), 0);
        // Drawing has to be finished before the image is read or saved.
        out.finish();
        const std::string png = dir.path() + "/bar.png";
        ASSERT_TRUE(out.image.save(QString::fromStdString(png)));
        int status = 0;
        EXPECT_EQ(qvr::testsupport::commandOutput("zbarimg --quiet '" + png + "'", &status),
                  std::string(c.zbar) + "\n");
    }
}

TEST(OleItemTest, ArchivesThatAreNotOfTheItemClassOrEndEarlyConvertNothing)
{
    const Bytes contents = barcodeContents("QVR42", 1, "x", 0);
    Bytes cut = itemArchive({{1, 5}});
    cut.resize(cut.size() - 2);  // the id cut off
    Bytes badMark = itemArchive({{1, 5}});
    // The offset is the count (4), the tag (6) and the class name (8). The mark's bytes 00 01 00
    // 00 become 01 01 00 00.
    badMark[4 + 6 + 8] = 1;      // the mark 256 becomes 257
    Bytes hugeCount = itemArchive({{1, 5}});
    // The highest byte of the count: 1 becomes 0x7F000001, over two thousand million items. The
    // first item is read and converted before the data ends, so the result is 0 although the
    // report has changed; a failure doesn't undo earlier conversions.
    hugeCount[3] = 0x7F;         // far more items than there are
    const struct {
        const char* what;
        Bytes archive;
        // The result and the conversion are checked apart: a list that is empty or too short to
        // hold a count is a success that converts nothing.
        int result;
        bool converted;
    } cases[] = {
        {"another class", itemArchive({{1, 5}}, "CFooItem"), 0, false},
        {"an empty list", itemArchive({}), 1, false},
        {"no count", Bytes{1, 0}, 1, false},
        {"cut in the first item", cut, 0, false},
        {"a wrong mark", badMark, 0, false},
        {"a count past the items", hugeCount, 0, true},
        {"one item", itemArchive({{1, 5}}), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRQrcRPT report;
        report.Init();
        report.SetCAL(RQRC_LIST_REPORTS, new CRQcATTRL);
        CRQcATTRL* reports = nullptr;
        // The list is fetched back from the report, so that the item is added to the one
        // ChangeBarcodeItem will walk through.
        ASSERT_EQ(report.GetCAL(RQRC_LIST_REPORTS, &reports), 0);
        CRQcATTR* item = qvr::testsupport::ItemReport::addItem(reports->Add(), RQRC_ITEM_KIND_OLE, 0, 0, 10, 10);
        item->SetI(RQRC_ITEM_OLE_ID, 5);
        CompoundFile root;
        root.entries.push_back(storage(u"Embedding 1", kBarcodeClass, {stream(u"Contents", contents)}));
        CMemFile file(c.archive.data(), c.archive.size());
        file.Seek(1, CFile::begin);
        file.Seek(0, CFile::begin);
        CArchive ar(&file, CArchive::load);
        EXPECT_EQ(CRQrcOLE::ChangeBarcodeItem(root, &ar, &report), c.result);
        // The file is back at its start after success and after failure alike, so the same stream
        // can be read once more from the beginning.
        EXPECT_EQ(file.GetPosition(), 0u);
        EXPECT_EQ(rqrc::intOr(item, RQRC_ITEM_KIND, 0), c.converted ? RQRC_ITEM_KIND_BARCODE : RQRC_ITEM_KIND_OLE);
    }
}

TEST(OleItemTest, EmbeddedStoragesSurviveSaveAndReopenByteForByte)
{
    // The comparison relies on an independent reader of the file format; without it there is
    // nothing to compare against.
    if (!qvr::testsupport::haveOlefile())
        GTEST_SKIP() << "python3-olefile is not installed";
    qvr::testsupport::TempDir dir("qvr_ole_");
    const Bytes archive = itemArchive({{1, 10}, {2, 20}});
    CompoundFile f;
    f.entries.push_back(stream(u"Qv Report Preview", reportStream(oleItemText("a", 10) + oleItemText("b", 20))));
    f.entries.push_back(stream(u"Contents", archive));
    // This object covers the harder cases: stream names that begin with a control character, a
    // storage inside the storage with a class id of its own, and a stream of 700 bytes, which the
    // file format keeps among the short ones.
    f.entries.push_back(storage(u"Embedding 1", kOtherClass,
                                {stream(u"\x01Ole", Bytes(20, 1)), stream(u"\x02OlePres000",
                                                                           presentation(8, 2000, 1000, redDib())),
                                 storage(u"Inner", kBarcodeClass, {stream(u"Data", Bytes(700, 0x5A))})}));
    // 5000 bytes is above the 4096-byte limit for short streams, so this one is stored in regular
    // sectors. Together with the 700 bytes above, both ways of storing are written and read back.
    f.entries.push_back(storage(u"Embedding 2", ClassId{}, {stream(u"CONTENTS", Bytes(5000, 0xA5))}));
    const std::string source = write(dir, "source.qvd", f);

    CRQrcDOC document(nullptr, nullptr);
    CRQcERR errors;
    ASSERT_EQ(document.Open(source.c_str(), "source.qvd", &errors), 1);
    ASSERT_EQ(document.GetItemCount(), 2);
    EXPECT_EQ(document.GetItem(0)->GetItemID(), 10);
    EXPECT_EQ(document.GetItem(0)->GetItemState(), CRQrcOLE::loadedState);
    // The first object has a cached DIB. The second has no presentation stream, so it is loaded as
    // well but has nothing to show.
    EXPECT_TRUE(document.GetItem(0)->HasDrawablePicture());
    EXPECT_FALSE(document.GetItem(1)->HasDrawablePicture());
    const std::string copy = dir.path() + "/copy.qvd";
    ASSERT_EQ(document.Save(copy.c_str()), 1);
    const std::string expected = objectLines(source);
    // Makes sure that the listing really reaches the nested stream. Otherwise two empty listings
    // would compare equal below and prove nothing.
    ASSERT_NE(expected.find("Embedding 1/Inner/Data 700 "), std::string::npos) << expected;
    EXPECT_EQ(objectLines(copy), expected);

    CRQrcDOC again(nullptr, nullptr);
    ASSERT_EQ(again.Open(copy.c_str(), "copy.qvd", &errors), 1);
    EXPECT_EQ(again.GetItemCount(), 2);

    // Items that no report item uses go; the archive is written anew with
    // the other one and the removed item's storage is left out.
    const std::vector<CRQcATTR*> items = itemsOf(again.GetReport());
    // The list of items still in use holds the second one, with id 20, so the object with id 10 is
    // the one to be removed.
    CRQcVAR used;
    used.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
    *static_cast<CRQcATTR**>(used.Add()) = items[1];
    EXPECT_EQ(CRQrcOLE::ObjectsCheck(&again, used), 0);
    ASSERT_EQ(again.GetItemCount(), 1);
    // An object is found by its id or by a report item that refers to it. items[0] still carries
    // id 10, whose object is gone, so that search finds nothing.
    EXPECT_EQ(CRQrcOLE::SearchItem(&again, 20), again.GetItem(0));
    EXPECT_EQ(CRQrcOLE::SearchItem(&again, items[0]), nullptr);
    const std::string pruned = dir.path() + "/pruned.qvd";
    ASSERT_EQ(again.Save(pruned.c_str()), 1);
    const std::string lines = objectLines(pruned);
    EXPECT_EQ(lines.find("Embedding 1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("storage Embedding 2 -\n"), std::string::npos) << lines;
    // The remaining object keeps number 2 and its storage name, it isn't renumbered. As it is now
    // the first in the archive, its class name is written out in full where a reference stood
    // before.
    Bytes one = itemArchive({{2, 20}});
    std::string hex;
    for (unsigned char b : one) {
        static const char* digits = "0123456789abcdef";
        // Two lower-case digits for a byte, the high half first, as in the listing: 0x1A gives
        // "1a".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    // The length is part of the text searched for, so an archive with extra bytes behind the right
    // ones wouldn't match.
    EXPECT_NE(lines.find("stream Contents " + std::to_string(one.size()) + " " + hex + "\n"), std::string::npos)
        << lines;
}

TEST(OleItemTest, DamagedArchivesLeaveTheReportOpenAndTheBytesAsTheyWere)
{
    const Bytes good = itemArchive({{1, 10}, {2, 20}});
    Bytes badTag = good;
    // 4 + 14 + 22 = 40 is where the second item starts. Its tag then refers to a class that was
    // never introduced, while the first item is still intact.
    badTag[4 + 14 + 22] = 0x02;  // the second item's class tag becomes 0x8002
    const Bytes cases[] = {Bytes(good.begin(), good.end() - 1), badTag, itemArchive({{1, 10}}, "COther"),
                           Bytes{0xFF, 0xFF, 0xFF, 0xFF}};
    for (const Bytes& archive : cases) {
        CompoundFile f;
        f.entries.push_back(stream(u"Qv Report Preview", reportStream(oleItemText("a", 10))));
        f.entries.push_back(stream(u"Contents", archive));
        f.entries.push_back(storage(u"Embedding 1", kOtherClass, {stream(u"x", Bytes(3, 3))}));
        // The file is built, opened and saved in memory, so no temporary folder is needed.
        Bytes bytes;
        ASSERT_TRUE(f.writeBytes(bytes));
        CRQrcDOC document(nullptr, nullptr);
        CRQcERR errors;
        // Damage in the archive isn't an error of the document: it opens with result 1 and just
        // has no items. An item read before the damage isn't kept either, as the cases with a good
        // first item show.
        ASSERT_EQ(document.Open(bytes.data(), bytes.size(), "d.qvd", &errors), 1);
        EXPECT_EQ(document.GetItemCount(), 0);
        Bytes saved;
        ASSERT_EQ(document.Save(saved), 1);
        CompoundFile back;
        ASSERT_TRUE(back.openBytes(saved.data(), saved.size()));
        ASSERT_NE(back.findStream(u"Contents"), nullptr);
        // With no items loaded, saving must not write a new, empty archive over the old one. The
        // bytes read are written back, and so is the storage, which nothing in the document refers
        // to any more.
        EXPECT_EQ(back.findStream(u"Contents")->data, archive);
        EXPECT_EQ(*back.find(u"Embedding 1"), f.entries[2]);
    }
}

TEST(OleItemTest, DrawingByState)
{
    const Bytes dib = redDib();
    CompoundFile root;
    // The extent is 20 x 10 mm while the DIB has 2 x 2 pixels; the shape of the drawn picture
    // follows the extent and not the pixels.
    root.entries.push_back(storage(u"Embedding 1", kOtherClass,
                                   {stream(u"\x02OlePres000", presentation(8, 2000, 1000, dib))}));
    // Forty zero bytes are no metafile, so this object is loaded and has an extent, but no picture
    // that can be drawn.
    root.entries.push_back(storage(u"Embedding 2", kOtherClass,
                                   {stream(u"\x02OlePres000", presentation(3, 2000, 1000, Bytes(40, 0)))}));
    // There is no "Embedding 9": the third item is kept in the list in the empty state instead of
    // making the loading fail.
    ItemsDoc doc(itemArchive({{1, 1}, {2, 2}, {9, 3}}), root);
    ASSERT_EQ(doc.GetItemCount(), 3);
    CRQrcOLE* dibItem = doc.GetItem(0);
    CRQrcOLE* metafile = doc.GetItem(1);
    CRQrcOLE* missing = doc.GetItem(2);
    EXPECT_EQ(missing->GetItemState(), CRQrcOLE::emptyState);
    EXPECT_EQ(metafile->GetExtent().cx, 2000);

    // At 254 dpi one pixel is 0.1 mm. The item is 400 x 400 px at (100,
    // 100); the 20 x 10 mm picture (200 x 100 px) scaled by the smaller
    // ratio, 2, is 400 x 200, placed by the alignment flags.
    const struct {
        // Fit 0 keeps the proportions and 2 fills the item. The width is used up at the ratio 2,
        // so hAlign moves nothing here; of the 200 px left in height, vAlign 4 puts half above the
        // picture and 8 puts them all there.
        int fit, hAlign, vAlign;
        QRect red;
    } cases[] = {
        {0, 0, 0, QRect(100, 100, 400, 200)},
        {0, 1, 4, QRect(100, 200, 400, 200)},
        {0, 2, 8, QRect(100, 300, 400, 200)},
        {2, 0, 0, QRect(100, 100, 400, 400)},
    };
    for (const auto& c : cases) {
        // Names the case by its three numbers: fit 0, hAlign 1 and vAlign 4 give 14.
        SCOPED_TRACE(c.fit * 100 + c.hAlign * 10 + c.vAlign);
        qvr::testsupport::ImageDc out(600, 600);
        QImage& image = out.image;
        {
            CRQcDC& dc = out.dc;
            CDC* device = out.device.get();
            // Fit and alignment are attributes of the drawing context, so they are set before Draw
            // and not passed to it.
            dc.SetI(RQCDC_IMAGE_FIT, c.fit);
            dc.SetI(RQCDC_HALIGN, c.hAlign);
            dc.SetI(RQCDC_VALIGN, c.vAlign);
            const int mode = device->GetStretchBltMode();
            // Left and right as well as top and bottom are swapped; Draw has to put them in order
            // itself.
            RECT rect{5000, 5000, 1000, 1000};  // drawn normalized
            EXPECT_EQ(dibItem->Draw(&dc, &rect), 0);
            // Scaling the DIB changes the stretch mode of the device, and the mode found before
            // must be back afterwards for whatever is drawn next.
            EXPECT_EQ(device->GetStretchBltMode(), mode);
            // Result 1 means that no picture was drawn. These two use the same rectangle as the
            // DIB, so the area measured below also shows that they painted no red beyond it.
            EXPECT_EQ(metafile->Draw(&dc, &rect), 1);
            EXPECT_EQ(missing->Draw(&dc, &rect), 1);
        }
        out.finish();
        // An empty rectangle that grows around each pure red pixel. The result is the bounding
        // box; it doesn't show whether the area inside is filled without gaps.
        QRect found;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == qRgb(255, 0, 0))
                    found |= QRect(x, y, 1, 1);
        EXPECT_EQ(found, c.red);
    }

    // Open in a window of its own: hatched in white and blue, result 1;
    // active in place: nothing.
    HintView view;
    doc.AddView(&view);
    // Black, so that a pixel the hatch leaves out can be told from its white and blue ones.
    qvr::testsupport::ImageDc out(600, 600, Qt::black);
    QImage& image = out.image;
    {
        CRQcDC& dc = out.dc;
        dibItem->OnOpen();
        RECT rect{1000, 1000, 5000, 5000};
        EXPECT_EQ(dibItem->Draw(&dc, &rect), 1);
        const char16_t* style = nullptr;
        // The hatch needs its own fill attributes; this checks the style the context is left with
        // afterwards.
        dc.GetS(RQCDC_FILL_STYLE, &style);
        EXPECT_EQ(qvr::testsupport::utf8(style), "SOLID");
        // The object leaves the open state first, so the next Draw is decided by the activation in
        // the view.
        dibItem->Close();
        dibItem->OnActivate(&view);
        // The result is 1 as for the open state, but nothing is painted, because the view shows
        // the running object itself. Without a context to draw on the result is -1.
        EXPECT_EQ(dibItem->Draw(&dc, &rect), 1);
        EXPECT_EQ(dibItem->Draw(nullptr, &rect), -1);
    }
    out.finish();
    int white = 0, blue = 0;
    // The item covers the pixels 100 to 500; the ten outermost on each side are left out so that
    // its edges don't count.
    for (int y = 110; y < 490; ++y)
        for (int x = 110; x < 490; ++x) {
            white += image.pixel(x, y) == qRgb(255, 255, 255);
            blue += image.pixel(x, y) == qRgb(0, 0, 255);
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(blue, 0);
    // Each of the 380 x 380 pixels is white or blue, so the hatch covers its background too and
    // lets no black through.
    EXPECT_EQ(white + blue, 380 * 380);
    EXPECT_EQ(image.pixel(50, 50), qRgb(0, 0, 0));
}

TEST(OleItemTest, TheFirstDrawableContentPresentationIsDrawn)
{
    // Item 1: a metafile before a DIB (the metafile is drawn); item 2: an
    // enhanced metafile alone; item 3: a damaged metafile, then the DIB.
    const Bytes emf = metafileFixture("clip.emf");
    // A missing fixture would give an empty picture, and the failure further down would look like
    // a fault in the drawing.
    ASSERT_FALSE(emf.empty());
    CompoundFile root;
    // The colour has its blue part in the highest byte, so 0xFF0000 is blue. The DIB behind it is
    // red, which tells which of the two streams was drawn.
    root.entries.push_back(storage(u"Embedding 1", kOtherClass,
                                   {stream(u"\x02OlePres000", presentation(3, 2000, 2000, filledWmf(0xFF0000))),
                                    stream(u"\x02OlePres001", presentation(8, 2000, 2000, redDib()))}));
    root.entries.push_back(
        storage(u"Embedding 2", kOtherClass, {stream(u"\x02OlePres000", presentation(14, 4000, 3000, emf))}));
    // The first stream has a proper header but data that is no metafile. The search must go on to
    // the next stream instead of giving up on the object.
    root.entries.push_back(storage(u"Embedding 3", kOtherClass,
                                   {stream(u"\x02OlePres000", presentation(3, 2000, 2000, Bytes(30, 7))),
                                    stream(u"\x02OlePres001", presentation(8, 2000, 2000, redDib()))}));
    ItemsDoc doc(itemArchive({{1, 1}, {2, 2}, {3, 3}}), root);
    ASSERT_EQ(doc.GetItemCount(), 3);
    const QRgb expected[3] = {qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(255, 0, 0)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(doc.GetItem(i)->HasDrawablePicture());
        qvr::testsupport::ImageDc out(300, 300);
        {
            // 20 x 20 mm, which is 200 px each way in the 300 px image. The point at 250, 250
            // therefore lies outside the item and has to stay white.
            RECT rect{0, 0, 2000, 2000};
            EXPECT_EQ(doc.GetItem(i)->Draw(&out.dc, &rect), 0);
        }
        out.finish();
        // The middle of the picture (the 4:3 one centred vertically): blue
        // for both metafiles (the clipped stripes' third band is blue), red
        // for the DIB.
        EXPECT_EQ(out.image.pixel(100, 100), expected[i]);
        EXPECT_EQ(out.image.pixel(250, 250), qRgb(255, 255, 255));
    }
}

// Reports printed through the private scheduler of the test printers.
class OleItemPrintTest : public qvr::testsupport::TestPrinterSuite {};

TEST_F(OleItemPrintTest, MetafilePicturesOnThePageAndInThePdfAsVectors)
{
    // Two items: the shapes (20 x 15 mm at 10, 5 mm) and the text (at 10,
    // 40 mm), each an enhanced metafile of 4:3 in its "\2OlePres000".
    std::string second = oleItemText("t", 20);
    // The 11 characters replaced are the line that sets the top at 5 mm; at 40 mm the second item
    // is clear of the first. The text must stay as oleItemText writes it, or the search finds
    // nothing and replace throws.
    second.replace(second.find("1,15002,500"), 11, "1,15002,4000");
    // A report of one A4 page (the report node of the page fixture).
    std::ifstream treeIn(std::string(QVR_TEST_FIXTURES) + "/item_page.txt");
    std::string tree((std::istreambuf_iterator<char>(treeIn)), {});
    const std::string itemsStart = "9,10104\nLS\n";
    // The page settings in front of the item list are kept and the fixture's own items dropped.
    // The tail closes the same four levels as in reportStream.
    tree = tree.substr(0, tree.find(itemsStart) + itemsStart.size()) + oleItemText("s", 10) + second + "LE\nAE\nLE\nAE\n";
    CompoundFile f;
    f.entries.push_back(stream(u"Qv Report Preview", qvr::testsupport::reportTextStream(tree)));
    f.entries.push_back(stream(u"Contents", itemArchive({{1, 10}, {2, 20}})));
    f.entries.push_back(storage(u"Embedding 1", kOtherClass,
                                {stream(u"\x02OlePres000", presentation(14, 4000, 3000, metafileFixture("shapes.emf")))}));
    f.entries.push_back(storage(u"Embedding 2", kOtherClass,
                                {stream(u"\x02OlePres000", presentation(14, 4000, 3000, metafileFixture("text.emf")))}));
    qvr::testsupport::TempDir dir("qvr_ole_metafile_");
    const std::string qvd = write(dir, "pictures.qvd", f);

    // The colours of the shapes' fills in an image of the page.
    auto fills = [](const QImage& page) {
        int blue = 0, yellow = 0, text = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QRgb p = page.pixel(x, y);
                blue += std::abs(qRed(p) - 0x33) < 40 && std::abs(qGreen(p) - 0x66) < 40 && qBlue(p) > 0x90;
                yellow += qRed(p) > 0xD0 && qGreen(p) > 0xA0 && qBlue(p) < 0x50;
                text += qRed(p) > 0x90 && qGreen(p) < 0x50 && qBlue(p) < 0x50;  // "Report 123" in red
            }
        return std::vector<int>{blue, yellow, text};
    };
    const std::string probe = std::string(QVR_TOOLS_DIR) + "/qvrprobe ";
    int status = -1;
    const std::string png = dir.path() + "/page.png";
    const std::string shown = qvr::testsupport::commandOutput(probe + "render '" + qvd + "' 0 '" + png + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << shown;
    // The blue rectangle has about 30 * 20 = 600 pixels, so the limit of 150 leaves room for
    // smoothed edges but not for a missing picture.
    const std::vector<int> onScreen = fills(QImage(QString::fromStdString(png)));
    // At 96 dpi the 30 x 20 px blue rectangle of the 80 x 60 px picture.
    EXPECT_GT(onScreen[0], 150);
    EXPECT_GT(onScreen[1], 100);
    EXPECT_GT(onScreen[2], 10);

    const std::string pdf = dir.path() + "/printed.pdf";
    const std::string printed = qvr::testsupport::commandOutput(probe + "print '" + qvd + "' --out '" + pdf + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << printed;
    // 96 dpi gives the PDF page the scale of the rendered image, so the same limits apply to both.
    // With -singlefile the name has no page number and is simply "pdf.png".
    qvr::testsupport::commandOutput("pdftoppm -r 96 -png -singlefile '" + pdf + "' '" + dir.path() + "/pdf'", &status);
    ASSERT_EQ(status, 0);
    const std::vector<int> onPaper = fills(QImage(QString::fromStdString(dir.path() + "/pdf.png")));
    EXPECT_GT(onPaper[0], 150);
    EXPECT_GT(onPaper[1], 100);
    EXPECT_GT(onPaper[2], 10);
    // Vector drawing and text, no bitmap of the pictures.
    const std::string images = qvr::testsupport::commandOutput("pdfimages -list '" + pdf + "'", &status);
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;  // the two heading lines
    // Text can be extracted only if it went into the PDF as characters; drawn as outlines it would
    // look the same on the page but be missing here.
    const std::string words = qvr::testsupport::commandOutput("pdftotext '" + pdf + "' -", &status);
    EXPECT_NE(words.find("Report 123"), std::string::npos) << words;
    EXPECT_NE(words.find("日本語の文字"), std::string::npos) << words;
}

TEST(OleItemTest, NotificationsGiveTheViewHints)
{
    CompoundFile root;
    // 2540 x 5080 in 0.01 mm is 1 x 2 inches, so the position in pixels further down can be read
    // off the view's resolution.
    root.entries.push_back(storage(u"Embedding 1", kOtherClass,
                                   {stream(u"\x02OlePres000", presentation(8, 2540, 5080, redDib()))}));
    root.entries.push_back(storage(u"Embedding 2", kOtherClass, {}));
    ItemsDoc doc(itemArchive({{1, 1}, {2, 2}}), root);
    CRQrcOLE* a = doc.GetItem(0);
    CRQrcOLE* b = doc.GetItem(1);
    HintView view;
    doc.AddView(&view);
    a->OnChange(CRQrcOLE::OLE_CHANGED, 0);
    a->OnChange(CRQrcOLE::OLE_SAVED, 0);
    a->OnChange(CRQrcOLE::OLE_CLOSED, 0);
    a->OnChange(CRQrcOLE::OLE_RENAMED, 0);
    // The states are passed as arguments of the notification; the calls are made directly here,
    // without opening or activating the object.
    a->OnChange(CRQrcOLE::OLE_CHANGED_STATE, CRQrcOLE::openState);
    a->OnChange(CRQrcOLE::OLE_CHANGED_STATE, CRQrcOLE::activeUIState);
    a->OnChange(CRQrcOLE::OLE_CHANGED_STATE, CRQrcOLE::loadedState);
    // Seven notifications give five hints, so two of them reach the view without one. The order of
    // the hints is checked as well as their values.
    EXPECT_EQ(view.hints, (std::vector<long>{24, 0, 2, 0, 24}));
    EXPECT_TRUE(doc.modified_);

    // Activating b in the view closes a, active there.
    view.hints.clear();
    a->OnActivate(&view);
    RECT position;
    // The size comes from the extent and the resolution of the view the object is active in: 1
    // inch at 96 and 2 inches at 120 per inch.
    a->OnGetItemPosition(position);
    // 25.4 x 50.8 mm = 100 x 200 hundredths of an inch at 96 x 120 ppi.
    EXPECT_EQ(position.right, 96);
    EXPECT_EQ(position.bottom, 240);
    // A view has one active object at a time. b takes the place of a, which goes back to the
    // loaded state without a call of its own.
    b->OnActivate(&view);
    EXPECT_EQ(a->GetItemState(), CRQrcOLE::loadedState);
    EXPECT_EQ(b->GetItemState(), CRQrcOLE::activeUIState);
    b->OnDeactivateUI(true);
    EXPECT_EQ(view.hints, (std::vector<long>{24, 2, 24, 16}));
    EXPECT_EQ(b->OnChangeItemPosition(RECT{0, 0, 5, 5}), 1);
    // A view that goes away must not leave an object active in it, so removing it closes b.
    doc.RemoveView(&view);
    EXPECT_EQ(b->GetItemState(), CRQrcOLE::loadedState);
}

TEST(OleItemTest, TheObjectsProperties)
{
    CompoundFile root;
    // The storage for number 1 is missing, which doesn't matter here: the properties go to the
    // attached object and not to stored data.
    ItemsDoc doc(itemArchive({{1, 1}}), root);
    CRQrcOLE* item = doc.GetItem(0);
    std::string text;
    // Without a running object.
    EXPECT_EQ(item->IsInterface(), 0);
    EXPECT_EQ(item->SetValue("x"), -1);
    EXPECT_EQ(item->GetValue(text), nullptr);

    // An object without "Value" draws as usual and refuses the value.
    item->AttachObject(FakeObject::Make(false, true, false));
    // The result tells what the object accepts: 2 for the data alone and 3 for the value and the
    // data.
    EXPECT_EQ(item->IsInterface(), 2);
    EXPECT_EQ(item->SetValue("x"), -1);

    DispatchPtr object = FakeObject::Make(true, true, true);
    // A plain pointer for looking into the object; it stays valid because object keeps its
    // reference until the end of the test, even after another one is attached to the item.
    auto* fake = static_cast<FakeObject*>(object.get());
    item->AttachObject(object);
    EXPECT_EQ(item->IsInterface(), 3);
    // SetValue and GetValue use ANSI text and the object UTF-16, so a character outside ASCII
    // checks the conversion both ways.
    const std::string kanji = qvr::utf8ToAnsi("値");
    EXPECT_EQ(item->SetValue(kanji.c_str()), 0);
    EXPECT_EQ(fake->value, u"値");
    ASSERT_NE(item->GetValue(text), nullptr);
    EXPECT_EQ(text, kanji);
    // A null text counts as an empty one: it succeeds and clears the value.
    EXPECT_EQ(item->SetValue(nullptr), 0);
    EXPECT_EQ(fake->value, u"");
    DispatchPtr data = CRQrcOLE_DATA::Create();
    EXPECT_EQ(item->SetQvrOleData(data.get()), 0);
    // The object receives the very data object that was passed, not a copy, so later changes to
    // its ranges are seen there too.
    EXPECT_EQ(fake->data.get(), data.get());

    int type = 0, angle = 0;
    std::string option, value;
    fake->value = u"123";
    // The directions are quarter turns counted the other way round: 1 gives 360 - 90 = 270 and 3
    // gives 90. A number outside 0 to 3 is passed on unchanged, as 7 shows.
    for (const auto& [direction, expected] : std::vector<std::pair<int, int>>{{0, 0}, {1, 270}, {2, 180}, {3, 90}, {7, 7}}) {
        fake->direction = direction;
        ASSERT_EQ(item->GetQvrBarcodeInfo(type, angle, option, value), 0);
        EXPECT_EQ(angle, expected);
    }
    EXPECT_EQ(type, 5);
    EXPECT_EQ(option, "opt");
    EXPECT_EQ(value, "123");
    item->AttachObject(FakeObject::Make(true, true, false));
    // This object has a value but none of the barcode members, and that makes the whole query
    // fail.
    EXPECT_EQ(item->GetQvrBarcodeInfo(type, angle, option, value), -1);
}

TEST(OleItemTest, TheDataObjectOverRecordRanges)
{
    std::string lines = "n\n";
    for (int i = 0; i < 12; ++i)
        lines += "r" + std::to_string(i) + "\n";
    qvr::testsupport::ItemReport r("m\nmain0\n", lines);
    r.build();
    DispatchPtr object = CRQrcOLE_DATA::Create();
    auto* data = static_cast<CRQrcOLE_DATA*>(object.get());
    auto get = [&](const char16_t* name, std::vector<Variant> args = {}) {
        qvr::DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(name, &id), qvr::S_OK);
        Variant result;
        // Members without arguments are read as properties, those with arguments are called as
        // methods.
        const unsigned kind = args.empty() ? qvr::DISPATCH_PROPERTYGET : qvr::DISPATCH_METHOD;
        EXPECT_EQ(object->Invoke(id, kind, args, &result), qvr::S_OK) << qvr::testsupport::utf8(name);
        return result;
    };
    auto put = [&](const char16_t* name, int v) {
        qvr::DISPID id = 0;
        object->GetIDsOfNames(name, &id);
        const Variant args[1] = {Variant::FromI4(v)};
        // The result is returned unchecked, so a caller can test it or ignore it.
        return object->Invoke(id, qvr::DISPATCH_PROPERTYPUT, args, nullptr);
    };
    // Without data.
    EXPECT_EQ(get(u"Name").Str(), u"");
    EXPECT_EQ(get(u"FieldCount").I4(), -1);
    EXPECT_EQ(get(u"RecordCount").I4(), -1);
    EXPECT_EQ(get(u"SearchFieldName", {Variant::FromStr(u"n")}).I4(), -1);

    // Three ranges over the 12 records of "lines": all, a key group of
    // records 10 and 11, and one of records 0 .. 3.
    data->Reset(r.report.SearchDbInfo(u"lines"), 0);
    // Start, end and current record, all counted from the start of the source, with the end not
    // included: 10 to 12 are the two records 10 and 11.
    data->AddRange(0, 12, 4);
    data->AddRange(10, 12, 11);
    data->AddRange(0, 4, 1);
    EXPECT_EQ(get(u"Name").Str(), u"lines");
    EXPECT_EQ(get(u"FieldCount").I4(), 1);
    EXPECT_EQ(get(u"RangeCount").I4(), 3);
    EXPECT_EQ(get(u"EditMode").BoolValue(), qvr::VARIANT_FALSE);
    EXPECT_EQ(get(u"GetFieldName", {Variant::FromI4(0)}).Str(), u"n");
    EXPECT_EQ(get(u"GetFieldName", {Variant::FromI4(3)}).Str(), u"");
    EXPECT_EQ(get(u"SearchFieldName", {Variant::FromStr(u"n")}).I4(), 0);
    EXPECT_EQ(get(u"SearchFieldName", {Variant::FromStr(u"")}).I4(), -1);
    // A range number outside the list is moved to the nearest valid one instead of being refused:
    // 5 becomes 2, the last of three, and -1 becomes 0.
    EXPECT_EQ(put(u"SubjectRange", 5), qvr::S_OK);
    EXPECT_EQ(get(u"SubjectRange").I4(), 2);
    EXPECT_EQ(put(u"SubjectRange", -1), qvr::S_OK);
    EXPECT_EQ(get(u"SubjectRange").I4(), 0);
    EXPECT_EQ(put(u"RangeCount", 9), qvr::S_OK);  // read only: ignored
    EXPECT_EQ(get(u"RangeCount").I4(), 3);

    put(u"SubjectRange", 1);
    // Counts and positions are relative to the chosen range: 12 - 10 = 2 records, and the current
    // record 11 is number 1 in it.
    EXPECT_EQ(get(u"RecordCount").I4(), 2);
    EXPECT_EQ(get(u"CurrentRecord").I4(), 1);
    const struct {
        int record;
        const char16_t* text;
    } reads[] = {{0, u"r10"}, {1, u"r11"}, {2, u""}, {-1, u""}};
    for (const auto& c : reads)
        EXPECT_EQ(get(u"Get", {Variant::FromI4(0), Variant::FromI4(c.record)}).Str(), c.text) << c.record;
}

TEST(OleItemTest, DrawOleItemHandsTheObjectItsValueAndData)
{
    qvr::testsupport::ItemReport r("m\nmain0\nmain1\n", "n\nx\ny\nz\n");
    r.build();
    CompoundFile root;
    ItemsDoc doc(itemArchive({{1, 4}}), root);
    // The report keeps a pointer to this local document, so the pointer is taken away again at the
    // end, before doc is destroyed ahead of the report.
    r.report.SetContainerDoc(&doc);
    DispatchPtr object = FakeObject::Make(true, true, false);
    auto* fake = static_cast<FakeObject*>(object.get());
    doc.GetItem(0)->AttachObject(object);

    CRQcATTR* item = qvr::testsupport::ItemReport::addItem(r.section, RQRC_ITEM_KIND_OLE, 0, 0, 1000, 1000);
    qvr::testsupport::RecordedDc d;
    RECT rect{0, 0, 1000, 1000};
    // No object id: -1; an id no object has: nothing, 0.
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, item, 0, 1, r.states, nullptr, 0), -1);
    item->SetI(RQRC_ITEM_OLE_ID, 9);
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, item, 0, 1, r.states, nullptr, 0), 0);

    item->SetI(RQRC_ITEM_OLE_ID, 4);
    item->SetI(RQRC_ITEM_OLE_VALUE, 1);
    item->SetS(RQRC_ITEM_VALUE, u"fixed");
    item->SetI(RQRC_ITEM_OLE_FLAGS, 1);
    // The counters are those of the report itself. The test sets them by hand to the state that
    // drawing would have reached at record 2, the last of three.
    int* c = r.report.GetPageCounters();
    c[CRQrcRPT::kPartCount] = 3;
    c[CRQrcRPT::kPartRecord] = 2;
    c[CRQrcRPT::kPartGroupFirst] = 1;
    c[CRQrcRPT::kPartGroupLast] = 2;
    c[CRQrcRPT::kPartSubFirst] = 2;
    c[CRQrcRPT::kPartSubLast] = 2;
    EXPECT_EQ(r.report.DrawItem(&d.dc, &rect, item, 0, 1, r.states, nullptr, 0), 0);
    EXPECT_EQ(fake->value, u"fixed");
    ASSERT_TRUE(fake->data);
    auto* data = static_cast<CRQrcOLE_DATA*>(fake->data.get());
    // The report has one data object of its own and hands that out, which is also what makes the
    // cast above valid.
    EXPECT_EQ(data, r.report.GetOleData());
    EXPECT_EQ(data->GetData(), r.report.SearchDbInfo(u"lines"));
    ASSERT_EQ(data->GetRangeCount(), 3);
    // The group of records 1 and 2 counts both; the subgroup of record 2
    // one.
    const int expected[3][3] = {{0, 3, 2}, {1, 3, 2}, {2, 3, 2}};
    for (int i = 0; i < 3; ++i) {
        const CRQrcOLE_DATA::Range* range = data->GetRange(i);
        EXPECT_EQ(range->start, expected[i][0]) << i;
        EXPECT_EQ(range->end, expected[i][1]) << i;
        EXPECT_EQ(range->current, expected[i][2]) << i;
    }
    data->SetSubjectRange(1);
    EXPECT_EQ(data->GetRecordCount(), 2);
    // Field 0 of record 1 in the range that starts at 1, so record 2 of the source: "z".
    EXPECT_EQ(data->Get(0, 1), u"z");
    // Rebuilding the data closes the sources: the object the embedded
    // object kept is detached first and reads nothing.
    ASSERT_EQ(r.report.CreateDB(nullptr), 0);
    EXPECT_EQ(data->GetData(), nullptr);
    EXPECT_EQ(data->GetRecordCount(), -1);
    r.report.SetContainerDoc(nullptr);
}

// The fuzz target's seeds are these fixtures: an item archive, a barcode
// control's "Contents" and a cached DIB picture. QVR_WRITE_FUZZ_SEEDS=1
// writes them anew; otherwise the stored ones must be what the fixtures
// make.
TEST(OleItemTest, FuzzSeedsAreTheFixtures)
{
    const std::string folder = std::string(QVR_TEST_FIXTURES) + "/../../../fuzz/corpus/ole_archive/";
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"archive.bin", itemArchive({{0, 0}, {1, 1}, {2, 2}})},
        {"contents.bin", barcodeContents("QVR42", 1, "face", 0xFFFFFF)},
        {"presentation.bin", presentation(8, 2000, 1000, redDib())},
    };
    // The variable just has to be set; its value isn't looked at, so 0 turns the writing on as
    // well.
    const bool writing = std::getenv("QVR_WRITE_FUZZ_SEEDS") != nullptr;
    for (const auto& seed : seeds) {
        const std::string path = folder + seed.name;
        if (writing) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
            // Nothing is compared in a writing run; run the test again without the variable to
            // check what was stored.
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function named stored. A missing file gives an empty vector and so fails the
        // comparison.
        const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, seed.bytes) << path;
    }
}

}  // namespace
