// CRQrcDOC: opening, creating and saving one report document, and the
// item-property changes of automation.
#include "engine/report_doc.h"

#include <cstdint>
#include <new>
#include <string>

#include "core/error_list.h"
#include "core/error_record.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/tree_access.h"
#include "platform/fs/framework_file.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

using qvr::compound::CompoundFile;
using qvr::compound::Entry;

// Numbers passed to CRQcERR::Add. 11012 goes out with the display name or path when an open fails,
// 11023 when settings with data meet a package document, 11024 with the step number when
// pagination fails.
constexpr unsigned kMessageCannotOpen = 11012;
constexpr unsigned kMessagePackageData = 11023;
constexpr unsigned kMessageUnknown = 11024;
constexpr int kStepPagination = 107;

constexpr const char16_t* kAllItems = u"AllItems";
constexpr const char16_t kOldFacePrefix[] = u"FontName=";
// Must stay the character count of kOldFacePrefix without its terminator (8 letters and the '=').
// It both limits the comparison and gives the offset at which the old face name starts.
constexpr std::size_t kOldFacePrefixLength = 9;

// Tells the report text from the entries carried along unread. Both stream names count, so that
// text read under the old name is not carried along beside the newly written kStreamName when the
// document is saved.
bool isReportStream(const Entry& e)
{
    return !e.storage &&
           (CompoundFile::sameName(e.name, CRQrcDOC::kStreamName) || CompoundFile::sameName(e.name, CRQrcDOC::kOldStreamName));
}

bool equal(const char16_t* a, const char16_t* b)
{
    // NULL equals nothing, not even another NULL, so a node without a name cannot match a path
    // field that is missing.
    return a != nullptr && b != nullptr && qvr::u16cmp(a, b) == 0;
}

// The first node of list named name, or NULL (nodes without a name never
// match).
CRQcATTR* firstNamed(const CRQcATTRL* list, const char16_t* name)
{
    for (int i = 0; list != nullptr && i < list->GetCount(); ++i) {
        CRQcATTR* node = list->Get(i);
        if (node != nullptr && equal(rqrc::textOf(node, RQRC_NAME), name))
            return node;
    }
    return nullptr;
}

// "0x" and hex digits whose value is at most 0xFFFFFF, nothing else: the
// colour as 0xRRGGBB, or -1.
std::int32_t parseColour(const char16_t* text)
{
    // The tests run left to right and stop at the first mismatch, so a short or empty string is
    // not read past its terminator. "0x" with no digit after it is refused.
    if (text == nullptr || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X') || text[2] == 0)
        return -1;
    std::uint32_t value = 0;
    for (const char16_t* p = text + 2; *p != 0; ++p) {
        int digit;
        if (*p >= u'0' && *p <= u'9')
            digit = *p - u'0';
        else if (*p >= u'a' && *p <= u'f')
            digit = *p - u'a' + 10;
        else if (*p >= u'A' && *p <= u'F')
            digit = *p - u'A' + 10;
        else
            return -1;
        value = value << 4 | static_cast<std::uint32_t>(digit);
        // Checked after each digit, so value is at most 0xFFFFFF before the next shift and cannot
        // overflow 32 bits. "0x1FF8000" fails at its seventh digit, while extra leading zeros do
        // no harm.
        if (value > 0xFFFFFF)
            return -1;
    }
    return static_cast<std::int32_t>(value);
}

// One property change as it applies to items.
struct PropertyChange {
    int code;
    const char16_t* text;     // string properties
    std::int32_t colour;      // the colour property
    const char16_t* oldFace;  // the "FontName=" form: only items with this face

    // false when a store fails; an item without the attribute, or with
    // another face in the "FontName=" form, stays as it is.
    bool applyTo(CRQcATTR& item) const
    {
        // Looked up first, so that a change only replaces an attribute the item already has and
        // never adds one.
        if (item.Search(code) == nullptr)
            return true;
        if (oldFace != nullptr && !equal(rqrc::textOf(&item, RQCDC_FACE), oldFace))
            return true;
        // The colour is the one integer property; face and value are strings. A negative result
        // from the store is the failure that ends the whole call.
        return (code == RQCDC_TEXT_COLOR ? item.SetI(code, colour) : item.SetS(code, text)) >= 0;
    }

    // The items of node: every one for "AllItems", else the first one
    // named itemName. A deliberate departure: a node without an item list
    // and items without a name count as "nothing here" instead of failing
    // the call, so that a walk over every node never stops half-way with
    // part of the items changed.
    bool applyToNode(CRQcATTR* node, const char16_t* itemName) const
    {
        const CRQcATTRL* items = rqrc::listOf(node, RQRC_LIST_ITEMS);
        if (items == nullptr)
            return true;
        // "AllItems" is reserved: an item that really bears this name cannot be addressed alone.
        const bool all = equal(itemName, kAllItems);
        for (int i = 0; i < items->GetCount(); ++i) {
            CRQcATTR* item = items->Get(i);
            if (item == nullptr)
                continue;
            if (all) {
                if (!applyTo(*item))
                    return false;
            } else if (equal(rqrc::textOf(item, RQRC_NAME), itemName)) {
                // The search ends at the first item of that name even when applyTo left it
                // unchanged, for example because its face is not oldFace. A second item of the
                // same name in this node is not tried.
                return applyTo(*item);
            }
        }
        return true;
    }
};

}  // namespace

