"""What bench/peers tells: a row a tool and case, printed as it is measured;
each tool's fixed cost and what a megapixel adds; the table (peers.txt), the
figures (peers.csv) and the chart (peers.png)."""
import csv
import os
import statistics
import subprocess

from peers_recipes import FILLS

COLUMNS = ["tool", "version", "fill", "width", "height", "pixels", "seconds", "seconds_min",
           "seconds_max", "cpu_seconds", "runs", "peak_kib", "time_ratio", "memory_ratio",
           "floor_ratio", "image"]
# The table fits a terminal of 100 columns: a longer name folds its figures onto
# the next line, and an image that is not blankpbm's (marked †) is told on a
# line of its own.
ROW = "%-32s %9s %15s %9s %4s %8s %6s %6s %s"
HEADER = ROW % ("tool", "median", "fastest-slowest", "CPU", "runs", "peak MiB", "x time",
                "x mem", "")

def summary(times):
    """The median, fastest and slowest of a case's runs."""
    return statistics.median(times), min(times), max(times)


def case_rows(results, tools, size, fill):
    """A row a tool of one case that ran: its median time with the fastest and
    the slowest run, its CPU time and peak memory (medians), each as a multiple
    of its base's (blankpbm's, or for a program's own work the same program's
    call of blankpbm) and of the floor's, and its image's verdict or why it
    failed."""
    rows = []
    for tool in (t for t in tools if t.name in results):
        name = tool.name
        done, verdict, failed = results[name]
        row = {"tool": name, "fill": fill, "width": size[0], "height": size[1], "seconds": None,
               "seconds_min": None, "seconds_max": None, "cpu_seconds": None, "runs": len(done),
               "peak_kib": None, "time_ratio": None, "memory_ratio": None, "floor_ratio": None,
               "image": verdict or ""}
        if done and not failed:
            row["seconds"], row["seconds_min"], row["seconds_max"] = summary([d[0] for d in done])
            row["cpu_seconds"] = statistics.median(d[1] for d in done)
            row["peak_kib"] = int(statistics.median(d[2] for d in done))
            base = tool.base
            for key, other in (("time_ratio", base), ("floor_ratio", "cat (floor)")):
                theirs = results.get(other, [[]])[0]
                if theirs:
                    row[key] = row["seconds"] / statistics.median(d[0] for d in theirs)
            ours = results.get(base, [[]])[0]
            if ours:
                row["memory_ratio"] = row["peak_kib"] / statistics.median(d[2] for d in ours)
        rows.append(row)
    return rows


def short(why):
    """Why a tool did not make a size, in few words."""
    return why.replace("refused by its resource policy", "refused by its policy").replace(
        "over the time limit of", "over")


def duration(seconds):
    """Seconds in a unit that shows them: 950 µs, 83.2 ms, 12.3 s."""
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return "%.0f µs" % (seconds * 1e6)
    if seconds < 1:
        return "%.3g ms" % (seconds * 1e3)
    return "%.3g s" % seconds


def ratio(value):
    return "-" if value is None else "%.2g" % value


def case(size, fill):
    return "\n%d x %d, -%s" % (size[0], size[1], fill)


def line(row):
    """A tool's row of a case: its figures, or why it has none; folded where its
    name is long or its image is not blankpbm's."""
    name, image = row["tool"], row["image"]
    if row["seconds"] is None:
        figures = "%-32s %9s  %s" % ("", "-", image)
        image = ""
    else:
        figures = ROW % ("", duration(row["seconds"]), "%s-%s" % (
            duration(row["seconds_min"]), duration(row["seconds_max"])),
            duration(row["cpu_seconds"]), row["runs"], "%.1f" % (row["peak_kib"] / 1024),
            ratio(row["time_ratio"]), ratio(row["memory_ratio"]),
            "" if image == "same image" else "†")
    text = (name + "\n" + figures) if len(name) > 32 or len(figures) > 100 \
        else name + figures[len(name):]
    if image and image != "same image":
        text += "\n    † " + image
    return text.rstrip()


