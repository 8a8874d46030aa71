// Fuzz target for reading a command file into run settings, from bytes in
// any encoding (ANSI, or UTF-16 by its byte-order mark).
//
// Whatever was read keeps its item lists parallel, writes as attribute
// text that reads back to the same text, and merges into a small report
// tree (report "r" with items, section "s" of arranged frames with unit
// "u", data definitions "d" and "e"), whose data definitions keep their
// own names.
//
// Input: the command file; bit 0 of the size sets the skip-end-of-file-mark
// flag.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/attr.h"
#include "core/error_list.h"
#include "core/string_list.h"
#include "core/text_stream.h"
#include "engine/command.h"
#include "engine/report_codes.h"
#include "fuzz/fuzz_support.h"
#include "platform/text/u16string.h"

namespace {

void Require(bool ok, const char* what) { fuzz::Require(ok, "command_fuzz", what); }

std::u16string Text(CRQcATTR& set)
{
    CRQcFP out;
    Require(out.OpenWriteBuffer() == 0, "no write buffer");
    Require(set.Write(&out) == 0, "the settings cannot be written");
    const char16_t* text = out.GetBuffer();
    return text != nullptr ? std::u16string(text) : std::u16string();
}

CRQcATTR* AddNode(CRQcATTR* parent, int code, const char16_t* name)
{
    CRQcATTRL* list = nullptr;
    if (parent->GetCAL(code, &list) != 0) {
        Require(parent->SetCAL(code, new CRQcATTRL) >= 0 && parent->GetCAL(code, &list) == 0, "no list");
    }
    CRQcATTR* node = list->Add();
    Require(node != nullptr && node->SetS(RQRC_NAME, name) >= 0, "no node");
    return node;
}

void AddItem(CRQcATTR* parent, const char16_t* name, int kind)
{
    CRQcATTR* item = AddNode(parent, RQRC_LIST_ITEMS, name);
    item->SetI(RQRC_ITEM_KIND, kind);
    item->SetS(kind == RQRC_ITEM_KIND_IMAGE_FILE ? RQRC_ITEM_IMAGE_FILE : RQRC_ITEM_VALUE, u"old");
}

void MakeTree(CRQcATTR* root)
{
    CRQcATTR* report = AddNode(root, RQRC_LIST_REPORTS, u"r");
    AddItem(report, u"i", 0);
    AddItem(report, u"p", RQRC_ITEM_KIND_IMAGE_FILE);
    CRQcATTR* section = AddNode(report, RQRC_LIST_SECTIONS, u"s");
    section->SetI(RQRC_SECTION_PLACEMENT, 2);
    AddItem(section, u"i", 0);
    AddItem(AddNode(section, RQRC_LIST_UNITS, u"u"), u"i", 0);
    AddNode(root, RQRC_LIST_DATA, u"d");
    AddNode(root, RQRC_LIST_DATA, u"e");
}

int SelectPrinter(const char* name)
{
    Require(name != nullptr, "a NULL printer name");
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = fuzz::TempFolder() + "/command.txt";
    Require(fuzz::WriteFile(path, data, size), "the input cannot be written");

    CRQrcCMD::sSetSelectPrinter(SelectPrinter);
    CRQrcCMD cmd;
    cmd.SetSkipEofMark(static_cast<int>(size & 1));
    CRQcERR errors;
    const int result = cmd.Load(path.c_str(), &errors);
    Require(result == 0 || result == -1, "a result other than 0 and -1");
    Require(result == 0 || errors.GetCount() == 1, "a failure without exactly one message");
    std::remove(path.c_str());

    CRQcSTR* paths = nullptr;
    CRQcSTR* values = nullptr;
    if (cmd.GetCS(RQRC_CMD_ITEM_PATHS, &paths) == 0) {
        Require(cmd.GetCS(RQRC_CMD_ITEM_VALUES, &values) == 0 && paths->GetCount() == values->GetCount(),
                "item paths and values of different lengths");
    }

    const std::u16string first = Text(cmd);
    CRQcATTR again;
    CRQcFP in;
    Require(in.OpenStringReadOnly(first.c_str()) == 0, "the text cannot be opened");
    Require(again.Read(&in, 1) == 0, "the written settings do not read back");
    Require(Text(again) == first, "the settings read back otherwise");

    CRQcATTR root;
    MakeTree(&root);
    cmd.SetAttr(&root, nullptr);
    CRQcATTRL* definitions = nullptr;
    Require(root.GetCAL(RQRC_LIST_DATA, &definitions) == 0 && definitions->GetCount() == 2, "definitions lost");
    const char16_t* names[] = {u"d", u"e"};
    for (int i = 0; i < 2; ++i) {
        const char16_t* name = nullptr;
        Require(definitions->Get(i)->GetS(RQRC_NAME, &name) == 0 && name != nullptr &&
                    qvr::u16cmp(name, names[i]) == 0,
                "a merged data definition lost its own name");
    }
    CRQrcCMD::sMaskSecrets(cmd);
    return 0;
}
