# A stand-in for HylaFAX's sendfax: takes the options the program's FAX
# control passes, reads -a as sendfax documents it (the at(1) form:
# a time, an optional date, an optional increment) and refuses anything
# else as sendfax does, with a message on its error output and status 1.
#
# What it was given goes into the file $SENDFAX_LOG, one argument a line,
# then the first 8 bytes of the page file (the last argument). Then it
# sleeps $SENDFAX_SLEEP seconds, writes $SENDFAX_STDERR to its error
# output and exits with $SENDFAX_STATUS (0 when unset).
import calendar
import getopt
import os
import re
import sys
import time

MONTHS = [m.lower() for m in calendar.month_name[1:]]
DAYS = [d.lower() for d in calendar.day_name]
UNITS = ("minute", "hour", "day", "week", "month", "year")


def name_of(word, names):
    """Index of a full name or its three-letter abbreviation, or -1."""
    w = word.lower()
    for i, n in enumerate(names):
        if w == n or w == n[:3]:
            return i
    return -1


def parse_at(text):
    tokens = re.findall(r"[^\s,+]+|,|\+", text)
    if not tokens:
        raise ValueError("missing time")
    pos = 0
    word = tokens[pos].lower()
    pos += 1
    if word not in ("now", "noon", "midnight", "next"):
        m = re.fullmatch(r"(\d{1,2})(?::(\d{2}))?(am|pm|zulu)?|(\d{2})(\d{2})(am|pm|zulu)?", word)
        if not m:
            raise ValueError('unrecognized time "%s"' % tokens[pos - 1])
        hour = int(m.group(1) or m.group(4))
        minute = int(m.group(2) or m.group(5) or 0)
        suffix = m.group(3) or m.group(6)
        if pos < len(tokens) and tokens[pos].lower() in ("am", "pm", "zulu"):
            suffix = tokens[pos].lower()
            pos += 1
        if minute > 59:
            raise ValueError("Illegal minutes value %u" % minute)
        if hour > (12 if suffix in ("am", "pm") else 23):
            raise ValueError("Illegal hour value %u" % hour)
    if pos < len(tokens) and name_of(tokens[pos], MONTHS) >= 0:
        month = name_of(tokens[pos], MONTHS) + 1
        pos += 1
        if pos >= len(tokens) or not tokens[pos].isdigit():
            raise ValueError("missing day of month")
        day = int(tokens[pos])
        pos += 1
        year = time.localtime().tm_year
        if pos < len(tokens) and tokens[pos] == ",":
            pos += 1
            if pos >= len(tokens) or not re.fullmatch(r"\d{4}", tokens[pos]):
                raise ValueError("expecting year after comma")
            year = int(tokens[pos])
            pos += 1
        if not 1 <= day <= calendar.monthrange(year, month)[1]:
            raise ValueError("Illegal day value %u" % day)
    elif pos < len(tokens) and (name_of(tokens[pos], DAYS) >= 0 or tokens[pos].lower() in ("today", "tomorrow")):
        pos += 1
    if pos < len(tokens) and tokens[pos] == "+":
        pos += 1
        if pos >= len(tokens) or not tokens[pos].isdigit():
            raise ValueError("expecting increment")
        pos += 1
        if pos >= len(tokens) or tokens[pos].lower().rstrip("s") not in UNITS:
            raise ValueError("expecting time unit")
        pos += 1
    if pos != len(tokens):
        raise ValueError('unexpected "%s"' % tokens[pos])


def main():
    try:
        opts, files = getopt.getopt(sys.argv[1:], "nC:c:a:x:y:d:")
    except getopt.GetoptError as e:
        print("sendfax: %s" % e, file=sys.stderr)
        return 1
    with open(os.environ["SENDFAX_LOG"], "wb") as log:
        for a in sys.argv[1:]:
            log.write(a.encode("utf-8", "surrogateescape") + b"\n")
        if files:
            with open(files[-1], "rb") as pages:
                log.write(pages.read(8))
    for option, value in opts:
        if option == "-a":
            try:
                parse_at(value)
            except ValueError as e:
                print('sendfax: %s: Error parsing time "%s"' % (e, value), file=sys.stderr)
                return 1
    time.sleep(float(os.environ.get("SENDFAX_SLEEP", "0")))
    said = os.environ.get("SENDFAX_STDERR", "")
    if said:
        print(said, file=sys.stderr)
    return int(os.environ.get("SENDFAX_STATUS", "0"))


sys.exit(main())
