// CRQrcRPT: data binding. Every data definition of the tree (list 0x10105)
// is opened into a data source; sources outside the report are copied into
// a work file (or the work-file pair of a database) so that the records
// stay fixed while the report is shown and printed. Records are read
// through the static accessors below, which apply the definition's first
// and last record and a cache of the last three rows read in full.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/convert.h"
#include "core/data_source.h"
#include "core/db_ado.h"
#include "core/download.h"
#include "core/error_list.h"
#include "core/error_record.h"
#include "core/file_path.h"
#include "core/string_list.h"
#include "core/temp_file.h"
#include "core/text_stream.h"
#include "engine/report.h"
#include "engine/tree_access.h"
#include "platform/db/connection_string.h"
#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

// Message numbers handed to CRQcERR::SetErrorString, or to the error list. kMsgPrepare is the
// outer message: CreateDB adds it with the name of the data definition and the text that OpenDB
// left in message, which is one of the others.
enum : int {
    kMsgPrepare = 11009,
    kMsgFileOpen = 11012,
    kMsgDbOpen = 11014,
    kMsgDbOpenDetail = 11015,
    kMsgDiskSpace = 11016,
    kMsgWorkFile = 11019,
    kMsgDownload = 11020,
    kMsgNoData = 11025,
};

// A table name or command longer than this many bytes is cut for messages.
constexpr std::size_t kShownNameMax = 120;
// 117 bytes and the three dots make 120, so a cut name is never longer than one that is shown
// whole.
constexpr std::size_t kShownNameCut = 117;

// Code-page text of a UTF-16 string, kept in its own buffer (the shared
// conversion buffer is overwritten by the next conversion).
std::string ansi(const char16_t* text)
{
    // A null text becomes an empty string, so callers that must tell a missing setting from an
    // empty one test the pointer before they convert.
    if (text == nullptr)
        return {};
    return qvr::systemCodePage().encode(std::u16string_view(text, qvr::u16len(text)));
}

std::u16string wide(const char* text)
{
    if (text == nullptr)
        return {};
    return qvr::systemCodePage().decode(text);
}

// A table name or command as messages show it: its first 117 bytes and
// "..." when it is longer than 120 bytes. The cut never splits a
// character of the code page.
std::string shownName(const char16_t* text)
{
    std::string name = ansi(text);
    if (name.size() <= kShownNameMax)
        return name;
    const qvr::CodePage& page = qvr::systemCodePage();
    std::size_t cut = 0;
    while (cut < name.size()) {
        // At least one byte is stepped over, so that the loop still ends when charLength gives 0
        // for a broken or incomplete character.
        const std::size_t n = std::max<std::size_t>(1, page.charLength(name.data() + cut, name.size() - cut));
        // With cut at 116 and a two-byte character next, 118 is past 117: the loop stops at 116
        // and the shown name has 119 bytes with its dots.
        if (cut + n > kShownNameCut)
            break;
        cut += n;
    }
    name.resize(cut);
    return name + "...";
}

// The first character of a required one-character setting.
bool firstChar(const CRQcATTR* node, int code, char16_t* out)
{
    // Only a missing setting fails. An empty one succeeds and gives 0, the terminator of the text,
    // as its character.
    const char16_t* text = rqrc::textOf(node, code);
    if (text == nullptr)
        return false;
    *out = text[0];
    return true;
}

// Opens path as a CSV source of the definition's settings.
int openCsv(CRQcDB* source, const char* path, int fieldFlag, char16_t separator, char16_t quote)
{
    // The field flag and both characters are set on the source before OpenCsv. The same source
    // object can be opened more than once, as with a database snapshot, so every opening has to
    // set them again.
    source->SetFieldFlg(fieldFlag);
    _RQcFP_CSVINFO_* csv = source->GetCsvInfo();
    csv->separator = separator;
    csv->quote = quote;
    return source->OpenCsv(path);
}

