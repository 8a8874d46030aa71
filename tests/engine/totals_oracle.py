#!/usr/bin/python3
"""Expected report totals for the totals test, computed by SQLite.

Usage: totals_oracle.py totals DATA.csv
           one line per record: the expected value of each expression of
           the test, "E" where there is no value
       totals_oracle.py dates DATES.txt
           one line per date text: the Y, YM and YMD keys

The CSV has the columns dept, sect, flag, amount. A field is a number when
it is a plain decimal number between blanks; anything else is NULL. Groups
are runs of equal adjacent keys, numbered with window functions: key 1 is
dept, key 2 is sect (a new dept starts a new sect group too), key 3 is flag
(on its own).
"""
import csv
import datetime
import re
import sqlite3
import sys

NUMBER = re.compile(r"^ *-?[0-9]+(\.[0-9]+)? *$")

QUERY = """
WITH b AS (
  SELECT id, dept, sect, flag, num,
    CASE WHEN LAG(dept) OVER w IS NULL OR LAG(dept) OVER w <> dept THEN 1 ELSE 0 END AS c1,
    CASE WHEN LAG(dept) OVER w IS NULL OR LAG(dept) OVER w <> dept
              OR LAG(sect) OVER w <> sect THEN 1 ELSE 0 END AS c2,
    CASE WHEN LAG(flag) OVER w IS NULL OR LAG(flag) OVER w <> flag THEN 1 ELSE 0 END AS c3
  FROM t WINDOW w AS (ORDER BY id)),
r AS (
  SELECT *, SUM(c1) OVER w AS run1, SUM(c2) OVER w AS run2, SUM(c3) OVER w AS run3
  FROM b WINDOW w AS (ORDER BY id ROWS UNBOUNDED PRECEDING))
SELECT
  SUM(num) OVER (PARTITION BY run1),
  MAX(num) OVER (PARTITION BY run2),
  MIN(num) OVER (PARTITION BY run3),
  COUNT(*) OVER (PARTITION BY run1),
  (SELECT SUM(num) FROM t WHERE flag = 'Y'),
  NULLIF(SUM(flag = 'Y') OVER (PARTITION BY run2), 0),
  SUM(num) OVER (PARTITION BY run1 ORDER BY id ROWS UNBOUNDED PRECEDING),
  2 * TOTAL(num) OVER (PARTITION BY run1),
  SUM(num) OVER (),
  SUM(CASE WHEN flag = 'Y' THEN num END) OVER (PARTITION BY run2 ORDER BY id ROWS UNBOUNDED PRECEDING)
FROM r ORDER BY id
"""


def totals(path):
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE t (id INTEGER, dept TEXT, sect TEXT, flag TEXT, num REAL)")
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.DictReader(f))
    for i, row in enumerate(rows):
        amount = row["amount"]
        num = float(amount) if NUMBER.match(amount) else None
        db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)", (i, row["dept"], row["sect"], row["flag"], num))
    for values in db.execute(QUERY):
        print(" ".join("E" if v is None else repr(float(v)) for v in values))


def dates(path):
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    for line in lines[:-1]:
        d = None
        m = re.fullmatch(r"([0-9]{4})([/-])([0-9]{1,2})\2([0-9]{1,2})", line)
        if m:
            try:
                d = datetime.date(int(m.group(1)), int(m.group(3)), int(m.group(4)))
            except ValueError:
                d = None
        if d is None:
            print("00000000 00000000 00000000")
        else:
            print(d.strftime("%Y0000"), d.strftime("%Y%m00"), d.strftime("%Y%m%d"))


if __name__ == "__main__":
    {"totals": totals, "dates": dates}[sys.argv[1]](sys.argv[2])
