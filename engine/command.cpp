// CRQrcCMD: the run settings, the command line, the data setters and the
// merging of the settings into a report. Command files are read in
// engine/command_file.cpp.
#include "engine/command.h"
#include "engine/tree_access.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/convert.h"
#include "core/error_list.h"
#include "core/error_record.h"
#include "core/string_functions.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "platform/db/connection_string.h"
#include "platform/fs/file_open.h"
#include "platform/fs/path_lookup.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/u16string.h"
#include "render/dc.h"

namespace {

// The message of a command-line switch that is none of the known ones.
constexpr unsigned kMessageUnknownSwitch = 11026;
constexpr unsigned kMessageCommandFile = 11005;
constexpr unsigned kMessageNoData = 11013;

// Header types of the data setters.
constexpr int kHeaderNone = 1;    // the first record is data
constexpr int kHeaderNames = 2;   // the first record holds the field names

constexpr const char16_t* kMask = u"****";

bool isEmpty(const char16_t* text) { return text == nullptr || *text == 0; }

using rqrc::listOf;
using rqrc::stringsOf;
using rqrc::textOf;

// The first node of list whose name equals name, or NULL.
CRQcATTR* namedIn(const CRQcATTRL* list, const char16_t* name)
{
    if (list == nullptr)
        return nullptr;
    for (int i = 0; i < list->GetCount(); ++i) {
        CRQcATTR* node = list->Get(i);
        const char16_t* own = textOf(node, RQRC_NAME);
        if (own != nullptr && qvr::u16cmp(own, name) == 0)
            return node;
    }
    return nullptr;
}

// The item named name in node's own item list, else in the item lists of
// its units in unit order.
CRQcATTR* itemIn(const CRQcATTR* node, const char16_t* name)
{
    if (CRQcATTR* item = namedIn(listOf(node, RQRC_LIST_ITEMS), name))
        return item;
    const CRQcATTRL* units = listOf(node, RQRC_LIST_UNITS);
    for (int i = 0; units != nullptr && i < units->GetCount(); ++i) {
        if (CRQcATTR* item = namedIn(listOf(units->Get(i), RQRC_LIST_ITEMS), name))
            return item;
    }
    return nullptr;
}

bool stored(int result) { return result >= 0; }

// The header flag for a header type; the flag is left alone for other types.
int storeHeaderType(CRQcATTR* definition, int headerType)
{
    if (headerType == kHeaderNone)
        return definition->SetI(RQRC_DATA_FIELD_FLAG, 0);
    if (headerType == kHeaderNames)
        return definition->SetI(RQRC_DATA_FIELD_FLAG, 1);
    return 0;
}

// Separator and quotation, each only when given.
int storeCsvCharacters(CRQcATTR* definition, const char16_t* separator, const char16_t* quote)
{
    if (!isEmpty(separator) && !stored(definition->SetS(RQRC_DATA_DELIMITER, separator)))
        return -1;
    if (!isEmpty(quote) && !stored(definition->SetS(RQRC_DATA_QUOTE, quote)))
        return -1;
    return 0;
}

struct DataText {
    int code;
    const char16_t* text;
};

// The definition named name of cmd, found or appended, with its kind and
// then its texts stored in order; NULL when a store fails.
CRQcATTR* defineData(CRQrcCMD& cmd, const char16_t* name, int kind, std::initializer_list<DataText> texts)
{
    CRQcATTR* definition = cmd.SearchData(name, 1);
    if (definition == nullptr || !stored(definition->SetI(RQRC_DATA_KIND, kind)))
        return nullptr;
    for (const DataText& t : texts) {
        if (!stored(definition->SetS(t.code, t.text)))
            return nullptr;
    }
    return definition;
}

// A text stored even when it was not given.
const char16_t* orEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

// UTF-16 copies of code-page arguments, freed at the end of the scope.
class WideArgs {
public:
    template <typename... Texts>
    explicit WideArgs(Texts... texts) : m_texts{rqcsdup(texts)...}, m_count(sizeof...(Texts)) {}
    ~WideArgs()
    {
        for (int i = 0; i < m_count; ++i)
            std::free(m_texts[i]);
    }
    WideArgs(const WideArgs&) = delete;
    WideArgs& operator=(const WideArgs&) = delete;
    const char16_t* operator[](int i) const { return m_texts[i]; }

private:
    char16_t* m_texts[5] = {};
    int m_count;
};

// What a plain argument of the command line stands for.
enum class Pending {
    kNone,
    kPrinter,
    kCommandFile,
    kDeviceCopies,
    kDeviceCopiesCollated,
    kJobCopies,
    kJobCopiesCollated,
    kProgress,
    kScaleMode,
};

// On this system an absolute path begins with '/': an argument beginning
// with '/' is taken for a switch only when no further '/' follows and it
// names no existing file, so that "/p" and "/sm1" are switches while
// "/home/user/a.qvd" and a report in the root folder ("/a.qvd") are
// documents. (A deliberate departure from taking every argument that
// begins with '/' for a switch, which would turn every absolute path into
// an unknown switch.)
bool isSwitch(const std::u16string& arg)
{
    if (arg.empty())
        return false;
    if (arg[0] == u'-')
        return true;
    return arg[0] == u'/' && arg.find(u'/', 1) == std::u16string::npos &&
           !qvr::pathExists(qvr::osPathFromUtf16(arg), qvr::PathKind::kFile);
}

bool startsNoCase(const char16_t* text, const char16_t* prefix)
{
    return qvr::u16nicmp(text, prefix, qvr::u16len(prefix)) == 0;
}

// Deletes every named file and empties the list.
void deleteFiles(std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (!name.empty())
            std::remove(qvr::osPathFromAnsi(name).c_str());
    }
    names.clear();
}

}  // namespace