CRQrcDOC::CRQrcDOC(CRQrcCMD* settings, CRQrcREG* registry) : m_cmd(settings), m_reg(registry)
{
    m_report.InitFirst(registry);
    m_report.SetContainerDoc(this);
}

CRQrcDOC::~CRQrcDOC()
{
    // Members are destroyed after this body, so the report lets go of its pointer to the document
    // before the document comes apart.
    m_report.SetContainerDoc(nullptr);
}

// Brings the document to its empty state before either Open reads anything. The end-of-file-mark
// setting comes from the command settings, or is 0 without them, and has to be in place before
// Serialize reads the report text.
void CRQrcDOC::reset(const char* displayName)
{
    m_modified = false;
    m_report.Init();
    m_report.SetDocFile(displayName);
    m_items.clear();
    DeleteItems();
    m_rootClassId = qvr::compound::ClassId{};
    m_report.SetSkipEofMark(m_cmd != nullptr ? m_cmd->GetSkipEofMark() : 0);
}

// Common end of both Open methods. Success returns 1 and changes nothing; failure empties the
// document again, because Serialize may have filled part of m_report before it gave up. The
// message names the display name, else the path, else an empty string.
int CRQrcDOC::opened(bool ok, const char* path, const char* displayName, CRQcERR* errors)
{
    if (ok)
        return 1;
    // Nothing half-read stays behind.
    m_report.Init();
    m_items.clear();
    DeleteItems();
    m_rootClassId = qvr::compound::ClassId{};
    m_modified = false;
    if (errors != nullptr)
        errors->Add(kMessageCannotOpen, displayName != nullptr ? displayName : (path != nullptr ? path : ""));
    return 0;
}

int CRQrcDOC::Open(const char* path, const char* displayName, CRQcERR* errors)
{
    reset(displayName);
    CompoundFile file;
    std::string why;
    bool ok = file.openFile(path, &why);
    // The reason text is filled by the container reader, so it is recorded only for a failure at
    // that step. Serialize runs only when the container was opened.
    if (!ok)
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"report file: %hs", why.c_str());
    ok = ok && Serialize(file, false) == 1;
    return opened(ok, path, displayName, errors);
}

int CRQrcDOC::Open(const void* bytes, std::size_t size, const char* displayName, CRQcERR* errors)
{
    reset(displayName);
    CompoundFile file;
    std::string why;
    bool ok = file.openBytes(bytes, size, &why);
    if (!ok)
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"report file: %hs", why.c_str());
    ok = ok && Serialize(file, false) == 1;
    // Bytes in memory have no path, so without a display name the error message carries an empty
    // string.
    return opened(ok, nullptr, displayName, errors);
}

