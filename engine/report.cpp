// CRQrcRPT: construction, the default report, reading and writing the
// report text stream, and walks over the tree.
#include "engine/report.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "core/data_source.h"
#include "core/error_record.h"
#include "core/text_stream.h"
#include "core/trace_log.h"
#include "engine/registry_settings.h"
#include "engine/tree_access.h"

namespace {

constexpr const char* kTraceTag = "rqrcrpt";

int appendPointer(CRQcVAR& out, CRQcATTR* node)
{
    void* slot = out.Add();
    if (slot == nullptr)
        return -1;
    std::memcpy(slot, &node, sizeof node);
    return 0;
}

int collectItems(const CRQcATTR* node, CRQcVAR& out, int kind)
{
    if (CRQcATTRL* items = rqrc::listOf(node, RQRC_LIST_ITEMS)) {
        for (int i = 0; i < items->GetCount(); ++i) {
            CRQcATTR* item = items->Get(i);
            if (item == nullptr)
                return -1;
            int itemKind = 0;
            if (item->GetI(RQRC_ITEM_KIND, &itemKind) != 0)
                itemKind = 0;
            if ((kind <= 0 || itemKind == kind) && appendPointer(out, item) != 0)
                return -1;
        }
    }
    for (int code : {RQRC_LIST_UNITS, RQRC_LIST_SECTIONS, RQRC_LIST_REPORTS}) {
        CRQcATTRL* children = rqrc::listOf(node, code);
        if (children == nullptr)
            continue;
        for (int i = 0; i < children->GetCount(); ++i) {
            const CRQcATTR* child = children->Get(i);
            if (child == nullptr || collectItems(child, out, kind) != 0)
                return -1;
        }
    }
    return 0;
}

void traceException(int line, const std::exception* e)
{
    RQcWriteTrace(kTraceTag, line, e != nullptr ? e->what() : "unknown exception");
}

// Runs one step of Save; an exception is traced and thrown on.
template <class Step>
int traced(int line, Step step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        traceException(line, &e);
        throw;
    } catch (...) {
        traceException(line, nullptr);
        throw;
    }
}

}  // namespace

CRQrcRPT::CRQrcRPT()
{
    m_ctrlInfo.SetElementSize(static_cast<int>(sizeof(RQRCRPT_CTRLINFO)));
    m_ctrlInfo.SetFreeFunction(sFreeCtrlInfo);
    m_dbInfo.SetElementSize(static_cast<int>(sizeof(_RQRCRPT_DBINFO_)));
    m_dbInfo.SetFreeFunction(sFreeDbInfo);
    m_collectCells.SetElementSize(static_cast<int>(sizeof(_RQRCRPT_COLLECT_)));
    m_imageCache.SetElementSize(static_cast<int>(sizeof(_RQRCRPT_IMAGECACHE_)));
    m_imageCache.SetFreeFunction(sFreeImageList);
    New();
}

CRQrcRPT::~CRQrcRPT()
{
    Init();
    std::free(m_collectBuffer);
    std::free(m_itemTextBuffer);
}

void CRQrcRPT::Init(int flag)
{
    ++*m_treeGeneration;
    CRQcATTR::Init(flag);
}

void CRQrcRPT::Init()
{
    m_createFlags = 0;
    m_ctrlInfo.Init(0);
    detachOleData();
    m_dbInfo.Init(0);
    m_collectTexts.Init(0);
    m_collectValues.Init(0);
    m_collectCells.Init(0);
    ++*m_treeGeneration;
    CRQcATTR::Init(0);
    SetI(RQRC_SHOW_BACK_IMAGE, 0);
    m_imageCache.Init(0);
    m_images.Init(0);
    m_sortTable.Clear();
    m_sortListFile.clear();
    m_fpi = nullptr;
}

const char* CRQrcRPT::GetRegInfo(int slot) const
{
    if (m_reg == nullptr || slot < 0 || slot > 9)
        return nullptr;
    return m_reg->Get(slot);
}

int CRQrcRPT::Modify(int)
{
    m_createFlags = 0;
    if (m_container == nullptr)
        return -1;
    m_container->SetModifiedFlag(true);
    return 0;
}

