// CRQrcDOCL: the report set, the open reports of one viewer document or
// one preview control.
//
// The set holds up to 100 report documents in slots 0 .. last index and
// numbers their pages across all of them: page 0 of a document follows the
// last page of the documents before it. It opens report files, "QZ1"
// compressed report files and report URLs into its documents, always from
// a private temporary copy that it lists and deletes when it is emptied,
// and it keeps a mark: the first slot (with the package and temporary-file
// counts) of the reports of the current open, which a roll back returns
// to.
//
// Pages are 0-based across the set. Results are 1 / 0 unless stated.
// User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/csv_table.h"
#include "core/fpi.h"
#include "core/owned_string.h"
#include "core/string_list.h"

class CRQcDC;
class CRQcERR;
class CRQrcCMD;
class CRQrcDOC;
class CRQrcREG;
struct _RQRCRPT_PAPERINFO_;

class CRQrcDOCL {
public:
    static constexpr int kMaxDocuments = 100;
    static constexpr int kMaxPackages = 100;

    // Where auto-save names take the computer name, the user name and the
    // current local time (as CRQcDATE::GetNowTime gives it); an empty
    // function stands for the system's own. For tests.
    struct AutoSaveSources {
        std::function<std::string()> computerName;
        std::function<std::string()> userName;
        std::function<std::u16string()> now;
    };
    static void sSetAutoSaveSources(AutoSaveSources sources);
    // The device name of the application's default printer, which a
    // package written with option bit 0x1 names when no printer is given
    // (empty: none). The printing layer installs it; without one no
    // printer is written.
    using DefaultPrinterFunction = std::string (*)();
    static void sSetDefaultPrinter(DefaultPrinterFunction function);

    CRQrcDOCL();
    // Init: every temporary file of the set is deleted.
    ~CRQrcDOCL();
    CRQrcDOCL(const CRQrcDOCL&) = delete;
    CRQrcDOCL& operator=(const CRQrcDOCL&) = delete;

    // Empties the set: the comment, the documents, the packages, the
    // temporary files (deleted) and the auto-save keywords.
    void Init();
    // Borrows the run settings; also the settings store when the run
    // settings are given, and takes its auto-save option.
    void SetCmdReg(CRQrcCMD* settings, CRQrcREG* registry);
    // Init, one empty document with the mark on it, titled "無題". 1.
    int New();
    // Appends an empty document, which becomes the current one; markFlag 1
    // puts the mark on it. 0 when the set is full (nothing changes, the
    // run settings included) or memory runs out.
    int AddReport(int markFlag);
    // Drops every document from the mark on, puts a new empty one in the
    // mark's slot, closes the packages and deletes the temporary files
    // made since the mark. 0 without a mark (nothing changes).
    int RollBack();
    // Rolls back, then opens path (code page: a file or a URL) into the
    // document at the mark. Failures add their messages to errors.
    int Open(const char* path, CRQcERR* errors);
    // Prepares the current document's report (CRQrcDOC::CreateReport).
    int Create(CRQcERR* errors);

    // The title of the document in slot 0, or NULL.
    const char* GetTitle() const;
    void SetTitle(const char* title);
    // 1 when the set holds one report.
    int IsFirst() const;

    // Pages of all documents; 0 without a current document.
    int GetPageCount();
    // The paper of a set page (0 with *paper filled); -1 past the last
    // page, also for a report that cannot give it; 0 without a current
    // document.
    int GetPaperInformation(int page, _RQRCRPT_PAPERINFO_* paper);
    // Draws a set page and the message panel over it. dateTime (when not
    // NULL or empty) is the print date and time the page shows unless its
    // report holds one of its own. The report's drawing result; -1 past the
    // last page, 0 without a current document.
    int DrawPage(CRQcDC* dc, int page, const char16_t* dateTime);
    // Draws the comment panel when there is a comment; -1 without a
    // drawing context, else 0.
    int DrawMessage(CRQcDC* dc);

    // An integer attribute of the root of the report owning the page
    // (CRQcATTR::GetI's result); -1 without an owner.
    int GetI(int page, int code, int* value);
    int SetI(int page, int code, int value);
    // The display name of the report owning the page, or NULL.
    const char* GetDocFile(int page);
    // The current report's created flag; 0 without one.
    int IsCreate() const;
    // CRQrcRPT::CreateInfo(0) of the current report; -1 without one.
    int CreateInfo();
    // The current report's sort list file and sort table; on an empty set
    // an empty text and table of the set's own.
    std::string& GetSortListFile();
    CRQcTBL& GetSortInfo();
    // CRQrcRPT::CreateSortInfo when the set holds one report; else 0.
    int CreateSortInfo(const char* path);

    // The packed download mode: bits 0 .. 3 the download mode of new
    // documents' data files (0 .. 6; 7 .. 15 change nothing), bits 4 .. 7
    // the mode of report URLs (0 .. 3; larger values change nothing).
    int SetDownloadMode(int packed);
    int GetDownloadMode() const;

    // CRQrcDOC::SetItemProperty of the current document; 0 without one.
    int SetItemProperty(const char16_t* path, const char16_t* property, const char16_t* value);

    // The error comment shown in the message panel (a package sets it).
    void SetComment(const char16_t* text) { m_comment.Set(text); }
    const char16_t* GetComment() const { return m_comment.GetS(); }