//----- construction and the set

CRQrcCMD::CRQrcCMD() = default;

CRQrcCMD::~CRQrcCMD()
{
    Init(1);
}

CRQrcCMD& CRQrcCMD::operator=(const CRQrcCMD& src)
{
    CRQcATTR::Assign(src);
    return *this;
}

void CRQrcCMD::Init(int flag)
{
    CRQcATTR::Init(flag);
    RemoveFile();
}

// Numbers of the command line and of command files take a leading sign, so
// that zoom -1 and -2 and negative print offsets can be given. (A
// deliberate departure from reading the leading digits only, which turned
// "-150" into 0 and made the table's negative values unreachable.)
int CRQrcCMD::sToInt(const char16_t* text)
{
    if (text == nullptr)
        return 0;
    std::int64_t value = 0;
    if (qvr::parseInt64(text, qvr::u16len(text), &value) == 0)
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

//----- the command line

int CRQrcCMD::AnalyzeCommand(int argc, const char* const* argv, CRQcERR* errors)
{
    if (argv == nullptr)
        return -1;
    const qvr::CodePage& codePage = qvr::systemCodePage();
    Pending pending = Pending::kNone;
    std::u16string document;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr)
            return -1;
        const std::u16string text = codePage.decode(arg);
        if (isSwitch(text)) {
            const char16_t* name = text.c_str() + 1;
            if (qvr::u16icmp(name, u"pd") == 0) {
                if (!stored(SetI(RQRC_CMD_PRINT_DIALOG, 1)))
                    return -1;
                pending = Pending::kPrinter;
            } else if (qvr::u16icmp(name, u"pc") == 0) {
                pending = Pending::kDeviceCopies;
            } else if (qvr::u16icmp(name, u"pc2") == 0) {
                pending = Pending::kDeviceCopiesCollated;
            } else if (qvr::u16icmp(name, u"pcw") == 0) {
                pending = Pending::kJobCopies;
            } else if (qvr::u16icmp(name, u"pcw2") == 0) {
                pending = Pending::kJobCopiesCollated;
            } else if (qvr::u16icmp(name, u"p") == 0) {
                if (!stored(SetS(RQRC_CMD_PRINTER, u"")))
                    return -1;
                pending = Pending::kPrinter;
            } else if (qvr::u16icmp(name, u"c") == 0) {
                pending = Pending::kCommandFile;
            } else if (qvr::u16icmp(name, u"Automation") == 0 || qvr::u16icmp(name, u"Embedding") == 0) {
                if (!stored(SetI(RQRC_CMD_AUTOMATION, 1)))
                    return -1;
            } else if (startsNoCase(name, u"Ex")) {
                if (qvr::u16icmp(name, u"Ex2310") == 0)
                    m_skipEofMark = 1;
            } else if (startsNoCase(name, u"Prg")) {
                pending = Pending::kProgress;
            } else if (startsNoCase(name, u"sm")) {
                pending = Pending::kScaleMode;
            } else {
                // The caller shows the first message of the list; an
                // unknown switch names itself there rather than failing
                // without a word. (A deliberate departure: the failure
                // used to leave the list empty.)
                if (errors != nullptr)
                    errors->Add(kMessageUnknownSwitch, arg);
                return -1;
            }
            continue;
        }

        const Pending taken = pending;
        pending = Pending::kNone;
        switch (taken) {
        case Pending::kNone:
            document = text;
            break;
        case Pending::kPrinter:
            if (!stored(SetS(RQRC_CMD_PRINTER, text.c_str())))
                return -1;
            break;
        case Pending::kCommandFile:
            if (Load(arg, errors) != 0) {
                if (errors != nullptr && errors->GetCount() == 0)
                    errors->Add(kMessageCommandFile, arg);
                return -1;
            }
            break;
        case Pending::kDeviceCopies:
        case Pending::kDeviceCopiesCollated:
        case Pending::kJobCopies:
        case Pending::kJobCopiesCollated: {
            const int copies = sToInt(text.c_str());
            if (copies < 2)
                break;
            const bool device = taken == Pending::kDeviceCopies || taken == Pending::kDeviceCopiesCollated;
            const bool collate = taken == Pending::kDeviceCopiesCollated || taken == Pending::kJobCopiesCollated;
            if (!stored(SetI(device ? RQRC_CMD_DEVICE_COPIES : RQRC_CMD_JOB_COPIES, copies)) ||
                !stored(SetI(device ? RQRC_CMD_DEVICE_COLLATE : RQRC_CMD_JOB_COLLATE, collate ? 1 : 0)))
                return -1;
            break;
        }
        case Pending::kProgress:
            if (!stored(SetI(RQRC_CMD_PROGRESS, text == u"FALSE" ? 0 : 1)))
                return -1;
            break;
        case Pending::kScaleMode:
            CRQcDC::SetScaleMode(sToInt(text.c_str()) != 0 ? 1 : 0);
            break;
        }
    }
    if (!document.empty() && !stored(SetS(RQRC_CMD_DOCUMENT, document.c_str())))
        return -1;
    // Copies need a printer.
    if (Search(RQRC_CMD_PRINTER) == nullptr) {
        for (int code : {RQRC_CMD_DEVICE_COPIES, RQRC_CMD_DEVICE_COLLATE, RQRC_CMD_JOB_COPIES, RQRC_CMD_JOB_COLLATE})
            DeleteCode(code);
    }
    return 0;
}

