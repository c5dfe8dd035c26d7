import struct, sys, zlib
def convert(src, dst):
    data = open(src, 'rb').read()
    sig, flavor, length, numTables = struct.unpack('>4sIIH', data[:14])
    assert sig == b'wOFF'
    entries = []
    for i in range(numTables):
        tag, off, clen, olen, csum = struct.unpack('>4sIIII', data[44 + 20*i: 64 + 20*i])
        raw = data[off:off+clen]
        table = zlib.decompress(raw) if clen < olen else raw
        assert len(table) == olen
        entries.append((tag, table, csum))
    entries.sort(key=lambda e: e[0])
    es = 1; p = 0
    while es * 2 <= numTables: es *= 2; p += 1
    header = struct.pack('>IHHHH', flavor, numTables, es*16, p, numTables*16 - es*16)
    offset = 12 + 16*numTables
    dirs = b''; body = b''
    for tag, table, csum in entries:
        dirs += struct.pack('>4sIII', tag, csum, offset + len(body), len(table))
        body += table + b'\0' * ((4 - len(table) % 4) % 4)
    open(dst, 'wb').write(header + dirs + body)
for name in sys.argv[1:]:
    convert(f'package/fonts/complete/woff/{name}.woff', f'{name}.ttf')
