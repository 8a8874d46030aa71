#!/usr/bin/python3
"""Checks the example reports built by the build, printed to PDF files.

Arguments: the probe, the build folder of the examples, their source folder.
For each example: the layout source read with its note lines gives the same
tree as without them; the page count and paper the engine lays out. Then
each example is printed by scripts/run.sh (the main job: the print job
through a private CUPS scheduler into a PDF file), and the PDF is read back
with poppler: pdfinfo gives the page count and every page's size; the group
totals of the sales list, its running sums and the invoice's amounts,
computed here from the CSV data, are in pdftotext's text; the invoice's
barcodes are read by zbarimg from its first page drawn at 300 dpi; each
first page drawn at 50 dpi matches its committed picture within a small
per-pixel tolerance.
"""
import csv, collections, os, re, shutil, subprocess, sys, tempfile

probe, build, source = sys.argv[1:4]
failures = []
tmp = tempfile.mkdtemp(prefix='qvr-examples-')
PAGES = {'sales': 13, 'invoice': 1, 'chart': 1, 'labels': 2}
A4 = '21000 x 29700'
A4_POINTS = '595 x 842'
RUN = os.path.join(os.path.dirname(os.path.abspath(source)), 'scripts', 'run.sh')


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL:', what)


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, check=True).stdout


def pdf_of(example):
    return os.path.join(tmp, example + '.pdf')


def print_example(example):
    """Prints the example with the main job into tmp/EXAMPLE.pdf; its page count."""
    env = dict(os.environ, QVR_BUILD_DIR=os.path.dirname(os.path.abspath(build)), QVR_RUN_NO_BUILD='1')
    done = subprocess.run(['bash', RUN, example, pdf_of(example)], capture_output=True, env=env)
    said = done.stdout.decode()
    check(done.returncode == 0, '%s: run.sh failed: %s%s' % (example, said, done.stderr.decode()))
    m = re.match(r'%s: (\d+) pages -> (.*)\n' % example, said)
    check(m is not None and m.group(2) == pdf_of(example), '%s: run.sh said %r' % (example, said))
    return int(m.group(1)) if m else -1


def pdf_lines(example, layout=True):
    """The text of the printed pages, one list of lines per page."""
    args = ['pdftotext', '-enc', 'UTF-8'] + (['-layout'] if layout else []) + [pdf_of(example), '-']
    text = run(args, tmp).decode()
    return [page.split('\n') for page in text.split('\f')]


def tokens(line):
    return line.split()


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

    # The main job prints every page, each on A4 portrait.
    check(print_example(example) == count, example + ': pages printed')
    info = run(['pdfinfo', '-f', '1', '-l', str(count), pdf_of(example)], tmp).decode()
    check(re.search(r'^Pages:\s+%d$' % count, info, re.M) is not None, example + ': pages in the PDF')
    sizes = re.findall(r'^Page\s+\d+ size:\s+(.*?) pts', info, re.M)
    check(sizes == [A4_POINTS] * count, '%s: page sizes %r' % (example, sizes))

# Sales list: branch and salesperson totals, the grand total, every
# record's running sum within its branch, the page numbers.
sales = rows(os.path.join(source, 'sales', 'sales.csv'))
pages = pdf_lines('sales')
lines = [l for page in pages for l in page]
branch = collections.OrderedDict()
person = collections.OrderedDict()
for r in sales:
    branch[r['支店']] = branch.get(r['支店'], 0) + int(r['金額'])
    person[r['担当者']] = person.get(r['担当者'], 0) + int(r['金額'])


def line_with(text):
    found = [l for l in lines if text in l]
    return found[0] if len(found) == 1 else ''


for name, total in branch.items():
    check(money(total) in tokens(line_with(name + ' 合計')), 'sales: total of %s %s' % (name, money(total)))
for name, total in person.items():
    check(money(total) in tokens(line_with(name + ' 計')), 'sales: subtotal of %s %s' % (name, money(total)))