//----- reading the settings

const char16_t* CRQrcCMD::GetDocumentName() const
{
    return textOf(this, RQRC_CMD_DOCUMENT);
}

const char16_t* CRQrcCMD::GetTitle() const
{
    return textOf(this, RQRC_CMD_TITLE);
}

int CRQrcCMD::IsAutomation() const
{
    int value = 0;
    return GetI(RQRC_CMD_AUTOMATION, &value) == 0 ? value : 0;
}

int CRQrcCMD::GetRunType() const
{
    if (Search(RQRC_CMD_PRINT_DIALOG) != nullptr || Search(RQRC_CMD_PRINTER) != nullptr)
        return 3;
    return isEmpty(GetDocumentName()) ? 1 : 2;
}

//----- data definitions

CRQcATTR* CRQrcCMD::SearchData(const char16_t* name, int create)
{
    if (isEmpty(name))
        return nullptr;
    CRQcATTRL* list = listOf(this, RQRC_LIST_DATA);
    if (list == nullptr) {
        if (!stored(SetCAL(RQRC_LIST_DATA, new CRQcATTRL)) || (list = listOf(this, RQRC_LIST_DATA)) == nullptr) {
            RQC_SET_ERROR(RQC_ERR_GENERAL, u"CRQcATTRL");
            return nullptr;
        }
    }
    for (int i = 0; i < list->GetCount(); ++i) {
        CRQcATTR* definition = list->Get(i);
        const char16_t* own = textOf(definition, RQRC_NAME);
        if (own == nullptr)
            return nullptr;
        if (qvr::u16cmp(own, name) == 0)
            return definition;
    }
    if (!create)
        return nullptr;
    CRQcATTR* definition = list->Add();
    if (definition == nullptr)
        return nullptr;
    if (!stored(definition->SetS(RQRC_NAME, name))) {
        list->Delete(list->GetCount() - 1);
        return nullptr;
    }
    return definition;
}

