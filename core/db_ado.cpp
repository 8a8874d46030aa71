/*
 * Reads database tables and commands into text and binary values for the callers of the holder.
 * Open builds a connection, then a record set on it, and stores the record count; Move uses that
 * count as its bound, and GetFields, GetValues and GetValueBinary read whatever record is current.
 * Database failures travel as a return code plus a text in m_error, which is built while the
 * connection still exists because its error records supply the details. Exceptions are caught
 * around the database calls and turned into -1. The free functions above the class convert values
 * and list tables without needing a holder.
 */
#include "core/db_ado.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "core/error_list.h"
#include "core/error_record.h"
#include "platform/db/connection_string.h"
#include "platform/text/codepage.h"
#include "platform/text/u16format.h"

namespace {

namespace db = qvr::db;

// The module name and the line numbers under which exhausted memory is
// recorded.
constexpr const char* kModule = "rqcado";
constexpr int kLineConnection = 84;
constexpr int kLineRecordset = 101;
constexpr int kLineValueBuffer = 294;
constexpr int kLineBinaryBlock = 503;

constexpr char16_t kTextNoSource[] = u"接続情報またはテーブル名(コマンド)が指定されていません。\n";
constexpr char16_t kTextNoAccessSource[] = u"ファイル名またはクエリー(テーブル名)が指定されていません。\n";
constexpr char16_t kTextConnection[] = u"コネクションのオープンでエラーが発生しました。\n";
constexpr char16_t kTextRecordset[] = u"レコードのオープンでエラーが発生しました。\n";
constexpr char16_t kTextAccess[] = u"データベースアクセス中にエラーが発生しました。\n";
constexpr char16_t kTextDataSource[] = u"データソースの接続でエラーが発生しました。\n";
constexpr char16_t kTextSession[] = u"データベースのセッションを開けません。\n";
constexpr char16_t kTextTableSet[] = u"テーブルセットを開けません。\n";

constexpr char16_t kTextBinary[] = u"ﾊﾞｲﾅﾘ";
constexpr char16_t kTextUnknown[] = u"???";

// The database layer takes UTF-16 while the holder's callers pass code-page text, so strings cross
// between the two here; wide turns a null pointer into empty text.
std::string ansi(std::u16string_view text) { return qvr::systemCodePage().encode(text); }
std::u16string wide(const char* text) { return qvr::systemCodePage().decode(text ? text : ""); }

template <typename T>
void appendNumber(std::u16string* text, T v) {
    // A 64-bit integer needs at most 20 characters with its sign, so the conversion cannot run out
    // of room and its error code is ignored.
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    (void)ec;
    for (const char* p = digits; p != end; ++p) text->push_back(static_cast<char16_t>(*p));
}

bool isBlank(char c) { return c == ' '; }

// Only text is folded to lower case, so prefix must be given in lower case. A text shorter than
// prefix stops at its terminator, which matches no prefix character, so nothing past the end is
// read.
bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != *prefix) return false;
    }
    return true;
}

// Copies four bytes into the slot that Add returns, so the list's elements must be at least that
// large. Using memcpy makes no demand on the slot's alignment.
int appendInt32(CRQcVAR* list, std::int32_t value) {
    void* slot = list->Add();
    if (!slot) return -1;
    std::memcpy(slot, &value, sizeof value);
    return 0;
}

}  // namespace

