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
#include <memory>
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
class CRQcDC;
class CRQcERR;
class CRQcFP;
class CRQcFPB;
class CRQcFPI;
class CRQcSAS;
class CRQrcCALC;
class CRQrcREG;
class CRQrcOLE_DATA;
class RQrcOleContainer;

// The document that holds the report and its embedded objects, as the
// report sees it: told when the tree changed. The report document
// implements it.
class RQrcContainerDoc {
public:
    virtual void SetModifiedFlag(bool modified = true) = 0;
    // The document's embedded objects (engine/ole_item.h), or NULL.
    virtual RQrcOleContainer* GetOleContainer() { return nullptr; }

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
    CRQcVAR* pages;          // owned: start state of each page (one _RQRCRPT_PAGECTRL_ per part)
    CRQcVAR* parts;          // owned: one RQRCRPT_SUBATTR per part
    std::int32_t pageCount;  // -1 while unknown
};

// One part of a report at run time: part 0 is the report itself, parts
// 1 .. n its sections in list order.
struct RQRCRPT_SUBATTR {
    CRQcATTR* node;             // the report or section node (not owned)
    _RQRCRPT_DBINFO_* data;     // the bound data source, or NULL
    CRQcVAR* collect;           // owned: the part's collected items, or NULL
    CRQrcCALC* totals;          // owned: the part's calculator
};

// The state of one part at the start of a page.
struct _RQRCRPT_PAGECTRL_ {
    std::uint8_t end;           // 1 = the part's data is exhausted
    std::uint8_t state;         // 0 idle, 1 a group starts, 2 continues, 3 done for the main record
    std::int32_t record;        // the part's current record
    std::int32_t unitRow;       // unit at which the current record continues
};

// The paper of a page or node, in 0.01 mm.
struct _RQRCRPT_PAPERINFO_ {
    std::int32_t kind;          // paper kind 0x10201
    std::int32_t width;         // 0x10207
    std::int32_t height;        // 0x10208
    std::int32_t orientation;   // 0x10203: 2 = landscape
    RECT paper;                 // 0, 0, width, height (exchanged for landscape)
    RECT printable;             // the paper less the four margins
    CRQcATTR* owner;            // the node the paper was read from
};

// A pending collected cell.
struct _RQRCRPT_COLLECT_ {
    CRQcATTR* item;
    RECT rect;
    std::int32_t stale;
};

// One entry of the item image cache. The report index is part of the key:
// the reports of one file read their own data, and their parts, fields and
// records are numbered alike.
struct _RQRCRPT_IMAGECACHE_ {
    std::int32_t report;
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
    // The page counters, by index.
    enum : int {
        kTotalPages = 0,
        kPageNumber,
        kReportPages,
        kPageInReport,
        kGroupFirstPage,
        kGroupEndPage,
        kMainCount,
        kMainRecord,
        kMainGroupFirst,
        kMainGroupLast,
        kPartCount,
        kPartRecord,
        kPartGroupFirst,
        kPartGroupLast,
        kPartSubFirst,
        kPartSubLast,
    };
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
    // ----- page sort keys (sort_keys.cpp)
    // 1 when a data definition of list 0x10105 has a sort-key expression
    // (0x14015) that is not empty, else 0.
    int IsSort();
    // The sort value of document page page (from 0) in the report's
    // buffer (valid until the next call), or NULL: the first non-empty
    // text the sort-key expression of a part's data gives on the part's
    // record, over the parts active at the page's start, part 0 first.
    const char16_t* GetPageSortValue(int page);
    // Builds the sort table (engine/sort_list.h): one row per run of
    // consecutive pages with equal sort values, with the fields of the
    // sort list record that matches the value. The file name is
    // remembered in any case. 1 built; 0 when the file is refused or the
    // pages are not counted yet (the table then holds the titles only).
    int CreateSortInfo(const char* path);
    void SetImageFpi(CRQcFPI* package) { m_fpi = package; }
    CRQcFPI* GetImageFpi() const { return m_fpi; }
    // The data sources, one _RQRCRPT_DBINFO_ per data definition.
    CRQcVAR& GetDbInfo() { return m_dbInfo; }
    // The control information, one RQRCRPT_CTRLINFO per report.
    CRQcVAR& GetCtrlList() { return m_ctrlInfo; }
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

