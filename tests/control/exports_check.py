"""The dynamic symbols a shared library defines, as nm lists them, are
exactly the names its version script makes global.

exports_check.py LIBRARY VERSION_SCRIPT"""
import re
import subprocess
import sys

script = open(sys.argv[2], encoding="utf-8").read()
script = re.sub(r"/\*.*?\*/", "", script, flags=re.S)
glob = re.search(r"global:(.*?)local:", script, flags=re.S)
EXPECTED = {name.strip() for name in glob.group(1).split(";") if name.strip()} if glob else set()
if not EXPECTED:
    print("no global names in", sys.argv[2])
    sys.exit(1)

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
