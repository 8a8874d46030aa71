// Connects the run settings' command files to the application printer:
// their keyword "PrinterName" then makes the printer it names the
// application printer (RQrcPrinterStatics::sSelectPrinter), as does a
// print-image package's "SetDefaultPrinter" line; and a package written
// without a printer of its own names the application printer's device.
// The engine sits below the printing layer, so each deliverable calls this
// once at start-up, before it reads a command file.
#pragma once

void RQrcConnectCommandPrinter();
