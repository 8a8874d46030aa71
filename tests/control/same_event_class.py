"""The command event class stands in the control library's public header
and in the platform's window commands; both definitions must be the same
text (one class for the one toolkit of a process). Arguments: the two
headers."""
import sys


def block(path):
    text = open(path, encoding="utf-8").read()
    start = text.index("#ifndef QVR_COMMAND_EVENT_DEFINED")
    return text[start:text.index("#endif", start)]


first, second = (block(p) for p in sys.argv[1:3])
if first != second:
    sys.exit("the command event differs between %s and %s" % tuple(sys.argv[1:3]))
print("one command event class")
