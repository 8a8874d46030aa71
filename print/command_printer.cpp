#include "print/command_printer.h"

#include <string>

#include "engine/command.h"
#include "engine/report_set.h"
#include "platform/memory/global_memory.h"
#include "platform/print/framework_printer.h"
#include "print/app_printer.h"

namespace {

// The device name of the application printer (the system default until
// one is chosen); empty without a printer.
std::string applicationPrinterDevice()
{
    qvr::HGlobal devMode = nullptr, devNames = nullptr;
    std::string device, port;
    if (qvr::appGetPrinterDeviceDefaults(&devMode, &devNames))
        RQrcPrinterStatics::sGetDevicePort(devNames, device, port);
    qvr::GlobalFree(devMode);
    qvr::GlobalFree(devNames);
    return device;
}

}  // namespace

void RQrcConnectCommandPrinter()
{
    CRQrcCMD::sSetSelectPrinter(&RQrcPrinterStatics::sSelectPrinter);
    CRQrcDOCL::sSetDefaultPrinter(&applicationPrinterDevice);
}