CRQcATTR* CRQrcCMD::SearchData(const CRQcATTR* root, const char16_t* name)
{
    const CRQcATTRL* list = listOf(root, RQRC_LIST_DATA);
    if (list == nullptr || name == nullptr)
        return nullptr;
    if (CRQcATTR* definition = namedIn(list, name))
        return definition;
    if (name[0] != u'#' || name[1] == 0 || !rqcsIsDigit(name + 1))
        return nullptr;
    const int n = sToInt(name + 1);
    return n >= 1 && n <= list->GetCount() ? list->Get(n - 1) : nullptr;
}

int CRQrcCMD::SetFileCsv(const char16_t* name, const char16_t* file, const char16_t* separator,
                         const char16_t* quote, int headerType)
{
    if (isEmpty(name) || isEmpty(file))
        return 1;
    CRQcATTR* definition = defineData(*this, name, RQRC_DATA_KIND_CSV, {{RQRC_DATA_FILE, file}});
    if (definition == nullptr || storeCsvCharacters(definition, separator, quote) != 0 ||
        !stored(storeHeaderType(definition, headerType)))
        return -1;
    return 0;
}

int CRQrcCMD::SetDirectFileCsv(const char16_t* name, const char16_t* file, const char16_t* separator,
                               const char16_t* quote, int headerType)
{
    const int result = SetFileCsv(name, file, separator, quote, headerType);
    if (result != 0)
        return result;
    return stored(SearchData(name, 0)->SetI(RQRC_DATA_DIRECT, 1)) ? 0 : -1;
}

int CRQrcCMD::SetImageMemCsv(const char16_t* name, int entryNumber, const char16_t* separator,
                             const char16_t* quote, int headerType)
{
    if (isEmpty(name))
        return 1;
    CRQcATTR* definition = defineData(*this, name, RQRC_DATA_KIND_PACKAGE, {});
    if (definition == nullptr || storeCsvCharacters(definition, separator, quote) != 0 ||
        !stored(storeHeaderType(definition, headerType)) ||
        !stored(definition->SetI(RQRC_DATA_PACKAGE_ENTRY, entryNumber)))
        return -1;
    return 0;
}

int CRQrcCMD::SetDbTable(const char16_t* name, const char16_t* connection, const char16_t* table, int headerType)
{
    if (isEmpty(name) || isEmpty(connection) || isEmpty(table))
        return 1;
    CRQcATTR* definition = defineData(*this, name, RQRC_DATA_KIND_TABLE,
                                      {{RQRC_DATA_TABLE, table}, {RQRC_DATA_CONNECTION, connection}});
    return definition != nullptr && stored(storeHeaderType(definition, headerType)) ? 0 : -1;
}

int CRQrcCMD::SetDbCommand(const char16_t* name, const char16_t* connection, const char16_t* command,
                           int headerType)
{
    if (isEmpty(name) || isEmpty(connection) || isEmpty(command))
        return 1;
    CRQcATTR* definition = defineData(*this, name, RQRC_DATA_KIND_COMMAND,
                                      {{RQRC_DATA_CONNECTION, connection}, {RQRC_DATA_COMMAND, command}});
    return definition != nullptr && stored(storeHeaderType(definition, headerType)) ? 0 : -1;
}