    // The document in slot i, or NULL.
    CRQrcDOC* GetDoc(int i) const { return i >= 0 && i <= m_last ? m_docs[i] : nullptr; }
    CRQrcDOC* GetCurrent() const { return m_current; }
    int GetLastIndex() const { return m_last; }
    int GetMark() const { return m_mark; }
    CRQrcCMD* GetCmd() const { return m_cmd; }
    CRQrcREG* GetReg() const { return m_reg; }
    // The temporary files of the set (code-page names as UTF-16), in the
    // order they were made.
    const CRQcSTR& GetTempFiles() const { return m_tempFiles; }
    // The open print-image packages, whose entries hold the data and the
    // images of the reports opened from them, and their count.
    int GetPackageCount() const { return m_packageCount; }
    CRQcFPI* GetPackage(int i) const { return i >= 0 && i < m_packageCount ? m_packages[i].get() : nullptr; }

    //----- print-image packages (engine/package_save.cpp)

    // Writes the set as a print-image package at path (code page): the
    // title of slot 0, dateTime (when not NULL or empty), the printer and
    // the print settings the auto-save option asks for, then every
    // document with pages, its data and images. 1; 0 with no file left
    // behind (also for a set without pages). An exception is written to
    // the trace log and passed on.
    int SaveImage(const char* path, const char16_t* dateTime, const char16_t* printer);
    // 1 when a settings store is held with auto-save on, slot 0 holds a
    // report tree with reports, and its first report takes part (0x11001
    // absent or bit 0 set).
    int IsImageAutoSave() const;
    // The print job's auto-save: the package of the whole set goes into
    // the auto-save folder (settings slot 9) under the name
    // <title>_<pages>_<yyyymmddhhmmss>[nnn]_<computer>_<user>[_<keyword>...].qvd,
    // the first such name not taken (1000 tries). dateTime (NULL: now) is
    // the print start, also written into the package; printer the printer
    // of the run (NULL or empty: the default). 1, or 0.
    int ImageAutoSave(const char16_t* dateTime, const char16_t* printer);
    // The file name ImageAutoSave tries in attempt (0 .. 999), code page;
    // empty when there is no folder. A time text that is none (NULL
    // included) names the current time.
    std::string ImageAutoSaveName(const char16_t* dateTime, int attempt);
    CRQcSTR& GetAutoSaveKeywords() { return m_autoSaveKeywords; }
    int GetAutoSaveOption() const { return m_autoSaveOption; }
    void SetAutoSaveOption(int option) { m_autoSaveOption = option; }

    // The document owning a set page and the page inside it; NULL when
    // none does.
    CRQrcDOC* FindPage(int page, int* localPage);

    //----- print holds and page sort values
    // A print job dispatches waiting events between its pages; while it
    // holds the set, what those events ask cannot pull the pages from
    // under it: Init, New, AddReport, RollBack, Open and Create change
    // nothing (0) while a hold lives, and a set destroyed all the same
    // tells its holds, which then report Gone(). Holds nest.
    class PrintHold {
    public:
        explicit PrintHold(CRQrcDOCL* set);
        ~PrintHold();
        PrintHold(const PrintHold&) = delete;
        PrintHold& operator=(const PrintHold&) = delete;
        bool Gone() const { return m_set == nullptr; }

    private:
        friend class CRQrcDOCL;
        CRQrcDOCL* m_set;
        PrintHold* m_next = nullptr;
    };
    int IsHeld() const { return m_holds != nullptr ? 1 : 0; }
    // CRQrcRPT::IsSort when the set holds one report; else 0.
    int IsSort();
    // CRQrcRPT::GetPageSortValue of a page when the set holds one report
    // (the report's buffer, valid until the next call); else NULL.
    const char16_t* GetPageSortValue(int page);

private:
    PrintHold* m_holds = nullptr;

private:
    CRQrcDOC* newDocument();
    // A new listed temporary file: its code-page name in path, or false.
    bool makeTempFile(std::string& path);
    // Deletes the listed temporary files from index from on.
    void deleteTempFiles(int from);
    int failStep(CRQcERR* errors, int step);
    // Closes the packages from index from on.
    void closePackages(int from);
    // Opens the package (a private copy at path) and runs its script into
    // the documents from the mark on (engine/package_reader.cpp). 1, or 0
    // with the failure's messages; the caller rolls back.
    int openPackage(const char* path, const char* displayName, CRQcERR* errors);
    // SaveImage, written through reserved (the FILE of the empty file the
    // caller made under path, taken over) when it is given.
    int saveImage(const char* path, std::FILE* reserved, const char16_t* dateTime, const char16_t* printer);

    CRQrcDOC* m_docs[kMaxDocuments] = {};
    CRQrcDOC* m_current = nullptr;
    int m_last = -1;
    int m_mark = -1;
    int m_newDownloadMode = 1;
    int m_urlMode = 1;
    CRQrcCMD* m_cmd = nullptr;
    CRQrcREG* m_reg = nullptr;
    CRQcS m_comment;
    std::unique_ptr<CRQcFPI> m_packages[kMaxPackages];
    int m_packageCount = 0;
    int m_packageMark = 0;
    CRQcSTR m_tempFiles;
    int m_tempMark = 0;
    CRQcSTR m_autoSaveKeywords;
    int m_autoSaveOption = 0;
    // What an empty set answers for the sort list file and table.
    std::string m_noSortListFile;
    CRQcTBL m_noSortTable;
};
