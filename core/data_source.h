// CRQcDB: the engine's one tabular data source.
//
// A source presents CSV text (a file, or an entry of a print-image
// package), a database recordset (kind 4) or an Oracle dynaset (kind 5) as
// the same thing: a list of field names, a record count and a current
// record whose values are read as UTF-16 text. One object is reused for
// many opens: every open operation closes the source first.
//
// CSV sources keep an index of the stream position at which every record
// starts (4 bytes a record), so that Move seeks straight to a record;
// moving on to the next record reads on without seeking.
//
// Database sources are snapshotted with Save into the work-file pair: a
// UTF-16LE CSV file with a byte-order mark, and a binary side file of
// length-prefixed blocks that the CSV file's binary cells point into:
//   side file:  at N: uint32 little-endian length L (L > 0), then L bytes
//   cell:       "#QvrBiNaRy_OfFsEt=" followed by N in decimal
// Blocks follow each other without padding, in record and field order; the
// first starts at offset 0. RQcReadWorkFileBinary reads a cell back.
//
// Results are 0 for success and -1 for failure unless a function says
// otherwise. Error texts for the caller are code-page text.
#pragma once

#include <memory>
#include <string>

#include "core/byte_stream.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "core/var_array.h"

class CRQcFPI;

// VARIANT types (OLE Automation codes) that matter to the data source.
enum : int {
    RQC_VT_BSTR = 8,
    RQC_VT_DISPATCH = 9,     // an object (large objects arrive so)
    RQC_VT_ARRAY = 0x2000,   // an array bit (byte arrays of binary columns)
};

// The prefix of a binary cell of a CSV work file (18 characters).
inline constexpr char16_t RQC_BINARY_CELL_PREFIX[] = u"#QvrBiNaRy_OfFsEt=";

// What a data source needs of a database holder: the recordset holder of
// kind 4 and the dynaset holder of kind 5 implement this. A holder handed
// to CRQcDB::OpenHolder is already open and positioned on its first record.
class RQcDbHolder {
public:
    virtual ~RQcDbHolder() = default;

    // Releases the connection objects; the record count becomes -1.
    virtual void Close() = 0;
    // The number of records; -1 when closed or unknown.
    virtual int GetRecordCount() const = 0;
    // Makes record i (from 0) the holder's current record. 0 / -1.
    virtual int Move(int i) = 0;
    // The field count, or -1. With a list, the list is emptied and
    // receives the field names.
    virtual int GetFields(CRQcSTR* names) = 0;
    // The current record's values as text and, when types is given, the
    // low 16 bits of each value's VARIANT type (int32 elements). Both
    // lists are emptied first. 0 / -1.
    virtual int GetValues(CRQcSTR* values, CRQcVAR* types) = 0;
    // The bytes of binary value i of the current record: 0 with *block
    // (from malloc; the caller frees it) and *length; any other result
    // leaves no block.
    virtual int GetValueBinary(int i, void** block, int* length) = 0;
    // The text of the last failure (code-page text).
    virtual const std::string& GetErrorText() const = 0;
};

// The package container's one operation a CSV source needs: copies entry
// entry of fpi into out, decompressing a compressed entry; true on success.
// Defined beside the package container.
bool RQcFpiReadEntry(CRQcFPI& fpi, int entry, CRQcFPB& out);

class CRQcDB {
public:
    enum : int {
        kClosed = 0,
        kCsv = 1,
        kAdo = 4,
        kOracle = 5,
    };

    CRQcDB();
    ~CRQcDB();
    CRQcDB(const CRQcDB&) = delete;
    CRQcDB& operator=(const CRQcDB&) = delete;

    // The kind; 0 when closed.
    int IsOpen() const { return m_kind; }
    // 1 (default): the first CSV record, or the recordset's own names,
    // name the fields; 0: the names are "フィールド1", "フィールド2", ...
    // Set before opening.
    void SetFieldFlg(int flag) { m_fieldFlag = flag; }
    int GetFieldFlg() const { return m_fieldFlag; }
    // 1: one 0x1A character at the start of a record is skipped (OpenCsv
    // hands it to the stream). 0 by default.
    void SetSkipEofMark(int skip) { m_skipEofMark = skip; }
    int GetSkipEofMark() const { return m_skipEofMark; }
    // The stream's CSV settings: callers store the separator and quote
    // there before OpenCsv or OpenCsvFpi.
    _RQcFP_CSVINFO_* GetCsvInfo() { return m_fp.GetCsvInfo(); }

    // Opens the CSV file path (code-page text; the byte-order mark decides
    // between UTF-16LE, UTF-16BE and the system code page). 0; the
    // stream's open result (1 the file cannot be opened, -1 bad
    // arguments); -1 when the index cannot be built. A failed open leaves
    // the source closed. settings is not used.
    int OpenCsv(const char* path, void* settings = nullptr);
    // Opens CSV text stored as entry entry of an open print-image package.
    // 0; -1 when the entry cannot be copied; the attach result otherwise.
    // Unlike OpenCsv it leaves the stream's skip flag as it is.
    int OpenCsvFpi(CRQcFPI& fpi, int entry, void* settings = nullptr);
    // Opens CSV text held in memory (copied into the source's byte stream)
    // as OpenCsvFpi opens a package entry. 0 / -1.
    int OpenCsvBytes(const void* data, int length);
    // Builds the record index of the open CSV stream. 0; -1 when the kind
    // is not 1, the index cannot grow or a position cannot be represented.
    int _OpenCsv();