def costs(rows):
    """Each tool's fixed cost, its figures at 1 x 1 (what it costs whatever the
    size: its start-up, and whatever else it does once), and what each further
    megapixel adds, from the two largest sizes of a megapixel or more that it
    made, the larger at least three times the smaller, where the work dominates;
    where the run has neither, a line that says so."""
    fixed = ["fixed cost, at 1 x 1", "%-48s %-5s %9s %10s" % ("tool", "fill", "seconds", "MiB")]
    grows = ["what a megapixel adds, from the two largest sizes the tool made",
             "%-48s %-5s %12s %12s  %s" % ("tool", "fill", "s per MP", "MiB per MP", "from")]
    for tool in dict.fromkeys(r["tool"] for r in rows):
        for fill in FILLS:
            done = sorted((r for r in rows if r["tool"] == tool and r["fill"] == fill
                           and r["seconds"]), key=lambda r: r["width"] * r["height"])
            for r in done[:1]:
                if r["width"] * r["height"] == 1:
                    fixed.append("%-48s %-5s %9.4f %10.1f" % (tool, fill, r["seconds"],
                                                               r["peak_kib"] / 1024))
            large = [r for r in done if r["width"] * r["height"] >= 1e6][-2:]
            if len(large) < 2 or large[1]["width"] * large[1]["height"] < \
                    3 * large[0]["width"] * large[0]["height"]:
                continue
            a, b = large
            megapixels = (b["width"] * b["height"] - a["width"] * a["height"]) / 1e6
            grows.append("%-48s %-5s %12s %12s  %d x %d to %d x %d" % (
                tool, fill, positive((b["seconds"] - a["seconds"]) / megapixels, "%.5f"),
                positive((b["peak_kib"] - a["peak_kib"]) / 1024 / megapixels, "%.3f"),
                a["width"], a["height"], b["width"], b["height"]))
    return (fixed if len(fixed) > 2 else ["No fixed cost: this run has no 1 x 1 image."]) + [""] + (
        grows + ["(- where the larger size cost no more, within the noise)"] if len(grows) > 2
        else ["No cost per megapixel: this run has no two sizes of a megapixel or more, the"
              " larger at least three times the smaller."])


def positive(value, form):
    return form % value if value > 0 else "-"


def write(out, versions, conditions, lines, rows):
    """peers.txt and peers.csv in out. Raises OSError, naming the file, where
    out cannot take them."""
    path = os.path.join(out, "peers.txt")
    try:
        with open(path, "w") as text:
            text.write("\n".join(["; ".join("%s: %s" % item for item in versions.items()),
                                  conditions, HEADER] + lines + [""] + costs(rows)) + "\n")
        path = os.path.join(out, "peers.csv")
        with open(path, "w", newline="") as table:
            writer = csv.writer(table)
            writer.writerow(COLUMNS)
            for row in rows:
                row = dict(row, pixels=row["width"] * row["height"])
                writer.writerow(["%.6f" % row[c] if isinstance(row.get(c), float) else
                                 ("" if row.get(c) is None else row[c]) for c in COLUMNS])
    except OSError as e:
        raise OSError(e.errno, e.strerror, path) from None


def whole_png(path):
    """Whether the PNG at path ends as a PNG does, with its IEND chunk."""
    try:
        with open(path, "rb") as png:
            png.seek(-12, os.SEEK_END)
            return os.path.isfile(path) and png.read(12) == b"\0\0\0\0IEND\xaeB`\x82"
    except OSError:
        return False