int CRQrcRPT::New()
{
    Init();
    m_saveInfo = 0;

    // The report editor's settings, carried along.
    static const struct {
        int code;
        int value;
    } kRoot[] = {
        {RQRC_EDITOR_LAYOUT, 1}, {0x10F10, 2}, {0x10F13, 100}, {0x10F14, 100}, {0x10F15, 1}, {0x10F16, 1},
        {0x10F11, 0x808080},     {0x10F12, 1}, {0x10F17, 1},   {0x10F18, 200}, {RQRC_EDITOR_CHART, 0},
    };
    bool ok = true;
    for (const auto& e : kRoot)
        ok = SetI(e.code, e.value) >= 0 && ok;

    CRQcATTRL* reports = new CRQcATTRL;
    CRQcATTR* report = reports->Add();
    if (report == nullptr) {
        ok = false;
    } else {
        static const struct {
            int code;
            int value;
        } kReport[] = {
            {RQRC_PAPER_KIND, 9},       {RQRC_PAPER_WIDTH, 21000}, {RQRC_PAPER_HEIGHT, 29700},
            {RQRC_ORIENTATION, 1},      {RQRC_MARGIN_LEFT, 1000},  {RQRC_MARGIN_TOP, 1000},
            {RQRC_MARGIN_RIGHT, 1000},  {RQRC_MARGIN_BOTTOM, 1000}, {RQRC_BACK_LEFT, 0},
            {RQRC_BACK_TOP, 0},         {RQRC_BACK_RIGHT, 0},      {RQRC_BACK_BOTTOM, 0},
        };
        ok = report->SetI(RQRC_NODE_KIND, RQRC_KIND_REPORT) >= 0 && ok;
        ok = report->SetS(RQRC_NAME, u"レポート1") >= 0 && ok;
        ok = report->SetI(RQRC_REPORT_OPTIONS, 1) >= 0 && ok;
        ok = report->SetI(RQRC_DIRECTION, 1) >= 0 && ok;
        ok = report->SetS(RQRC_DATA_NAME, u"") >= 0 && ok;
        ok = report->SetI(RQRC_FIRST_RECORD, 0) >= 0 && ok;
        ok = report->SetI(RQRC_LAST_RECORD, 0) >= 0 && ok;
        for (const auto& e : kReport)
            ok = report->SetI(e.code, e.value) >= 0 && ok;
        ok = report->SetS(RQRC_BACK_IMAGE, u"") >= 0 && ok;

        CRQcSTR* keys = new CRQcSTR;
        ok = keys->Add(u"レポート") == 0 && keys->Add(u"") == 0 && ok;
        ok = report->SetCS(RQRC_KEYS, keys) >= 0 && ok;
        for (int code : {RQRC_TOTAL_CONDITIONS, RQRC_DISPLAY_CONDITIONS, RQRC_COMPUTED_VALUES})
            ok = report->SetCS(code, new CRQcSTR) >= 0 && ok;
        for (int code : {RQRC_LIST_ITEMS, RQRC_LIST_UNITS, RQRC_LIST_SECTIONS})
            ok = report->SetCAL(code, new CRQcATTRL) >= 0 && ok;
    }

    ok = SetS(RQRC_NAME, u"オブジェクト") >= 0 && ok;
    ok = SetI(RQRC_NODE_KIND, RQRC_KIND_ROOT) >= 0 && ok;
    ok = SetCAL(RQRC_LIST_REPORTS, reports) >= 0 && ok;
    ok = SetCAL(RQRC_LIST_DATA, new CRQcATTRL) >= 0 && ok;
    return ok ? 0 : -1;
}

int CRQrcRPT::Open(CRQcFP* stream)
{
    Init();
    m_saveInfo = 0;
    if (stream == nullptr) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"report: no stream to read");
        return -1;
    }
    bool complete = true;
    if (CRQcATTR::Read(stream, 1, &complete) < 0) {
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"report: the layout cannot be read");
        return -1;
    }
    if (!complete) {
        // No start line, or the text ends inside the tree: a truncated or
        // foreign stream, not a report.
        RQC_SET_ERROR(RQC_ERR_GENERAL, u"report: the layout text ends before its end line");
        return -1;
    }
    if (m_images.Read(stream) < 0)
        return -1;
    int info = 0;
    m_saveInfo = GetI(RQRC_SAVE_INFO, &info) == 0 ? info : 0;
    return 0;
}

int CRQrcRPT::Save(CRQcFP* stream, int form)
{
    if (stream == nullptr)
        return -1;
    const int marked = traced(__LINE__, [this] {
        CRQcVAR items;
        items.SetElementSize(static_cast<int>(sizeof(CRQcATTR*)));
        if (sGetItemAll(this, items, RQRC_ITEM_KIND_FIXED_IMAGE) != 0)
            return -1;
        return ImageInfoCheck(items);
    });
    // Without the full list of used images the block would lose images.
    if (marked != 0)
        return -1;
    if (traced(__LINE__, [&] { return Write(stream, 0, form); }) != 0)
        return -1;
    if (traced(__LINE__, [&] { return m_images.Write(stream); }) != 0)
        return -1;
    return 0;
}

int CRQrcRPT::sGetItemAll(const CRQcATTR* node, CRQcVAR& out, int kind)
{
    if (node == nullptr || out.GetElementSize() != static_cast<int>(sizeof(CRQcATTR*)))
        return -1;
    return collectItems(node, out, kind);
}

CRQcATTR* CRQrcRPT::GetUnit(const CRQcATTR* part, int kind)
{
    if (part == nullptr)
        return nullptr;
    CRQcATTRL* units = rqrc::listOf(part, RQRC_LIST_UNITS);
    if (units == nullptr)
        return nullptr;
    for (int i = 0; i < units->GetCount(); ++i) {
        CRQcATTR* unit = units->Get(i);
        int unitKind = 0;
        // Deliberately passes over a unit without a kind instead of ending
        // the search there: one such unit would hide every unit after it.
        if (unit != nullptr && unit->GetI(RQRC_UNIT_KIND, &unitKind) == 0 && unitKind == kind)
            return unit;
    }
    return nullptr;
}

int CRQrcRPT::sFreeCtrlInfo(void* element)
{
    auto* info = static_cast<RQRCRPT_CTRLINFO*>(element);
    delete info->pages;
    delete info->parts;
    info->pages = nullptr;
    info->parts = nullptr;
    return 0;
}

int CRQrcRPT::sFreeDbInfo(void* element)
{
    closeDbInfo(static_cast<_RQRCRPT_DBINFO_*>(element), true);
    return 0;
}

int CRQrcRPT::sFreeImageList(void* element)
{
    auto* entry = static_cast<_RQRCRPT_IMAGECACHE_*>(element);
    std::free(entry->image);
    entry->image = nullptr;
    return 0;
}
