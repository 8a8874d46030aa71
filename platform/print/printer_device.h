// The printer device: a device context made for a printer (a CUPS queue)
// and its settings, shaped after the Windows printer DC. A print job on it
// is StartDoc, then StartPage ... EndPage for every page, then EndDoc (or
// AbortDoc); ResetDC changes the settings between pages.
//
// Pages are drawn into a PDF at 600 dpi, each page on the paper and in the
// orientation of the settings in force at its StartPage. EndDoc hands the
// PDF to the spooler as one job with the title, copies, collation, paper
// ("media") and tray ("media-source") of the settings of the first page;
// AbortDoc drops it, so nothing reaches the printer. With an output file
// the same PDF goes into that file instead.
//
// The metrics (GetDeviceCaps) are those of a printer at 600 dpi with the
// paper of the page being drawn, or between pages of the paper the next
// page will get: HORZRES and VERTRES the sheet in pixels, HORZSIZE and
// VERTSIZE in millimetres, PHYSICALWIDTH and PHYSICALHEIGHT the sheet,
// PHYSICALOFFSETX and PHYSICALOFFSETY 0 (a PDF page has no unprintable
// border), TECHNOLOGY DT_RASPRINTER. Drawing outside a page measures but
// goes nowhere. Selected objects, colours and modes carry over from page
// to page.
//
// Only the user-interface thread uses a printer device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/forwarding_device.h"
#include "platform/print/devmode.h"

namespace qvr {

// What StartDoc is told about the job. Texts are code-page text.
struct DOCINFO {
    int cbSize = sizeof(DOCINFO);
    const char* lpszDocName = nullptr;  // the job title
    const char* lpszOutput = nullptr;   // a file to print to; NULL or "" for the printer
    const char* lpszDatatype = nullptr; // not used
    std::uint32_t fwType = 0;           // DI_* bits
};

// Results of the job calls, as the Windows spooler gives them.
inline constexpr int SP_ERROR = -1;

// Our own DOCINFO bit: an output file that already exists may be
// replaced. Without it StartDoc refuses a file that exists (lastError()
// EEXIST), so that a file is never overwritten unasked; the caller asks
// the user and sets the bit.
inline constexpr std::uint32_t DI_REPLACE_OUTPUT = 0x80000000u;

// The paper and orientation last sent to this device with ResetDC, so
// that the page set-up resets the device only when one of them changes.
// StartDoc marks it invalid: every job resets on its first page.
struct PrinterResetCache {
    bool valid = false;
    std::int16_t orientation = 0;
    std::int16_t paperSize = 0;
    std::int16_t paperLength = 0;
    std::int16_t paperWidth = 0;
};

// The paper a DEVMODE gives a page, in 0.1 mm, turned by the orientation
// (width > height for landscape). keyword is the paper's CUPS name ("A4",
// "Custom.100x150mm"), empty when there is none.
struct PrinterPage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool landscape = false;
    std::string keyword;
};

class PrinterDevice : public gdi::ForwardingDevice {
public:
    ~PrinterDevice() override;

    //----- the job (results as the Windows calls give them)

    // Opens a job: a positive job number, SP_ERROR when one is open
    // already, info is NULL, or the output file exists (without
    // DI_REPLACE_OUTPUT) or cannot be made. The reset cache turns invalid.
    int StartDoc(const DOCINFO* info);
    // Starts a page with the settings in force now: > 0, SP_ERROR without
    // an open job, while a page is open, or when the page cannot be made.
    int StartPage();
    // > 0, SP_ERROR when no page is open.
    int EndPage();
    // Ends an open page, finishes the PDF and hands it on: > 0, SP_ERROR
    // without an open job or when the PDF cannot be written or the spooler
    // refuses it (the job is then cancelled and an output file is not
    // made). A job without pages sends nothing and succeeds.
    int EndDoc();
    // Drops the open job and everything drawn for it: > 0, SP_ERROR
    // without an open job.
    int AbortDoc();
    // New settings (a whole DEVMODE of this layout; its fields in dmFields
    // replace the ones in force) for the pages started from now on. This
    // device, or NULL for NULL or a record of another size.
    PrinterDevice* ResetDC(const DEVMODE* devMode);
    // A print preview draws the pages elsewhere: while a target is set,
    // every drawing call goes to it (no job needs to be open) and the
    // metrics stay the printer's for the paper in force. NULL goes back to
    // the printer's own pages. The target must outlive its use here.
    void setPreviewTarget(CDC* target);

    int GetDeviceCaps(int index) override;

    //----- what the device knows

    const std::string& printerName() const;  // the queue's own spelling (code page)
    const DEVMODE& devMode() const;          // the settings in force
    PrinterResetCache& resetCache();
    bool docOpen() const;
    bool pageOpen() const;
    // The spooler's id of the job the last EndDoc sent; 0 for a file.
    int spoolerJobId() const;
    // errno of the last failure, 0 when the last call succeeded.
    int lastError() const;
    // The paper the next page gets (the current one while a page is open).
    PrinterPage currentPage() const;

protected:
    CDC* forwardTarget() override;

private:
    struct Impl;
    explicit PrinterDevice(std::unique_ptr<Impl> impl);
    friend std::unique_ptr<PrinterDevice> CreatePrinterDC(const char*, const char*, const char*, const DEVMODE*);

    std::unique_ptr<Impl> d;
};

// A printer device for the printer device (code-page text; driver and
// port are not needed and may be NULL) with the settings of devMode laid
// over the printer's defaults (NULL: the defaults). NULL when there is no
// such printer, the scheduler does not answer, or devMode is a record of
// another size.
std::unique_ptr<PrinterDevice> CreatePrinterDC(const char* driver, const char* device, const char* port,
                                               const DEVMODE* devMode);

// The printer device behind dc, or NULL when dc is another kind of device.
PrinterDevice* AsPrinterDevice(CDC* dc);

// Resolution of printer pages, dots per inch.
inline constexpr int kPrinterDpi = 600;

}  // namespace qvr
