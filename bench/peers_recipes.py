"""What each tool runs to make a blank PBM image: blankpbm, the floor, the few
lines a user writes by hand, and each peer at its experts' recipe and, where a
casual user types something much slower, that too, labelled.

A tool is one row of the table and one line of the chart, all of it here: see
Tool. In a command line, {w} and {h} are
the size, {w2} the width halved and rounded up, {n} the bytes of a row, {size}
the bytes of the pixels, {tmp} a folder of the run's own, {tiles} the folder of
TILES, {clock} a file where a program that times its own work writes its wall
and CPU seconds, {reference} blankpbm's image and {policy} the folder of
RAISED_POLICY. The image goes to standard output.
"""
import collections
import os
import shlex

FILLS = ("white", "black", "gray")
PYTHON = "/usr/bin/python3"  # Debian's, which python3-pil and python3-numpy serve

# A tool: its row's name; the peer it belongs to, whose version line the report
# names; its command lines by fill; its colour and point on the chart (a family
# a colour, a recipe a shade and a point); whether the program times its own work
# (inside a Python program that already runs); the row whose time and memory its
# ratios are to; and the tool whose refusal by its resource policy it follows,
# run once where that one was refused.
Tool = collections.namedtuple(
    "Tool", "name peer commands colour point inside base after_refusal_of",
    defaults=(False, "blankpbm", None))
IN_PYTHON = "blankpbm from a Python program, timed inside it"  # the base of rows timed inside


def python(code, *arguments):
    return " ".join([PYTHON, "-c", shlex.quote(code)] + list(arguments))


def unformatted(text):
    """text as str.format leaves it."""
    return text.replace("{", "{{").replace("}", "}}")


# A Python program that already runs: the work alone, timed by the program.
IN_PROCESS = ("import os, resource, sys, time{imports}\n"
              "def cpu():\n"
              "    return sum(sum(resource.getrusage(w)[:2]) for w in "
              "(resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN))\n"
              "wall, used = time.perf_counter(), cpu()\n"
              "{work}\n"
              "sys.stdout.buffer.flush()\n"
              "wall, used = time.perf_counter() - wall, cpu() - used\n"
              "with open(sys.argv[1], 'w') as clock: clock.write('%.9f %.9f' % (wall, used))\n")


def in_process(imports, work):
    return python(IN_PROCESS.format(imports=imports, work=work), "{clock}")


# By hand, with no image library: the header, then the rows. PBM's 1 is black,
# and its checkerboard's first row is 0x55 bytes (white first), its second 0xaa.
HAND_HEAD = ("import sys\nw, h = {w}, {h}\nn = (w + 7) // 8\nout = sys.stdout.buffer\n"
             "out.write(b'P4\\n%d %d\\n' % (w, h))\n")
HAND_BUFFER = {  # the whole image in one buffer
    "white": "out.write(bytes(n * h))",
    "black": "out.write(b'\\xff' * (n * h))",
    "gray": "pair = b'\\x55' * n + b'\\xaa' * n\nout.write(pair * (h // 2) + pair[:n] * (h % 2))",
}
HAND_ROWS = {  # a row at a time
    "white": "row = bytes(n)\nfor _ in range(h):\n    out.write(row)",
    "black": "row = b'\\xff' * n\nfor _ in range(h):\n    out.write(row)",
    "gray": "rows = b'\\x55' * n, b'\\xaa' * n\nfor y in range(h):\n    out.write(rows[y % 2])",
}
# A shell line: zero bytes for white, tr makes them black; for the checkerboard,
# yes repeats a pair of rows (0x55 is U) and tr takes its newlines out.
HAND_SHELL = {
    fill: "printf 'P4\\n%d %d\\n' {w} {h}; " + rows for fill, rows in {
        "white": "head -c {size} /dev/zero",
        "black": "head -c {size} /dev/zero | tr '\\0' '\\377'",
        "gray": "yes \"$(printf 'U%.0s' $(seq {n}))$(printf '\\252%.0s' $(seq {n}))\" | "
                "tr -d '\\n' | head -c {size}",
    }.items()
}


def by_hand():
    return [
        Tool("Python by hand, one buffer", "by hand",
             {f: python(HAND_HEAD + code) for f, code in HAND_BUFFER.items()}, "#2ca02c", 5),
        Tool("Python by hand, a row at a time", "by hand",
             {f: python(HAND_HEAD + code) for f, code in HAND_ROWS.items()}, "#98df8a", 4),
        Tool("shell by hand", "by hand", HAND_SHELL, "#17becf", 9),
        Tool("Python by hand, timed inside a Python program", "by hand",
             {f: in_process("", HAND_HEAD + code) for f, code in HAND_BUFFER.items()}, "#2ca02c", 10,
             inside=True, base=IN_PYTHON),
    ]


