// The program's FAX control: each row's pages, printed into a PDF file of
// the control's own, go to HylaFAX's client program sendfax (Debian's
// hylafax-client) when the row ends.
//
// sendfax is started directly with its arguments as separate argv entries
// (never through a shell), its standard input on /dev/null:
//   sendfax [-n | -C cover] [-c memo] [-a "time date"] [-x company]
//           [-y department] -d [name@]dialstring file.pdf
// The dial string is the area code followed by the number; an "@" in the
// name (which sendfax would take for the end of the name) is left out.
// The "T" area code and number have no sendfax counterpart and are kept
// only. Texts are code-page text, turned into UTF-8 for the program.
//
// The control is ready (dispid 30) only when the program is found: on
// PATH, or at the path given when it holds a '/'.
#pragma once

#include <string>
#include <vector>

#include "platform/fax/fax_control.h"

namespace qvr::fax {

class HylafaxControl : public FaxControl {
public:
    struct Options {
        // The program: a name looked up on PATH, or a path.
        std::string program = "sendfax";
        // The printer the pages are laid out for (code page); empty: the
        // environment variable QVR_FAX_PRINTER, else the default printer.
        std::string printer;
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

    // The arguments sendfax gets for the current row and a page file, the
    // program first (UTF-8).
    std::vector<std::string> Arguments(const std::string& pageFile) const;
    // The full path of the program, or empty when it is not found.
    std::string FindProgram() const;

private:
    struct Row {
        bool coverSet = false;
        bool noCover = false;
        std::string cover, memo, date, time;
        bool destination = false;
        std::string name, area, number, company, department, tArea, tNumber;
    };
    // Runs sendfax for the row when it has a destination and pages; an
    // empty value when nothing was to be sent, else whether it succeeded.
    FaxValue EndRow();
    void RemovePageFile();

    Options m_options;
    Row m_row;
    std::string m_pageFile;
};

}  // namespace qvr::fax
