// CRQrcCMD: the run settings, everything a caller says about one run of
// the engine besides the report file itself: the document to open, the
// printer and how to print, the viewer's window, replacement data sources
// for the report's data definitions, fixed item values, the section repeat
// start, the sort list file, the folders of the registry settings, and
// files to delete when the settings are cleared.
//
// The settings are entries of the attribute set under the codes of
// engine/command_codes.h, plus the data-definition list 0x10105 and the
// repeat start 0x12010 of the report tree, so that the command line, command
// files, package scripts, automation and the dialogs write the same codes
// that the report set, the print job, the viewer and the controls read.
//
// Texts of file names and arguments are code-page text ("ANSI"); settings
// are UTF-16. Results are 0 for success and -1 for failure unless stated.
// User-interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/attr.h"
#include "engine/command_codes.h"
#include "engine/report_codes.h"

class CRQcERR;
class CRQrcREG;
class CRQrcRPT;

// The values of the print dialogs' print-settings child (paper, tray,
// orientation, zoom to paper, offsets, split), which the run settings
// fill and take back. The child dialog keeps its values in this form.
struct RQrcPrintSettings {
    std::string paper;     // code page: empty automatic, a paper name, or "#" and the paper id
    std::string tray;      // code page: empty the printer's, a bin name, or "#" and the bin id
    int orientation = 0;   // 0 automatic, 1 portrait, 2 landscape
    int reduce = 0;        // reduce to the paper
    int enlarge = 0;       // enlarge to the paper
    int offsetX = 0;       // 0.01 mm
    int offsetY = 0;       // 0.01 mm
    int split = 0;         // split the spool by the page sort value
};

class CRQrcCMD : public CRQcATTR {
public:
    // Selects the application printer by name (code-page text); 0 or -1.
    using SelectPrinterFunction = int (*)(const char* printerName);

    // An empty set, no files to delete, the skip flag 0.
    CRQrcCMD();
    // Init(1): the registered files are deleted.
    ~CRQrcCMD() override;
    CRQrcCMD(const CRQrcCMD&) = delete;
    // Copies the attribute entries only.
    CRQrcCMD& operator=(const CRQrcCMD& src);

    // Removes every setting, then deletes the registered files.
    void Init(int flag = 0) override;

    //----- the command line and command files

    // The arguments argv[1] .. argv[argc - 1] (code-page text; argv[0] is
    // the program): switches begin with '-', or with '/' when the rest
    // holds no further '/' (a path such as "/home/a.qvd" is a plain
    // argument). -1 for a NULL array or argument, an unknown switch (with
    // a message naming it in errors), a failed command file or a setting
    // that cannot be stored.
    int AnalyzeCommand(int argc, const char* const* argv, CRQcERR* errors);
    // Reads a command file (code-page path), after clearing every setting.
    // 11004 when it cannot be opened, 11002 for a line with wrong fields,
    // 11003 for an unknown keyword (with the path and the line number,
    // comment lines counted); -1 without a message for a setting that
    // cannot be stored. Settings of lines before a failing one stay.
    // (engine/command_file.cpp)
    int Load(const char* path, CRQcERR* errors);

    // 1 after the switch "Ex2310": CSV readers of this run skip one
    // end-of-file mark 0x1A at the start of a record.
    int GetSkipEofMark() const { return m_skipEofMark; }
    void SetSkipEofMark(int skip) { m_skipEofMark = skip ? 1 : 0; }

    // The command file keyword "PrinterName" makes its printer the
    // application printer through this function, which the printing layer
    // installs (see print/command_printer.h); without one the keyword
    // selects nothing. NULL removes it.
    static void sSetSelectPrinter(SelectPrinterFunction select);
    // The function installed, or NULL (print-image package scripts select
    // their printer through it as well).
    static SelectPrinterFunction sGetSelectPrinter();

    //----- reading the settings

    // The document to open (0xF0000), or NULL.
    const char16_t* GetDocumentName() const;
    // The title (0xF0022), or NULL.
    const char16_t* GetTitle() const;
    // 1 when started for automation or embedding (0xF0026); 0 when absent.
    int IsAutomation() const;
    // 3 print and exit (0xF000D or 0xF0001 present), else 2 open the
    // document (0xF0000 holds a text), else 1 start empty.
    int GetRunType() const;

    //----- data definitions and item values

