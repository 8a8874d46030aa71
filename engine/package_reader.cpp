// CRQrcDOCL: opening a print-image package, running its script of
// keyword lines into the documents of the set.
//
// The script (the package's last entry, UTF-16 text) names the other
// entries as "#" and a number: report files, which are extracted into
// listed temporary files and opened, and CSV data, which the reports read
// from the package itself or, unprotected, from an extracted copy. Data
// lines come before the report line that uses them and wait in the run
// settings until that report is created.
#include <climits>
#include <new>
#include <string>

#include "core/byte_stream.h"
#include "core/convert.h"
#include "core/error_list.h"
#include "core/fpi.h"
#include "core/string_functions.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/report.h"
#include "engine/report_doc.h"
#include "engine/report_set.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace {

constexpr unsigned kMessageCannotOpen = 11012;
constexpr const char* kSignature = "QVR_IMG ";

// Step numbers of message 11024 while a package is opened.
enum : int {
    kStepReadScript = 933,
    kStepRewindScript = 938,
    kStepScriptText = 943,
    kStepAddReport = 971,
    kStepReportShort = 977,
    kStepReportHash = 982,
    kStepReportDigits = 987,
    kStepReportName = 992,
    kStepReportEntry = 998,
    kStepDataFields = 1022,
    kStepDataShort = 1027,
    kStepDataHash = 1032,
    kStepDataDigits = 1037,
    kStepDataName = 1043,
    kStepDataEntry = 1049,
    kStepDataFile = 1054,
    kStepDataPackage = 1060,
    kStepItemFields = 1068,
    kStepItemStore = 1073,
    kStepPrinter = 1079,
    kStepPaperFields = 1090,
    kStepPaperStore = 1095,
    kStepOrientationFields = 1102,
    kStepOrientationStore = 1107,
    kStepTrayFields = 1114,
    kStepTrayStore = 1119,
    kStepZoomBFields = 1126,
    kStepZoomBOnStore = 1133,
    kStepZoomBOffStore = 1140,
    kStepZoomSFields = 1147,
    kStepZoomSOnStore = 1154,
    kStepZoomSOffStore = 1161,
    kStepRange = 1170,
    kStepCopies = 1184,
    kStepCollate = 1194,
    kStepOffset = 1204,
    kStepDivision = 1218,
    kStepDateTime = 1228,
};

// The failure steps of an entry reference "#" and digits: too short, no
// "#", not digits.
struct EntrySteps {
    int shortField, noHash, notDigits;
};

// 0 and the entry number of field "#<digits>", else the failing step. A
// number beyond the int range counts as not digits.
int parseEntry(const char16_t* field, const EntrySteps& steps, int* number)
{
    if (field == nullptr || qvr::u16len(field) < 2)
        return steps.shortField;
    if (field[0] != u'#')
        return steps.noHash;
    if (rqcsIsDigit(field + 1) != 1)
        return steps.notDigits;
    long long value = 0;
    for (const char16_t* p = field + 1; *p; ++p) {
        value = value * 10 + (*p - u'0');
        if (value > INT_MAX)
            return steps.notDigits;
    }
    *number = static_cast<int>(value);
    return 0;
}

const char16_t* fieldOr(const CRQcSTR& fields, int i, const char16_t* fallback)
{
    const char16_t* text = i < fields.GetCount() ? fields.Get(i) : nullptr;
    return text != nullptr ? text : fallback;
}

// The settings that apply to the next report created: data definitions,
// item paths and values, the section repeat start.
void dropDataSettings(CRQrcCMD& cmd)
{
    for (int code : {static_cast<int>(RQRC_LIST_DATA), static_cast<int>(RQRC_CMD_ITEM_PATHS),
                     static_cast<int>(RQRC_CMD_ITEM_VALUES), static_cast<int>(RQRC_REPEAT_START)})
        cmd.DeleteCode(code);
}

bool isKeyword(const char16_t* field, const char16_t* keyword) { return qvr::u16icmp(field, keyword) == 0; }

// An integer run setting from field 1: 0 stored, else the step.
int storeInt(CRQrcCMD& cmd, int code, const CRQcSTR& fields, int step)
{
    return cmd.SetI(code, CRQrcCMD::sToInt(fieldOr(fields, 1, u""))) >= 0 ? 0 : step;
}

}  // namespace