int CRQrcCMD::SetDbOracle8i(const char16_t* name, const char16_t* database, const char16_t* user,
                            const char16_t* password, const char16_t* sql)
{
    if (isEmpty(name) || isEmpty(database) || isEmpty(sql))
        return 1;
    const CRQcATTR* definition = defineData(*this, name, RQRC_DATA_KIND_ORACLE,
                                            {{RQRC_DATA_ORACLE_DATABASE, database},
                                             {RQRC_DATA_ORACLE_USER, orEmpty(user)},
                                             {RQRC_DATA_ORACLE_PASSWORD, orEmpty(password)},
                                             {RQRC_DATA_COMMAND, sql}});
    return definition != nullptr ? 0 : -1;
}

int CRQrcCMD::SetDbAccessMdb(const char16_t* name, const char16_t* file, const char16_t* sql)
{
    if (isEmpty(name) || isEmpty(file) || isEmpty(sql))
        return 1;
    const CRQcATTR* definition =
        defineData(*this, name, RQRC_DATA_KIND_ACCESS, {{RQRC_DATA_FILE, file}, {RQRC_DATA_COMMAND, sql}});
    return definition != nullptr ? 0 : -1;
}

int CRQrcCMD::SetItemValue(const char16_t* path, const char16_t* value)
{
    if (isEmpty(path))
        return -1;
    for (int code : {RQRC_CMD_ITEM_PATHS, RQRC_CMD_ITEM_VALUES}) {
        if (Search(code) == nullptr && !stored(SetCS(code, new CRQcSTR)))
            return -1;
    }
    CRQcSTR* paths = stringsOf(this, RQRC_CMD_ITEM_PATHS);
    CRQcSTR* values = stringsOf(this, RQRC_CMD_ITEM_VALUES);
    if (paths == nullptr || values == nullptr || paths->GetCount() != values->GetCount())
        return -1;
    if (paths->Add(path) != 0)
        return -1;
    if (values->Add(orEmpty(value)) != 0) {
        paths->Delete(paths->GetCount() - 1);
        return -1;
    }
    return 0;
}

// The code-page forms.

int CRQrcCMD::SetFileCsv(const char* name, const char* file, const char* separator, const char* quote,
                         int headerType)
{
    const WideArgs w(name, file, separator, quote);
    return SetFileCsv(w[0], w[1], w[2], w[3], headerType);
}

int CRQrcCMD::SetDirectFileCsv(const char* name, const char* file, const char* separator, const char* quote,
                               int headerType)
{
    const WideArgs w(name, file, separator, quote);
    return SetDirectFileCsv(w[0], w[1], w[2], w[3], headerType);
}

int CRQrcCMD::SetDbTable(const char* name, const char* connection, const char* table, int headerType)
{
    const WideArgs w(name, connection, table);
    return SetDbTable(w[0], w[1], w[2], headerType);
}

int CRQrcCMD::SetDbCommand(const char* name, const char* connection, const char* command, int headerType)
{
    const WideArgs w(name, connection, command);
    return SetDbCommand(w[0], w[1], w[2], headerType);
}

int CRQrcCMD::SetDbOracle8i(const char* name, const char* database, const char* user, const char* password,
                            const char* sql)
{
    const WideArgs w(name, database, user, password, sql);
    return SetDbOracle8i(w[0], w[1], w[2], w[3], w[4]);
}

int CRQrcCMD::SetDbAccessMdb(const char* name, const char* file, const char* sql)
{
    const WideArgs w(name, file, sql);
    return SetDbAccessMdb(w[0], w[1], w[2]);
}

int CRQrcCMD::SetItemValue(const char* path, const char* value)
{
    const WideArgs w(path, value);
    return SetItemValue(w[0], w[1]);
}

//----- items

// Splitting at every '.': two parts are report and item, three report,
// section and item, four report, section, unit and item. (A deliberate
// departure: a path of four or more parts used to be read as report,
// section and item with the rest ignored, so that "report.section.unit.item"
// silently set an item named like the unit, or nothing; now four parts
// address the unit as the report document's item paths do, and longer
// paths name nothing.)
CRQcATTR* CRQrcCMD::SearchItem(const CRQcATTR* root, const char16_t* path)
{
    if (root == nullptr || path == nullptr)
        return nullptr;
    std::u16string parts[4];
    int count = 0;
    for (const char16_t* p = path;; ++p) {
        if (*p == u'.' || *p == 0) {
            if (count == 4)
                return nullptr;
            ++count;
            if (*p == 0)
                break;
        } else if (count < 4) {
            parts[count] += *p;
        }
    }
    if (count < 2)
        return nullptr;
    const CRQcATTR* node = namedIn(listOf(root, RQRC_LIST_REPORTS), parts[0].c_str());
    if (node != nullptr && count >= 3)
        node = namedIn(listOf(node, RQRC_LIST_SECTIONS), parts[1].c_str());
    if (node == nullptr)
        return nullptr;
    if (count == 4) {
        const CRQcATTR* unit = namedIn(listOf(node, RQRC_LIST_UNITS), parts[2].c_str());
        return unit != nullptr ? namedIn(listOf(unit, RQRC_LIST_ITEMS), parts[3].c_str()) : nullptr;
    }
    return itemIn(node, parts[count - 1].c_str());
}

