// Shared by the subcommands that bind a report tree to CSV files: makes the
// data definition of a name read one CSV file (UTF-8 path) directly, with
// the first record naming the fields unless the definition says otherwise;
// reads the --data options and lays out the pages of the bound tree.
#include <cstring>
#include <string>

#include "core/error_list.h"
#include "engine/report.h"
#include "platform/text/codepage.h"
#include "tools/qvrprobe/probe.h"

namespace qvrprobe {

CRQcATTR* bindCsv(CRQrcRPT& report, const char16_t* name, const char* path)
{
    CRQcATTRL* definitions = nullptr;
    if (report.GetCAL(RQRC_LIST_DATA, &definitions) != 0 || definitions == nullptr) {
        report.SetCAL(RQRC_LIST_DATA, new CRQcATTRL);
        report.GetCAL(RQRC_LIST_DATA, &definitions);
    }
    if (definitions == nullptr)
        return nullptr;
    const std::u16string wanted = name;
    CRQcATTR* definition = nullptr;
    for (int i = 0; i < definitions->GetCount() && definition == nullptr; ++i) {
        const char16_t* own = nullptr;
        if (definitions->Get(i) != nullptr && definitions->Get(i)->GetS(RQRC_NAME, &own) == 0 && own != nullptr &&
            wanted == own)
            definition = definitions->Get(i);
    }
    if (definition == nullptr) {
        definition = definitions->Add();
        if (definition == nullptr)
            return nullptr;
        definition->SetS(RQRC_NAME, wanted.c_str());
    }
    definition->SetI(RQRC_NODE_KIND, RQRC_KIND_DATA);
    definition->SetI(RQRC_DATA_KIND, RQRC_DATA_KIND_CSV);
    definition->SetI(RQRC_DATA_DIRECT, 1);
    definition->SetS(RQRC_DATA_FILE, qvr::systemCodePage().decode(qvr::utf8ToAnsi(path)).c_str());
    int flag = 0;
    if (definition->GetI(RQRC_DATA_FIELD_FLAG, &flag) != 0)
        definition->SetI(RQRC_DATA_FIELD_FLAG, 1);
    const char16_t* text = nullptr;
    if (definition->GetS(RQRC_DATA_DELIMITER, &text) != 0)
        definition->SetS(RQRC_DATA_DELIMITER, u",");
    if (definition->GetS(RQRC_DATA_QUOTE, &text) != 0)
        definition->SetS(RQRC_DATA_QUOTE, u"\"");
    return definition;
}

int bindDataOption(const char* name, CRQrcRPT& report, const char* option, const char* value)
{
    const char* equals = value != nullptr ? std::strchr(value, '=') : nullptr;
    if (option == nullptr || std::strcmp(option, "--data") != 0 || equals == nullptr || equals == value)
        return usage(name);
    const std::u16string dataName = qvr::utf8ToUtf16(std::string(value, equals));
    return bindCsv(report, dataName.c_str(), equals + 1) != nullptr ? 0 : fail(name, "no memory");
}

namespace {

// The first message of errors in UTF-8.
std::string firstMessage(const CRQcERR& errors)
{
    std::string message;
    errors.GetMessageA(0, &message);
    return qvr::utf16ToUtf8(qvr::systemCodePage().decode(message));
}

}  // namespace

int openReport(const char* name, ReportRun& run, const char* path)
{
    static constexpr unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::string bytes;
    if (!readFileBytes(path, bytes))
        return fail(name, "cannot read %s", path);
    if (bytes.size() < sizeof kCompoundSignature ||
        std::memcmp(bytes.data(), kCompoundSignature, sizeof kCompoundSignature) != 0) {
        if (readTree(run.report(), name, path) != 0)
            return kExitFailure;
        // The tree stands for a report file there: the file names it holds
        // are resolved against its folder.
        run.report().SetDocFile(qvr::utf8ToAnsi(path).c_str());
        return 0;
    }
    // The report file's own name (code page) is what file names in the
    // report are resolved against; the bytes are the ones already read.
    CRQcERR errors;
    if (run.document.Open(bytes.data(), bytes.size(), qvr::utf8ToAnsi(path).c_str(), &errors) != 1)
        return fail(name, "%s", firstMessage(errors).c_str());
    return 0;
}

int reportOption(const char* name, ReportRun& run, const char* option, const char* value)
{
    if (option == nullptr || std::strcmp(option, "--cmd") != 0)
        return bindDataOption(name, run.report(), option, value);
    CRQcERR errors;
    if (run.settings.Load(qvr::utf8ToAnsi(value).c_str(), &errors) != 0)
        return fail(name, "%s", firstMessage(errors).c_str());
    return 0;
}

int layOutPages(const char* name, ReportRun& run)
{
    CRQcERR errors;
    if (run.document.CreateReport(&errors) != 1) {
        fail(name, "%s%s", errors.GetCount() > 0 ? firstMessage(errors).c_str() : "the pages cannot be laid out",
             engineError());
        return -1;
    }
    const int pages = run.report().GetPageCount(0);
    if (pages < 0)
        fail(name, "the page count is unknown%s", engineError());
    return pages;
}

}  // namespace qvrprobe
