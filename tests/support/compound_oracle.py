#!/usr/bin/python3
"""Lists a compound file as an independent reader (olefile) sees it.

One line per entry below the root, in path order:
  storage <path> <class id hex>
  stream <path> <size> <sha256>   (with --data the bytes in hex instead)
then, with --report, a line "report <name>" naming the report text stream
found ("Qv Report Preview" or "Qv Report Object"), "bom yes|no" and
"first <record>" with the first CSV record of the stream (UTF-16LE).
Paths join the names with '/', non-printable characters as \\xNN.
"""
import hashlib
import sys

import olefile


def show(name):
    return "".join(c if c.isprintable() and c != "/" else "\\x%02x" % ord(c) for c in name)


def main():
    path = sys.argv[1]
    if not olefile.isOleFile(path):
        print("not a compound file")
        return
    ole = olefile.OleFileIO(path)
    print("root %s" % (ole.root.clsid or "-"))
    for parts in sorted(ole.listdir(streams=True, storages=True)):
        joined = "/".join(parts)
        kind = ole.get_type(joined)
        shown = "/".join(show(p) for p in parts)
        if kind == olefile.STGTY_STORAGE:
            print("storage %s %s" % (shown, ole.getclsid(joined) or "-"))
        elif kind == olefile.STGTY_STREAM:
            data = ole.openstream(joined).read()
            digest = data.hex() if "--data" in sys.argv else hashlib.sha256(data).hexdigest()
            print("stream %s %d %s" % (shown, len(data), digest))
    if "--report" in sys.argv:
        for name in ("Qv Report Preview", "Qv Report Object"):
            if ole.exists(name):
                data = ole.openstream(name).read()
                print("report %s" % name)
                print("bom %s" % ("yes" if data[:2] in (b"\xff\xfe", b"\xfe\xff") else "no"))
                text = data.decode("utf-16-le", errors="replace")
                print("first %s" % text.split("\r\n", 1)[0])
                break


main()
