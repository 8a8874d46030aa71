#include "print/command_printer.h"

#include "engine/command.h"
#include "print/app_printer.h"

void RQrcConnectCommandPrinter()
{
    CRQrcCMD::sSetSelectPrinter(&RQrcPrinterStatics::sSelectPrinter);
}
