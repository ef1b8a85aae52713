#!/usr/bin/python3
"""End-to-end tests of the Agenda tool on a file server that stumbles: the
built tool runs in a folder mounted through faulty-share (FUSE), which makes
chosen calls fail a chosen number of times.

    faulty_share_test.py hiccups AGENDA_BINARY
        Each fault passes within the patience: exit status, standard output
        and error, log.txt and every import file are byte for byte those of a
        run without faults (timestamps aside).
    faulty_share_test.py gone AGENDA_BINARY
        The share stops answering after the first 100 of 2,000 exports: the
        run ends, and every export and folder that is lost is named.
    faulty_share_test.py wine-hiccups WINE_RUN WINEPREFIX AGENDA_EXE
        The hiccups for the Windows build under Wine, of the faults that Wine
        passes on to the program (WINE_HICCUPS).

Exits 77 (skipped) where FUSE cannot be mounted, unless CI=true: there the
test must run, and not being able to mount is a failure.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
SHARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faulty-share")
PATIENCE_S = 11.1  # the waits of one call that never succeeds


def line(number):
    return f"{4700 + number % 1000};U;01.11.2023;03.11.2023;24,0\r\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(text)


def hiccup_tree(root):
    write(f"{root}/Export_048274_11_2023.csv", line(1) + line(2))
    # Larger than one read request of FUSE (128 KiB): a read past its start
    # is a request of its own.
    write(f"{root}/Big/Export_048280_11_2023.csv", "".join(line(i) for i in range(12000)))
    # Enough entries for the listing to come in several batches.
    for i in range(150):
        write(f"{root}/Berlin/Export_{49000 + i:06d}_11_2023.csv", line(i))
    write(f"{root}/Hamburg/Lauf_1/Export_048278_11_2023.csv",
          "Personalnummer;Fehlzeit;Von;Bis;Stunden\r\n" + line(7))
    # An import file of an earlier run, which the run replaces.
    write(f"{root}/Fehlzeiten_Zusammenfassung_048274_11_2023.csv", "earlier\r\n")


def gone_tree(root):
    for folder in range(20):
        for i in range(100):
            number = 100000 + folder * 100 + i
            write(f"{root}/Ordner_{folder:02d}/Export_{number}_11_2023.csv", line(number))


class Mount:
    """The faulty share over `source` at `mountpoint`, while the object lives."""

    def __init__(self, source, mountpoint, plan):
        self.plan_path = mountpoint + ".json"
        with open(self.plan_path, "w") as f:
            json.dump(plan, f)
        os.makedirs(mountpoint)
        self.mountpoint = mountpoint
        self.process = subprocess.Popen([SHARE, source, mountpoint, self.plan_path],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.ismount(mountpoint):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.process.kill()
                raise OSError("cannot mount: " + self.process.stderr.read().decode(errors="replace"))
            time.sleep(0.05)

    def failures(self):
        try:
            with open(self.plan_path + ".log") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        subprocess.run(["umount", "-l", self.mountpoint], stderr=subprocess.DEVNULL)


def without_times(text):
    return re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ", "", text, flags=re.M)


def files_below(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def run_on_share(command, work, make_tree, plan, name):
    """Runs the tool (`command`) on a fresh tree behind the share; what it left."""
    source = os.path.join(work, name, "source")
    make_tree(source)
    mount = Mount(source, os.path.join(work, name, "mnt"), plan)
    try:
        started = time.monotonic()
        run = subprocess.run(command, cwd=mount.mountpoint, capture_output=True, timeout=600)
        seconds = time.monotonic() - started
    finally:
        mount.close()
    files = files_below(source)
    log = files.pop("log.txt", b"")
    return {
        "status": run.returncode,
        "out": without_times(run.stdout.decode()),
        "err": run.stderr.decode(),
        "log": without_times(log.decode()),
        "files": files,
        "failures": mount.failures(),
        "seconds": seconds,
    }


TMP = "Fehlzeiten_Zusammenfassung_048274_11_2023.csv"
HICCUPS = [
    # (call, name, errno, times, after)
    ("open", "Export_048274_11_2023.csv", "EIO", 1, 0),
    ("open", "Export_048274_11_2023.csv", "ETIMEDOUT", 2, 0),
    ("open", "Export_048278_11_2023.csv", "ECONNRESET", 1, 0),
    ("open", "Export_048278_11_2023.csv", "EHOSTDOWN", 1, 0),
    ("getattr", "Export_048274_11_2023.csv", "EIO", 1, 0),
    ("read", "Export_048280_11_2023.csv", "EIO", 1, 0),
    ("shortread", "Export_048280_11_2023.csv", "EIO", 1, 0),
    ("opendir", "Berlin", "EIO", 1, 0),
    ("opendir", "Lauf_1", "ENOTCONN", 3, 0),
    ("readdir", "Berlin", "EIO", 1, 0),
    ("readdir", "Berlin", "EIO", 1, -1),
    ("readdir", "Berlin", "ETIMEDOUT", 2, -1),
    ("getattr", TMP, "EIO", 2, 0),
    ("create", TMP, "EIO", 1, 0),
    ("write", TMP, "EIO", 1, 0),
    ("fsync", TMP, "EIO", 1, 0),
    ("rename", TMP, "ECONNRESET", 1, 0),
    ("fsyncdir", "/", "EIO", 1, 0),
    ("create", "log.txt", "EIO", 1, 0),
    ("write", "log.txt", "EIO", 1, 0),
]

# Wine hands a Windows program a share's errno as a Windows code (EIO as 998
# or 21, ETIMEDOUT and the like as 31, EAGAIN as a sharing violation); a read
# that fails past the file's start reaches it as a short read.
def wine_passes_on(case):
    call, _, _, times, after = case
    # A failing status lookup, or a listing that fails at its first entries,
    # Wine keeps to itself: its listing leaves the entry out, or shows the
    # folder empty, as if removed meanwhile. It reads a listing in batches of
    # its own, so a later batch fails once where Linux asks twice. Windows
    # syncs no folder.
    if call in ("getattr", "fsyncdir"):
        return False
    if call == "readdir":
        return after == -1 and times == 1
    return True


WINE_HICCUPS = [case for case in HICCUPS if wine_passes_on(case)] + [
    ("open", "Export_048278_11_2023.csv", "EAGAIN", 1, 0),
]


def hiccups(command, work, table, names_only_cases=()):
    clean = run_on_share(command, work, hiccup_tree, {"faults": []}, "clean")
    assert clean["status"] == 0, clean["err"]
    assert len(clean["files"]) > 150
    failed = []
    cases = [(call, name, code, times, after, False) for call, name, code, times, after in table]
    cases += names_only_cases
    for index, (call, name, code, times, after, names_only) in enumerate(cases):
        plan = {"faults": [{"op": call, "name": name, "errno": code, "times": times,
                            "after": after}], "names_only": names_only}
        base = clean
        if names_only:
            base = run_on_share(command, work, hiccup_tree, {"faults": [], "names_only": True},
                                f"clean-names-{index}")
        run = run_on_share(command, work, hiccup_tree, plan, f"case-{index}")
        what = f"{call} {name} {code} x{times} after {after}" + (" (names only)" if names_only else "")
        problems = [key for key in ("status", "out", "err", "log", "files") if run[key] != base[key]]
        if len(run["failures"]) != times:
            problems.append(f"{len(run['failures'])} failures instead of {times}")
        print(f"{'FAIL' if problems else 'ok  '} {what} ({run['seconds']:.1f} s)"
              + (f": differs in {', '.join(problems)}" if problems else ""))
        if problems:
            if "err" in problems:
                print("  standard error: " + run["err"][-500:])
            failed.append(what)
    return not failed


def gone(command, work):
    run = run_on_share(command, work, gone_tree, {"faults": [], "gone_after_opens": 100}, "gone")
    lines = run["out"].splitlines()
    print(f"The share went away after 100 of 2000 exports: the run took {run['seconds']:.1f} s, "
          f"exit status {run['status']}")
    lost_folders = set()
    outcome = {}
    for index, text in enumerate(lines):
        folder = re.match(r"    Error while reading folder (.*), skipping it: ", text)
        if folder:
            lost_folders.add(folder.group(1))
        reading = re.match(r"Reading file (.*)$", text)
        if reading:
            following = lines[index + 1] if index + 1 < len(lines) else ""
            outcome[reading.group(1)] = following
    unnamed = []
    for folder in range(20):
        for i in range(100):
            name = f"Export_{100000 + folder * 100 + i}_11_2023.csv"
            if f"Ordner_{folder:02d}" in lost_folders:
                continue
            following = outcome.get(name)
            if following is None or not (following.startswith("    Found ")
                                         or following.startswith("    Error while reading file")):
                unnamed.append(name)
    read = sum(1 for f in outcome.values() if f.startswith("    Found "))
    print(f"  read {read} exports, named {len(outcome) - read} lost exports and "
          f"{len(lost_folders)} lost folders")
    ok = True
    if unnamed:
        print(f"FAIL: {len(unnamed)} exports lost without a word, e.g. {unnamed[:3]}")
        ok = False
    if run["status"] != 1:
        print("FAIL: the writing pass on a gone share must end with status 1")
        ok = False
    if "Failed to open log file" not in run["err"] and "Failed to write log file" not in run["err"]:
        print("FAIL: log.txt on the gone share is not reported: " + run["err"][-300:])
        ok = False
    if run["err"].count("Failed to") > 1:
        print("FAIL: log.txt reported more than once")
        ok = False
    return ok


def can_mount(work):
    try:
        os.makedirs(os.path.join(work, "probe-source"))
        Mount(os.path.join(work, "probe-source"), os.path.join(work, "probe"), {}).close()
        return True
    except OSError as error:
        print(error)
        return False


# Listings without types: every entry's status is looked up.
NAMES_ONLY_HICCUPS = (
    ("getattr", "Berlin", "EIO", 1, 0, True),
    ("getattr", "Export_049007_11_2023.csv", "ESTALE", 2, 0, True),
)

CASES = {
    "hiccups": (1, lambda command, work: hiccups(command, work, HICCUPS, NAMES_ONLY_HICCUPS)),
    "gone": (1, gone),
    "wine-hiccups": (3, lambda command, work: hiccups(command, work, WINE_HICCUPS)),
}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in CASES or len(sys.argv) != 2 + CASES[sys.argv[1]][0]:
        sys.exit(__doc__)
    case = sys.argv[1]
    command = [os.path.abspath(argument) for argument in sys.argv[2:]]
    work = tempfile.mkdtemp(prefix="faulty-share-")
    try:
        if not can_mount(work):
            if os.environ.get("CI") == "true":
                print("FUSE cannot be mounted, and in CI this test must run")
                return 1
            print("skipped: FUSE cannot be mounted here")
            return SKIPPED
        return 0 if CASES[case][1](command, work) else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