// Moves the document between memory and a CompoundFile; reading and writing the container itself
// is left to Open and saveWith. Returns 1 on success and 0 on failure, and turns the exceptions
// caught below into 0, so callers test only the result.
int CRQrcDOC::Serialize(CompoundFile& file, bool storing)
{
    try {
        if (storing) {
            CMemFile text;
            CRQcFP stream;
            if (stream.AttachCFile(&text, CRQcFP::kWriteUtf16Le) != 0)
                return 0;
            const bool saved = m_report.Save(&stream, 0) == 0;
            // Close comes first in the test so that it runs even after a failed Save, and its own
            // failure also fails the store. The bytes are copied out of text only after it.
            if (stream.Close() != 0 || !saved)
                return 0;
            Entry report;
            report.name = kStreamName;
            report.data.assign(text.GetData(), text.GetData() + text.GetSize());
            file.classId = m_rootClassId;
            // The container is rebuilt from nothing: the class id kept from loading, then the
            // report stream, then the other entries from storeItems.
            file.entries.clear();
            file.entries.push_back(std::move(report));
            storeItems(file.entries);
            return 1;
        }

        // The current stream name wins when a file holds both; the old one is only a fallback.
        const Entry* report = file.findStream(kStreamName);
        if (report == nullptr)
            report = file.findStream(kOldStreamName);
        if (report == nullptr) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"report file: no report stream");
            return 0;
        }
        CMemFile text(report->data.data(), report->data.size());
        CRQcFP stream;
        if (stream.AttachCFile(&text, CRQcFP::kReadUtf16Le) != 0)
            return 0;
        const bool read = m_report.Open(&stream) == 0;
        stream.Close();
        if (!read)
            return 0;
        // The class id and the other entries are taken over only once the report text has been
        // read, so a failure above leaves them as reset made them.
        m_rootClassId = file.classId;
        m_items.clear();
        DeleteItems();
        for (const Entry& e : file.entries) {
            // The report text lives in m_report and is written afresh on saving. Keeping its
            // stream here as well would put it into the saved file twice.
            if (!isReportStream(e))
                m_items.push_back(e);
        }
        loadItems(file);
        return 1;
    } catch (const CException&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void CRQrcDOC::loadItems(const CompoundFile& file)
{
    // Without this stream there are no client items to load. The other entries are already in
    // m_items and are still saved.
    const Entry* archive = file.findStream(kArchiveStream);
    if (archive == nullptr)
        return;
    CMemFile bytes(archive->data.data(), archive->data.size());
    {
        CArchive ar(&bytes, CArchive::load);
        // This pass works on the report tree and the archive before the client items are loaded,
        // and uses an archive object of its own.
        CRQrcOLE::ChangeBarcodeItem(file, &ar, &m_report);
        ar.Abort();
    }
    // A deliberate departure: an item archive that cannot be read does not
    // fail the load of a report that can. The document then has no client
    // items (its objects draw nothing) and still writes every entry back as
    // it was read.
    try {
        CArchive ar(&bytes, CArchive::load);
        LoadItems(ar, file);
        ar.Abort();
    } catch (const CException&) {
        // Drops the items that were loaded before the archive failed, so no partial list remains.
        // m_items is not touched.
        DeleteItems();
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"report file: the embedded objects' list cannot be read");
    } catch (const std::bad_alloc&) {
        DeleteItems();
    }
}

// Appends the carried entries in the order they were read. If no item changed, each is copied as
// it is; otherwise the archive stream is rebuilt from the current items and the entries of deleted
// items are left out.
void CRQrcDOC::storeItems(std::vector<Entry>& out) const
{
    for (const Entry& e : m_items) {
        if (!ItemsChanged()) {
            out.push_back(e);
        } else if (!e.storage && CompoundFile::sameName(e.name, kArchiveStream)) {
            CMemFile bytes;
            CArchive ar(&bytes, CArchive::store);
            StoreItems(ar);
            // Closing flushes the archive's buffer into bytes, so it has to come before the data
            // is copied.
            ar.Close();
            // Copying the entry keeps its name and other fields; only the data is replaced.
            Entry archive = e;
            archive.data.assign(bytes.GetData(), bytes.GetData() + bytes.GetSize());
            out.push_back(std::move(archive));
        } else if (!IsDeletedStorage(e)) {
            out.push_back(e);
        }
    }
}