def blankpbm_tools(blankpbm):
    """blankpbm, the reference; the floor; and blankpbm called from a Python
    program, beside the rows timed inside one."""
    program = unformatted(shlex.quote(blankpbm))
    called = ("subprocess.run([" + unformatted(repr(blankpbm)) + ", '-%s', '{w}', '{h}'], "
              "stdout=sys.stdout.buffer, check=True)")
    return [
        Tool("blankpbm", "blankpbm", {f: program + " -" + f + " {w} {h}" for f in FILLS},
             "#000000", 7),
        Tool("cat (floor)", "cat", {f: "cat {reference}" for f in FILLS}, "#777777", 1),
        Tool(IN_PYTHON, "blankpbm",
             {f: in_process("\nimport subprocess", called.replace("%s", f)) for f in FILLS},
             "#000000", 6, inside=True, base=IN_PYTHON),
    ]


# ImageMagick's experts skip its PBM writer, which reduces every image to two
# colours first: the raw gray samples at one bit are PBM's rows, after a header
# of one's own. Its gray's 1 is white, PBM's 1 is black, so white is made from
# xc:black; pattern:gray50, black at the top left, is PBM's checkerboard there.
# Tried with the PBM writer, and changing nothing beyond the noise: -depth 1,
# -type bilevel, -monochrome, -colorspace gray, -quantize gray, +dither
# -colors 2, -threshold 50%.
def magick_raw(program, writer):
    header = "printf 'P4\\n%d %d\\n' {w} {h}; "
    return {
        "white": header + program + " -size {w}x{h} xc:black " + writer,
        "black": header + program + " -size {w}x{h} xc:white " + writer,
        "gray": header + program + " -size {w}x{h} pattern:gray50 " + writer,
    }


def magick_pbm(program):
    return {
        "white": program + " -size {w}x{h} xc:white pbm:-",
        "black": program + " -size {w}x{h} xc:black pbm:-",
        "gray": program + " -size {w}x{h} pattern:gray50 -negate pbm:-",
    }


def imagemagick(program):
    raised = "MAGICK_CONFIGURE_PATH={policy} " + program
    return [
        Tool("ImageMagick", "ImageMagick", magick_raw(program, "-depth 1 gray:-"), "#d62728", 13),
        Tool("ImageMagick (PBM writer, casual)", "ImageMagick", magick_pbm(program), "#ff9896", 12),
        Tool("ImageMagick (raised policy)", "ImageMagick",
             magick_raw(raised, "-depth 1 gray:-"), "#d62728", 3, after_refusal_of="ImageMagick"),
        Tool("ImageMagick (PBM writer, casual, raised policy)", "ImageMagick",
             magick_pbm(raised), "#ff9896", 3,
             after_refusal_of="ImageMagick (PBM writer, casual)"),
    ]


# GraphicsMagick's raw bilevel writer, mono:, puts each byte's first pixel in its
# lowest bit, the reverse of PBM; it has no other.
def graphicsmagick(program):
    return [
        Tool("GraphicsMagick", "GraphicsMagick", magick_raw(program + " convert", "mono:-"),
             "#ff7f0e", 11),
        Tool("GraphicsMagick (PBM writer, casual)", "GraphicsMagick",
             magick_pbm(program + " convert"), "#ffbb78", 10),
    ]


# A mode '1' image's raw bits are 1 for white, PBM's 1 is black: a row of
# blankpbm's checkerboard, white first, is 0xaa in Pillow's bits.
PILLOW_ROWS = ("w, h = {w}, {h}; n = (w + 7) // 8; pair = b'\\xaa' * n + b'\\x55' * n; "
               "data = pair * (h // 2) + pair[:n] * (h % 2); ")
PILLOW_NEW = {
    "white": "image = Image.new('1', ({w}, {h}), 255)",
    "black": "image = Image.new('1', ({w}, {h}), 0)",
    "gray": PILLOW_ROWS + "image = Image.frombytes('1', (w, h), data)",
}
PILLOW_SAVE = "; image.save(sys.stdout.buffer, 'PPM')"
# numpy's checkerboard, white (True) where x + y is even: what a search finds.
PILLOW_NUMPY = ("from PIL import Image; import numpy as np; import sys; "
                "a = np.add.outer(np.arange({h}, dtype=np.uint8), "
                "np.arange({w}, dtype=np.uint8)) % 2 == 0; "
                "Image.fromarray(a).save(sys.stdout.buffer, 'PPM')")


def pillow(numpy):
    head = "from PIL import Image; import sys; "
    tools = [
        Tool("Pillow", "Pillow",
             {f: python(head + code + PILLOW_SAVE) for f, code in PILLOW_NEW.items()}, "#1f77b4", 9),
        Tool("Pillow, timed inside a Python program", "Pillow",
             {f: in_process("\nfrom PIL import Image", (code + PILLOW_SAVE).replace("; ", "\n"))
              for f, code in PILLOW_NEW.items()}, "#1f77b4", 8, inside=True, base=IN_PYTHON),
    ]
    if numpy:
        tools.append(Tool("Pillow (numpy, casual)", "Pillow", {"gray": python(PILLOW_NUMPY)},
                          "#aec7e8", 2))
    return tools