def draw(rows, every_tool, png, title):
    """Time and peak memory against the pixel count, a panel a fill, a line a
    tool in its colour and point, the floor dashed; spread as bars, a tool's
    first size it did not make and a fall of memory (a cache moved to disk)
    marked; one legend beside the panels, where it covers nothing."""
    tools = list(dict.fromkeys(r["tool"] for r in rows))
    colour = {t.name: t.colour for t in every_tool}
    point = {t.name: t.point for t in every_tool}
    floor = {t.name for t in every_tool if t.peer == "cat"}
    fills = [f for f in FILLS if any(r["fill"] == f for r in rows)]  # a panel each
    counts = sorted(set(r["width"] * r["height"] for r in rows))
    low, high = counts[0] / 10, counts[-1] * 10

    def style(tool):
        if tool in floor:
            return "linespoints dashtype 2 pointtype %d linewidth 2 linecolor rgb '%s'" % (
                point[tool], colour[tool])
        return "linespoints pointtype %d pointsize 1.2 linewidth 1.5 linecolor rgb '%s'" % (
            point[tool], colour[tool])

    blocks, data = [], {}
    for t, tool in enumerate(tools):
        for fill in fills:
            points = [r for r in rows if r["tool"] == tool and r["fill"] == fill and r["seconds"]]
            data[tool, fill] = "$d%d%s" % (t, fill)
            blocks.append("%s << EOD\n%s\nEOD" % (data[tool, fill], "\n".join(
                "%d %.6f %.6f %.6f %.3f" % (r["width"] * r["height"], r["seconds"],
                                            r["seconds_min"], r["seconds_max"],
                                            r["peak_kib"] / 1024) for r in points)
                or "nan nan nan nan nan"))
    script = ["set terminal pngcairo size 2400,1100 font ',9'",
              "set output '%s'" % png.replace("'", "''"),
              "set multiplot title '%s' noenhanced" % title.replace("'", "''"),
              "set logscale xy", "set grid", "unset key",
              "set xlabel 'pixels'", "set format x '10^{%L}'", "set format y '%g'",
              "set xrange [%g:%g]" % (low, high)]
    for panel, (column, label) in enumerate(((2, "seconds (median; bars: fastest, slowest)"),
                                             (5, "peak resident memory, MiB"))):
        for f, fill in enumerate(fills):
            marks, failed, fell = [], set(), set()
            for r in rows:
                if r["fill"] != fill:
                    continue
                x = r["width"] * r["height"]
                # A run whose image is not blankpbm's: a red ring around its point.
                if r["seconds"] and r["image"] != "same image":
                    marks.append("set label '' at %d, %.6f point pointtype 6 pointsize 2.5 "
                                 "linewidth 2 linecolor rgb '#d62728'" % (
                                     x, r["seconds"] if not panel else r["peak_kib"] / 1024))
                # A tool's first size it did not make, on the time panel, once: a
                # cross in its colour at the foot of the panel, and a line at the
                # top that says why.
                if not r["seconds"] and not panel and r["tool"] not in failed:
                    failed.add(r["tool"])
                    marks.append("set label '' at %d, graph 0.03 point pointtype 2 pointsize 2 "
                                 "linecolor rgb '%s'" % (x, colour[r["tool"]]))
                    marks.append("set label \"x %s: %s from %d x %d\" at graph 0.02, graph %.2f "
                                 "left noenhanced textcolor rgb '%s' font ',7'" % (
                                     r["tool"], short(r["image"]), r["width"], r["height"],
                                     0.98 - 0.04 * len(failed), colour[r["tool"]]))
                # Memory that falls by more than 4 times at a larger size: a cache
                # moved to disk, said once a peer.
                elif panel and r["seconds"] and r["tool"].split()[0] not in fell:
                    smaller = [s for s in rows if s["tool"] == r["tool"] and s["fill"] == fill
                               and s["seconds"] and s["width"] * s["height"] < x]
                    if smaller and smaller[-1]["peak_kib"] > 4 * r["peak_kib"]:
                        fell.add(r["tool"].split()[0])
                        marks.append("set label \"%s's cache moved to disk\" at %d, %.3f right "
                                     "offset -1,1.5 noenhanced font ',7'" % (
                                         r["tool"].split()[0], x, r["peak_kib"] / 1024))
            plots = []
            for tool in tools:
                plots.append("%s using 1:%d with %s notitle" % (data[tool, fill], column,
                                                                style(tool)))
                if not panel:
                    plots.append("%s using 1:2:3:4 with yerrorbars pointtype 0 linecolor rgb "
                                 "'%s' notitle" % (data[tool, fill], colour[tool]))
            script += ["set origin %g, %g" % (f * 0.26, 0.47 - panel * 0.47),
                       "set size 0.26, 0.47", "unset label"] + marks + [
                "set title '-%s'" % fill, "set ylabel '%s'" % label, "plot " + ", ".join(plots)]
    # The legend alone, beside the panels.
    script += ["unset label", "unset title", "unset logscale", "unset grid", "unset border",
               "unset tics", "unset xlabel", "unset ylabel", "set xrange [0:1]",
               "set yrange [0:1]", "set origin 0.78, 0", "set size 0.22, 0.94",
               "set key center center vertical Left reverse noenhanced font ',9' spacing 1.3",
               "plot " + ", ".join("NaN with %s title '%s'" % (
                   style(tool), tool.replace("'", "''")) for tool in tools) +
               ", NaN with points pointtype 6 pointsize 2.5 linewidth 2 linecolor rgb '#d62728'"
               " title 'ringed: an image that is not blankpbm''s'",
               "unset multiplot"]
    subprocess.run(["gnuplot"], input="\n".join(blocks + script), text=True, check=True,
                   stderr=subprocess.DEVNULL)