bool isPrefixed(const char16_t* text, const char16_t* prefix, std::size_t n)
{
    return text != nullptr && qvr::u16ncmp(text, prefix, n) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

void CRQrcRPT::closeDbInfo(_RQRCRPT_DBINFO_* info, bool release)
{
    // With release the source and the cached rows are deleted; without it they are closed or
    // emptied and stay allocated, so that OpenDB can use the same entry again. In both cases the
    // work files are removed and the cache is marked empty.
    if (release) {
        delete info->source;
        info->source = nullptr;
    } else if (info->source != nullptr) {
        info->source->Close();
    }
    // The side file is closed before the loop below removes it, and the source was closed above
    // for the same reason: Windows does not normally remove a file that is still open.
    if (info->side != nullptr) {
        std::fclose(info->side);
        info->side = nullptr;
    }
    for (char* name : {info->sideFile, info->workFile}) {
        if (name[0] != '\0')
            std::remove(qvr::osPathFromAnsi(name).c_str());
        // An emptied name marks the file as gone, so that a second call does not remove a file
        // which has been given the same name since.
        name[0] = '\0';
    }
    for (_RQRCRPT_ROWCACHE_& slot : info->cache) {
        if (release) {
            delete slot.row;
            slot.row = nullptr;
        } else if (slot.row != nullptr) {
            slot.row->Init(0);
        }
        // Record numbers start at 0, so -1 matches none and the slot cannot be found by cachedRow.
        slot.record = -1;
    }
    info->nextSlot = 0;
}

// Opens every definition in turn and goes on after a failure, so that one run gathers the messages
// of all sources that cannot be opened. Without definitions there is nothing to open and the
// result is 0.
int CRQrcRPT::CreateDB(CRQcERR* errors)
{
    detachOleData();
    m_dbInfo.Init(0);
    CRQcATTRL* definitions = nullptr;
    if (GetCAL(RQRC_LIST_DATA, &definitions) != 0 || definitions == nullptr || definitions->GetCount() == 0)
        return 0;
    const int count = definitions->GetCount();
    if (m_dbInfo.SetCountMax(count, 1) != 0 || m_dbInfo.GetCount() != count) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"data: the data-source list cannot be made");
        return -1;
    }
    // Every slot is set to -1 before the first source is opened, because 0 would name the first
    // record of a source.
    for (int i = 0; i < count; ++i) {
        auto* info = static_cast<_RQRCRPT_DBINFO_*>(m_dbInfo.Get(i));
        for (_RQRCRPT_ROWCACHE_& slot : info->cache)
            slot.record = -1;
    }
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        auto* info = static_cast<_RQRCRPT_DBINFO_*>(m_dbInfo.Get(i));
        CRQcATTR* definition = definitions->Get(i);
        const char16_t* name = definition != nullptr ? rqrc::textOf(definition, RQRC_NAME) : nullptr;
        // A definition without a name ends the run at once, with nothing added to errors, and the
        // definitions after it are not opened.
        if (name == nullptr)
            return -1;
        std::string message;
        if (OpenDB(info, definition, message) != 0) {
            const std::string dataName = ansi(name);
            if (errors != nullptr)
                errors->Add(kMsgPrepare, dataName.c_str(), message.c_str());
            failed = true;
        }
    }
    // Entries that errors held before the call count as well: the result is then -1 even if every
    // source was opened here. With a null list only the failures of this run decide.
    return failed || (errors != nullptr && errors->GetCount() > 0) ? -1 : 0;
}

// Returns 0 when the source is ready to read, 1 when the file, address or database of the
// definition cannot be opened, and -1 for other failures. CreateDB treats both as failed. The
// message can stay empty, for instance when a required setting is missing.
int CRQrcRPT::OpenDB(_RQRCRPT_DBINFO_* info, CRQcATTR* definition, std::string& message)
{
    if (info == nullptr)
        return -1;
    if (info->source == nullptr) {
        info->source = new (std::nothrow) CRQcDB;
        if (info->source == nullptr) {
            RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"data: no memory for a data source");
            return -1;
        }
    }
    // The entry may still hold an earlier opening. Its work files must be removed now, since their
    // names are overwritten further down and could not be found again.
    closeDbInfo(info, false);
    info->source->SetSkipEofMark(m_skipEofMark);
    // An empty range until SetRecordInfo runs at the very end: if the opening fails on the way,
    // the entry stays in the list, but the record accessors refuse every record number.
    info->offset = 0;
    info->end = 0;
    info->definition = definition;
    if (definition == nullptr)
        return -1;

    int nodeKind = 0, kind = 0, direct = 0, fieldFlag = 0;
    if (definition->GetI(RQRC_NODE_KIND, &nodeKind) != 0 || nodeKind != RQRC_KIND_DATA ||
        definition->GetI(RQRC_DATA_KIND, &kind) != 0)
        return -1;
    // A missing direct setting counts as 0, which means a copy is made, whereas the node kind, the
    // data kind and the field flag are required.
    if (definition->GetI(RQRC_DATA_DIRECT, &direct) != 0)
        direct = 0;
    if (definition->GetI(RQRC_DATA_FIELD_FLAG, &fieldFlag) != 0)
        return -1;
    _RQcFP_CSVINFO_* csv = info->source->GetCsvInfo();
    // The source object is reused, so the characters of its last opening are replaced by the usual
    // comma and double quote.
    csv->separator = u',';
    csv->quote = u'"';

    // With a print-image package attached the data comes from the package.
    if (m_fpi != nullptr && kind != RQRC_DATA_KIND_PACKAGE && !(kind == RQRC_DATA_KIND_CSV && direct == 1)) {
        // Besides package data, only a CSV file read in place gets past this test. Sample data,
        // databases and CSV files that would be copied are refused.
        CRQcERR::SetErrorString(&message, kMsgNoData);
        return -1;
    }

    int result = 0;
    switch (kind) {
    case RQRC_DATA_KIND_CSV:
        result = openCsvDefinition(info, definition, direct, message);
        break;
    case RQRC_DATA_KIND_TABLE:
    case RQRC_DATA_KIND_COMMAND:
    case RQRC_DATA_KIND_ORACLE:
    case RQRC_DATA_KIND_ACCESS:
        result = openDatabaseDefinition(info, definition, kind, direct, message);
        break;
    case RQRC_DATA_KIND_SAMPLE:
        // The sample file starts with a row of field names, so it is opened with field flag 1
        // whatever flag the definition has.
        if (OutputSampleFile(info) != 0 || openCsv(info->source, info->workFile, 1, u',', u'"') != 0)
            result = -1;
        break;
    case RQRC_DATA_KIND_PACKAGE: {
        int entry = 0;
        char16_t separator = 0, quote = 0;
        // Package data needs an attached package as well as its entry number and both characters;
        // if one is missing, the definition fails without a message.
        if (m_fpi == nullptr || definition->GetI(RQRC_DATA_PACKAGE_ENTRY, &entry) != 0 ||
            !firstChar(definition, RQRC_DATA_DELIMITER, &separator) || !firstChar(definition, RQRC_DATA_QUOTE, &quote))
            return -1;
        info->source->SetFieldFlg(fieldFlag);
        csv->separator = separator;
        csv->quote = quote;
        if (info->source->OpenCsvFpi(*m_fpi, entry) != 0)
            result = -1;
        break;
    }
    default:
        return -1;
    }
    if (result != 0)
        return result;

    // Field names from the definition when the source supplies none.
    if (fieldFlag == 0) {
        CRQcSTR* names = nullptr;
        if (definition->GetCS(RQRC_DATA_FIELD_NAMES, &names) == 0 && names != nullptr) {
            // The name at position i goes to field i, so the order of the list must be that of the
            // columns.
            for (int i = 0; i < names->GetCount(); ++i)
                if (info->source->SetFieldName(i, names->Get(i)) != 0)
                    return -1;
        }
    }
    // This comes last because the range is worked out from the record count, which is known only
    // once the source is open.
    return SetRecordInfo(info) == 0 ? 0 : -1;
}

