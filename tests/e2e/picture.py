#!/usr/bin/env python3
"""What a person would see in screenshots (binary PPM, as `grim -t ppm` writes them).

picture.py shown A B: for two pictures of the same place a moment apart, the share of pixels that
are not black in the second and the share that changed between them, as "LIT CHANGED" percentages.
picture.py box A: the box around the pixels that are not black, as "X Y WIDTH HEIGHT"."""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at : at + 1].isspace():
            at += 1
        if data[at : at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit("not an 8-bit binary PPM: " + path)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1 : at + 1 + width * height * 3]


def lit(pixel):
    return max(pixel) > 24


def shown(first_path, second_path):
    w1, h1, first = read_ppm(first_path)
    w2, h2, second = read_ppm(second_path)
    if (w1, h1) != (w2, h2):
        sys.exit("the two pictures differ in size")
    # Every third pixel is plenty for a share, and keeps a full screen quick in Python.
    counted = lit_count = changed = 0
    for i in range(0, w1 * h1 * 3, 9):
        a, b = first[i : i + 3], second[i : i + 3]
        counted += 1
        lit_count += lit(b)
        changed += max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) > 24
    print("%d %d" % (100 * lit_count // counted, 100 * changed // counted))


def box(path):
    width, height, data = read_ppm(path)
    rows = [y for y in range(height) if any(lit(data[(y * width + x) * 3 : (y * width + x) * 3 + 3]) for x in range(0, width, 2))]
    if not rows:
        print("0 0 0 0")
        return
    top, bottom = rows[0], rows[-1]
    columns = [x for x in range(width) if any(lit(data[(y * width + x) * 3 : (y * width + x) * 3 + 3]) for y in range(top, bottom + 1, 2))]
    print("%d %d %d %d" % (columns[0], top, columns[-1] - columns[0] + 1, bottom - top + 1))


if sys.argv[1] == "shown":
    shown(sys.argv[2], sys.argv[3])
else:
    box(sys.argv[2])