// Shared body of both Save methods; write receives the finished container and a string for its
// reason. Since Serialize comes first, a report that cannot be stored fails before the target file
// is touched.
template <class Write>
int CRQrcDOC::saveWith(Write write)
{
    CompoundFile file;
    std::string why;
    if (Serialize(file, true) != 1)
        return 0;
    if (!write(file, &why)) {
        RQC_SET_ERROR(RQC_ERR_WRITE, u"report file: %hs", why.c_str());
        return 0;
    }
    return 1;
}

int CRQrcDOC::Save(std::vector<unsigned char>& out)
{
    // Cleared up front, so the caller does not find old bytes here when Serialize fails.
    out.clear();
    return saveWith([&out](const CompoundFile& file, std::string* why) { return file.writeBytes(out, why); });
}

int CRQrcDOC::Save(const char* path)
{
    if (path == nullptr)
        return 0;
    return saveWith([path](const CompoundFile& file, std::string* why) { return file.writeFile(path, why); });
}

bool CRQrcDOC::HoldsReportData(const CRQcATTR* settings)
{
    if (settings == nullptr)
        return false;
    const CRQcATTRL* data = rqrc::listOf(settings, RQRC_LIST_DATA);
    const CRQcSTR* paths = rqrc::stringsOf(settings, RQRC_CMD_ITEM_PATHS);
    const CRQcSTR* values = rqrc::stringsOf(settings, RQRC_CMD_ITEM_VALUES);
    // Empty lists do not count, but the repeat-start attribute counts by its mere presence,
    // whatever its value.
    return (data != nullptr && data->GetCount() > 0) || (paths != nullptr && paths->GetCount() > 0) ||
           (values != nullptr && values->GetCount() > 0) || settings->Search(RQRC_REPEAT_START) != nullptr;
}

// Builds the report in a fixed order: settings are applied to the tree, then the data is created,
// then the pages are laid out from both. Each step runs only if the one before it returned 0. The
// result is 1 for success and 0 for failure.
int CRQrcDOC::CreateReport(CRQcERR* errors)
{
    // A package document skips all the building steps, so settings that bring data, item values or
    // a repeat start could not take effect and are refused with a message. Otherwise there is
    // nothing to do and the call succeeds.
    if (m_fromPackage == 1) {
        if (HoldsReportData(m_cmd)) {
            if (errors != nullptr)
                errors->Add(kMessagePackageData);
            return 0;
        }
        return 1;
    }
    if (m_cmd != nullptr && m_cmd->SetAttr(&m_report, errors) != 0)
        return 0;
    if (m_report.CreateDB(errors) != 0)
        return 0;
    if (m_report.CreateInfo(0) != 0) {
        // SetAttr and CreateDB are handed the error list themselves; CreateInfo is not, so its
        // failure is reported here.
        if (errors != nullptr)
            errors->Add(kMessageUnknown, kStepPagination);
        return 0;
    }
    return 1;
}

