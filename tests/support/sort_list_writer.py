# Writes a CSV file with Python's own csv module, as an outside program
# that makes sort list files would: writer.py ROWS.json OUT ENCODING.
# ROWS.json is a list of records, each a list of field texts; ENCODING is a
# Python codec name ("utf-16" writes a byte-order mark, "cp932" none).
import csv
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    rows = json.load(f)
with open(sys.argv[2], "w", encoding=sys.argv[3], newline="") as out:
    csv.writer(out).writerows(rows)
