# An independent QZ1 decoder, written from the bit layout: "QZ1", the
# original length (uint32 little-endian), then codes most significant bit
# first: 1 + 8 bits a byte; 0 + 8 bits (length - 3) + 14 bits (position in
# the current 16384-byte block) a match. It checks that every match refers
# inside its own block and that nothing but the end code's partial byte
# follows the last code.
#
# As a program: qz1_decode.py IN OUT CODES writes the expansion of IN to
# OUT and one line per code to CODES ("B <byte>" or
# "M <length> <position> <block offset>").
import sys


def decode(data):
    """The expansion of a whole QZ1 stream and the list of its codes."""
    assert data[:3] == b'QZ1', 'magic'
    length = int.from_bytes(data[3:7], 'little')
    bits = ''.join(format(b, '08b') for b in data[7:])
    i = 0
    out = bytearray()
    codes = []

    def take(n):
        nonlocal i
        assert i + n <= len(bits), 'bit stream ends early'
        v = int(bits[i:i + n], 2)
        i += n
        return v

    while len(out) < length:
        block_start = (len(out) // 16384) * 16384
        if take(1):
            b = take(8)
            out.append(b)
            codes.append('B %d' % b)
        else:
            n = take(8) + 3
            p = take(14)
            src = block_start + p
            assert src < len(out), 'reference ahead of the data'
            assert len(out) - block_start + n <= 16384, 'match crosses the block'
            codes.append('M %d %d %d' % (n, p, len(out) - block_start))
            for k in range(n):
                out.append(out[src + k])
    assert len(out) == length, 'length'
    # what is left is at most the end code's partial byte
    assert len(bits) - i < 8 + 7, 'trailing bytes'
    return bytes(out), codes


if __name__ == '__main__':
    expansion, code_list = decode(open(sys.argv[1], 'rb').read())
    open(sys.argv[2], 'wb').write(expansion)
    open(sys.argv[3], 'w').write('\n'.join(code_list))
