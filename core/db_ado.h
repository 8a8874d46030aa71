// CRQcADO: the holder of a database source of kind 4 (a table, a command
// or an Access query), and the value conversions the database holders
// share.
//
// The holder opens a connection from a connection string and a static,
// read-only record set kept on the client from a table name or a command
// (qvr::db, platform/db/database.h, over the ODBC driver manager). A
// source text that begins, after blanks, with "select " or "execute "
// (without regard to case) is a command handed to the database as it is;
// any other text names a table, which is read whole and is quoted as an
// identifier of the database.
//
// Failures leave an error text (code-page text) for the caller: one of the
// fixed texts below followed by the descriptions of the connection's error
// records, each ended by "\n". Passwords never appear in it. Only
// exhausted memory is recorded with RQcSetError (module "rqcado").
//
// Results are 0 for success and -1 for failure unless said otherwise.
#pragma once

#include <memory>
#include <string>

#include "core/data_source.h"
#include "core/string_list.h"
#include "core/var_array.h"
#include "platform/db/database.h"
#include "platform/db/db_value.h"

// The text form of a value into *text (emptied first), by its type:
// arrays and objects "ﾊﾞｲﾅﾘ"; empty and null ""; integers in decimal with
// their true value, signed or unsigned; floating-point numbers "%f"; a
// currency and a decimal as plain decimal numbers without trailing zeros
// of the fraction ("1234.5"); a date "yyyy/mm/dd hh:mm:ss"; a string
// itself; a boolean "True" or "False"; any other type "???". 0, or -1 when
// text or value is NULL.
int RQcVariantToText(const qvr::db::Value* value, std::u16string* text);

// The bytes of a byte array (type kVtArray | kVtUi1; any other type, other
// arrays included, gives -1). An empty array gives *block NULL, *length 0
// and -1. Otherwise *block (when block is given) receives a malloc'ed copy
// (free it with free) and *length (when given) the byte count; 0. -1 when
// the copy cannot be made.
int RQcVariantToBinary(const qvr::db::Value* value, void** block, int* length);

// Appends the text of every error record of the connection to *text, each
// followed by "\n" (code-page text; RQcDbRecordText, which names source as
// the table of a refused provider). Nothing for NULL.
void RQcAdoAddErrors(const qvr::db::Connection* connection, std::string* text, const char* source = nullptr);

// True when text, after blanks, begins with "select " or "execute "
// (without regard to case): a command rather than a table name.
bool RQcIsCommandText(const char* text);

// The tables and then the views of the data source of connection (UTF-16;
// an OLE DB or ODBC connection string), "schema.name" where the database
// has schemas. A NULL or empty connection string gives 0 and no names. On
// failure -1, no names, and *error (when given) receives the failing
// step's text followed by the error records (CRQcERR::SetErrorStringOLEDB).
int RQcGetOleDbTableNames(const char16_t* connection, CRQcSTR& names, std::string* error);

// A connection string (code-page text) with its passwords replaced by
// "****", for messages that show it.
std::string RQcMaskConnectionString(const char* connection);

class CRQcADO : public RQcDbHolder {
public:
    CRQcADO();
    ~CRQcADO() override;
    CRQcADO(const CRQcADO&) = delete;
    CRQcADO& operator=(const CRQcADO&) = delete;

    // Opens the table or command source (code-page text) of the data source
    // that connection names. Positions on the first record when there is
    // one.
    int Open(const char* connection, const char* source);
    // Opens the table or query of an Access file (code-page path).
    int OpenAccessMdb(const char* path, const char* table);

    // Releases the record set, then the connection; the record count
    // becomes -1.
    void Close() override;
    int GetRecordCount() const override { return m_count; }
    // Makes record i (from 0) current. -1 for a record that does not exist
    // or a closed holder (no error text); -1 with an error text when the
    // database fails. The holder stays open either way.
    int Move(int i) override;
    // The field count, or -1 when closed; with a list, the list is emptied
    // and receives the field names.
    int GetFields(CRQcSTR* names) override;
    // The current record's values as text (RQcVariantToText) and, when
    // types is given, the low 16 bits of each value's type. Both lists are
    // emptied first.
    int GetValues(CRQcSTR* values, CRQcVAR* types) override;
    // The bytes of value i of the current record: 0 with *block (malloc)
    // and *length; 1 when the value is not a non-empty byte array; -1 for
    // missing out pointers, a closed holder or a field that does not
    // exist. *block is NULL and *length 0 unless the result is 0.
    int GetValueBinary(int i, void** block, int* length) override;
    const std::string& GetErrorText() const override { return m_error; }

private:
    int failAccess();

    std::unique_ptr<qvr::db::Connection> m_connection;
    std::unique_ptr<qvr::db::Recordset> m_recordset;
    std::string m_error;
    int m_count = 0;
    std::unique_ptr<std::u16string> m_text;  // the value text buffer, made on first use
    qvr::db::Value m_value;
};