// Sets one property on the items a dotted path selects: report.item, report.group.item or
// report.section.unit.item. Returns 0 for an unknown property, a bad colour, an unreadable path or
// a failed store, and 1 otherwise, even if nothing matched. Items changed before a failed store
// keep their new value.
int CRQrcDOC::SetItemProperty(const char16_t* path, const char16_t* property, const char16_t* value)
{
    if (property == nullptr)
        return 0;
    if (value == nullptr)
        value = u"";

    PropertyChange change{0, value, 0, nullptr};
    if (qvr::u16cmp(property, u"FontName") == 0) {
        change.code = RQCDC_FACE;
    } else if (qvr::u16cmp(property, u"FontColor") == 0) {
        // A deliberate departure: only "0x" and hex digits up to 0xFFFFFF
        // are a colour; anything else fails instead of storing whatever a
        // partial scan left (or an uninitialised value).
        const std::int32_t rgb = parseColour(value);
        if (rgb < 0)
            return 0;
        change.code = RQCDC_TEXT_COLOR;
        // Swaps red and blue, as a COLORREF keeps red in the lowest byte: "0xFF8000" is stored as
        // 0x0080FF.
        change.colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    } else if (qvr::u16cmp(property, u"Value") == 0) {
        change.code = RQRC_ITEM_VALUE;
    } else if (qvr::u16ncmp(property, kOldFacePrefix, kOldFacePrefixLength) == 0) {
        change.code = RQCDC_FACE;
        // Points into the caller's string, which lasts for the whole call. "FontName=A" yields
        // "A", and only items whose face is exactly "A" get the new one.
        change.oldFace = property + kOldFacePrefixLength;
    } else {
        return 0;
    }

    // The path as one CSV record with '.' between the fields.
    CRQcSTR fields;
    if (path != nullptr && *path != 0) {
        CRQcFP stream;
        if (stream.OpenStringReadOnly(path) != 0)
            return 0;
        // Has to be set before GetCSV, which splits the record by it.
        stream.GetCsvInfo()->separator = u'.';
        if (stream.GetCSV(fields) < 0)
            return 0;
    }
    int count = fields.GetCount();
    // A path of one field, or of more than four, is treated like an empty one: its names are
    // ignored and every item of every report is changed.
    if (count < 2 || count > 4)
        count = 0;  // every report, every item
    const char16_t* reportName = count > 0 ? fields.Get(0) : nullptr;
    const char16_t* groupName = count >= 3 ? fields.Get(1) : nullptr;
    const char16_t* unitName = count == 4 ? fields.Get(2) : nullptr;
    const char16_t* itemName = count > 0 ? fields.Get(count - 1) : kAllItems;
    if (itemName == nullptr)
        itemName = u"";
    // With two fields the item name is looked up in each node of the report separately, so
    // "R.Total" changes the first "Total" among the report's own items and again in each unit,
    // section and section unit.
    const bool everything = count == 0 || count == 2;

    const CRQcATTRL* reports = rqrc::listOf(&m_report, RQRC_LIST_REPORTS);
    for (int r = 0; reports != nullptr && r < reports->GetCount(); ++r) {
        CRQcATTR* report = reports->Get(r);
        if (report == nullptr || (count > 0 && !equal(rqrc::textOf(report, RQRC_NAME), reportName)))
            continue;
        if (everything && !change.applyToNode(report, itemName))
            return 0;

        const CRQcATTRL* units = rqrc::listOf(report, RQRC_LIST_UNITS);
        if (count == 3) {
            CRQcATTR* unit = firstNamed(units, groupName);
            if (unit != nullptr && !change.applyToNode(unit, itemName))
                return 0;
        } else if (everything) {
            for (int u = 0; units != nullptr && u < units->GetCount(); ++u) {
                if (!change.applyToNode(units->Get(u), itemName))
                    return 0;
            }
        }

        const CRQcATTRL* sections = rqrc::listOf(report, RQRC_LIST_SECTIONS);
        for (int s = 0; sections != nullptr && s < sections->GetCount(); ++s) {
            CRQcATTR* section = sections->Get(s);
            if (section == nullptr || (!everything && !equal(rqrc::textOf(section, RQRC_NAME), groupName)))
                continue;
            // With four fields the section only leads to its unit, so its own items are passed
            // over.
            if (count != 4 && !change.applyToNode(section, itemName))
                return 0;
            const CRQcATTRL* sectionUnits = rqrc::listOf(section, RQRC_LIST_UNITS);
            if (count == 4) {
                CRQcATTR* unit = firstNamed(sectionUnits, unitName);
                if (unit != nullptr && !change.applyToNode(unit, itemName))
                    return 0;
            } else {
                // Reached with three fields too: a section named as the group includes its units,
                // each searched for the item name.
                for (int u = 0; sectionUnits != nullptr && u < sectionUnits->GetCount(); ++u) {
                    if (!change.applyToNode(sectionUnits->Get(u), itemName))
                        return 0;
                }
            }
            // A path that names a section applies to the first one of that name only.
            if (!everything)
                break;
        }
        // Reached only for a report that matched, so a named path stops at the first report of
        // that name.
        if (count > 0)
            break;
    }
    return 1;
}