    // ----- data binding (binding.cpp)
    //
    // Records of a data definition are numbered from 0 relative to its
    // first record: record r is record offset + r of the source.

    // Opens every data definition of list 0x10105 into the data-source
    // list. A definition that fails adds message 11009 to errors (with the
    // data name and what went wrong) and stays closed; the others still
    // open. 0, or -1 when any definition failed or the list cannot be made.
    int CreateDB(CRQcERR* errors);
    // Opens one definition into info: 0 opened; 1 a named file or
    // database cannot be opened; -1 any other failure. message receives
    // the user's text of the failure where there is one.
    int OpenDB(_RQRCRPT_DBINFO_* info, CRQcATTR* definition, std::string& message);
    // The first data source whose definition is named name (exactly);
    // NULL for a NULL or empty name or when none is.
    _RQRCRPT_DBINFO_* SearchDbInfo(const char16_t* name);
    // The same for a part's data name (0x10005).
    _RQRCRPT_DBINFO_* SearchDbInfo(const CRQcATTR* part);
    // Data source n, or NULL.
    _RQRCRPT_DBINFO_* GetDbInfo(int n);
    // -1 without a part, node or data name code; 1 when the data name is
    // empty; 0 when the part has a bound source; 2 when it names data that
    // is not bound.
    static int IsDbLink(const RQRCRPT_SUBATTR* part);
    // Offset and end from the definition's first and last record (0x10007,
    // 0x10008) and the source's count. -2 without a record or source.
    static int SetRecordInfo(_RQRCRPT_DBINFO_* info);
    // end - offset; 0 without a record or source.
    static int GetRecordCount(const _RQRCRPT_DBINFO_* info, int ignored = 0);
    // Loads record r into the three-row cache (slots filled 0, 1, 2, 0, ...).
    // 0 (also when the record is already cached or cannot be reached), -1
    // when a row cannot be stored.
    static int SetCash(_RQRCRPT_DBINFO_* info, int r);
    // True when record r is in the row cache.
    static bool IsCached(const _RQRCRPT_DBINFO_* info, int r);
    // The fields of record r as the row cache holds them (Get of a field
    // of a cached record is the row's entry of that index, NULL past its
    // end); NULL when the record is not cached. Valid while it stays so.
    static const CRQcSTR* GetCashRow(const _RQRCRPT_DBINFO_* info, int r);
    // Text of field field of record r, from the cache or the source; NULL
    // for a missing source, a negative field or record, a record past the
    // definition's last one, or a field the record does not have. Valid
    // until the next record access of the source.
    static const char16_t* Get(_RQRCRPT_DBINFO_* info, int field, int r);
    // Bytes of a binary field: 0 with *data (malloc; the caller frees it)
    // and *length; 0 with *data NULL when the cell holds no binary value;
    // -1 on failure (nothing allocated).
    static int GetBinary(_RQRCRPT_DBINFO_* info, int field, int r, void** data, long* length);
    static const char16_t* GetFieldName(const _RQRCRPT_DBINFO_* info, int n);
    // The number of fields; -2 without a source.
    static int GetFieldCount(const _RQRCRPT_DBINFO_* info);
    // Index of the field named name; -1 when missing or for NULL
    // arguments, -2 without a source.
    static int GetFieldNo(const _RQRCRPT_DBINFO_* info, const char16_t* name);
    // The field of an image column "!qvi!" + name (the columns a package
    // adds at the end of its data), else the plain field of that name.
    static int GetFieldNoQvi(const _RQRCRPT_DBINFO_* info, const char16_t* name);
    // A data file resolved against the data folder (settings slot 3) and
    // the report file: a malloc'd code-page path, or NULL.
    char* GetTextFile(const char16_t* name);
    char* GetTextFile(const char* name);
    // The connection string with a Jet data source made absolute; malloc'd,
    // NULL for an empty string or when memory runs out.
    char16_t* GetDbConnection(const char16_t* connection);
    // Sample data (kind 6): writes the sample work file of info's
    // definition. 0 / -1.
    static int OutputSampleFile(_RQRCRPT_DBINFO_* info);
    // Writes the names and the sample records of definition to stream.
    static int OutputSample(CRQcFP* stream, const CRQcATTR* definition);
    // Expands one sample pattern for record (from 0) into out, which holds
    // kSampleChars characters. 0, or -1 when it does not fit.
    static constexpr int kSampleChars = 4096;
    static int GetSampleStr(int record, const char16_t* pattern, char16_t* out);
    // A new empty work file; path receives its name. 0, or -1.
    static int GetTempFileName(char path[260]);