def libvips(program):
    return [
        Tool("libvips", "libvips", {
            # One white pixel, embedded in white; vips black is PBM's black already.
            "white": program + " embed {tiles}/pixel.pbm .pbm 0 0 {w} {h} --extend white",
            "black": program + " black .pbm {w} {h}",
            # A 2 x 2 tile along one row, then that row down to the size, which
            # embed clips: small tiles, no whole image on disk.
            "gray": program + " replicate {tiles}/tile.pbm {tmp}/row.v {w2} 1 && " +
            program + " embed {tmp}/row.v .pbm 0 0 {w} {h} --extend repeat",
        }, "#9467bd", 5),
        Tool("libvips (.v files, casual)", "libvips", {
            # Each step of a command-line pipeline through a whole-image .v file.
            "white": program + " black {tmp}/a.v {w} {h} && " + program + " invert {tmp}/a.v .pbm",
            # (x xor y) and 1 is the parity of x + y; white where it is 0.
            "gray": program + " xyz {tmp}/xy.v {w} {h} && " +
            program + " bandbool {tmp}/xy.v {tmp}/e.v eor && " +
            program + " boolean_const {tmp}/e.v {tmp}/o.v and 1 && " +
            program + " relational_const {tmp}/o.v {tmp}/g.v equal 0 && " +
            program + " copy {tmp}/g.v .pbm",
        }, "#c5b0d5", 4),
    ]


# The files vips starts from, made once a run: one white pixel, and the
# checkerboard's 2 x 2 tile.
TILES = {"pixel.pbm": b"P4\n1 1\n\x00", "tile.pbm": b"P4\n2 2\n\x40\x80"}

# ImageMagick's resource policy raised for one run: Debian's refuses a large
# image.
RAISED_POLICY = """<?xml version="1.0" encoding="UTF-8"?>
<policymap>
  <policy domain="resource" name="memory" value="6GiB"/>
  <policy domain="resource" name="map" value="12GiB"/>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
"""

# Each peer: its name, the commands it may be named by, the programs that may be
# it (each looked for along the PATH) with the command that prints its version
# and what that line starts with, the Debian package that brings it, and its
# tools from the program found.
PEERS = [
    ("by hand", ("python3", "sh", "shell"), [], "", None),
    ("ImageMagick", ("convert", "magick"),
     [(p, [p, "-version"], "ImageMagick ") for p in ("magick", "convert")], "imagemagick",
     imagemagick),
    ("GraphicsMagick", ("gm",), [("gm", ["gm", "version"], "GraphicsMagick ")],
     "graphicsmagick", graphicsmagick),
    ("Pillow", ("python3", "pil"),
     [(PYTHON, [PYTHON, "-c", "import PIL; print('Pillow', PIL.__version__)"], "Pillow ")],
     "python3-pil", None),
    ("libvips", ("vips",), [("vips", ["vips", "--version"], "vips-")], "libvips-tools", libvips),
]


def named(wanted):
    """The peers that the names given pick, by a peer's name or a command of its,
    or the unknown name."""
    picked = []
    for word in wanted:
        found = [p[0] for p in PEERS if word.lower() in (p[0].lower(),) + p[1]]
        if not found:
            return None, word
        picked += [p for p in found if p not in picked]
    return picked, None


def find_peers(wanted, first_line):
    """Each peer picked: its name, its version line or None, why it is not used
    (or None), the package that brings it, and its tools. A program of a peer's
    name is the peer only where its version line says so: along the PATH, the
    first that does is taken."""
    found = []
    for name, _, programs, package, make in PEERS:
        if name not in wanted:
            continue
        if name == "by hand":
            found.append((name, "Python %s, bash" % first_line(
                [PYTHON, "-c", "import platform; print(platform.python_version())"]), None,
                          "", by_hand()))
            continue
        line, why, tools = None, "absent", []
        for program, command, expected in programs:
            for path in along_path(program):
                said = first_line([path] + command[1:])
                if said is None:
                    why = "not answering: %s gave no version within its time" % " ".join(command)
                    continue
                said = said.removeprefix("Version: ")  # ImageMagick's
                if said.startswith(expected):
                    line, why = "%s (%s)" % (said, path), None
                    break
                why = "absent" + (" (a program of its name here says: %s)" % said if said else "")
            if line:
                break
        if line and name == "Pillow":
            numpy = first_line([PYTHON, "-c", "import numpy; print('numpy', numpy.__version__)"])
            numpy = numpy if numpy and numpy.startswith("numpy ") else None
            line += ", " + numpy if numpy else ""
            tools = pillow(numpy)
        elif line:
            tools = make(unformatted(shlex.quote(path)))
        found.append((name, line, why, package, tools))
    return found


def along_path(program):
    """Every program of that name along the PATH, in order, each file once (or
    the path itself)."""
    if os.sep in program:
        return [program] if os.access(program, os.X_OK) else []
    paths, seen = [], set()
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        path = os.path.join(folder or ".", program)
        if os.path.isfile(path) and os.access(path, os.X_OK) and os.path.realpath(path) not in seen:
            seen.add(os.path.realpath(path))
            paths.append(path)
    return paths
