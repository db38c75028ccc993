"""Reference ratios for the differential test: one pair per input line.

Input lines hold two texts as comma-separated hexadecimal code points, split
by "|"; each output line is difflib's ratio (autojunk off) as float.hex().
A line "d <hex bits>" asks instead for repr() of the double with those bits;
a line "b <text>|<text>" for get_matching_blocks() without its closing
block, as "i,j,size" triples joined by ";".
"""
import difflib
import struct
import sys


def text(field):
    return "".join(chr(int(c, 16)) for c in field.split(",") if c)


def main(src, dst):
    out = []
    with open(src, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("d "):
                bits = int(line[2:], 16)
                out.append(repr(struct.unpack("<d", struct.pack("<Q", bits))[0]))
                continue
            if line.startswith("b "):
                a, b = line[2:].split("|")
                blocks = difflib.SequenceMatcher(None, text(a), text(b),
                                                 autojunk=False).get_matching_blocks()[:-1]
                out.append(";".join("%d,%d,%d" % tuple(m) for m in blocks))
                continue
            a, b = line.split("|")
            ratio = difflib.SequenceMatcher(None, text(a), text(b), autojunk=False).ratio()
            out.append(ratio.hex())
    with open(dst, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