int CRQrcDOCL::openPackage(const char* path, const char* displayName, CRQcERR* errors)
{
    auto fail = [&](int step) { return failStep(errors, step); };
    auto cannotOpen = [&]() {
        if (errors != nullptr)
            errors->Add(kMessageCannotOpen, displayName);
        return 0;
    };
    if (m_packageCount >= kMaxPackages)
        return cannotOpen();
    std::unique_ptr<CRQcFPI>& slot = m_packages[m_packageCount];
    if (slot == nullptr)
        slot.reset(new (std::nothrow) CRQcFPI);
    if (slot == nullptr)
        return cannotOpen();
    CRQcFPI& package = *slot;
    const std::u16string packagePath = RQcT_AtoW(path) != nullptr ? RQcT_AtoW(path) : u"";
    if (package.Open(kSignature, packagePath.c_str(), 0) != 1)
        return cannotOpen();
    ++m_packageCount;
    if (package.GetCount() < 2)
        return cannotOpen();

    // Data lines and item values wait in the run settings for the report
    // that takes them. A deliberate departure: when the script fails they
    // are removed again, so that they cannot reach the next report opened.
    struct DropDataSettings {
        CRQrcCMD* cmd;
        bool armed = true;
        ~DropDataSettings()
        {
            if (armed && cmd != nullptr)
                dropDataSettings(*cmd);
        }
    } dropOnFailure{m_cmd};

    CRQcFPB scriptBytes;
    if (package.ReadEntry(package.GetCount() - 1, &scriptBytes, 1) != 1)
        return fail(kStepReadScript);
    if (scriptBytes.Seek(0) < 0)
        return fail(kStepRewindScript);
    CRQcFP script;
    if (script.AttachFpb(&scriptBytes, CRQcFP::kReadUtf16Le) != 0)
        return fail(kStepScriptText);
    script.GetCsvInfo()->separator = u',';
    script.GetCsvInfo()->quote = u'"';
    script.GetCsvInfo()->trim = 1;

    // Writes entry decompressed into a new listed temporary file, whose
    // name goes to name (code page) and file: 0, or the step of the
    // failure (no name, no entry).
    auto extract = [&](int entry, int nameStep, int entryStep, std::string& name, std::u16string& file) {
        if (!makeTempFile(name))
            return nameStep;
        const char16_t* wide = RQcT_AtoW(name.c_str());
        if (wide == nullptr)
            return entryStep;
        file = wide;
        return package.ReadEntryFile(entry, file.c_str(), 1) == 1 ? 0 : entryStep;
    };

    int protectLevel = 0;
    CRQcS lastDateTime;
    CRQcSTR fields;
    // Each line: 0 done, else the failing step (-1 a failure that added
    // its own messages).
    auto runLine = [&]() -> int {
        const char16_t* keyword = fields.Get(0);
        const int count = fields.GetCount();
        CRQrcCMD& cmd = *m_cmd;
        if (isKeyword(keyword, u"ERROR_COMMENT")) {
            m_comment.Set(fieldOr(fields, 1, u""));
            return 0;
        }
        if (isKeyword(keyword, u"ProtectLevel")) {
            const int level = CRQrcCMD::sToInt(fieldOr(fields, 1, u""));
            protectLevel = level > 0 ? level : 0;
            return 0;
        }
        if (isKeyword(keyword, u"AddReport"))
            return AddReport(0) == 1 ? 0 : kStepAddReport;
        if (isKeyword(keyword, u"SetReport")) {
            int entry = 0;
            if (const int step = parseEntry(count >= 2 ? fields.Get(1) : nullptr,
                                            {kStepReportShort, kStepReportHash, kStepReportDigits}, &entry))
                return step;
            std::string name;
            std::u16string file;
            if (const int step = extract(entry, kStepReportName, kStepReportEntry, name, file))
                return step;
            if (m_current->Open(name.c_str(), displayName, errors) != 1)
                return -1;
            CRQrcRPT& report = m_current->GetReport();
            report.SetDateTime(lastDateTime.GetS());
            report.SetImageFpi(&package);
            m_current->SetFromPackage(0);
            if (m_current->CreateReport(errors) != 1)
                return -1;
            m_current->SetFromPackage(1);
            dropDataSettings(cmd);
            return 0;
        }
        if (isKeyword(keyword, u"SetTitle")) {
            cmd.SetS(RQRC_CMD_TITLE, fieldOr(fields, 1, u""));
            return 0;
        }
        if (isKeyword(keyword, u"SetData")) {
            if (count < 5)
                return kStepDataFields;
            int entry = 0;
            if (const int step = parseEntry(fields.Get(2), {kStepDataShort, kStepDataHash, kStepDataDigits}, &entry))
                return step;
            const char16_t* name = fields.Get(1);
            const char16_t* separator = fields.Get(3);
            const char16_t* quote = fields.Get(4);
            const int headerType = count >= 6 ? CRQrcCMD::sToInt(fields.Get(5)) : 0;
            if (protectLevel > 0)
                return cmd.SetImageMemCsv(name, entry, separator, quote, headerType) == 0 ? 0 : kStepDataPackage;
            std::string fileName;
            std::u16string file;
            if (const int step = extract(entry, kStepDataName, kStepDataEntry, fileName, file))
                return step;
            return cmd.SetDirectFileCsv(name, file.c_str(), separator, quote, headerType) == 0 ? 0 : kStepDataFile;
        }
        if (isKeyword(keyword, u"SetItemValue")) {
            if (count < 3)
                return kStepItemFields;
            return cmd.SetItemValue(fields.Get(1), fields.Get(2)) == 0 ? 0 : kStepItemStore;
        }
        if (isKeyword(keyword, u"SetDefaultPrinter")) {
            if (count < 2)
                return kStepPrinter;
            // The printer becomes the application printer; whether it
            // could be selected does not matter.
            if (CRQrcCMD::SelectPrinterFunction select = CRQrcCMD::sGetSelectPrinter())
                select(qvr::systemCodePage().encode(fields.Get(1)).c_str());
            return 0;
        }
        if (isKeyword(keyword, u"SetPrintPaper")) {
            if (count < 2)
                return kStepPaperFields;
            return cmd.SetS(RQRC_CMD_PAPER, fields.Get(1)) >= 0 ? 0 : kStepPaperStore;
        }
        if (isKeyword(keyword, u"SetPrintPaperOrientation"))
            return count < 2 ? kStepOrientationFields : storeInt(cmd, RQRC_CMD_ORIENTATION, fields, kStepOrientationStore);
        if (isKeyword(keyword, u"SetPrintTray")) {
            if (count < 2)
                return kStepTrayFields;
            return cmd.SetS(RQRC_CMD_TRAY, fields.Get(1)) >= 0 ? 0 : kStepTrayStore;
        }
        if (isKeyword(keyword, u"SetPrintZoomB") || isKeyword(keyword, u"SetPrintZoomS")) {
            const bool enlarge = isKeyword(keyword, u"SetPrintZoomB");
            if (count < 2)
                return enlarge ? kStepZoomBFields : kStepZoomSFields;
            const bool on = isKeyword(fields.Get(1), u"TRUE");
            if (cmd.SetI(enlarge ? RQRC_CMD_ENLARGE : RQRC_CMD_REDUCE, on ? 1 : 0) >= 0)
                return 0;
            if (enlarge)
                return on ? kStepZoomBOnStore : kStepZoomBOffStore;
            return on ? kStepZoomSOnStore : kStepZoomSOffStore;
        }
        if (isKeyword(keyword, u"SetPrintRange") || isKeyword(keyword, u"SetPrintOffset")) {
            const bool range = isKeyword(keyword, u"SetPrintRange");
            const int step = range ? kStepRange : kStepOffset;
            if (count < 3)
                return step;
            const int first = CRQrcCMD::sToInt(fields.Get(1)), second = CRQrcCMD::sToInt(fields.Get(2));
            const bool ok = cmd.SetI(range ? RQRC_CMD_FIRST_PAGE : RQRC_CMD_OFFSET_X, first) >= 0 &&
                            cmd.SetI(range ? RQRC_CMD_LAST_PAGE : RQRC_CMD_OFFSET_Y, second) >= 0;
            return ok ? 0 : step;
        }
        static const struct {
            const char16_t* keyword;
            int code;
            int step;
        } kIntegers[] = {
            {u"SetPrintCopys", RQRC_CMD_DEVICE_COPIES, kStepCopies},
            {u"SetPrintCollate", RQRC_CMD_DEVICE_COLLATE, kStepCollate},
            {u"SetPrintDivision", RQRC_CMD_DIVISION, kStepDivision},
        };
        for (const auto& k : kIntegers)
            if (isKeyword(keyword, k.keyword))
                return count < 2 ? k.step : storeInt(cmd, k.code, fields, k.step);
        if (isKeyword(keyword, u"SetDateTime")) {
            if (count < 2)
                return kStepDateTime;
            lastDateTime.Set(fields.Get(1));
            return 0;
        }
        return 0;  // an unknown keyword
    };

    // A read error ends the script as its end does.
    while (script.GetCSV(fields) == 0) {
        if (fields.GetCount() == 0 || fields.Get(0) == nullptr || *fields.Get(0) == 0)
            continue;
        const int step = runLine();
        if (step > 0)
            return fail(step);
        if (step < 0)
            return 0;
    }
    dropOnFailure.armed = false;
    return 1;
}
