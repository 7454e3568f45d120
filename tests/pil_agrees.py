"""A PBM decoder that nobody here wrote reads each fill pixel for pixel as meant,
in the raw form and in the plain form alike.

Usage: pil_agrees.py BLANKPBM
"""
import io
import subprocess
import sys

from PIL import Image


def differences(blankpbm, form, keyword, cols, rows):
    """What PIL sees wrong in one image, as lines of text."""
    data = subprocess.run([blankpbm, *form, keyword, str(cols), str(rows)],
                          check=True, capture_output=True).stdout
    image = Image.open(io.BytesIO(data))
    image.load()
    name = " ".join([*form, keyword, str(cols), str(rows)])
    if image.size != (cols, rows) or image.mode != "1":
        return [f"{name}: size {image.size}, mode {image.mode}"]
    found = []
    for y in range(rows):
        for x in range(cols):
            black = keyword == "-black" or (keyword == "-gray" and (x + y) % 2 == 1)
            # In PIL's mode "1", 0 is black and 255 white.
            if image.getpixel((x, y)) != (0 if black else 255):
                found.append(f"{name}: pixel {x},{y} differs")
    return found


def main():
    found = []
    for form in ([], ["-plain"]):
        for keyword in ("-white", "-black", "-gray"):
            for cols in (1, 3, 7, 9, 15, 17, 31, 33, 63, 65, 69, 70, 71, 101, 141):
                for rows in (1, 2, 5):
                    found += differences(sys.argv[1], form, keyword, cols, rows)
    print("\n".join(found) if found else "PIL agrees with every pixel")
    return 1 if found else 0


sys.exit(main())