    // Database sources (kind 4: table, command or Access query; kind 5:
    // Oracle). On failure the holder's error text goes into *error when
    // error is given, else it stays unchanged.
    int OpenTable(const char16_t* connection, const char16_t* table, std::string* error);
    int OpenCommand(const char16_t* connection, const char16_t* command, std::string* error);
    int OpenOra8i(const char16_t* database, const char16_t* user, const char16_t* password,
                  const char16_t* query, std::string* error);
    int OpenOra8i(const char* database, const char* user, const char* password, const char* query,
                  std::string* error);
    int OpenAccessMdb(const char16_t* path, const char16_t* table, std::string* error);
    int OpenAccessMdb(const char* path, const char* table, std::string* error);
    // Takes over an open holder as a source of kind 4 or 5: the names
    // (SetFields; its result is not looked at) and the record count come
    // from the holder. -1 (the holder is closed and dropped) for a null
    // holder or another kind.
    int OpenHolder(int kind, std::unique_ptr<RQcDbHolder> holder);
    // The tables and then the views of a database, "schema.name" where a
    // schema exists.
    static int GetOleDbTableNames(const char16_t* connection, CRQcSTR& names, std::string* error);

    // Kind 0, no current record, count -1; names, index and values cleared;
    // streams and holder closed. 0.
    int Close();

    // Fills the field names by the field-name flag. 0 / -1.
    int SetFields();
    // Sets name i, appending empty names first while the list is shorter
    // than i + 1. 0; -1 for a negative i or when memory runs out.
    int SetFieldName(int i, const char16_t* name);
    // Name i; NULL when closed or out of range.
    const char16_t* GetFieldName(int i) const;
    // Index of the first name at or after start equal to name (exact
    // compare), or -1.
    int SearchField(int start, const char16_t* name) const;
    int GetFieldCount() const { return m_names.GetCount(); }
    CRQcSTR& GetFields() { return m_names; }

    // Makes record i current: 0 done, 1 past the end, -1 failure. After a
    // failure no record is current and the values are empty.
    int Move(int i);
    int MoveFirst() { return Move(0); }
    int MoveNext() { return Move(m_current + 1); }
    // The index of the current record; -2 when there is none.
    int GetCurrentRecord() const { return m_current; }
    // The record count; 0 when closed.
    int GetRecordCount() const;

    // Value i of the current record; NULL for a closed source or an index
    // out of range (no record current: no values).
    const char16_t* GetValueText(int i) const;
    // out := a copy of the current values (open sources only). 0.
    int GetValuesText(CRQcSTR& out) const;
    // The same, handing over the current values instead of copying them:
    // out receives them (emptied when no record is current) and afterwards
    // no record is current (a later Move to the same record reads it
    // again; moving on to the next record still reads on without
    // seeking). 0.
    int TakeValuesText(CRQcSTR& out);
    // The bytes of binary value i of the current record, for database
    // sources: 0 with *block (from malloc; free it with free) and *length;
    // -1 for CSV sources, without a current record or when the holder has
    // no bytes.
    int GetValueBinary(int i, void** block, int* length);

    // Writes the work-file pair: csvPath (code-page text) and, when
    // sidePath is not NULL or empty, the binary side file. 0; -1 when the
    // source is closed, a file cannot be made or written, or a record
    // cannot be read.
    int Save(const char* csvPath, const char* sidePath);

private:
    int openCsvStream();
    int indexRecords();
    void clearValues();

    int m_kind = kClosed;
    int m_current = -2;
    int m_count = -1;
    CRQcSTR m_names;
    int m_fieldFlag = 1;
    CRQcFP m_fp;
    CRQcFPB m_fpb;
    CRQcVAR m_offsets;          // int32: stream position of every record
    CRQcSTR m_values;
    CRQcVAR m_types;            // int32: VARIANT type of every value (kinds 4, 5)
    std::unique_ptr<RQcDbHolder> m_holder;
    int m_skipEofMark = 0;
    // The record the text stream stands at the start of (-1 unknown), so
    // that moving on to the next record needs no seek.
    int m_streamRecord = -1;
};

// Reads the binary value a cell of a CSV work file points to, from the
// side file side: 1 with *block (malloc; free it with free) and *length;
// 0 when the cell is not a binary cell (NULL, or it does not begin with
// the prefix); -1 when the cell is malformed (anything but decimal digits
// of an offset below 2^32 after the prefix), the block's length field or
// bytes lie outside the side file, the length is not positive, or memory
// runs out. Nothing is allocated on any result but 1.
int RQcReadWorkFileBinary(CRQcFPB& side, const char16_t* cell, void** block, int* length);
