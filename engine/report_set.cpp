// CRQrcDOCL: the documents of the set, opening files into them, and the
// page calls spread over them.
#include "engine/report_set.h"

#include <cstdio>
#include <new>

#include "core/convert.h"
#include "core/download.h"
#include "core/error_list.h"
#include "core/lzss.h"
#include "core/temp_file.h"
#include "engine/command.h"
#include "engine/registry_settings.h"
#include "engine/report.h"
#include "engine/report_doc.h"
#include "platform/fs/file_open.h"
#include "render/dc.h"

namespace {

// Keeps an ordered array of report documents and makes them behave like one long report. Opening a
// file first rolls the set back to its mark, then takes the input through private temporary files
// (download, expand or copy) and hands the result to the current document or the package reader.
// Page calls go through FindPage, which turns a set page into a document and a page inside it. The
// mark, the package count and the temporary-file list are shared state: they must move together,
// because a roll back trims all three. Living print holds block the calls that would replace
// documents.
constexpr unsigned kMessageDownload = 11020;
constexpr unsigned kMessagePackageData = 11023;
constexpr unsigned kMessageUnknown = 11024;

// Step numbers of message 11024.
enum : int {
    // Each failure point has its own number, so the one message 11024 still tells which step of an
    // open, a roll back or a create gave up.
    kStepRollBack = 808,
    kStepNoDocument = 820,
    kStepPackages = 825,
    kStepUrlName = 833,
    kStepPackageName = 864,
    kStepPackageCopy = 870,
    kStepCompressedName = 882,
    kStepCompressedExpand = 889,
    kStepPlainName = 900,
    kStepPlainCopy = 906,
    kStepScriptRollBack = 1251,
    kStepCreate = 1263,
};

// The package signature the file kind is looked for with.
constexpr const char* kPackageSignature = "QVR_IMG ";

}  // namespace

CRQrcDOCL::CRQrcDOCL() = default;

CRQrcDOCL::~CRQrcDOCL()
{
    // The holds are cut loose before Init runs. Init does nothing while m_holds is set, so without
    // this the documents would stay allocated, and a hold outliving the set would later walk a
    // destroyed list.
    for (PrintHold* h = m_holds; h != nullptr; h = h->m_next)
        h->m_set = nullptr;
    m_holds = nullptr;
    Init();
}

// Links the hold in at the head of the set's list, the hold itself being the list node. A NULL set
// gives a hold that is in no list and reports Gone() from the start.
CRQrcDOCL::PrintHold::PrintHold(CRQrcDOCL* set) : m_set(set)
{
    if (m_set != nullptr) {
        m_next = m_set->m_holds;
        m_set->m_holds = this;
    }
}

CRQrcDOCL::PrintHold::~PrintHold()
{
    if (m_set == nullptr)
        return;
    // Walks the links rather than the nodes, so a hold at the head and one in the middle are taken
    // out the same way. Holds may therefore end in any order.
    for (PrintHold** p = &m_set->m_holds; *p != nullptr; p = &(*p)->m_next) {
        if (*p == this) {
            *p = m_next;
            break;
        }
    }
}

// Sort print splits the pages of one report by its own sort list: a set of
// several reports offers neither splitting nor page sort values.
int CRQrcDOCL::IsSort()
{
    // IsFirst() is tested first because it also guarantees that m_current is not NULL.
    return IsFirst() == 1 ? m_current->GetReport().IsSort() : 0;
}

const char16_t* CRQrcDOCL::GetPageSortValue(int page)
{
    return IsFirst() == 1 ? m_current->GetReport().GetPageSortValue(page) : nullptr;
}

// The borrowed settings, the download modes and the auto-save option are left alone, so they also
// apply to the next reports.
void CRQrcDOCL::Init()
{
    // A print job's pages stay while it holds the set.
    if (m_holds != nullptr)
        return;
    m_comment.Set(u"");
    // Documents go before the packages, whose entries hold the data and images of the reports
    // opened from them.
    for (int i = 0; i <= m_last; ++i) {
        delete m_docs[i];
        m_docs[i] = nullptr;
    }
    m_current = nullptr;
    m_last = -1;
    m_mark = -1;
    closePackages(0);
    m_packageMark = 0;
    deleteTempFiles(0);
    m_tempMark = 0;
    m_autoSaveKeywords.Init(0);
}

