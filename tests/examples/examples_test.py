#!/usr/bin/python3
"""Checks the example reports built by the build.

Arguments: the probe, the build folder of the examples, their source folder.
For each example: the layout source read with its note lines gives the same
tree as without them; the page count and paper; the group totals of the
sales list and the invoice computed here from the CSV data appear in the
text of the drawn pages; the invoice's barcodes are read back by zbarimg
from a rendered page; each first page matches its committed picture within
a small per-pixel tolerance.
"""
import codecs, csv, collections, os, re, subprocess, sys, tempfile

probe, build, source = sys.argv[1:4]
failures = []
tmp = tempfile.mkdtemp(prefix='qvr-examples-')
PAGES = {'sales': 13, 'invoice': 1, 'chart': 1, 'labels': 2}
A4 = '21000 x 29700'


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL:', what)


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, check=True).stdout


def page_texts(example):
    """The text of every drawn page, from the text-position dump."""
    out = os.path.join(tmp, example + '.xml')
    run([probe, 'dump', example + '.qvd', out, '--cmd', example + '.cmd'], os.path.join(build, example))
    dump = open(out, 'rb').read().decode('utf-16-le')
    pages = []
    for page in dump.split('<PAGE')[1:]:
        texts = []
        for t in re.findall(r'<TEXT[^>]*>\r?\n(.*?)</TEXT>', page, re.S):
            chars = [line.rstrip('\r') for line in t.split('\n')]
            texts.append(''.join(line.rsplit('=', 1)[0] for line in chars if line))
        pages.append(texts)
    return pages


def rows(path):
    with open(path, encoding='cp932', newline='') as f:
        return list(csv.DictReader(f))


def money(n):
    return '{:,}'.format(n)


for example, count in PAGES.items():
    dir_ = os.path.join(build, example)
    tree = os.path.join(source, example, example + '.txt')
    # Note lines are passed over by the reader: the tree is the same without them.
    lines = open(tree, encoding='utf-8', newline='').read().split('\r\n')
    notes = [l for l in lines if l.startswith('#')]
    check(notes and all(',' not in l and '"' not in l for l in notes), example + ': notes are single fields')
    bare = os.path.join(tmp, example + '.bare.txt')
    open(bare, 'w', encoding='utf-8', newline='').write('\r\n'.join(l for l in lines if not l.startswith('#')) + '\r\n')
    run([probe, 'report', 'new', os.path.join(tmp, example + '.a'), tree], tmp)
    run([probe, 'report', 'new', os.path.join(tmp, example + '.b'), bare], tmp)
    a, b = (open(os.path.join(tmp, example + x), 'rb').read() for x in ('.a', '.b'))
    check(a == b and len(a) > 1000, example + ': notes change the tree')

    out = run([probe, 'pages', example + '.qvd', '--cmd', example + '.cmd'], dir_).decode()
    check(out.startswith('pages: %d\n' % count), '%s: page count %r' % (example, out.split('\n')[0]))
    check(out.count(A4) == count, example + ': every page A4 portrait')

# Sales list: branch and salesperson totals, the grand total, the running sum.
sales = rows(os.path.join(source, 'sales', 'sales.csv'))
texts = [t for page in page_texts('sales') for t in page]
joined = '\n'.join(texts)
branch = collections.OrderedDict()
person = collections.OrderedDict()
for r in sales:
    branch[r['支店']] = branch.get(r['支店'], 0) + int(r['金額'])
    person[r['担当者']] = person.get(r['担当者'], 0) + int(r['金額'])
for name, total in branch.items():
    i = texts.index(name + ' 合計') if name + ' 合計' in texts else -1
    check(i >= 0 and money(total) in texts[i:i + 4], 'sales: total of %s %s' % (name, money(total)))
for name, total in person.items():
    i = texts.index(name + ' 計') if name + ' 計' in texts else -1
    check(i >= 0 and money(total) in texts[i:i + 3], 'sales: subtotal of %s %s' % (name, money(total)))
grand = sum(int(r['金額']) for r in sales)
check(money(grand) in joined and '%d件' % len(sales) in joined, 'sales: grand total ' + money(grand))
last_branch = [r for r in sales if r['支店'] == sales[-1]['支店']]
check(money(sum(int(r['金額']) for r in last_branch)) in texts, 'sales: running sum of the last record')
check('1' in texts and '/ 13 頁' in texts, 'sales: page number and page count')

# Invoice: subtotal, tax and total; the barcodes read back.
lines = rows(os.path.join(source, 'invoice', 'invoice.csv'))
sub = sum(int(r['金額']) for r in lines)
texts = page_texts('invoice')[0]
for value in (money(sub), money(sub // 10), money(sub + sub // 10), '¥%s-' % money(sub + sub // 10)):
    check(value in texts, 'invoice: amount ' + value)
png = os.path.join(tmp, 'invoice300.png')
run([probe, 'render', 'invoice.qvd', '0', png, '--dpi', '300', '--cmd', 'invoice.cmd'],
    os.path.join(build, 'invoice'))
codes = subprocess.run(['zbarimg', '-q', '--raw', png], capture_output=True).stdout.decode().split()
check(sorted(codes) == ['4912345678904', 'INV-2024-0815'], 'invoice: barcodes read %r' % codes)

# Chart report: the year totals of the table.
monthly = rows(os.path.join(source, 'chart', 'monthly.csv'))
texts = page_texts('chart')[0]
for region in ('東日本', '西日本', '海外'):
    check(money(sum(int(r[region]) for r in monthly)) in texts, 'chart: year total of ' + region)

# Labels: every addressee once, written vertically.
people = [(r['氏名'] + '様').replace(' ', '') for r in rows(os.path.join(source, 'labels', 'addresses.csv'))]
texts = [t.replace(' ', '').replace('\u3000', '') for page in page_texts('labels') for t in page]
check(all(texts.count(p) == 1 for p in people), 'labels: every addressee once')

# First pages against the committed pictures.
def gray(path):
    """The gray levels of an 8-bit non-interlaced PNG (as Qt writes them)."""
    import struct, zlib
    data = open(path, 'rb').read()
    pos, idat, width, height, channels = 8, b'', 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
            assert depth == 8 and body[12] == 0, path
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * channels
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, ul = prev[i], prev[i - channels] if i >= channels else 0
            if f == 1: line[i] = (line[i] + left) & 255
            elif f == 2: line[i] = (line[i] + up) & 255
            elif f == 3: line[i] = (line[i] + (left + up) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(up - ul), abs(left - ul), abs(left + up - 2 * ul)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else ul)) & 255
        prev = line
        for x in range(width):
            px = line[x * channels:x * channels + min(channels, 3)]
            out.append(sum(px) // len(px))
    return bytes(out)


for example in PAGES:
    want = os.path.join(source, 'pictures', example + '.png')
    got = os.path.join(tmp, example + '.png')
    run([probe, 'render', example + '.qvd', '0', got, '--dpi', '50', '--cmd', example + '.cmd'],
        os.path.join(build, example))
    a, b = gray(want), gray(got)
    if len(a) != len(b):
        check(False, example + ': picture size differs')
        continue
    differing = sum(1 for x, y in zip(a, b) if abs(x - y) > 48)
    check(differing <= len(a) // 500, '%s: %d pixels differ from the picture' % (example, differing))

import shutil
shutil.rmtree(tmp, ignore_errors=True)
sys.exit(1 if failures else 0)