    // ----- parts and page information (control_info.cpp)

    // The report's control information, NULL when missing or without parts.
    RQRCRPT_CTRLINFO* GetCtrl(int report);
    // The part record; NULL for negative arguments, a missing record, or a
    // record without node or calculator.
    RQRCRPT_SUBATTR* GetSub(int report, int part);
    // The stored start states of a report's page (one per part), or NULL.
    _RQRCRPT_PAGECTRL_* GetPage(int report, int page);
    // Appends the control information of report (the next index of the
    // list): an empty page list and a part record for the report and each
    // of its sections, with their totals. The first step of building the
    // run-time information; pagination follows. 0, or -1.
    int AddCtrlInfo(int report);
    // Appends the part record of node to ctrl (report index report): its
    // collected items, its calculator and, when it names open data, its
    // totals. 0, or -1 when the record cannot be made or the totals fail.
    int AddSubAttr(int report, RQRCRPT_CTRLINFO* ctrl, CRQcATTR* node);
    // Every item with the collect flag of every unit of kinds 6 .. 11 of
    // node, appended to out (a list of item pointers); -1 when a unit has
    // no kind.
    static int GetCollectItems(const CRQcATTR* node, CRQcVAR& out);
    // First and last record of the key group of level that holds record,
    // from the part's calculator; a level without a key (or without groups)
    // gives the group of the level above, down to the whole data; first 0
    // and last -1 for a record outside the data. 0, or -1 when the
    // calculator fails.
    int GetKeyRange(RQRCRPT_SUBATTR* part, int level, int record, int* first, int* last);
    // The expression of the key named name in list 0x10010, or NULL.
    static const char16_t* SearchKey(const CRQcATTR* node, const char16_t* name);
    // The expression of the display condition named name in list 0x10012,
    // or NULL.
    static const char16_t* SearchCondition(const CRQcATTR* node, const char16_t* name);
    // A page or record counter by reference code (0x3001 .. 0x300A,
    // 0x4001 .. 0x4006) for part p of the report ctrl describes; -1 for
    // another code or when a page scan finds a state missing.
    int GetPageInfo(int code, RQRCRPT_CTRLINFO* ctrl, int part);