// Takes one of three ways: an address is downloaded into the work file, a direct file is opened
// where it lies, and any other file is copied into the work file first. The result is 1 when the
// file named in the definition cannot be found or opened and -1 for the rest.
int CRQrcRPT::openCsvDefinition(_RQRCRPT_DBINFO_* info, CRQcATTR* definition, int direct, std::string& message)
{
    const char16_t* file = rqrc::textOf(definition, RQRC_DATA_FILE);
    char16_t separator = 0, quote = 0;
    if (file == nullptr || !firstChar(definition, RQRC_DATA_DELIMITER, &separator) ||
        !firstChar(definition, RQRC_DATA_QUOTE, &quote))
        return -1;
    int fieldFlag = 0;
    // The result can be ignored: OpenDB has already returned if this setting could not be read.
    definition->GetI(RQRC_DATA_FIELD_FLAG, &fieldFlag);
    const std::string name = ansi(file);

    if (CRQcOBJ__GetUrlType(name.c_str()) != RQC_URL_NONE) {
        // An address cannot be read in place, so direct access to one is refused before anything
        // is downloaded.
        if (direct == 1) {
            CRQcERR::SetErrorString(&message, kMsgFileOpen, RQcShownUrl(name).c_str());
            return 1;
        }
        // The name is stored in the entry before the download starts, so that closeDbInfo also
        // removes a file that was only partly written.
        if (GetTempFileName(info->workFile) != 0) {
            CRQcERR::SetErrorString(&message, kMsgDiskSpace);
            return -1;
        }
        std::string error;
        // The download reports success with 1, unlike the calls around it, which use 0.
        if (CRQcOBJ__DownloadFile(name.c_str(), info->workFile, m_downloadMode, &error) != 1) {
            CRQcERR::SetErrorString(&message, kMsgDownload, RQcShownUrl(name).c_str(), error.c_str());
            return -1;
        }
        if (openCsv(info->source, info->workFile, fieldFlag, separator, quote) != 0) {
            CRQcERR::SetErrorString(&message, kMsgWorkFile);
            return -1;
        }
        return 0;
    }

    char* path = GetTextFile(name.c_str());
    if (path == nullptr) {
        CRQcERR::SetErrorString(&message, kMsgFileOpen, name.c_str());
        return 1;
    }
    // The path is copied so that the allocated block can be freed here once, and not on each of
    // the returns below.
    const std::string resolved = path;
    std::free(path);
    if (direct == 1) {
        if (openCsv(info->source, resolved.c_str(), fieldFlag, separator, quote) != 0) {
            CRQcERR::SetErrorString(&message, kMsgFileOpen, resolved.c_str());
            return 1;
        }
        return 0;
    }
    // A failure to get a work-file name and a failure to copy give the same message, the one about
    // disk space.
    if (GetTempFileName(info->workFile) != 0 || !qvr::copyFileAnsi(resolved.c_str(), info->workFile)) {
        CRQcERR::SetErrorString(&message, kMsgDiskSpace);
        return -1;
    }
    if (openCsv(info->source, info->workFile, fieldFlag, separator, quote) != 0) {
        CRQcERR::SetErrorString(&message, kMsgWorkFile);
        return -1;
    }
    return 0;
}

