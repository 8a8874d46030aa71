// The program's FAX control: each row's pages, printed into a PDF file of
// the control's own, go to HylaFAX's client program sendfax (Debian's
// hylafax-client) when the row ends.
//
// sendfax is started directly with its arguments as separate argv entries
// (never through a shell), its standard input and output on /dev/null:
//   sendfax [-n | -C cover] [-c memo] [-a "time date"] [-x company]
//           [-y department] -d [name@]dialstring file.pdf
// The dial string is the area code followed by the number; an "@" in the
// name (which sendfax would take for the end of the name) is left out.
// The "T" area code and number have no sendfax counterpart and are kept
// only. Texts are code-page text, turned into UTF-8 for the program.
//
// The send date and time of a row (dispids 5 and 6) are read in the forms
// a sort list holds them ("2024/05/01", "2024-5-1", "2024年5月1日";
// "10:00", "10:00:00", "10時30分", full-width digits too) and handed to
// sendfax -a in the at(1) form it documents: "HH:MM Month D, YYYY" (the
// time alone sends today or tomorrow, the date alone at 00:00). A value
// that cannot be read is refused.
//
// sendfax runs while the event loop goes on; it is given the time limit
// of Options (the registry value below, else 120 seconds) and is ended
// when that passes or when the cancel check says so; the row then fails.
// What it wrote to its error output becomes part of FailureText.
//
// The control is ready (dispid 30) only when the program is found: on
// PATH, or at the path given when it holds a '/'.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/fax/fax_control.h"

namespace qvr::fax {

// The time limit of a send in seconds: DWORD value "SendTimeout" of
// HKEY_CURRENT_USER\Software\KALVENTO DESIGN\Quorvel Report 2000\Fax.
inline constexpr const char* kFaxSettingsKey = "Software\\KALVENTO DESIGN\\Quorvel Report 2000\\Fax";
inline constexpr const char* kFaxTimeoutValue = "SendTimeout";
inline constexpr int kFaxDefaultTimeout = 120;

class HylafaxControl : public FaxControl {
public:
    struct Options {
        // The program: a name looked up on PATH, or a path.
        std::string program = "sendfax";
        // The printer the pages are laid out for (code page); empty: the
        // environment variable QVR_FAX_PRINTER, else the default printer.
        std::string printer;
        // The time limit of one send in seconds; 0 or below: the registry
        // value, else kFaxDefaultTimeout.
        int timeoutSeconds = 0;
    };

    HylafaxControl();
    explicit HylafaxControl(Options options);
    ~HylafaxControl() override;
    HylafaxControl(const HylafaxControl&) = delete;
    HylafaxControl& operator=(const HylafaxControl&) = delete;

    FaxValue Invoke(int dispid, const std::vector<FaxValue>& args) override;
    // A new empty PDF file of the row in $TMPDIR (else /tmp), made once a
    // row (mode 0600, only if new) and removed when the row ends.
    std::string PageFile() override;
    std::u16string FailureText() const override { return m_failure; }
    void SetCancelCheck(std::function<bool()> check) override { m_cancel = std::move(check); }

    // The arguments sendfax gets for the current row and a page file, the
    // program first (UTF-8).
    std::vector<std::string> Arguments(const std::string& pageFile) const;
    // The full path of the program, or empty when it is not found.
    std::string FindProgram() const;
    int TimeoutSeconds() const { return m_options.timeoutSeconds; }

private:
    struct Row {
        bool coverSet = false;
        bool noCover = false;
        std::string cover, memo;
        // Read: -1 when not given.
        int year = -1, month = -1, day = -1, hour = -1, minute = -1;
        bool destination = false;
        std::string name, area, number, company, department, tArea, tNumber;
    };
    // Runs sendfax for the row when it has a destination and pages; an
    // empty value when nothing was to be sent, else whether it succeeded.
    FaxValue EndRow();
    // Runs the program to its end, the time limit or a cancel; true when
    // it exited with status 0 (else m_failure says why).
    bool Send(const std::string& program, const std::vector<std::string>& args);
    void RemovePageFile();

    Options m_options;
    Row m_row;
    std::string m_pageFile;
    std::u16string m_failure;
    std::function<bool()> m_cancel;
};

}  // namespace qvr::fax
