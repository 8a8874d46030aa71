// The application printer: one process-wide DEVMODE / DEVNAMES handle pair
// that remembers the printer last chosen by name or in a printer dialog,
// kept beside the framework application's own printer
// (platform/print/framework_printer.h), which the same calls update; and
// the functions that build the two blocks for a printer named by the user.
//
// Handles are global-memory blocks (platform/memory/global_memory.h).
// They are copied, never shared: every store takes a copy and the caller
// keeps what it passed in.
//
// Only the user-interface thread calls these; nothing is locked.
#pragma once

#include <string>

#include "platform/memory/global_memory.h"
#include "print/paper_table.h"

// The process-wide handles (either may be NULL). They stay owned here:
// the caller must not free them, and copies them (RQrcCopyHandle) before
// changing anything in them.
qvr::HGlobal RQrcGetDevMode();
qvr::HGlobal RQrcGetDevNames();
// Free the current handle and store a copy of h (NULL: none).
void RQrcSetDevMode(qvr::HGlobal h);
void RQrcSetDevNames(qvr::HGlobal h);
// A new fixed, zero-initialised block of the same size with the same
// bytes; NULL for NULL, for a block that cannot be read, or when memory
// runs out.
qvr::HGlobal RQrcCopyHandle(qvr::HGlobal h);

// The printer operations of the print job, with no state of their own.
// The print job class takes them over by deriving from this class, so
// that they are called as CRQrcPRINT::sSelectPrinter and so on.
class RQrcPrinterStatics {
public:
    // Makes the named printer (code-page text) the application printer:
    // the process-wide handles get copies of its DEVMODE and DEVNAMES and
    // the framework application takes the built blocks over. 0, or -1 when
    // the printer cannot be opened or its blocks cannot be built. An empty
    // or NULL name sends the framework application back to the system
    // default printer and leaves the process-wide handles as they are (0).
    static int sSelectPrinter(const char* printerName);
    // Copies of devMode and devNames become the process-wide handles and,
    // in further copies, the framework application's printer. 0, or -1
    // when either is NULL. The caller keeps its handles.
    static int sSelectPrinterHandles(qvr::HGlobal devMode, qvr::HGlobal devNames);
    // 0 with both filled (new blocks the caller owns); 1 when no printer of
    // that name can be opened; -1 for a NULL or empty name or when a block
    // cannot be built. On failure nothing is left allocated and the
    // outputs are not written.
    static int sGetPrinterHandles(const char* printerName, qvr::HGlobal* devMode, qvr::HGlobal* devNames);
    // 0 with *devMode a new block holding the printer's default DEVMODE;
    // 1 when the printer is unknown or gives no settings; -1 for a bad
    // argument or when memory fails (recorded as an error).
    static int sCreateDevMode(const char* printerName, qvr::HGlobal* devMode);
    // 0 with *devNames a new DEVNAMES of driver, printer and port from the
    // [Devices] entry of the printer ("winspool,LPT1:" when it has none);
    // -1 for a bad argument, an entry without driver or port, or when
    // memory fails (recorded as an error).
    static int sCreateDevNames(const char* printerName, qvr::HGlobal* devNames);
    // 1 with the device and port names of a DEVNAMES block; 0 with both
    // emptied for NULL, a block that cannot be read, or offsets that do
    // not point at a terminated text inside the block.
    static int sGetDevicePort(qvr::HGlobal devNames, std::string& device, std::string& port);
    // The driver name of a DEVNAMES block; empty for NULL, a block that
    // cannot be read, or an offset that does not point at a terminated
    // text inside the block.
    static std::string sGetDriver(qvr::HGlobal devNames);

    // The standard paper table.
    static int sGetPaperCount();
    static _RQRCPRINT_PAPER_ sGetPaper(int index);
    static _RQRCPRINT_PAPER_ sSearchPaper(int paperId);
};
