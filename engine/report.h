// CRQrcRPT: one report definition and what exists of it while it is shown
// or printed.
//
// The definition is a tree of attribute sets whose root is the object
// itself (codes in engine/report_codes.h): the reports in list 0x10101,
// each with its sections, units and items, and the data definitions in
// list 0x10105. The fixed images of the layout live in the image store.
// The run-time part (data sources, page states, totals, caches) is built
// from the tree later and thrown away by Init().
//
// In a report file the report is one UTF-16LE text stream: the tree in the
// compact attribute text form, followed by the image block (see
// engine/image_store.h). Open reads it, Save writes it.
//
// Results are 0 for success and -1 for failure unless stated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/attr.h"
#include "core/csv_table.h"
#include "core/owned_string.h"
#include "core/string_list.h"
#include "core/value_format.h"
#include "core/var_array.h"
#include "engine/image_store.h"
#include "engine/report_codes.h"
#include "platform/types/win_types.h"

class CRQcDB;
class CRQcFP;
class CRQcFPB;
class CRQcFPI;
class CRQcSAS;
class CRQrcREG;

// The document that holds the report and its embedded objects, as the
// report sees it: told when the tree changed. The report document
// implements it.
class RQrcContainerDoc {
public:
    virtual void SetModifiedFlag(bool modified = true) = 0;

protected:
    ~RQrcContainerDoc() = default;
};

// One record of the row cache of a data source.
struct _RQRCRPT_ROWCACHE_ {
    std::int32_t record;  // -1 = empty slot
    CRQcSTR* row;         // owned
};

// One open data definition (one per node of list 0x10105).
struct _RQRCRPT_DBINFO_ {
    CRQcDB* source;          // owned, made on the first open
    CRQcATTR* definition;    // the data-definition node (not owned)
    std::int32_t offset;     // first record used
    std::int32_t end;        // one past the last record used
    char workFile[260];      // CSV work file or sample file; empty = none
    char sideFile[260];      // binary side file of the work-file pair; empty = none
    std::FILE* side;         // the side file opened "rb", or NULL
    _RQRCRPT_ROWCACHE_ cache[3];
    std::int32_t nextSlot;
};

// Page states and part records of one report.
struct RQRCRPT_CTRLINFO {
    CRQcVAR* pages;          // owned: start state of each page
    CRQcVAR* parts;          // owned: one record per part
    std::int32_t pageCount;  // -1 while unknown
};

// A pending collected cell.
struct _RQRCRPT_COLLECT_ {
    CRQcATTR* item;
    RECT rect;
    std::int32_t stale;
};

// One entry of the item image cache.
struct _RQRCRPT_IMAGECACHE_ {
    std::int32_t part;
    std::int32_t field;
    std::int32_t record;
    unsigned char* image;    // malloc'd BMP file image
    std::int32_t size;
};

class CRQrcRPT : public CRQcATTR {
public:
    // Number of page counters (total pages, page number, ...).
    static constexpr int kPageCounters = 16;
    // Characters of the sort value and of the scale text.
    static constexpr int kTextChars = 1024;

    // An empty report: the default report of New.
    CRQrcRPT();
    ~CRQrcRPT() override;
    CRQrcRPT(const CRQrcRPT&) = delete;
    CRQrcRPT& operator=(const CRQrcRPT&) = delete;

    // Empties the attribute tree only (the array's operation).
    void Init(int flag) override;
    // Back to an empty report: no run-time information, an empty tree
    // holding only root code 0x10F02 = 0, no images, no sort table, no
    // print-image package.
    virtual void Init();

    // Settings (borrowed; NULL = none).
    int InitFirst(CRQrcREG* settings) { m_reg = settings; return 0; }
    void SetReg(CRQrcREG* settings) { m_reg = settings; }
    CRQrcREG* GetReg() const { return m_reg; }
    // Settings text of slot i (3 data folder, 4 sample image, 5 image
    // folder); NULL without settings or for a slot outside 0 .. 9.
    const char* GetRegInfo(int slot) const;

    // The tree changed: the container document is told and the run-time
    // information counts as stale (create flags 0). -1 without a container
    // document (the flags are dropped all the same), else 0.
    int Modify(int ignored = 0);

    // The default report: one report "レポート1" on A4 portrait paper.
    int New();
    // Init, then the tree and the image block from the stream. -1 (with an
    // error recorded) when either cannot be read, or the tree's text ends
    // before its end line; what was read stays.
    int Open(CRQcFP* stream);
    // The tree (form as for CRQcATTR::Write) and the block of the images
    // that items of kind 8 use. -1 when the tree holds an empty list slot
    // or a write fails. Exceptions are traced and thrown on.
    int Save(CRQcFP* stream, int form = 0);

