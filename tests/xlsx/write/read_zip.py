#!/usr/bin/python3
"""Reads a zip file with Python's zipfile, an independent reader.

usage: read_zip.py ZIP
Exits 1 when testzip() finds an entry whose data does not match its CRC.
Otherwise prints one line per entry, in order: name, uncompressed size,
compression method, the language encoding flag (bit 11: 0 or 1), and the
CRC-32 of the data read, each separated by a tab.
"""
import sys
import zipfile
import zlib

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("bad CRC: %s" % bad)
        sys.exit(1)
    for info in z.infolist():
        data = z.read(info)
        print("%s\t%d\t%d\t%d\t%08x" % (info.filename, len(data), info.compress_type,
                                        (info.flag_bits >> 11) & 1, zlib.crc32(data)))
