# An independent reader of print-image packages, written from the layout:
#
#    0  "QVR_IMG " (8 bytes)     8  version
#   12  file size               16  offset of the entry table
#   20  number of entries       24  N, integers in the index table
#   28  index table (N int32), then the entries, then the entry table of
#       (offset int32, length int32) pairs; all little-endian.
#
# usage: fpi_reader.py PACKAGE OUTDIR
# Checks the layout of a package as the system writes it (version 1, size
# field equal to the file's size, the entry table last, every entry inside
# the data area, no two entries overlapping), writes each entry's stored
# bytes to OUTDIR/<i>.raw and, for an entry in the QZ1 form, its expansion
# by the independent QZ1 decoder to OUTDIR/<i>.dec. Prints one line
# "entries <count> index <N> table <offset>", then per entry
# "<i> <offset> <length> raw|qz1". Any failed check exits non-zero.
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import qz1_decode  # noqa: E402

data = open(sys.argv[1], 'rb').read()
out_dir = sys.argv[2]
assert len(data) >= 28, 'short header'
assert data[:8] == b'QVR_IMG ', 'signature'
version, size, table, count, n_index = struct.unpack_from('<iiiii', data, 8)
assert version == 1, 'version %d' % version
assert size == len(data), 'size field %d, file %d' % (size, len(data))
assert n_index >= 0 and count >= 0, 'negative counts'
data_start = 28 + 4 * n_index
assert data_start <= table, 'index table runs into the data'
assert table + 8 * count == len(data), 'entry table is not the end of the file'
index = struct.unpack_from('<%di' % n_index, data, 28)
assert all(v == 0 for v in index), 'index table not zero'

entries = [struct.unpack_from('<ii', data, table + 8 * i) for i in range(count)]
spans = sorted(entries)
for offset, length in entries:
    assert length > 0, 'empty entry'
    assert data_start <= offset and offset + length <= table, 'entry outside the data area'
for (o1, l1), (o2, _) in zip(spans, spans[1:]):
    assert o1 + l1 <= o2, 'entries overlap'
# Entries follow one another without gaps from the start of the data area.
assert not spans or spans[0][0] == data_start, 'gap before the first entry'

print('entries %d index %d table %d' % (count, n_index, table))
for i, (offset, length) in enumerate(entries):
    stored = data[offset:offset + length]
    open(os.path.join(out_dir, '%d.raw' % i), 'wb').write(stored)
    kind = 'raw'
    if stored[:3] == b'QZ1':
        kind = 'qz1'
        expansion, _ = qz1_decode.decode(stored)
        open(os.path.join(out_dir, '%d.dec' % i), 'wb').write(expansion)
    print('%d %d %d %s' % (i, offset, length, kind))
