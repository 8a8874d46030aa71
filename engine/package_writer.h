// CRQrcDOCI: the print-image package writer. It builds the script, UTF-16
// keyword lines ending in CR LF, and adds the entries it names to a
// package container (CRQcFPI). Closing the writer stores the script, with
// its byte-order mark and QZ1-compressed, as the last entry and finishes
// the file.
//
// Lines are CSV records (separator ',', quotation mark '"'); texts that
// come from outside (names, titles, printers, dates) are quoted when they
// need it. The writer is what a report's data export writes into
// (RQrcPackageSink). Results are 1 / 0; every operation but Create needs
// a container being written.
#pragma once

#include "core/fpi.h"
#include "core/owned_string.h"
#include "engine/image_store.h"

class CRQcFPB;

class CRQrcDOCI final : public RQrcPackageSink {
public:
    static constexpr const char* kSignature = "QVR_IMG ";

    CRQrcDOCI() = default;
    // Reset: a package not closed is discarded.
    ~CRQrcDOCI();
    CRQrcDOCI(const CRQrcDOCI&) = delete;
    CRQrcDOCI& operator=(const CRQrcDOCI&) = delete;

    // Reset, then creates the package at path (non-empty) and writes the
    // first lines: "ERROR_COMMENT," and the comment (only when there is
    // one), "SetDateTime," and the current local time, "ProtectLevel, 1".
    // With reserved the package is written through that FILE (see
    // CRQcFPI::Create), which the writer takes over.
    int Create(const char16_t* path, const char16_t* comment, std::FILE* reserved = nullptr);
    // Needs a registered report (SetReport since the last AddReport):
    // stores the script as the last entry and finishes the file. Without
    // one the package is discarded and 0 returned.
    int Close();
    // Empties the script and discards an unfinished package.
    void Reset();

    // "AddReport"; needs a registered report, which it then forgets.
    int AddReport();
    // Adds the report file at path (a compound file, or one compressed to
    // QZ1) and "SetReport,#<entry>"; needs no registered report.
    int SetReport(const char16_t* path);
    // Adds the CSV data (UTF-16LE with a byte-order mark, from the stream's
    // start) and "SetData,<name>,#<entry>,",","""",2"; needs no
    // registered report and a non-empty name.
    int SetData(const char16_t* name, CRQcFPB& csv) override;
    // Adds the bytes of the stream as an entry (compressed, shared with an
    // equal entry); the entry number, or -1.
    int AddEntry(CRQcFPB& bytes) override;

    int SetTitle(const char16_t* title);
    // The text must be a date-time text; NULL counts as empty (refused).
    int SetDateTime(const char16_t* text);
    int ProtectLevel(int level) override;
    int SetDefaultPrinter(const char16_t* printer);
    int SetPrintPaper(const char16_t* paper);
    int SetPrintTray(const char16_t* tray);
    int SetPrintPaperOrientation(int orientation);
    int SetPrintZoom(int enlarge, int reduce);
    int SetPrintRange(int from, int to);
    int SetPrintCopys(int copies);
    int SetPrintCollate(int collate);
    int SetPrintDivision(int division);
    int SetPrintOffset(int x, int y);
    // Appends the text and CR LF; 0 for NULL.
    int AddLine(const char16_t* text);

    // The script so far.
    const char16_t* GetScript() const { return m_script.GetS(); }
    const CRQcFPI& GetContainer() const { return m_fpi; }

private:
    bool writing() const { return m_fpi.GetState() == CRQcFPI::kWriting; }
    // keyword + quoted text as one line.
    int quotedLine(const char16_t* keyword, const char16_t* text);
    // A line made by the format and its integer arguments.
    int numberLine(const char16_t* format, int a, int b = 0);

    CRQcS m_script;
    CRQcFPI m_fpi;
    int m_reportSet = 0;
};