// NULL settings clear m_cmd but leave the registry already held, whose auto-save option is then
// read again. Documents made earlier keep the pointers they were constructed with.
void CRQrcDOCL::SetCmdReg(CRQrcCMD* settings, CRQrcREG* registry)
{
    m_cmd = settings;
    if (settings != nullptr)
        m_reg = registry;
    if (m_reg != nullptr)
        m_autoSaveOption = m_reg->ImageAutoSaveOption();
}

// The caller owns the result and must put it in a slot of m_docs, where Init and RollBack delete
// it. NULL when the allocation fails.
CRQrcDOC* CRQrcDOCL::newDocument()
{
    CRQrcDOC* doc = new (std::nothrow) CRQrcDOC(m_cmd, m_reg);
    if (doc != nullptr)
        doc->GetReport().SetDownloadMode(m_newDownloadMode);
    return doc;
}

int CRQrcDOCL::New()
{
    if (m_holds != nullptr)
        return 0;
    // Empties the set first, so that AddReport fills slot 0 and the mark lands there.
    Init();
    AddReport(1);
    if (m_docs[0] != nullptr)
        m_docs[0]->SetTitle(RQcT_WtoA(u"無題"));
    return 1;
}

int CRQrcDOCL::AddReport(int markFlag)
{
    if (m_holds != nullptr)
        return 0;
    // A deliberate departure: the capacity is checked before the run
    // settings lose their per-report entries, so that a refused report
    // leaves the caller's settings as they were.
    if (m_last + 1 >= kMaxDocuments)
        return 0;
    // These entries belong to one report's data; left in the shared run settings they would also
    // act on the report being added.
    if (m_cmd != nullptr) {
        for (int code : {static_cast<int>(RQRC_LIST_DATA), static_cast<int>(RQRC_CMD_ITEM_PATHS), static_cast<int>(RQRC_CMD_ITEM_VALUES),
                         static_cast<int>(RQRC_REPEAT_START), static_cast<int>(RQRC_CMD_SORT_LIST_FILE)})
            m_cmd->DeleteCode(code);
    }
    CRQrcDOC* doc = newDocument();
    if (doc == nullptr)
        return 0;
    m_docs[++m_last] = doc;
    m_current = doc;
    if (markFlag == 1) {
        // The package and temporary-file counts are taken with the mark, so that RollBack can tell
        // what came later. Example: with 2 files listed now and 5 at the roll back, indexes 4, 3
        // and 2 are deleted.
        m_mark = m_last;
        m_packageMark = m_packageCount;
        m_tempMark = m_tempFiles.GetCount();
    }
    return 1;
}

int CRQrcDOCL::RollBack()
{
    if (m_holds != nullptr)
        return 0;
    // A deliberate departure: without a mark there is nothing to return
    // to; the set stays as it is instead of indexing slot -1.
    if (m_mark < 0 || m_mark >= kMaxDocuments)
        return 0;
    // Example: with slots 0 to 3 filled and the mark at 1, slots 3, 2 and 1 are deleted, m_last
    // drops to 0 and a new empty document then takes slot 1.
    for (int i = m_last; i >= m_mark; --i) {
        delete m_docs[i];
        m_docs[i] = nullptr;
    }
    m_last = m_mark - 1;
    // The set is brought to a consistent shorter state before the new document is allocated. If
    // that fails, the mark still stands and a later RollBack can try again.
    m_current = m_last >= 0 ? m_docs[m_last] : nullptr;
    if (m_packageCount > m_packageMark)
        closePackages(m_packageMark);
    deleteTempFiles(m_tempMark);
    CRQrcDOC* doc = newDocument();
    if (doc == nullptr)
        return 0;
    m_last = m_mark;
    m_docs[m_last] = doc;
    m_current = doc;
    return 1;
}

bool CRQrcDOCL::makeTempFile(std::string& path)
{
    char name[260] = {};
    if (CRQcOBJ__GetTempFileName(name) != 0)
        return false;
    // A file that cannot be listed is deleted at once, since nothing would remove it later. The
    // caller's path is changed only on success.
    if (m_tempFiles.Add(RQcT_AtoW(name)) != 0) {
        RQcT_DeleteFile(RQcT_AtoW(name));
        return false;
    }
    path = name;
    return true;
}

// Closes from the newest down and lowers the count. The package objects stay in their slots;
// GetPackage no longer returns them because it checks the count.
void CRQrcDOCL::closePackages(int from)
{
    for (int i = m_packageCount - 1; i >= from && i >= 0; --i)
        if (m_packages[i] != nullptr)
            m_packages[i]->Close();
    if (from < m_packageCount)
        m_packageCount = from < 0 ? 0 : from;
}

