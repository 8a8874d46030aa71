"""The dynamic symbols libqvrfc10.so defines, as nm lists them, are exactly
the C interface and the registration entries."""
import subprocess
import sys

EXPECTED = {
    "QvrCreateObject", "QvrDeleteObject", "QvrOnSize", "QvrOnDraw", "QvrOpen", "QvrInit",
    "QvrPrintOutFromDialog", "QvrZoom", "QvrData", "QvrStyle", "QvrDownloadMode",
    "QvrGetPageCount", "QvrGetPageCurrent", "QvrSetScaleMode", "QvrSetEraFile", "QvrSetEraStr",
    "DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow",
}

out = subprocess.run(["nm", "-D", "--defined-only", sys.argv[1]], check=True, capture_output=True,
                     text=True).stdout
found = {line.split()[-1].split("@")[0] for line in out.splitlines() if line.strip()}
extra = sorted(found - EXPECTED)
missing = sorted(EXPECTED - found)
for name in extra:
    print("unexpected export:", name)
for name in missing:
    print("missing export:", name)
sys.exit(1 if extra or missing else 0)
