// Shared by the subcommands that bind a report tree to CSV files: makes the
// data definition of a name read one CSV file (UTF-8 path) directly, with
// the first record naming the fields unless the definition says otherwise.
#include <string>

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

}  // namespace qvrprobe