    // Every item below node whose kind (0x15006, absent = 0) is kind, or
    // every item for kind <= 0, appended to out (a list of CRQcATTR
    // pointers): the node's own items, then recursively its units, its
    // sections and its reports. An entry of the wrong type under a list
    // code holds no items. -1 for a NULL node, an out list of other
    // elements, an empty list slot or no memory.
    static int sGetItemAll(const CRQcATTR* node, CRQcVAR& out, int kind);
    // The first unit of part's list 0x10103 whose kind 0x13001 is kind
    // (units without a kind are passed over), or NULL.
    static CRQcATTR* GetUnit(const CRQcATTR* part, int kind);

    // Accessors.
    int GetDownloadMode() const { return m_downloadMode; }
    void SetDownloadMode(int mode) { m_downloadMode = mode; }
    int IsCreate() const { return m_createFlags; }
    void SetCreateFlags(int flags) { m_createFlags = flags; }
    void SetDateTime(const char16_t* text) { m_dateTime.Set(text); }
    CRQcS& GetDateTime() { return m_dateTime; }
    int GetSaveInfo() const { return m_saveInfo; }
    void SetEditSubData(const char16_t* dataName) { m_editData = dataName; }
    const char16_t* GetEditSubData() const { return m_editData; }
    void SetContainerDoc(RQrcContainerDoc* doc) { m_container = doc; }
    RQrcContainerDoc* GetContainerDoc() const { return m_container; }
    void SetDocFile(const char* path) { m_docFile = path ? path : ""; }
    const std::string& GetDocFile() const { return m_docFile; }
    std::string& GetSortListFile() { return m_sortListFile; }
    CRQcTBL& GetSortInfo() { return m_sortTable; }
    // Builds the sort table from the sort list file (code-page path) and
    // the pages' sort values; 1 built, 0 failure. (engine/sort_keys.cpp)
    int CreateSortInfo(const char* path);
    void SetImageFpi(CRQcFPI* package) { m_fpi = package; }
    CRQcFPI* GetImageFpi() const { return m_fpi; }
    // The data sources, one _RQRCRPT_DBINFO_ per data definition.
    CRQcVAR& GetDbInfo() { return m_dbInfo; }
    CRQcVAL& GetValueFormatter() { return m_val; }
    int* GetPageCounters() { return m_pageCounters; }

    // Fixed images (the image store).
    int ReadFixedImage(const char* path) { return m_images.AddFile(path); }
    const unsigned char* GetFixedImage(int id, int* length = nullptr) { return m_images.Get(id, length); }
    int ImageInfoCheck(const CRQcVAR& items) { return m_images.MarkUsed(items); }
    CRQrcIMGL& GetImageList() { return m_images; }

    // Data of the report for a print-image package.
    // The image columns of a data name ("!qvi!" and the field name of each
    // image item reading that data), each once. -1 for a NULL name, a
    // malformed report list or a report without a section list.
    int SearchImageFields(const char16_t* dataName, CRQcSTR& out);
    // Writes every data source as CSV data of its name into the package,
    // with the images its image columns name as package entries. -1 when
    // a source is not open, its definition has no name, or the package
    // refuses the data.
    int SaveImageInfo(RQrcPackageSink* writer);
    // Copies the image of one cell (column "!qvi!<field>", record of the
    // source's own numbering) into the package; equal cell texts share
    // one entry through dict. The entry number, or -1.
    int AddImageInfo(RQrcPackageSink* writer, CRQcSAS& dict, CRQcFPB& scratch, _RQRCRPT_DBINFO_* source,
                     const char16_t* column, int record);

    // Free callbacks of the run-time lists.
    static int sFreeCtrlInfo(void* element);
    static int sFreeDbInfo(void* element);
    static int sFreeImageList(void* element);

private:
    int readCellFile(const char16_t* name, CRQcFPB& scratch);

    CRQcVAR m_ctrlInfo;        // RQRCRPT_CTRLINFO, one per report
    CRQcVAR m_dbInfo;          // _RQRCRPT_DBINFO_, one per data definition
    CRQcSTR m_collectTexts;
    CRQcSTR m_collectValues;
    CRQcVAR m_collectCells;    // _RQRCRPT_COLLECT_
    int m_pageCounters[kPageCounters] = {};
    char16_t* m_collectBuffer = nullptr;   // made on first use
    char16_t* m_itemTextBuffer = nullptr;  // made on first use
    CRQrcREG* m_reg = nullptr;
    CRQcVAL m_val;
    std::string m_docFile;
    CRQcVAR m_imageCache;      // _RQRCRPT_IMAGECACHE_, most recently used first
    CRQrcIMGL m_images;
    std::string m_sortListFile;
    CRQcTBL m_sortTable;
    char16_t m_sortValue[kTextChars] = {};
    CRQcS m_dateTime;
    char16_t m_scaleText[kTextChars] = {};
    RQrcContainerDoc* m_container = nullptr;
    int m_downloadMode = 1;
    int m_createFlags = 0;
    int m_saveInfo = 0;
    const char16_t* m_editData = nullptr;
    CRQcFPI* m_fpi = nullptr;
};
