"""A PBM decoder that nobody here wrote reads each fill pixel for pixel as meant.

Usage: pil_agrees.py BLANKPBM
"""
import io
import subprocess
import sys

from PIL import Image

blankpbm = sys.argv[1]
failures = 0
for keyword in ("-white", "-black", "-gray"):
    for cols in (1, 3, 7, 9, 15, 17, 31, 33, 63, 65, 101):
        for rows in (1, 2, 5):
            data = subprocess.run([blankpbm, keyword, str(cols), str(rows)],
                                  check=True, capture_output=True).stdout
            image = Image.open(io.BytesIO(data))
            image.load()
            if image.size != (cols, rows) or image.mode != "1":
                print(f"{keyword} {cols} {rows}: size {image.size} mode {image.mode}")
                failures += 1
                continue
            for y in range(rows):
                for x in range(cols):
                    black = keyword == "-black" or (keyword == "-gray" and (x + y) % 2)
                    # In PIL's mode "1", 0 is black and 255 white.
                    if image.getpixel((x, y)) != (0 if black else 255):
                        print(f"{keyword} {cols} {rows}: pixel {x},{y} differs")
                        failures += 1
print("checked" if failures == 0 else f"{failures} failures")
sys.exit(1 if failures else 0)