// Opens the table or command first and then, unless direct is 1, saves its result into two work
// files and reopens the same source object on them as CSV. From there on the records are read like
// those of any CSV file, and only binary values need the side file.
int CRQrcRPT::openDatabaseDefinition(_RQRCRPT_DBINFO_* info, CRQcATTR* definition, int kind, int direct,
                                     std::string& message)
{
    CRQcDB* source = info->source;
    int fieldFlag = 0;
    definition->GetI(RQRC_DATA_FIELD_FLAG, &fieldFlag);
    source->SetFieldFlg(fieldFlag);

    std::string error;
    std::string shownSource;  // the connection, database or file of the messages
    std::string shownWhat;    // the table or command of the messages
    int opened = -1;
    switch (kind) {
    case RQRC_DATA_KIND_TABLE:
    case RQRC_DATA_KIND_COMMAND: {
        const char16_t* connection = rqrc::textOf(definition, RQRC_DATA_CONNECTION);
        const char16_t* what = rqrc::textOf(definition, kind == RQRC_DATA_KIND_TABLE ? RQRC_DATA_TABLE : RQRC_DATA_COMMAND);
        if (connection == nullptr || what == nullptr)
            return -1;
        char16_t* absolute = GetDbConnection(connection);
        // GetDbConnection gives null for an empty text or when memory runs out; the text of the
        // definition is then used unchanged.
        const char16_t* used = absolute != nullptr ? absolute : connection;
        opened = kind == RQRC_DATA_KIND_TABLE ? source->OpenTable(used, what, &error)
                                               : source->OpenCommand(used, what, &error);
        // Messages show a connection only with its passwords masked.
        shownSource = RQcMaskConnectionString(ansi(used).c_str());
        // Freed only after the masked text has been made, since used may point to this block. When
        // it is null, free does nothing.
        std::free(absolute);
        shownWhat = shownName(what);
        break;
    }
    case RQRC_DATA_KIND_ORACLE: {
        const char16_t* database = rqrc::textOf(definition, RQRC_DATA_ORACLE_DATABASE);
        const char16_t* user = rqrc::textOf(definition, RQRC_DATA_ORACLE_USER);
        const char16_t* password = rqrc::textOf(definition, RQRC_DATA_ORACLE_PASSWORD);
        const char16_t* command = rqrc::textOf(definition, RQRC_DATA_COMMAND);
        // All four settings must be present, but an empty one is passed on. For the messages only
        // the database and the command are kept, not the user or the password.
        if (database == nullptr || user == nullptr || password == nullptr || command == nullptr)
            return -1;
        opened = source->OpenOra8i(database, user, password, command, &error);
        shownSource = ansi(database);
        shownWhat = shownName(command);
        break;
    }
    case RQRC_DATA_KIND_ACCESS: {
        const char16_t* file = rqrc::textOf(definition, RQRC_DATA_FILE);
        const char16_t* command = rqrc::textOf(definition, RQRC_DATA_COMMAND);
        if (file == nullptr || command == nullptr)
            return -1;
        char* path = GetTextFile(file);
        if (path == nullptr) {
            CRQcERR::SetErrorString(&message, kMsgFileOpen, ansi(file).c_str());
            return 1;
        }
        // Taken before the path is freed, because the message about a failed opening is built
        // after the switch.
        shownSource = path;
        opened = source->OpenAccessMdb(path, ansi(command).c_str(), &error);
        std::free(path);
        shownWhat = shownName(command);
        break;
    }
    default:
        return -1;
    }
    if (opened != 0) {
        if (!error.empty())
            CRQcERR::SetErrorString(&message, kMsgDbOpenDetail, shownSource.c_str(), shownWhat.c_str(), error.c_str());
        else
            CRQcERR::SetErrorString(&message, kMsgDbOpen, shownSource.c_str(), shownWhat.c_str());
        return 1;
    }
    // A direct source stays open on the database and no side file exists. GetBinary recognises
    // this case by the null side pointer.
    if (direct == 1)
        return 0;

    // Snapshot into the work-file pair, read back as CSV.
    if (GetTempFileName(info->workFile) != 0 || GetTempFileName(info->sideFile) != 0 ||
        source->Save(info->workFile, info->sideFile) != 0) {
        CRQcERR::SetErrorString(&message, kMsgDiskSpace);
        return -1;
    }
    if (openCsv(source, info->workFile, fieldFlag, u',', u'"') != 0) {
        CRQcERR::SetErrorString(&message, kMsgWorkFile);
        return -1;
    }
    // The side file stays open for as long as the entry does, since GetBinary reads from it for
    // each binary cell. closeDbInfo closes it.
    info->side = qvr::openFileAnsi(info->sideFile, "rb");
    if (info->side == nullptr) {
        CRQcERR::SetErrorString(&message, kMsgWorkFile);
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Lookup

_RQRCRPT_DBINFO_* CRQrcRPT::SearchDbInfo(const char16_t* name)
{
    // An empty name means that a part is not bound to data, so it is never compared with the
    // definitions.
    if (name == nullptr || name[0] == 0)
        return nullptr;
    for (int i = 0; i < m_dbInfo.GetCount(); ++i) {
        // If two definitions have the same name, the first one is found. An entry whose opening
        // failed can be found too, because OpenDB stores the definition early; its range is empty
        // then.
        auto* info = static_cast<_RQRCRPT_DBINFO_*>(m_dbInfo.Get(i));
        if (info->definition == nullptr)
            continue;
        const char16_t* own = rqrc::textOf(info->definition, RQRC_NAME);
        if (own != nullptr && qvr::u16cmp(own, name) == 0)
            return info;
    }
    return nullptr;
}

_RQRCRPT_DBINFO_* CRQrcRPT::SearchDbInfo(const CRQcATTR* part)
{
    return part != nullptr ? SearchDbInfo(rqrc::textOf(part, RQRC_DATA_NAME)) : nullptr;
}

_RQRCRPT_DBINFO_* CRQrcRPT::GetDbInfo(int n)
{
    return static_cast<_RQRCRPT_DBINFO_*>(m_dbInfo.Get(n));
}

int CRQrcRPT::IsDbLink(const RQRCRPT_SUBATTR* part)
{
    // The result is 0 for a part linked to its data, 1 for an empty data name, 2 for a name
    // without data behind it, and -1 if the part, its node or the setting is missing.
    if (part == nullptr || part->node == nullptr)
        return -1;
    const char16_t* name = rqrc::textOf(part->node, RQRC_DATA_NAME);
    if (name == nullptr)
        return -1;
    if (name[0] == 0)
        return 1;
    return part->data != nullptr ? 0 : 2;
}

// ---------------------------------------------------------------------------
// Records

int CRQrcRPT::SetRecordInfo(_RQRCRPT_DBINFO_* info)
{
    // Turns the first and last record of the definition into a half-open range, offset up to but
    // not including end. With 10 records, first 3 and last -2 give offset 2 and end 8, which are
    // the records 3 to 8 as counted from 1.
    if (info == nullptr || info->source == nullptr)
        return -2;
    const int count = info->source->GetRecordCount();
    int first = 0, last = 0;
    if (info->definition == nullptr || info->definition->GetI(RQRC_FIRST_RECORD, &first) != 0)
        first = 0;
    if (info->definition == nullptr || info->definition->GetI(RQRC_LAST_RECORD, &last) != 0)
        last = 0;
    // Positive numbers count from 1 and include that record; a negative
    // first record counts from the end (-1 = the last record), a negative
    // last record leaves out that many records at the end. Each test is
    // written so that INT_MIN cannot overflow.
    int offset = 0;
    // With 10 records, first 12 gives offset 10 and so an empty range, first -3 gives 7, and first
    // -15 reaches back too far and gives 0.
    if (first > 0)
        offset = first > count ? count : first - 1;
    else if (first < 0)
        offset = first > -count ? count + first : 0;
    int end = count;
    // A last record beyond the count is cut to the count. With 10 records, last -10 leaves out all
    // of them and gives end 0.
    if (last > 0)
        end = last >= count ? count : last;
    else if (last < 0)
        end = last > -count ? count + last : 0;
    // Keeps offset from passing end, since the accessors take the difference as the number of
    // records. First 8 and last 5 of 10 give offset 7 and end 5, and both become 0.
    if (end < offset)
        offset = end = 0;
    info->offset = offset;
    info->end = end;
    return 0;
}

int CRQrcRPT::GetRecordCount(const _RQRCRPT_DBINFO_* info, int)
{
    // This is the size of the range, not of the source: the accessors take record numbers from 0
    // up to this count less one.
    return info != nullptr && info->source != nullptr ? info->end - info->offset : 0;
}

// Loads record r into the cache. A result of 0 does not prove that the row is there, since it is
// also returned for a record outside the range or one that the source cannot move to; IsCached or
// GetCashRow tells.
int CRQrcRPT::SetCash(_RQRCRPT_DBINFO_* info, int r)
{
    if (info == nullptr || info->source == nullptr)
        return -1;
    // A record outside the definition's range is never read.
    if (r < 0 || r >= info->end - info->offset)
        return 0;
    const int record = info->offset + r;
    if (cachedRow(info, record) != nullptr)
        return 0;
    if (info->source->Move(record) != 0)
        return 0;
    // The slots are filled in turn, so the row that was loaded first is replaced, even if it was
    // read a moment ago. A pointer from GetCashRow therefore holds only until its slot is filled
    // again.
    const int n = info->nextSlot >= 0 && info->nextSlot < 3 ? info->nextSlot : 0;
    _RQRCRPT_ROWCACHE_& slot = info->cache[n];
    // The slot is marked empty before its row is touched, so that a failure below cannot leave the
    // old record number on other contents.
    slot.record = -1;
    if (slot.row == nullptr) {
        slot.row = new (std::nothrow) CRQcSTR;
        if (slot.row == nullptr)
            return -1;
    }
    // The row goes into the slot without a copy; the source reads the next
    // record into the slot's old pool.
    if (info->source->TakeValuesText(*slot.row) != 0) {
        slot.row->Init(0);
        return -1;
    }
    slot.record = record;
    // The turn moves on only after a row was loaded; after a failure the same slot is tried again.
    info->nextSlot = (n + 1) % 3;
    return 0;
}

const CRQcSTR* CRQrcRPT::cachedRow(const _RQRCRPT_DBINFO_* info, int record)
{
    // The slots hold record numbers of the source, so callers add the offset of the range first.
    for (const _RQRCRPT_ROWCACHE_& slot : info->cache)
        if (slot.record == record && slot.row != nullptr)
            return slot.row;
    return nullptr;
}

bool CRQrcRPT::IsCached(const _RQRCRPT_DBINFO_* info, int r)
{
    if (info == nullptr || r < 0)
        return false;
    return cachedRow(info, info->offset + r) != nullptr;
}

const CRQcSTR* CRQrcRPT::GetCashRow(const _RQRCRPT_DBINFO_* info, int r)
{
    // Does not load anything: null also means that the record is in range but was not read by
    // SetCash, or has been replaced since.
    if (info == nullptr || info->source == nullptr || r < 0 || r >= info->end - info->offset)
        return nullptr;
    return cachedRow(info, info->offset + r);
}

const char16_t* CRQrcRPT::Get(_RQRCRPT_DBINFO_* info, int field, int r)
{
    if (info == nullptr || info->source == nullptr || field < 0 || r < 0 || r >= info->end - info->offset)
        return nullptr;
    const int record = info->offset + r;
    // A cached row answers without moving the source. A field number past the end of that row
    // gives null, as a record outside the range does.
    if (const CRQcSTR* row = cachedRow(info, record))
        return field < row->GetCount() ? row->Get(field) : nullptr;
    // The fields of one record are mostly read one after another: the
    // source already stands on it then.
    if (info->source->GetCurrentRecord() != record && info->source->Move(record) != 0)
        return nullptr;
    return info->source->GetValueText(field);
}

int CRQrcRPT::GetBinary(_RQRCRPT_DBINFO_* info, int field, int r, void** data, long* length)
{
    // On success the caller owns the block and releases it with free. A cell that holds no binary
    // value is no failure: the result is 0 with a null pointer and length 0, so the pointer must
    // be tested as well.
    if (data == nullptr || length == nullptr)
        return -1;
    *data = nullptr;
    *length = 0;
    if (info == nullptr || info->source == nullptr || field < 0 || r < 0 || r >= info->end - info->offset)
        return -1;
    if (info->side == nullptr) {
        // A direct database source hands over its bytes; a CSV cell is
        // never taken for binary without the side file it points into.
        if (info->source->Move(info->offset + r) != 0)
            return -1;
        void* block = nullptr;
        int n = 0;
        if (info->source->GetValueBinary(field, &block, &n) != 0 || block == nullptr || n <= 0) {
            // A block may have been handed over even though its length is not positive, so it is
            // freed here; free accepts null.
            std::free(block);
            return -1;
        }
        *data = block;
        *length = n;
        return 0;
    }
    const char16_t* cell = Get(info, field, r);
    // Only text that starts with the 18 characters of the prefix is read as a reference into the
    // side file; ordinary text ends here.
    if (cell == nullptr || cell[0] == 0 || !isPrefixed(cell, RQC_BINARY_CELL_PREFIX, 18))
        return 0;
    // The side file's block must lie inside it: offset + 4 + length.
    if (std::fseek(info->side, 0, SEEK_SET) != 0)
        return -1;
    CRQcFPB side;
    // AttachFile reports failure with 0, the reverse of most calls here.
    if (side.AttachFile(info->side, 0) == 0)
        return -1;
    void* block = nullptr;
    int n = 0;
    const int got = RQcReadWorkFileBinary(side, cell, &block, &n);
    side.Close();
    if (got != 1)
        return -1;
    *data = block;
    *length = n;
    return 0;
}

// ---------------------------------------------------------------------------
// Fields

const char16_t* CRQrcRPT::GetFieldName(const _RQRCRPT_DBINFO_* info, int n)
{
    return info != nullptr && info->source != nullptr ? info->source->GetFieldName(n) : nullptr;
}

int CRQrcRPT::GetFieldCount(const _RQRCRPT_DBINFO_* info)
{
    // Without a source the result is -2, so that it cannot be taken for a source that has no
    // fields.
    return info != nullptr && info->source != nullptr ? info->source->GetFieldCount() : -2;
}

int CRQrcRPT::GetFieldNo(const _RQRCRPT_DBINFO_* info, const char16_t* name)
{
    // A missing entry or name gives -1 and an entry without a source gives -2, so callers must
    // test for any negative result.
    if (info == nullptr || name == nullptr)
        return -1;
    if (info->source == nullptr)
        return -2;
    return info->source->SearchField(0, name);
}

int CRQrcRPT::GetFieldNoQvi(const _RQRCRPT_DBINFO_* info, const char16_t* name)
{
    // Looks for the name among the fields marked with "!qvi!" first and falls back to the ordinary
    // search. With the fields "a", "b" and "!qvi!a", the name "a" gives 2 and the name "b" gives
    // 1.
    if (info == nullptr || name == nullptr)
        return -1;
    if (info->source == nullptr)
        return -2;
    static constexpr char16_t kPrefix[] = u"!qvi!";
    // The marked fields are expected together at the end, so the search runs backwards. Of two
    // marked fields with the same name, the last is found.
    for (int i = info->source->GetFieldCount() - 1; i >= 0; --i) {
        const char16_t* field = info->source->GetFieldName(i);
        if (field == nullptr || field[0] == 0)
            continue;
        // The first unmarked field ends the search, so a marked field placed before it is not
        // seen. Fields without a name are passed over and do not end it.
        if (!isPrefixed(field, kPrefix, 5))
            break;
        if (qvr::u16cmp(field + 5, name) == 0)
            return i;
    }
    return GetFieldNo(info, name);
}

// ---------------------------------------------------------------------------
// Files and connections

char* CRQrcRPT::GetTextFile(const char16_t* name)
{
    if (name == nullptr || name[0] == 0)
        return nullptr;
    const std::string text = ansi(name);
    return GetTextFile(text.c_str());
}

char* CRQrcRPT::GetTextFile(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    // The path is an allocated block that the caller releases with free. The file name of the
    // report is handed over as well for finding the file.
    return GetFilePath(name, GetRegInfo(3), m_docFile.c_str());
}

char16_t* CRQrcRPT::GetDbConnection(const char16_t* connection)
{
    // Returns an allocated copy that the caller frees, with the path of a Jet database resolved. A
    // string that needs no change, or whose file cannot be found, is copied as it is. Null is
    // returned only for an empty text or when there is no memory.
    if (connection == nullptr || connection[0] == 0)
        return nullptr;
    const std::u16string text(connection);
    auto copyOf = [](const std::u16string& s) -> char16_t* {
        auto* out = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
        if (out != nullptr)
            std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(char16_t));
        return out;
    };
    // The Jet provider, then the first data source after it, as the
    // database layer reads the string.
    const std::vector<qvr::db::ConnectionAttribute> attributes = qvr::db::parseConnectionString(text);
    auto isJet = [](const qvr::db::ConnectionAttribute& a) {
        // Only the first 19 characters are compared, and without regard to case, so
        // "Microsoft.Jet.OLEDB.4.0" matches whatever version follows.
        return qvr::u16icmp(a.key.c_str(), u"Provider") == 0 && a.value.size() >= 19 &&
               qvr::u16nicmp(a.value.c_str(), u"Microsoft.Jet.OLEDB", 19) == 0;
    };
    auto provider = std::find_if(attributes.begin(), attributes.end(), isJet);
    if (provider == attributes.end())
        return copyOf(text);
    // The search starts behind the provider, so a data source written ahead of it is left alone.
    auto source = std::find_if(provider + 1, attributes.end(), [](const qvr::db::ConnectionAttribute& a) {
        return qvr::u16icmp(a.key.c_str(), u"Data Source") == 0;
    });
    if (source == attributes.end() || source->value.empty())
        return copyOf(text);
    char* path = GetFilePath(ansi(source->value.c_str()).c_str(), GetRegInfo(3), m_docFile.c_str());
    if (path == nullptr)
        return copyOf(text);
    // The path goes in as an attribute value by the connection-string rules
    // (in braces, '}' doubled, when it holds ';', braces or edge blanks), so
    // that a folder name cannot end the value or add attributes.
    const std::u16string out =
        text.substr(0, source->valueBegin) + qvr::db::odbcAttributeValue(wide(path)) + text.substr(source->valueEnd);
    std::free(path);
    return copyOf(out);
}

int CRQrcRPT::GetTempFileName(char path[260])
{
    return CRQcOBJ__GetTempFileName(path) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Sample data

namespace {

// Deliberate departure: a sample count above this is refused before anything
// is written, so that a report cannot fill the temporary folder with
// gigabytes of made-up records.
constexpr int kMaxSampleRecords = 1000000;

// The sample record count of a definition, refused (with the reason
// recorded) above the bound. false without a count or above the bound.
bool sampleCount(const CRQcATTR* definition, int* count)
{
    // Zero or a negative count is accepted: the loop in OutputSample does not run then and the
    // file holds just the row of field names.
    if (definition->GetI(RQRC_DATA_SAMPLE_COUNT, count) != 0)
        return false;
    // Exactly 1000000 records are still allowed; 1000001 are refused.
    if (*count > kMaxSampleRecords) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"sample data: %d records are more than the %d allowed",
                    *count, kMaxSampleRecords);
        return false;
    }
    return true;
}

}  // namespace