    // The data setters find or append the definition named name in list
    // 0x10105 and store its kind and texts; separator and quotation only
    // when non-empty; header type 1 stores header flag 0, 2 flag 1, any
    // other value leaves the flag as it was. 1 and nothing changed when a
    // required text is NULL or empty; -1 when a store fails.
    int SetFileCsv(const char16_t* name, const char16_t* file, const char16_t* separator, const char16_t* quote,
                   int headerType);
    int SetFileCsv(const char* name, const char* file, const char* separator, const char* quote, int headerType);
    // The same, with the direct flag 0x14014 := 1.
    int SetDirectFileCsv(const char16_t* name, const char16_t* file, const char16_t* separator,
                         const char16_t* quote, int headerType);
    int SetDirectFileCsv(const char* name, const char* file, const char* separator, const char* quote,
                         int headerType);
    // CSV data stored as entry entryNumber of the print-image package.
    int SetImageMemCsv(const char16_t* name, int entryNumber, const char16_t* separator, const char16_t* quote,
                       int headerType);
    int SetDbTable(const char16_t* name, const char16_t* connection, const char16_t* table, int headerType);
    int SetDbTable(const char* name, const char* connection, const char* table, int headerType);
    int SetDbCommand(const char16_t* name, const char16_t* connection, const char16_t* command, int headerType);
    int SetDbCommand(const char* name, const char* connection, const char* command, int headerType);
    // Database, user and password are stored even when empty.
    int SetDbOracle8i(const char16_t* name, const char16_t* database, const char16_t* user,
                      const char16_t* password, const char16_t* sql);
    int SetDbOracle8i(const char* name, const char* database, const char* user, const char* password,
                      const char* sql);
    int SetDbAccessMdb(const char16_t* name, const char16_t* file, const char16_t* sql);
    int SetDbAccessMdb(const char* name, const char* file, const char* sql);
    // Appends path to 0xF0030 and value (NULL as empty) to 0xF0031. -1 for
    // a NULL or empty path, lists of different lengths or a failed store.
    int SetItemValue(const char16_t* path, const char16_t* value);
    int SetItemValue(const char* path, const char* value);

    // The own definition named name; with create, a new one is appended
    // when none has the name. NULL for a NULL or empty name, when a
    // definition without a name comes first, or when the list cannot be
    // made.
    CRQcATTR* SearchData(const char16_t* name, int create);
    // The report's definition (list 0x10105 of root) named name, else the
    // n-th for a name "#n" with 1 <= n <= count; NULL otherwise.
    static CRQcATTR* SearchData(const CRQcATTR* root, const char16_t* name);
    // The report item that a dotted path names:
    //   "report.item"               an item of the report, or of one of the
    //                               report's units
    //   "report.section.item"       the same within the report's section
    //   "report.section.unit.item"  an item of that unit of the section
    // Only the first report, section and unit of each name is looked in.
    // NULL for fewer than two parts, more than four, or when nothing
    // matches.
    static CRQcATTR* SearchItem(const CRQcATTR* root, const char16_t* path);

    //----- applying the settings

    // Merges the settings into a report tree: each data definition into
    // the report's definition of its name (or "#n"), which keeps its own
    // name (11013 when there is none); each item value into the item its
    // path names (the image file of an image-file item, else the fixed
    // text when the item has one; unknown paths are passed over); the
    // repeat start into every section of arranged frames.
    int SetAttr(CRQcATTR* report, CRQcERR* errors);
    // Builds the report's sort table from the sort list file (0xF0013)
    // after pagination. 0 without a file name or when the table was built.
    int SetAttrCreateAfter(CRQrcRPT* report);
    // Non-empty folders 0xF0032 and 0xF0033 become registry settings slots
    // 3 and 5. -1 for NULL.
    int SetReg(CRQrcREG* settings) const;
    // Takes the child's values into the settings; -1 for NULL.
    int SetPrinterInfo(const RQrcPrintSettings* child);
    // Fills the child: absent paper and tray empty, absent numbers 0,
    // reduce on unless 0xF0007 is present and not 1, enlarge on only when
    // 0xF0008 is 1. -1 for NULL.
    int GetPrinterInfo(RQrcPrintSettings* child) const;

    //----- files to delete

    // Registers a file to delete with the settings; -1 for NULL or "".
    int SetRemoveFileName(const char* path);
    // Deletes every registered file and empties the list; 0.
    int RemoveFile();

    //----- helpers

    // The integer of a setting text: blanks, an optional sign and the
    // leading digits (beyond the int range the nearest int); 0 for NULL or
    // when no digits start the text.
    static int sToInt(const char16_t* text);

    //----- secrets

    // Replaces the Oracle passwords (0x14013) of the data definitions in
    // list 0x10105 of settings by "****" and the passwords inside their
    // connection strings (0x1400B) likewise, so that a copy of run
    // settings or of a report tree can be shown or logged. 0, or -1 when a
    // store fails.
    static int sMaskSecrets(CRQcATTR& settings);

    //----- lifetime

    // A token that lives exactly as long as these settings: objects that
    // borrow them and may outlive them (the automation data object) hold
    // it weakly and refuse to reach the settings once it has expired.
    std::weak_ptr<const int> GetLifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
    std::vector<std::string> m_removeFiles;  // code-page names of files to delete
    int m_skipEofMark = 0;
};