void CRQrcDOCL::deleteTempFiles(int from)
{
    // Runs backwards because Delete(i) shortens the list; the indexes still to be visited stay
    // valid.
    for (int i = m_tempFiles.GetCount() - 1; i >= from && i >= 0; --i) {
        if (const char16_t* name = m_tempFiles.Get(i))
            RQcT_DeleteFile(name);
        m_tempFiles.Delete(i);
    }
}

// Returns 0 in every case, so that a caller can report the step and fail in one statement. Without
// an error list the failure is silent.
int CRQrcDOCL::failStep(CRQcERR* errors, int step)
{
    if (errors != nullptr)
        errors->Add(kMessageUnknown, step);
    return 0;
}

int CRQrcDOCL::Open(const char* path, CRQcERR* errors)
{
    // Must come first: it refuses while a print hold lives, and it leaves a fresh empty document
    // at the mark as m_current, which the rest of the open fills.
    if (RollBack() != 1)
        return failStep(errors, kStepRollBack);
    if (m_current == nullptr || m_cmd == nullptr)
        return failStep(errors, kStepNoDocument);
    if (m_packageCount > kMaxPackages - 1)
        return failStep(errors, kStepPackages);
    if (path == nullptr)
        path = "";

    // From here local is the file to read and path stays the name shown to the user. For a URL,
    // local becomes the downloaded temporary file, which is then expanded or copied into a second
    // one.
    std::string local = path;
    if (CRQcOBJ__GetUrlType(path) != RQC_URL_NONE) {
        if (!makeTempFile(local))
            return failStep(errors, kStepUrlName);
        std::string why;
        if (CRQcOBJ__DownloadFile(path, local.c_str(), m_urlMode, &why) != 1) {
            if (errors != nullptr)
                // The message shows the URL without a password in it.
                errors->Add(kMessageDownload, RQcShownUrl(path).c_str(), why.c_str());
            return 0;
        }
    }

    std::string copy;
    const char16_t* wide = RQcT_AtoW(local.c_str());
    // Held in a string of its own, so that it does not depend on what the later RQcT_AtoW call
    // does with its result. A failed conversion becomes an empty name.
    const std::u16string localWide = wide != nullptr ? wide : u"";
    switch (CRQcFPI::GetFileType(localWide.c_str(), kPackageSignature)) {
    case CRQcFPI::kKindQz1: {
        if (!makeTempFile(copy))
            return failStep(errors, kStepCompressedName);
        CRQcLZSS coder;
        if (coder.DecodeFile(localWide.c_str(), RQcT_AtoW(copy.c_str())) != 1)
            return failStep(errors, kStepCompressedExpand);
        m_current->SetFromPackage(0);
        return m_current->Open(copy.c_str(), path, errors);
    }
    case CRQcFPI::kKindSignature: {
        // Tested before any copy is made: a package's reports are already created, so settings
        // that change report data cannot take effect on them.
        if (CRQrcDOC::HoldsReportData(m_cmd)) {
            if (errors != nullptr)
                errors->Add(kMessagePackageData);
            return 0;
        }
        if (!makeTempFile(copy))
            return failStep(errors, kStepPackageName);
        if (!qvr::copyFileAnsi(local.c_str(), copy.c_str(), qvr::kOpenRegularOnly))
            return failStep(errors, kStepPackageCopy);
        if (openPackage(copy.c_str(), path, errors) == 1)
            return 1;
        // The package script may have added documents, packages and temporary files before it
        // failed; this second roll back returns to one empty document at the mark. The result is 0
        // even when it succeeds.
        if (RollBack() != 1)
            failStep(errors, kStepScriptRollBack);
        return 0;
    }
    default:
        if (!makeTempFile(copy))
            return failStep(errors, kStepPlainName);
        if (!qvr::copyFileAnsi(local.c_str(), copy.c_str(), qvr::kOpenRegularOnly))
            return failStep(errors, kStepPlainCopy);
        m_current->SetFromPackage(0);
        return m_current->Open(copy.c_str(), path, errors);
    }
}

int CRQrcDOCL::Create(CRQcERR* errors)
{
    if (m_holds != nullptr)
        return 0;
    if (m_current == nullptr)
        return failStep(errors, kStepCreate);
    return m_current->CreateReport(errors);
}