grand = sum(int(r['金額']) for r in sales)
check({money(grand), '%d件' % len(sales)} <= set(tokens(line_with('総合計'))), 'sales: grand total ' + money(grand))
running, wrong = {}, []
for r in sales:
    running[r['支店']] = running.get(r['支店'], 0) + int(r['金額'])
    found = [tokens(l) for l in lines if tokens(l)[:2] == [r['日付'], r['伝票番号']]]
    if len(found) != 1 or found[0][-2:] != [money(int(r['金額'])), money(running[r['支店']])]:
        wrong.append(r['伝票番号'])
check(not wrong, 'sales: amount and running sum of records %s' % wrong[:5])
check(len(pages[0]) > 0 and any('1 / 13 頁' in l for l in pages[0]), 'sales: page number and page count')
check(any('- 13 -' in l for l in pages[12]), 'sales: the last page\'s number')

# Invoice: subtotal, tax and total; the barcodes read back.
lines = rows(os.path.join(source, 'invoice', 'invoice.csv'))
sub = sum(int(r['金額']) for r in lines)
words = [w for l in pdf_lines('invoice')[0] for w in tokens(l)]
for value in (money(sub), money(sub // 10), money(sub + sub // 10), '¥%s-' % money(sub + sub // 10)):
    check(value in words, 'invoice: amount ' + value)
run(['pdftoppm', '-r', '300', '-png', '-singlefile', '-f', '1', '-l', '1', pdf_of('invoice'),
     os.path.join(tmp, 'invoice300')], tmp)
png = os.path.join(tmp, 'invoice300.png')
codes = subprocess.run(['zbarimg', '-q', '--raw', png], capture_output=True).stdout.decode().split()
check(sorted(codes) == ['4912345678904', 'INV-2024-0815'], 'invoice: barcodes read %r' % codes)

# Chart report: the year totals of the table.
monthly = rows(os.path.join(source, 'chart', 'monthly.csv'))
year = [tokens(l) for l in pdf_lines('chart')[0] if tokens(l)[:1] == ['年計']]
totals = [money(sum(int(r[region]) for r in monthly)) for region in ('東日本', '西日本', '海外')]
check(len(year) == 1 and year[0][1:4] == totals, 'chart: year totals %r' % totals)
# The pie names its regions at its slices and has no legend of its one
# series: the series name appears in no word of its own.
chart_words = [w for l in pdf_lines('chart')[0] for w in tokens(l)]
check('年間' not in chart_words and chart_words.count('東日本') >= 3, 'chart: the pie shows a legend of its series')

# Labels: every addressee once, written vertically.
people = [(r['氏名'] + '様').replace(' ', '') for r in rows(os.path.join(source, 'labels', 'addresses.csv'))]
# Written vertically: pdftotext's word boxes (a character each) are read
# column by column, top to bottom, so that each vertical text is whole.
bbox = run(['pdftotext', '-enc', 'UTF-8', '-bbox', pdf_of('labels'), '-'], tmp).decode()
columns = collections.defaultdict(list)
for n, page in enumerate(bbox.split('<page ')[1:]):
    for x, y, w in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>', page):
        columns[(n, round(float(x), 1))].append((float(y), w))
joined = '|'.join(''.join(w for _, w in sorted(c)) for _, c in sorted(columns.items()))
check(all(joined.count(p) == 1 for p in people), 'labels: every addressee once')

# First pages against the committed pictures.
def gray(path):
    """The gray levels of an 8-bit non-interlaced PNG (as pdftoppm writes them)."""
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
    run(['pdftoppm', '-r', '50', '-png', '-singlefile', '-f', '1', '-l', '1', pdf_of(example), got[:-4]], tmp)
    a, b = gray(want), gray(got)
    if len(a) != len(b):
        check(False, example + ': picture size differs')
        continue
    differing = sum(1 for x, y in zip(a, b) if abs(x - y) > 48)
    check(differing <= len(a) // 500, '%s: %d pixels differ from the picture' % (example, differing))

shutil.rmtree(tmp, ignore_errors=True)
sys.exit(1 if failures else 0)
