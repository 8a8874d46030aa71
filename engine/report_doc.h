// CRQrcDOC: one report document, the report (CRQrcRPT) and its ".qvd"
// file.
//
// A ".qvd" file is a compound file. Its root holds the report text stream
// "Qv Report Preview" (files of an older version call it "Qv Report
// Object"; that name is read when the new one is absent and never
// written): UTF-16LE without a byte-order mark, the layout tree in the
// compact attribute text form followed by the image block. Every other
// root entry belongs to the embedded OLE items (the item archive stream and
// one "Embedding N" storage per object); the document keeps them as they
// were read and writes them back byte for byte, storages with their class
// ids.
//
// Results are 1 for success and 0 for failure. User-interface thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/ole_item.h"
#include "engine/report.h"
#include "platform/compound/compound_file.h"

class CRQcATTR;
class CRQcERR;
class CRQrcCMD;
class CRQrcREG;

class CRQrcDOC final : public RQrcContainerDoc, public RQrcOleContainer {
public:
    // The text stream's names.
    static constexpr const char16_t* kStreamName = u"Qv Report Preview";
    static constexpr const char16_t* kOldStreamName = u"Qv Report Object";

    // Both pointers are borrowed and may be NULL.
    CRQrcDOC(CRQrcCMD* settings, CRQrcREG* registry);
    ~CRQrcDOC();
    CRQrcDOC(const CRQrcDOC&) = delete;
    CRQrcDOC& operator=(const CRQrcDOC&) = delete;

    // Opens the compound file path (code page; usually a private copy)
    // into the document. displayName is the name the user gave; it becomes
    // the report's document-file name and is the file message 11012 names
    // when the file cannot be opened or holds no report that can be read.
    // Whatever the document held before is dropped first, also when the
    // open fails, which leaves an empty report.
    int Open(const char* path, const char* displayName, CRQcERR* errors);
    // The same over the bytes of a file.
    int Open(const void* bytes, std::size_t size, const char* displayName, CRQcERR* errors);

    // Prepares the opened report for display: applies the run settings,
    // opens the data sources and builds the page information. A document
    // from a print-image package was created when the package was opened:
    // then data settings in the run settings give message 11023, and
    // otherwise nothing is done. A failed pagination gives 11024 (107).
    int CreateReport(CRQcERR* errors);

    // Writes the document to path (code page) as a copy: the document
    // stays what it was. 0 for a NULL path or a failed write, without a
    // message.
    int Save(const char* path);
    // The file's bytes, as Save would write them.
    int Save(std::vector<unsigned char>& out);

    // Loads the document from a compound file (storing = false) or fills
    // one with it (storing = true).
    int Serialize(qvr::compound::CompoundFile& file, bool storing);

    // Changes one property of the items that path selects:
    //   "report.item", "report.group.item" (group: a section or a unit of
    //   the report), "report.section.unit.item"; any other path (NULL and
    //   empty included) selects every item of every report
    // The path is one CSV record with '.' as the separator. property is
    // "FontName" (face := value), "FontColor" (value "0xRRGGBB"), "Value"
    // (fixed text := value) or "FontName=" and an old face (face := value
    // where the face is that old face); names compare case-sensitively.
    // Item name "AllItems" selects every item of a node that has the
    // property. 0 for an unknown property, a colour that is not hex up to
    // 0xFFFFFF, or a failed store (changes made before it stay).
    int SetItemProperty(const char16_t* path, const char16_t* property, const char16_t* value);

    // True when the run settings hold settings that apply to one report's
    // data (data definitions, item paths or values, a repeat start).
    static bool HoldsReportData(const CRQcATTR* settings);

    CRQrcRPT& GetReport() { return m_report; }
    CRQrcCMD* GetCmd() const { return m_cmd; }
    int IsFromPackage() const { return m_fromPackage; }
    void SetFromPackage(int fromPackage) { m_fromPackage = fromPackage ? 1 : 0; }
    const std::string& GetTitle() const { return m_title; }
    void SetTitle(const char* title) { m_title = title != nullptr ? title : ""; }
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) override { m_modified = modified; }
    RQrcOleContainer* GetOleContainer() override { return this; }

    // The embedded items as read: the root entries besides the report
    // stream, and the root's class id.
    const std::vector<qvr::compound::Entry>& GetItems() const { return m_items; }
    const qvr::compound::ClassId& GetRootClassId() const { return m_rootClassId; }

private:
    // Steps 1 to 5 of Open: an empty document named displayName.
    void reset(const char* displayName);
    int opened(bool ok, const char* path, const char* displayName, CRQcERR* errors);
    // The embedded objects of a file being loaded: old barcode controls
    // converted, then the client items read.
    void loadItems(const qvr::compound::CompoundFile& file);
    // The root entries to write: the archive written anew when items were
    // removed, their storages left out.
    void storeItems(std::vector<qvr::compound::Entry>& out) const;
    // Serializes the document and hands the file to write (file, error
    // text) -> bool.
    template <class Write>
    int saveWith(Write write);

    CRQrcCMD* m_cmd;
    CRQrcREG* m_reg;
    CRQrcRPT m_report;
    int m_fromPackage = 0;
    std::string m_title;
    bool m_modified = false;
    qvr::compound::ClassId m_rootClassId{};
    std::vector<qvr::compound::Entry> m_items;
};