const char* CRQrcDOCL::GetTitle() const
{
    return m_docs[0] != nullptr ? m_docs[0]->GetTitle().c_str() : nullptr;
}

void CRQrcDOCL::SetTitle(const char* title)
{
    if (m_docs[0] != nullptr)
        m_docs[0]->SetTitle(title);
}

int CRQrcDOCL::IsFirst() const
{
    // In this file AddReport and RollBack leave m_current on the highest filled slot, so it equals
    // slot 0 just when there is one report. An empty set gives 0.
    return m_current != nullptr && m_current == m_docs[0] ? 1 : 0;
}

CRQrcDOC* CRQrcDOCL::FindPage(int page, int* localPage)
{
    if (page < 0)
        return nullptr;
    int before = 0;
    for (int i = 0; i <= m_last; ++i) {
        if (m_docs[i] == nullptr)
            continue;
        const int count = m_docs[i]->GetReport().GetPageCount(0);
        // Example: with page counts 3, 0 and 2, set page 3 is not below 3, the empty report is
        // passed over, and 3 < 3 + 2 gives the third document with local page 0.
        if (count > 0 && page < before + count) {
            if (localPage != nullptr)
                *localPage = page - before;
            return m_docs[i];
        }
        before += count > 0 ? count : 0;
    }
    return nullptr;
}

int CRQrcDOCL::GetPageCount()
{
    if (m_current == nullptr)
        return 0;
    int total = 0;
    for (int i = 0; i <= m_last; ++i) {
        const int count = m_docs[i] != nullptr ? m_docs[i]->GetReport().GetPageCount(0) : 0;
        // A negative count adds nothing, as in FindPage, so the pages 0 to total - 1 are those
        // that FindPage can place.
        total += count > 0 ? count : 0;
    }
    return total;
}

int CRQrcDOCL::GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper)
{
    if (m_current == nullptr)
        return 0;
    int local = 0;
    CRQrcDOC* owner = FindPage(page, &local);
    if (owner == nullptr)
        return -1;
    return owner->GetReport().GetPaperInformation(local, paper);
}

int CRQrcDOCL::DrawPage(CRQcDC* dc, int page, const char16_t* dateTime)
{
    if (m_current == nullptr)
        return 0;
    int local = 0;
    CRQrcDOC* owner = FindPage(page, &local);
    if (owner == nullptr)
        return -1;
    CRQrcRPT& report = owner->GetReport();
    const char16_t* own = report.GetDateTime().GetS();
    // The date is lent only for this drawing and set back to empty below; otherwise the report
    // would keep it as its own and ignore the dateTime of the next call.
    const bool lend = (own == nullptr || *own == 0) && dateTime != nullptr && *dateTime != 0;
    if (lend)
        report.SetDateTime(dateTime);
    const int result = report.DrawPage(dc, local);
    if (lend)
        report.SetDateTime(u"");
    DrawMessage(dc);
    return result;
}

int CRQrcDOCL::DrawMessage(CRQcDC* dc)
{
    if (dc == nullptr)
        return -1;
    const char16_t* comment = m_comment.GetS();
    if (comment == nullptr || *comment == 0)
        return 0;
    dc->SetI(RQCDC_PEN_STYLE, 0);
    dc->SetI(RQCDC_PEN_WIDTH, 20);
    dc->SetI(RQCDC_PEN_COLOR, 0);
    dc->SetS(RQCDC_FILL_STYLE, u"SOLID");
    dc->SetI(RQCDC_FILL_COLOR, 0);
    dc->SetI(RQCDC_FILL_COLOR2, 0);
    // The same 8200 by 4000 area as the title bar and body together, moved by 400 to the right and
    // down. It is drawn first so that they cover all but its edge.
    dc->DrawRect(1200, 1200, 9400, 5200);  // the shadow
    dc->SetI(RQCDC_FILL_COLOR, 0x800000);
    dc->DrawRect(800, 800, 9000, 1400);  // the title bar
    dc->SetI(RQCDC_FILL_COLOR, 0xC0FFFF);
    dc->DrawRect(800, 1400, 9000, 4800);  // the body

    static const struct {
        int code;
        int value;
    } kText[] = {
        {RQCDC_DIRECTION, 0},    {RQCDC_LAYOUT_MODE, 0},    {RQCDC_MIN_SIZE, 0},       {RQCDC_HALIGN, 0},
        {RQCDC_VALIGN, 0},       {RQCDC_MARGIN_LEFT, 100},  {RQCDC_MARGIN_TOP, 100},   {RQCDC_MARGIN_RIGHT, 100},
        {RQCDC_MARGIN_BOTTOM, 100}, {RQCDC_CHAR_SPACING, 0}, {RQCDC_LINE_SPACING, 0},  {RQCDC_TEXT_FLAGS, 0},
        {RQCDC_SIZE, 400},       {RQCDC_BOLD, 1},           {RQCDC_ITALIC, 0},         {RQCDC_UNDERLINE, 0},
        {RQCDC_TEXT_COLOR, 0xFFFFFF}, {RQCDC_CHARSET, 128},
    };
    // The page was drawn on the same context before, so the text attributes are set explicitly
    // instead of relying on what that drawing left.
    for (const auto& e : kText)
        dc->SetI(e.code, e.value);
    dc->SetS(RQCDC_FACE, u"ＭＳ ゴシック");
    RECT title = {800, 800, 9000, 1400};
    dc->TextOutA(&title, u"クオーヴェルレポートメッセージ！！");
    // The body text changes just the size, weight and colour; the face, margins and alignment
    // carry over from the title.
    dc->SetI(RQCDC_SIZE, 320);
    dc->SetI(RQCDC_BOLD, 0);
    dc->SetI(RQCDC_TEXT_COLOR, 0);
    RECT body = {800, 1400, 9000, 4800};
    dc->TextOutA(&body, comment);
    return 0;
}