int CRQrcRPT::OutputSampleFile(_RQRCRPT_DBINFO_* info)
{
    if (info == nullptr || info->definition == nullptr)
        return -1;
    int count = 0;
    // Tested here, before a work file is made, and once more in OutputSample, which can write to a
    // stream it is given by another caller.
    if (!sampleCount(info->definition, &count))
        return -1;
    if (GetTempFileName(info->workFile) != 0)
        return -1;
    CRQcFP out;
    if (out.OpenFile(info->workFile, CRQcFP::kWriteUtf16Le) != 0)
        return -1;
    const int written = OutputSample(&out, info->definition);
    // The stream is closed even after a failed write. Its result counts too, because buffered text
    // may reach the disk only on closing. After a failure the file stays until closeDbInfo removes
    // it by the name in the entry.
    const int closed = out.Close();
    return written == 0 && closed == 0 ? 0 : -1;
}

int CRQrcRPT::OutputSample(CRQcFP* stream, const CRQcATTR* definition)
{
    if (stream == nullptr || definition == nullptr)
        return -1;
    int count = 0;
    CRQcSTR* names = nullptr;
    CRQcSTR* patterns = nullptr;
    if (!sampleCount(definition, &count) || definition->GetCS(RQRC_DATA_FIELD_NAMES, &names) != 0 ||
        definition->GetCS(RQRC_DATA_SAMPLE_PATTERNS, &patterns) != 0 || names == nullptr || patterns == nullptr)
        return -1;
    // The field names form the first row, which is why OpenDB reads the file back with field flag
    // 1.
    if (stream->PutCSV(*names) < 0)
        return -1;
    // The expansion's scratch belongs to this call, not to the process.
    std::unique_ptr<char16_t[]> scratch(new (std::nothrow) char16_t[kSampleChars]);
    if (!scratch) {
        RQcSetError("rqrcrpt", __LINE__, RQC_ERR_GENERAL, u"sample data: no memory");
        return -1;
    }
    CRQcSTR row;
    for (int r = 0; r < count; ++r) {
        row.Init(0);
        // The number of patterns decides how many fields a row has, whatever the number of names.
        for (int i = 0; i < patterns->GetCount(); ++i) {
            const char16_t* pattern = patterns->Get(i);
            // If the expansion fails, for example because the text is too long, the pattern itself
            // is written unexpanded; a missing pattern gives an empty field.
            const char16_t* field = GetSampleStr(r, pattern, scratch.get()) == 0 ? scratch.get() : pattern;
            if (row.Add(field != nullptr ? field : u"") != 0)
                return -1;
        }
        if (stream->PutCSV(row) < 0)
            return -1;
    }
    return 0;
}

