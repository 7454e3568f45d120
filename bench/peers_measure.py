"""How bench/peers measures: each run of a tool in a process group and a folder
of its own, under a time and a memory limit, its image checked against
blankpbm's; the rounds of a case; and a session that leaves nothing behind,
however it ends.

Every process started (a tool, its children, a program asked its version) is
in a process group of its own, ended by SIGKILL when its run is over, when its
time is up, and on INT, TERM or HUP. Every run's temporary files go into its
own folder (TMPDIR, and the variables the Magicks read instead), removed after
the run; the session's folder, which holds them and the images, is removed on
every way out.
"""
import contextlib
import hashlib
import os
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BUDGET = 20  # seconds of runs a case, after which a slow tool stops short of its runs
VERSION_WAIT = 30  # seconds a program may take to say its version
# Where a peer puts its temporary files: a folder of the run's own.
TEMPORARY = ("TMPDIR", "TMP", "TEMP", "MAGICK_TMPDIR", "MAGICK_TEMPORARY_PATH")
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


class Stopped(Exception):
    """INT, TERM or HUP arrived; the run ends with 128 + its number."""


groups = set()  # the process groups running now
timed_out = []  # the group whose time ran out, if any
removed = []  # the session's folder, once removed


def end(group):
    """A process group ended, all of it: killed, and waited for until none of it
    is left (a process with a large file mapped can take seconds to go), its
    leader reaped where it is this process's child."""
    try:
        os.killpg(group, signal.SIGKILL)
        for _ in range(3000):
            with contextlib.suppress(ChildProcessError):
                os.waitpid(group, os.WNOHANG)
            os.killpg(group, 0)
            time.sleep(0.01)
    except (ProcessLookupError, PermissionError):
        pass
    groups.discard(group)


def end_all():
    for group in list(groups):
        end(group)


def on_signal(number, _):
    # Once: a second signal must not cut the clean-up short.
    for each in SIGNALS:
        signal.signal(each, signal.SIG_IGN)
    end_all()
    raise Stopped(number)


@contextlib.contextmanager
def session(out):
    """A folder of the run's own in out, and the signals that end the run; on
    every way out, every process ended and the folder removed. Yields the
    folder."""
    for number in SIGNALS:
        signal.signal(number, on_signal)
    folder = tempfile.mkdtemp(dir=out, prefix=".peers-")
    try:
        yield folder
    finally:
        end_all()
        shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(folder):
            print("bench/peers: could not remove %s; remove it with rm -r" % folder,
                  file=sys.stderr)
        else:
            removed.append(folder)


def start(argv, **options):
    """A process in a group of its own, which end_all ends."""
    child = subprocess.Popen(argv, start_new_session=True, **options)
    groups.add(child.pid)
    return child


def first_line(command):
    """The first line a program prints, "" when it cannot run, or None when it
    does not answer within VERSION_WAIT seconds."""
    try:
        child = start(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except OSError:
        return ""
    try:
        out, err = child.communicate(timeout=VERSION_WAIT)
    except subprocess.TimeoutExpired:
        end(child.pid)
        child.communicate()
        return None
    end(child.pid)
    return (out or err).strip().split("\n")[0]


def on_alarm(*_):
    # Killed only: the run's wait reaps it, and ends what is left of its group.
    for group in list(groups):
        timed_out.append(group)
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(group, signal.SIGKILL)


def run_once(command, output, limits, folder):
    """Runs a command line, its standard output into the file output, its
    temporary files in folder: through bash where it is a shell's line, else the
    program itself, so that no shell's memory is counted as the tool's. Returns
    ((wall s, CPU s, peak KiB), None) or (None, why it failed)."""
    seconds_limit, memory_limit = limits
    shell = any(c in command for c in ";|&$") or "=" in command.split()[0]
    argv = ["bash", "-c", command] if shell else shlex.split(command)
    # The peak is the one /usr/bin/time sees: a process's peak counts the pages of
    # the process it was forked from, and time is smaller than any tool here.
    peak_file = os.path.join(folder, ".peak")
    argv = ["/usr/bin/time", "-o", peak_file, "-f", "%M"] + argv
    env = dict(os.environ, **{name: folder for name in TEMPORARY})
    del timed_out[:]
    with open(output, "wb") as out, tempfile.TemporaryFile(dir=folder) as err:
        kept = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit, kept[1]))
        try:
            start_time = time.perf_counter()
            child = start(argv, stdout=out, stderr=err, env=env)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, kept)
        signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, seconds_limit)
        try:
            _, status, usage = os.wait4(child.pid, 0)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
        seconds = time.perf_counter() - start_time
        child.returncode = 0  # waited for here, not by Popen
        end(child.pid)  # what it left running (a pipeline's earlier step, say)
        err.seek(0)
        said = err.read().decode(errors="replace")
    try:
        with open(peak_file) as report:
            told = report.read().split()
    except FileNotFoundError:
        told = ["terminated"]
    if timed_out:
        return None, "over the time limit of %d s" % seconds_limit
    if "terminated" in told or os.WIFSIGNALED(status) or os.WEXITSTATUS(status) != 0:
        return None, failure(said, told, memory_limit)
    if not told or not told[-1].isdigit():  # its folder full, say
        return None, "no peak memory: /usr/bin/time could not write its report (a full disk?)"
    return (seconds, usage.ru_utime + usage.ru_stime, int(told[-1])), None