    // --- Control information and pagination ---------------------------------
    // Builds the part records of every report and paginates them all;
    // flag 0 also turns image-file items into fixed images. 0, or -1.
    int CreateInfo(int flag);
    // Pages of all reports (also stored as total pages); paginate = 1
    // paginates a report whose count is unknown (-2 when that fails),
    // otherwise an unknown count gives -1.
    int GetPageCount(int paginate);
    // The paper of document page page, of a report's local page, or of a
    // node. 0 with *paper filled, -1 on failure.
    int GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper);
    int GetPaperInformation(int report, int page, _RQRCRPT_PAPERINFO_* paper);
    static int GetPaperInformation(const CRQcATTR* node, _RQRCRPT_PAPERINFO_* paper);
    // The part whose own paper the report's page uses (0: the report's).
    int GetPaperSubNo(int report, int page);
    // Draws document page page (0-based) onto dc; dc NULL paginates only.
    int DrawPage(CRQcDC* dc, int page);
    // One page of a report from its stored start state (dc NULL paginates):
    // empty pages are skipped for good and the next page's start state is
    // stored. 0, or -1.
    int DrawCtrlPage(CRQcDC* dc, int report, int page);
    // Composes one physical page from start into next: 1 with content, 0
    // empty, -1 on failure.
    int DrawCtrl(CRQcDC* dc, int report, int page, _RQRCRPT_PAGECTRL_* start, _RQRCRPT_PAGECTRL_* next);
    // Places section part on the page in area (which shrinks): 1 when the
    // page is full for the sections, 0 to go on, -1 on failure.
    int DrawSections(CRQcDC* dc, int report, int part, _RQRCRPT_PAGECTRL_* start, _RQRCRPT_PAGECTRL_* next,
                     RECT* area, int* pageNotEmpty);
    // The rectangle of a header or footer unit in area along direction.
    static RECT GetUnitRect(const CRQcATTR* unit, const RECT& area, int direction);
    // 1 when the part's current record belongs to the main record, else 0.
    int IsLink(int report, int part, _RQRCRPT_PAGECTRL_* next);
    // The report's scale text as the last page drawn formatted it.
    const char16_t* GetScaleText() const { return m_scaleText; }

    // One unit listed for a record: its extent along the direction after
    // stretching and the stretch of its item positions.
    struct RepeatUnit {
        CRQcATTR* unit;
        std::int32_t size;
        double stretch;
    };
    // The largest stretch a detail takes from the text of its fields.
    static constexpr double kMaxStretch = 100.0;
    // Draws one section into area (dc NULL only decides what fits): -1
    // failure, 1 the part's range is done, 2 no room, 3 a record without
    // units, 4 an empty group, 6 no data, 0 otherwise.
    int DrawSection(CRQcDC* dc, int report, int part, _RQRCRPT_PAGECTRL_* next, RECT* area, int* drew);
    // The units of the part's current record into list (RepeatUnit); the
    // sum of their sizes, 0 without units, -1 on failure. *row: the unit at
    // which the record breaks to the next page, 0 when it is complete.
    int GetDrawRepeatUnits(CRQcVAR& list, int report, int part, _RQRCRPT_PAGECTRL_* next, int k2F, int k2L,
                           int* row);
    // Shrinks the stretched detail of list towards room; the new total.
    static int ReSizeRepeatUnit(CRQcVAR& list, int room);
    // The record-count condition of a section on the group first .. last:
    // 1 effective, 0 not; *zeroOnly 1 when it asks for exactly 0 records
    // and holds.
    static int IsEffect(int first, int last, const CRQcATTR* node, int* zeroOnly);

private:
    // Set while the section drawn is the first thing on an empty page: a
    // record that cannot fit anywhere is then drawn clipped.
    int m_forceFit = 0;
    // The room along a section's direction that the next page of the same
    // main group gains over this one, whose report header is the larger
    // group-start header (0 on a continued page).
    long long continuedPageGain(int report, const _RQRCRPT_PAGECTRL_* next, int direction);

public:

    // --- Item drawing -------------------------------------------------------
    // Positions are in 0.01 mm; the drawing context maps them to its device.
    // states is the page-state array of the report's current page (one
    // _RQRCRPT_PAGECTRL_ per part), or NULL for a sample drawing.

    // Draws the node's item list (0x10104) at (x, y), collected items left
    // out; -1 without a device or node, 0 when the node has no item list.
    int DrawItems(CRQcDC* dc, int x, int y, CRQcATTR* node, int report, int part,
                  _RQRCRPT_PAGECTRL_* states, double stretch);
    // Draws every item of list moved by (x, y), stretched along the part's
    // direction; skipCollected = 1 leaves out items collected into cells.
    // The first failing item returns -1.
    int DrawItems(CRQcDC* dc, int x, int y, CRQcVAR* list, int report, int part,
                  _RQRCRPT_PAGECTRL_* states, double stretch, int skipCollected);
    // Draws one item into rect; text replaces the item's own text when not
    // NULL; check = 1 tests the item's display condition first.
    int DrawItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part,
                 _RQRCRPT_PAGECTRL_* states, const char16_t* text, int check);
    // The item's text in the report's item text buffer, or NULL.
    const char16_t* GetDrawItemText(CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states);
    // 1 when the node's display condition holds, 0 when not, 2 without states.
    int IsCondition(int report, int part, _RQRCRPT_PAGECTRL_* states, CRQcATTR* node);
    int DrawImage(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states);
    int DrawOleItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states);
    int DrawBarcodeItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part,
                        _RQRCRPT_PAGECTRL_* states);
    int DrawDllItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states);
    // Collected cells of one unit: extends or opens the unit's cells and
    // draws the cells it closes (every pending cell when flush = 1).
    int DrawCollect(CRQcDC* dc, int x, int y, CRQcATTR* unit, int report, int part,
                    _RQRCRPT_PAGECTRL_* states, int direction, double stretch, int flush);
    // The part's collected items the unit names in its list 0x13005.
    int GetLinkItems(RQRCRPT_SUBATTR* part, CRQcATTR* unit, CRQcVAR& out);
    // Empties the pending collected cells and their texts (at the start of
    // every section drawn).
    void ResetCollect();
    // Installs the process-wide loader of drawing libraries.
    static void sSetLoadLibery(void* (*loader)(const char* name, unsigned long parameter),
                               unsigned long parameter);

    // Free callbacks of the run-time lists.
    static int sFreeSubAttr(void* element);
    static int sFreeCtrlInfo(void* element);
    static int sFreeDbInfo(void* element);
    static int sFreeImageList(void* element);
    // The decoded bytes the image cache holds at most, besides its entry
    // count (0x10F19): the oldest entries go first.
    static constexpr std::int64_t kImageCacheBytes = 256LL * 1024 * 1024;
    void SetImageCacheLimit(std::int64_t bytes) { m_imageCacheLimit = bytes; }

    // ----- automation (engine/automation_objects.h)
    // The tree's generation: a counter that every emptying of the tree
    // (Init, and so Open and New) moves on. Automation objects hold it
    // weakly with the value they were made at, and refuse calls once the
    // report is gone or the tree was replaced under them.
    std::weak_ptr<const std::uint64_t> GetTreeGeneration() const { return m_treeGeneration; }