int RQcVariantToText(const db::Value* value, std::u16string* text) {
    if (!text) return -1;
    text->clear();
    if (!value) return -1;
    const std::uint16_t vt = value->vt;
    if ((vt & db::kVtArray) != 0 || vt == db::kVtDispatch) {
        *text = kTextBinary;
        return 0;
    }
    switch (vt) {
    case db::kVtEmpty:
    case db::kVtNull:
        break;
    case db::kVtI1:
    case db::kVtI2:
    case db::kVtI4:
    case db::kVtI8:
    case db::kVtInt:
        appendNumber(text, value->i);
        break;
    case db::kVtUi1:
    case db::kVtUi2:
    case db::kVtUi4:
    case db::kVtUi8:
    case db::kVtUint:
        appendNumber(text, value->u);
        break;
    case db::kVtR4:
    case db::kVtR8:
        *text = qvr::u16format(u"%f", value->d);
        break;
    case db::kVtCy:
        *text = db::currencyToText(value->i);
        break;
    case db::kVtDate: {
        db::DateParts p;
        if (!db::oleDateToParts(value->d, &p)) {
            *text = kTextUnknown;
            break;
        }
        *text = qvr::u16format(u"%4d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
        break;
    }
    case db::kVtBstr:
        *text = value->str;
        break;
    case db::kVtBool:
        *text = value->i != 0 ? u"True" : u"False";
        break;
    case db::kVtDecimal:
        *text = db::decimalToText(value->dec);
        break;
    default:
        *text = kTextUnknown;
        break;
    }
    return 0;
}

// The out parameters are written only for an empty array or on success; with another type or a
// failed copy they keep their old contents, so a caller must preset them. With a null block the
// function just reports the length.
int RQcVariantToBinary(const db::Value* value, void** block, int* length) {
    if (!value || value->vt != db::kVtByteArray) return -1;
    const std::size_t n = value->bytes.size();
    if (n == 0) {
        if (block) *block = nullptr;
        if (length) *length = 0;
        return -1;
    }
    // The length is handed out as an int, so a larger array is refused before the narrowing cast
    // could change its size.
    if (n > static_cast<std::size_t>(INT_MAX)) return -1;
    if (block) {
        void* p = std::malloc(n);
        if (!p) {
            RQcSetError(kModule, kLineBinaryBlock, RQC_ERR_GENERAL, u"no memory for a binary value of %u bytes",
                        static_cast<unsigned>(n));
            return -1;
        }
        std::memcpy(p, value->bytes.data(), n);
        *block = p;
    }
    if (length) *length = static_cast<int>(n);
    return 0;
}

// Appends rather than replaces, so callers put the text of the failing step into *text first. It
// must run before the connection is closed and released.
void RQcAdoAddErrors(const db::Connection* connection, std::string* text, const char* source) {
    if (!connection || !text) return;
    for (const db::ErrorRecord& e : connection->errors()) {
        *text += RQcDbRecordText(e, source);
        *text += '\n';
    }
}

bool RQcIsCommandText(const char* text) {
    if (!text) return false;
    while (isBlank(*text)) ++text;
    // The blank at the end of each prefix is part of the match: "Select * from a" is a command,
    // while a table called "selection" is not.
    return startsWithNoCase(text, "select ") || startsWithNoCase(text, "execute ");
}

std::string RQcMaskConnectionString(const char* connection) {
    if (!connection) return {};
    return ansi(db::maskConnectionString(wide(connection)));
}

int RQcGetOleDbTableNames(const char16_t* connection, CRQcSTR& names, std::string* error) {
    names.Init(0);
    if (!connection || !*connection) return 0;
    // Every database failure goes through here, so no partial list is returned. With error given,
    // the step text is placed in it before the error records are requested; without it, the
    // pending error information is cleared instead.
    auto fail = [&](const char16_t* step) {
        names.Init(0);
        if (error) {
            *error = ansi(step);
            CRQcERR::SetErrorStringOLEDB(error);
        } else {
            db::clearErrorInfo();
        }
        return -1;
    };
    try {
        db::Connection source;
        if (!source.open(connection)) return fail(kTextDataSource);
        if (!source.openSession()) return fail(kTextSession);
        for (db::TableKind kind : {db::TableKind::kTable, db::TableKind::kView}) {
            std::vector<db::TableName> tables;
            if (!source.listTables(kind, &tables)) return fail(kTextTableSet);
            for (const db::TableName& t : tables) {
                // Schema "dbo" and table "Orders" give "dbo.Orders"; an empty schema gives the
                // bare name with no leading dot.
                const std::u16string name = t.schema.empty() ? t.name : t.schema + u"." + t.name;
                // A list that cannot grow is no database failure, so this path empties the names
                // and leaves *error alone.
                if (names.Add(name.c_str()) != 0) {
                    names.Init(0);
                    return -1;
                }
            }
        }
        return 0;
    } catch (const std::exception&) {
        names.Init(0);
        return -1;
    }
}

CRQcADO::CRQcADO() = default;

CRQcADO::~CRQcADO() { Close(); }

// The record set goes first because it was opened on the connection. Repeated calls do no harm,
// since both pointers are tested. m_error is kept on purpose of use: Open sets its text and then
// calls Close, and the caller reads the text afterwards.
void CRQcADO::Close() {
    if (m_recordset) m_recordset->close();
    m_recordset.reset();
    if (m_connection) m_connection->close();
    m_connection.reset();
    m_count = -1;
}

int CRQcADO::OpenAccessMdb(const char* path, const char* table) {
    if (!path || !*path || !table || !*table) {
        // Any source opened earlier is released even when the arguments are refused, just as Open
        // does.
        Close();
        m_error = ansi(kTextNoAccessSource);
        return -1;
    }
    // The Jet provider's form; the database layer turns it into the Access
    // driver's connection string. The path is one attribute value, quoted
    // when a ';' or a brace in it would end it or add attributes.
    std::string connection = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=";
    // The quoted path is converted back to code-page text because Open takes its connection string
    // in that form and decodes it again.
    connection += ansi(db::odbcAttributeValue(wide(path)));
    return Open(connection.c_str(), table);
}

int CRQcADO::Open(const char* connection, const char* source) {
    Close();
    m_error.clear();
    if (!connection || !*connection || !source || !*source) {
        m_error = ansi(kTextNoSource);
        return -1;
    }
    try {
        m_connection = std::make_unique<db::Connection>();
    } catch (const std::exception&) {
        RQcSetError(kModule, kLineConnection, RQC_ERR_GENERAL, u"no memory for the connection");
        return -1;
    }
    try {
        if (!m_connection->open(wide(connection))) {
            m_error = ansi(kTextConnection);
            // The records have to be collected before Close destroys the connection. The source is
            // passed along here so that a refused provider can be reported with the table's name.
            RQcAdoAddErrors(m_connection.get(), &m_error, source);
            Close();
            return -1;
        }
    } catch (const std::exception&) {
        Close();
        RQcSetError(kModule, kLineConnection, RQC_ERR_GENERAL, u"no memory for the connection");
        return -1;
    }
    try {
        m_recordset = std::make_unique<db::Recordset>();
    } catch (const std::exception&) {
        Close();
        RQcSetError(kModule, kLineRecordset, RQC_ERR_GENERAL, u"no memory for the record set");
        return -1;
    }
    try {
        // "select * from a" is opened as a command of unknown kind, whereas "Orders" is opened
        // directly as a table.
        const int option = RQcIsCommandText(source) ? db::kCmdUnknown : db::kCmdTableDirect;
        if (!m_recordset->open(*m_connection, wide(source), option)) {
            m_error = ansi(kTextRecordset);
            RQcAdoAddErrors(m_connection.get(), &m_error);
            Close();
            return -1;
        }
        int count = 0;
        // An empty record set is a successful open: with a count of 0 the move is skipped, since
        // there is no first record to go to.
        if (!m_recordset->recordCount(&count) || (count > 0 && !m_recordset->move(0))) {
            m_error = ansi(kTextAccess);
            RQcAdoAddErrors(m_connection.get(), &m_error);
            Close();
            return -1;
        }
        // The count is stored last, so after any failed open it is still the -1 set by Close and
        // Move accepts no index.
        m_count = count;
        return 0;
    } catch (const std::exception&) {
        Close();
        RQcSetError(kModule, kLineRecordset, RQC_ERR_GENERAL, u"no memory for the record set");
        return -1;
    }
}

// A database failure after the open: the holder stays open.
int CRQcADO::failAccess() {
    // Callers have already checked that the connection exists and return this result directly. If
    // memory runs out while the text is built, the text is emptied and no exception escapes.
    try {
        m_error = ansi(kTextAccess);
        RQcAdoAddErrors(m_connection.get(), &m_error);
    } catch (const std::exception&) {
        m_error.clear();
    }
    return -1;
}

int CRQcADO::Move(int i) {
    // With m_count 3, indexes 0 to 2 pass. A refused index does not touch m_error, so a text from
    // an earlier failure may still be there.
    if (!m_recordset || !m_connection || i < 0 || i >= m_count) return -1;
    return m_recordset->move(i) ? 0 : failAccess();
}

int CRQcADO::GetFields(CRQcSTR* names) {
    // A closed holder returns before names is emptied, unlike GetValues, which empties values
    // first.
    if (!m_recordset || !m_connection) return -1;
    const int count = m_recordset->fieldCount();
    if (names) {
        names->Init(0);
        for (int i = 0; i < count; ++i)
            if (names->Add(m_recordset->fieldName(i).c_str()) != 0) return -1;
    }
    return count;
}

int CRQcADO::GetValues(CRQcSTR* values, CRQcVAR* types) {
    if (!values) return -1;
    values->Init(0);
    // The buffer is made once and reused for every field and later call, so its reserved capacity
    // of 16383 units spares repeated allocation.
    if (!m_text) {
        try {
            m_text = std::make_unique<std::u16string>();
            m_text->reserve(32767 / sizeof(char16_t));
        } catch (const std::exception&) {
            m_text.reset();
            RQcSetError(kModule, kLineValueBuffer, RQC_ERR_GENERAL, u"no memory for the value text");
            return -1;
        }
    }
    if (!m_recordset || !m_connection) return -1;
    if (types) types->Init(0);
    try {
        const int count = m_recordset->fieldCount();
        for (int i = 0; i < count; ++i) {
            if (!m_recordset->value(i, &m_value)) return failAccess();
            // The type is added just before the text of the same field, so entry i of both lists
            // describes field i. A failure midway leaves the lists partly filled; use them only
            // when the result is 0.
            if (types && appendInt32(types, m_value.vt) != 0) return -1;
            // The result can be ignored because the conversion fails only for null pointers, and
            // neither is null here.
            RQcVariantToText(&m_value, m_text.get());
            if (values->Add(m_text->c_str()) != 0) return -1;
        }
    } catch (const std::exception&) {
        RQcSetError(kModule, kLineValueBuffer, RQC_ERR_GENERAL, u"no memory for the value text");
        return -1;
    }
    return 0;
}

int CRQcADO::GetValueBinary(int i, void** block, int* length) {
    if (!block || !length) return -1;
    *block = nullptr;
    *length = 0;
    if (!m_recordset || !m_connection) return -1;
    if (i < 0 || i >= m_recordset->fieldCount()) return -1;
    try {
        if (!m_recordset->value(i, &m_value)) return failAccess();
    } catch (const std::exception&) {
        return -1;
    }
    // A value of another type, an empty array and a failed copy all end up as 1. On success the
    // caller owns the block and must free it.
    if (RQcVariantToBinary(&m_value, block, length) != 0) {
        *block = nullptr;
        *length = 0;
        return 1;
    }
    return 0;
}