def failure(said, told, memory_limit):
    lowered = said.lower()
    if any(word in lowered for word in ("exceeds limit", "resource limit", "policy",
                                        "cache resources exhausted")):
        return "refused by its resource policy"
    if any(word in lowered for word in ("memory allocation failed", "cannot allocate",
                                        "memoryerror", "unable to allocate",
                                        "out of memory", "bad_alloc")):
        return "out of the memory limit of %d GiB" % (memory_limit >> 30)
    if "signal" in told:
        return "killed by signal %s" % told[told.index("signal") + 1]
    return "failed: " + (said.strip().split("\n") or ["no message"])[-1][:100]


def pbm_header(data):
    """The width, height and offset of the pixels of a raw PBM (P4) image, or a
    reason it is none. Comments and any blanks between the numbers are allowed."""
    if data[:2] != b"P4":
        return None, "not a raw PBM image (starts %r)" % data[:2]
    fields, at = [], 2
    while len(fields) < 2:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            end_of_line = data.find(b"\n", at)
            if end_of_line < 0:
                return None, "a PBM header without its size"
            at = end_of_line + 1
            continue
        first = at
        while at < len(data) and data[at:at + 1].isdigit():
            at += 1
        if first == at:
            return None, "a PBM header without its size"
        fields.append(int(data[first:at]))
    if at >= len(data) or not data[at:at + 1].isspace():
        return None, "a PBM header without its size"
    return (fields[0], fields[1], at + 1), None


INVERT = bytes(x ^ 0xFF for x in range(256))


def first_difference(a, b, row, mask):
    """The index of the first byte where a and b differ as pixels (the bits of
    each row's last byte outside mask are padding, no pixel), or -1."""
    if mask == 0xFF:
        if a == b:
            return -1
        at = 0
        while a[at:at + 4096] == b[at:at + 4096]:
            at += 4096
        return next(i for i in range(at, len(a)) if a[i] != b[i])
    for first in range(0, len(a), row):
        last = first + row - 1
        if a[first:last] != b[first:last]:
            return next(i for i in range(first, last) if a[i] != b[i])
        if (a[last] ^ b[last]) & mask:
            return last
    return -1