private:
    std::shared_ptr<std::uint64_t> m_treeGeneration = std::make_shared<std::uint64_t>(0);

private:
    // Item kinds drawn without a public entry of their own (item_images.cpp).
    int drawFixedImage(CRQcDC* dc, RECT* rect, CRQcATTR* item);
    int drawChart(CRQcDC* dc, RECT* rect, CRQcATTR* item, int report, int part, _RQRCRPT_PAGECTRL_* states);
    int drawImageFile(CRQcDC* dc, RECT* rect, CRQcATTR* item);
    // An image file a report or field names, resolved against the image
    // folder (settings slot 5) and the report file: malloc'd, or NULL.
    char* imageFilePath(const char16_t* name);

    int readCellFile(const char16_t* name, CRQcFPB& scratch);
    // Closes a data source record: its source, side stream and cached rows;
    // deletes its work files. release also frees the source and the rows.
    static void closeDbInfo(_RQRCRPT_DBINFO_* info, bool release);
    // The cached row of source record record, or NULL.
    static const CRQcSTR* cachedRow(const _RQRCRPT_DBINFO_* info, int record);
    int openCsvDefinition(_RQRCRPT_DBINFO_* info, CRQcATTR* definition, int direct, std::string& message);
    int openDatabaseDefinition(_RQRCRPT_DBINFO_* info, CRQcATTR* definition, int kind, int direct,
                               std::string& message);
    int pageGroupScan(int code, RQRCRPT_CTRLINFO* ctrl, int part, int current, int reportPages, int* first);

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
    std::int64_t m_imageCacheLimit = kImageCacheBytes;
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

public:
    // 1: the report's CSV data readers skip one end-of-file mark 0x1A at
    // the start of a record (the run settings' switch, taken when the
    // report document opens).
    void SetSkipEofMark(int skip) { m_skipEofMark = skip ? 1 : 0; }
    int GetSkipEofMark() const { return m_skipEofMark; }

private:
    int m_skipEofMark = 0;

public:
    // The data object handed to embedded objects (engine/ole_data.h), made
    // at first use; NULL without memory. It is reference-counted: an object
    // that keeps it past the report finds it detached from the data.
    CRQrcOLE_DATA* GetOleData();

private:
    // Resets the data object to the part's data and record ranges
    // (item_library.cpp).
    void fillOleData(CRQrcOLE_DATA& data, int report, int part);
    // Detaches the data object from the data sources before they are
    // closed, so that an embedded object that kept it never reads a freed
    // source.
    void detachOleData();

private:
    struct OleDataSlot {
        CRQrcOLE_DATA* object = nullptr;  // one reference held
        OleDataSlot() = default;
        OleDataSlot(const OleDataSlot&) = delete;
        OleDataSlot& operator=(const OleDataSlot&) = delete;
        ~OleDataSlot();
    };
    OleDataSlot m_oleData;
};