//----- applying the settings

int CRQrcCMD::SetAttr(CRQcATTR* report, CRQcERR* errors)
{
    if (report == nullptr)
        return -1;

    // Data definitions: each merged into the report's of the same name (or
    // "#" and its position), which keeps its own name.
    if (const CRQcATTRL* definitions = listOf(this, RQRC_LIST_DATA)) {
        for (int i = 0; i < definitions->GetCount(); ++i) {
            const CRQcATTR* own = definitions->Get(i);
            const char16_t* name = textOf(own, RQRC_NAME);
            if (isEmpty(name))
                return -1;
            CRQcATTR* target = SearchData(report, name);
            if (target == nullptr) {
                if (errors != nullptr)
                    errors->Add(kMessageNoData, RQcT_WtoA(name));
                return -1;
            }
            CRQcATTR entries;
            if (entries.Assign(*own) != 0)
                return -1;
            entries.DeleteCode(RQRC_NAME);
            if (target->Append(entries) != 0)
                return -1;
        }
    }

    // Item values.
    const CRQcSTR* paths = stringsOf(this, RQRC_CMD_ITEM_PATHS);
    const CRQcSTR* values = stringsOf(this, RQRC_CMD_ITEM_VALUES);
    if (paths != nullptr && values != nullptr) {
        for (int i = 0; i < paths->GetCount() && i < values->GetCount(); ++i) {
            CRQcATTR* item = SearchItem(report, paths->Get(i));
            if (item == nullptr)
                continue;
            int kind = 0;
            if (item->GetI(RQRC_ITEM_KIND, &kind) != 0)
                kind = 0;
            const char16_t* value = orEmpty(values->Get(i));
            if (kind == RQRC_ITEM_KIND_IMAGE_FILE) {
                if (!stored(item->SetS(RQRC_ITEM_IMAGE_FILE, value)))
                    return -1;
            } else if (item->Search(RQRC_ITEM_VALUE) != nullptr && !stored(item->SetS(RQRC_ITEM_VALUE, value))) {
                return -1;
            }
        }
    }

    // The repeat start of every section of arranged frames.
    int repeatStart = 0;
    if (GetI(RQRC_REPEAT_START, &repeatStart) == 0) {
        const CRQcATTRL* reports = listOf(report, RQRC_LIST_REPORTS);
        if (reports == nullptr)
            return -1;
        for (int r = 0; r < reports->GetCount(); ++r) {
            const CRQcATTRL* sections = listOf(reports->Get(r), RQRC_LIST_SECTIONS);
            for (int s = 0; sections != nullptr && s < sections->GetCount(); ++s) {
                CRQcATTR* section = sections->Get(s);
                int placement = 0;
                if (section != nullptr && section->GetI(RQRC_SECTION_PLACEMENT, &placement) == 0 && placement == 2 &&
                    !stored(section->SetI(RQRC_REPEAT_START, repeatStart)))
                    return -1;
            }
        }
    }
    return 0;
}

int CRQrcCMD::SetAttrCreateAfter(CRQrcRPT* report)
{
    const _RQcATTR_INFO_* entry = Search(RQRC_CMD_SORT_LIST_FILE);
    if (entry == nullptr)
        return 0;
    if (report == nullptr)
        return -1;
    const char16_t* name = textOf(this, RQRC_CMD_SORT_LIST_FILE);
    if (isEmpty(name))
        return 0;
    const std::string path = qvr::systemCodePage().encode(name);
    return report->CreateSortInfo(path.c_str()) != 0 ? 0 : -1;
}

