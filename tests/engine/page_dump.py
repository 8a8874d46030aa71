# Reads a text-position dump (UTF-16LE mark-up) back as XML: quotes the bare
# attribute values, wraps the pages in one root and parses the result with
# the standard XML parser. Prints one line per page, "PAGE no width height",
# then one line per text element: "  TEXT" and its characters in order;
# with --at after the file, "  TEXT left,top" and its characters, the
# corner of the text's rectangle in device pixels.
import re
import sys
import xml.etree.ElementTree as ET

raw = open(sys.argv[1], 'rb').read().decode('utf-16-le')
at = '--at' in sys.argv[2:]
body = re.sub(r'<(PAGE|TEXT)([^>]*)>', lambda m: '<%s%s>' % (m.group(1), re.sub(r'(\w+)=([^\s">]+)', r'\1="\2"', m.group(2))), raw)
body = re.sub(r'<!--.*?-->', '', body)
# A character line "C=x,y" becomes an element, so characters such as "<"
# survive the parse.
body = re.sub(r'^(.)=(-?\d+),(-?\d+)\r?$', lambda m: '<C x="%s" y="%s">%s</C>' % (m.group(2), m.group(3), m.group(1).replace('&', '&amp;').replace('<', '&lt;')), body, flags=re.M)
root = ET.fromstring('<DUMP>' + body + '</DUMP>')
for page in root.findall('PAGE'):
    w, h = page.get('size').split(',')
    print('PAGE %s %s %s' % (page.get('no'), w, h))
    for text in page.findall('TEXT'):
        corner = ','.join(text.get('rect').split(',')[:2]) + ' ' if at else ''
        print('  TEXT ' + corner + ''.join(c.text or '' for c in text.findall('C')))