def compare(path, reference):
    """'same image', or how the image at path differs from blankpbm's. Images
    are read a chunk of rows at a time."""
    with open(path, "rb") as theirs, open(reference, "rb") as ours:
        got, why = pbm_header(theirs.read(4096))
        if why:
            return "differs: " + why
        want, _ = pbm_header(ours.read(4096))
        if got[:2] != want[:2]:
            return "differs: %d x %d, not %d x %d" % (got[0], got[1], want[0], want[1])
        width, height = want[:2]
        row = (width + 7) // 8
        mask = (0xFF << (8 - width % 8)) & 0xFF if width % 8 else 0xFF
        theirs.seek(got[2])
        ours.seek(want[2])
        found, inverted = None, True
        rows_at_once = max(1, (1 << 22) // row)
        for first in range(0, height, rows_at_once):
            count = min(rows_at_once, height - first)
            a, b = theirs.read(row * count), ours.read(row * count)
            if len(a) != len(b):
                return "differs: the image ends early, %d bytes of its %d" % (
                    theirs.tell() - got[2], row * height)
            if found is None:
                at = first_difference(a, b, row, mask)
                if at >= 0:
                    y, byte = first + at // row, at % row
                    found = "differs from row %d, column %d on: byte %02x where %02x is right" % (
                        y, byte * 8, a[at], b[at])
            inverted = inverted and first_difference(a.translate(INVERT), b, row, mask) < 0
            if found and not inverted:
                return found
        extra = len(theirs.read())
        if extra:
            return "differs: %d bytes after the image" % extra
        if found and inverted:
            return "differs: every pixel inverted (%s)" % found.replace("differs ", "")
    return "same image"


def digest(path):
    with open(path, "rb") as image:
        return hashlib.file_digest(image, "blake2b").hexdigest()


class Failed(Exception):
    """blankpbm, whose image every other is compared with, did not make it."""


def command_line(command, size, folder, work, reference):
    """A tool's command for a size, its placeholders filled in (see
    peers_recipes)."""
    width, height = size
    return command.format(w=width, h=height, w2=(width + 1) // 2, n=(width + 7) // 8,
                          size=(width + 7) // 8 * height, tmp=shlex.quote(work),
                          tiles=shlex.quote(folder),
                          clock=shlex.quote(os.path.join(work, "clock")),
                          policy=shlex.quote(os.path.join(folder, "policy")),
                          reference=shlex.quote(reference))


def make_reference(command, size, limits, folder):
    """blankpbm's image of a case, which every other is compared with."""
    reference = os.path.join(folder, "blankpbm.pbm")
    work = tempfile.mkdtemp(dir=folder)
    try:
        _, why = run_once(command_line(command, size, folder, work, reference), reference,
                          limits, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if why:
        raise Failed("blankpbm failed at %d x %d: %s" % (size + (why,)))
    return reference


def call(argv):
    """Runs a program to its end, in a group of its own; its status."""
    child = start(argv, stdout=subprocess.DEVNULL)
    try:
        return child.wait()
    finally:
        end(child.pid)


def run_case(tools, size, reference, runs, limits, folder):
    """Every tool's runs of one case, in rounds that take the tools in turn,
    each round starting one tool later. A tool stops short of runs once its runs
    have taken BUDGET seconds. Each run's image is checked: a run that writes
    other bytes than the tool's first is compared with blankpbm's again. Returns
    by tool name: (runs' (wall, CPU, peak), its image's verdict or why it
    failed, whether it failed)."""
    results = {tool.name: [[], None, False] for tool, _ in tools}
    seen = {}  # by tool: the first run's digest
    output = os.path.join(folder, "image.pbm")
    for round_ in range(runs):
        start_at = round_ % len(tools)
        for tool, command in tools[start_at:] + tools[:start_at]:
            done, verdict, failed = results[tool.name]
            if failed or (done and sum(d[0] for d in done) >= BUDGET):
                continue
            work = tempfile.mkdtemp(dir=folder)
            try:
                figures, why = run_once(command_line(command, size, folder, work, reference),
                                        output, limits, work)
                clock = os.path.join(work, "clock")
                if figures and tool.inside:  # the program timed its own work
                    with open(clock) as told:
                        wall, cpu = (float(n) for n in told.read().split())
                    figures = (wall, cpu, figures[2])
            finally:
                shutil.rmtree(work, ignore_errors=True)
            if why:
                results[tool.name][1:] = [why, True]
                continue
            done.append(figures)
            # The first run's image is compared; a later run's again only where
            # its bytes are not the first's, until one differs.
            if verdict not in (None, "same image"):
                continue
            bytes_ = digest(output)
            if seen.setdefault(tool.name, bytes_) != bytes_ or verdict is None:
                said = compare(output, reference)
                if said != "same image" and len(done) > 1:
                    said = said.replace("differs", "differs in run %d" % len(done), 1)
                results[tool.name][1] = said
    return results