int CRQrcCMD::SetReg(CRQrcREG* settings) const
{
    if (settings == nullptr)
        return -1;
    const qvr::CodePage& codePage = qvr::systemCodePage();
    for (auto [code, slot] : {std::pair{RQRC_CMD_DEFAULT_PATH, 3}, std::pair{RQRC_CMD_BITMAP_PATH, 5}}) {
        const char16_t* folder = textOf(this, code);
        if (!isEmpty(folder))
            settings->Set(slot, codePage.encode(folder).c_str());
    }
    return 0;
}

int CRQrcCMD::SetPrinterInfo(const RQrcPrintSettings* child)
{
    if (child == nullptr)
        return -1;
    const qvr::CodePage& codePage = qvr::systemCodePage();
    if (!stored(SetS(RQRC_CMD_PAPER, codePage.decode(child->paper).c_str())) ||
        !stored(SetS(RQRC_CMD_TRAY, codePage.decode(child->tray).c_str())) ||
        !stored(SetI(RQRC_CMD_ORIENTATION, child->orientation)) || !stored(SetI(RQRC_CMD_REDUCE, child->reduce)) ||
        !stored(SetI(RQRC_CMD_ENLARGE, child->enlarge)) || !stored(SetI(RQRC_CMD_OFFSET_X, child->offsetX)) ||
        !stored(SetI(RQRC_CMD_OFFSET_Y, child->offsetY)) || !stored(SetI(RQRC_CMD_DIVISION, child->split)))
        return -1;
    return 0;
}

int CRQrcCMD::GetPrinterInfo(RQrcPrintSettings* child) const
{
    if (child == nullptr)
        return -1;
    const qvr::CodePage& codePage = qvr::systemCodePage();
    const char16_t* paper = textOf(this, RQRC_CMD_PAPER);
    const char16_t* tray = textOf(this, RQRC_CMD_TRAY);
    child->paper = paper != nullptr ? codePage.encode(paper) : std::string();
    child->tray = tray != nullptr ? codePage.encode(tray) : std::string();
    auto number = [this](int code, int absent) {
        int value = absent;
        return GetI(code, &value) == 0 ? value : absent;
    };
    child->orientation = number(RQRC_CMD_ORIENTATION, 0);
    child->offsetX = number(RQRC_CMD_OFFSET_X, 0);
    child->offsetY = number(RQRC_CMD_OFFSET_Y, 0);
    child->split = number(RQRC_CMD_DIVISION, 0);
    child->reduce = number(RQRC_CMD_REDUCE, 1) == 1 ? 1 : 0;
    child->enlarge = number(RQRC_CMD_ENLARGE, 0) == 1 ? 1 : 0;
    return 0;
}

//----- files to delete

int CRQrcCMD::SetRemoveFileName(const char* path)
{
    if (path == nullptr || *path == 0)
        return -1;
    m_removeFiles.emplace_back(path);
    return 0;
}

int CRQrcCMD::RemoveFile()
{
    deleteFiles(m_removeFiles);
    return 0;
}

//----- secrets

// Passwords and connection strings never reach a printout or a log line as
// they are: whatever shows run settings masks a copy first. (A deliberate
// addition.)
int CRQrcCMD::sMaskSecrets(CRQcATTR& settings)
{
    const CRQcATTRL* definitions = listOf(&settings, RQRC_LIST_DATA);
    for (int i = 0; definitions != nullptr && i < definitions->GetCount(); ++i) {
        CRQcATTR* definition = definitions->Get(i);
        if (definition == nullptr)
            continue;
        if (!isEmpty(textOf(definition, RQRC_DATA_ORACLE_PASSWORD)) &&
            !stored(definition->SetS(RQRC_DATA_ORACLE_PASSWORD, kMask)))
            return -1;
        if (const char16_t* connection = textOf(definition, RQRC_DATA_CONNECTION)) {
            const std::u16string masked = qvr::db::maskConnectionString(connection);
            if (!stored(definition->SetS(RQRC_DATA_CONNECTION, masked.c_str())))
                return -1;
        }
    }
    return 0;
}