int CRQrcDOCL::GetI(int page, int code, int* value)
{
    CRQrcDOC* owner = FindPage(page, nullptr);
    return owner != nullptr ? owner->GetReport().GetI(code, value) : -1;
}

int CRQrcDOCL::SetI(int page, int code, int value)
{
    CRQrcDOC* owner = FindPage(page, nullptr);
    return owner != nullptr ? owner->GetReport().SetI(code, value) : -1;
}

const char* CRQrcDOCL::GetDocFile(int page)
{
    CRQrcDOC* owner = FindPage(page, nullptr);
    return owner != nullptr ? owner->GetReport().GetDocFile().c_str() : nullptr;
}

int CRQrcDOCL::IsCreate() const
{
    return m_current != nullptr ? m_current->GetReport().IsCreate() : 0;
}

int CRQrcDOCL::CreateInfo()
{
    return m_current != nullptr ? m_current->GetReport().CreateInfo(0) : -1;
}

// A deliberate departure: an empty set answers an empty text and table
// of its own instead of reading through a null document.
std::string& CRQrcDOCL::GetSortListFile()
{
    if (m_current != nullptr)
        return m_current->GetReport().GetSortListFile();
    // Cleared on every call because the caller gets a writable reference, and what it wrote there
    // must not show up in the next answer.
    m_noSortListFile.clear();
    return m_noSortListFile;
}

CRQcTBL& CRQrcDOCL::GetSortInfo()
{
    if (m_current != nullptr)
        return m_current->GetReport().GetSortInfo();
    m_noSortTable.Clear();
    return m_noSortTable;
}

int CRQrcDOCL::CreateSortInfo(const char* path)
{
    return IsFirst() == 1 ? m_current->GetReport().CreateSortInfo(path) : 0;
}

int CRQrcDOCL::SetDownloadMode(int packed)
{
    // Both halves are checked on their own. Example: 0x23 sets data mode 3 and URL mode 2, while
    // 0x27 leaves the data mode as it was and still sets URL mode 2. Of the documents already in
    // the set, just the current one takes the new data mode.
    const int mode = packed & 0x0F;
    if (mode <= 6) {
        m_newDownloadMode = mode;
        if (m_current != nullptr)
            m_current->GetReport().SetDownloadMode(mode);
    }
    const int url = (packed >> 4) & 0x0F;
    if (url <= 3)
        m_urlMode = url;
    return 1;
}

int CRQrcDOCL::GetDownloadMode() const
{
    int packed = m_newDownloadMode & 0x0F;
    // URL mode 0 needs no bits, so the upper half stays 0. Modes 3 and 2 give 0x23, the form
    // SetDownloadMode takes.
    if (m_urlMode >= 1 && m_urlMode <= 6)
        packed |= m_urlMode << 4;
    return packed;
}

int CRQrcDOCL::SetItemProperty(const char16_t* path, const char16_t* property, const char16_t* value)
{
    return m_current != nullptr ? m_current->SetItemProperty(path, property, value) : 0;
}