int CRQrcRPT::GetSampleStr(int record, const char16_t* pattern, char16_t* out)
{
    // Expands one pattern for a record counted from 0. The buffer must hold kSampleChars
    // characters. After a failure part of the text may stand there without a terminator, so it
    // must not be read.
    if (out == nullptr)
        return -1;
    out[0] = 0;
    if (pattern == nullptr)
        return -1;
    std::size_t n = 0;
    auto put = [&](const char16_t* s, std::size_t len) {
        // The test with >= keeps one character free for the terminator that is written at the end.
        if (n + len >= static_cast<std::size_t>(kSampleChars))
            return false;
        std::memcpy(out + n, s, len * sizeof(char16_t));
        n += len;
        return true;
    };
    for (const char16_t* p = pattern; *p != 0;) {
        if (*p != u'%') {
            if (!put(p, 1))
                return -1;
            ++p;
            continue;
        }
        if (p[1] == u'%') {
            if (!put(u"%", 1))
                return -1;
            p += 2;
            continue;
        }
        // "%" digits "n": a number; the digits (saturated) divide the record.
        const char16_t* q = p + 1;
        long long divisor = 0;
        while (*q >= u'0' && *q <= u'9') {
            // Held at INT_MAX after each digit, so that a long run of digits cannot overflow the
            // number.
            divisor = std::min<long long>(divisor * 10 + (*q - u'0'), INT_MAX);
            ++q;
        }
        if (*q == u'n') {
            // "%n" and "%0n" number the records from 1. "%10n" raises the number after every ten
            // records: records 0 to 9 give 1, and record 25 gives 3. The sum is made in long long,
            // since the largest int plus 1 would overflow.
            const long long value = divisor > 0 ? record / divisor + 1 : static_cast<long long>(record) + 1;
            // The longest long long has 20 characters with its sign, so 24 are enough.
            char16_t digits[24];
            const std::string text = std::to_string(value);
            for (std::size_t i = 0; i < text.size(); ++i)
                digits[i] = static_cast<char16_t>(text[i]);
            if (!put(digits, text.size()))
                return -1;
            p = q + 1;
        } else if (q == p + 1) {
            // A "%" without digits stays as it is.
            if (!put(u"%", 1))
                return -1;
            ++p;
        } else if (*q == 0) {
            p = q;  // "%" and digits at the very end: dropped
        } else {
            // The character is dropped without a look at it, even if it is a "%": "%5%n" gives
            // just "n", and "%5x7" gives "7".
            p = q + 1;  // dropped together with the character after the digits
        }
    }
    out[n] = 0;
    return 0;
}
