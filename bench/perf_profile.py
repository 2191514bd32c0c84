#!/usr/bin/python3
"""What a first search costs the machine beyond a search of the next page.

Reads the system-wide samples `perf record -a -g -k CLOCK_MONOTONIC` took
while `vendrix-uibench first` processes ran with VENDRIX_BENCH_MARKS set, and
prints, per search kind (the first search, the next page's), in CPU
milliseconds per search:
- each thread's time, user and kernel, before the result page was written and
  after it (up to the cards in the page), with the wall time of both parts;
- where each thread's kernel time went: the system call, a page fault or an
  interrupt.
Threads are named "<process>/<thread>"; the busiest differences come first.

  perf_profile.py FREQ DIR

FREQ: the sampling frequency given to perf record; DIR: one "<n>.data" (the
recording), "<n>.out" (the harness's standard output) and "<n>.err" (its
standard error, with the "mark" lines) per process.
"""

import collections
import glob
import os
import re
import statistics
import subprocess
import sys

COMM = re.compile(r"PERF_RECORD_COMM(?: exec)?: (.+):(\d+)/(\d+)\s*$")
HEADER = re.compile(r"^\s*(.+?)\s+(\d+)/(\d+)\s+([\d.]+):")
SEARCH = re.compile(r"^(first|settled|fresh)-\d+(-warm-up)? ")
KERNEL_ENTRIES = ("asm_exc_page_fault", "asm_sysvec_apic_timer_interrupt", "asm_common_interrupt",
                  "asm_sysvec_call_function", "asm_sysvec_call_function_single",
                  "asm_sysvec_reschedule_ipi")


def windows(stem):
    """(begin, end, kind, phase) per search of one process; warm-ups left out."""
    with open(stem + ".err", encoding="utf-8", errors="replace") as err:
        marks = [line.split() for line in err if line.startswith("mark ")]
    with open(stem + ".out", encoding="utf-8", errors="replace") as out:
        lines = [line.split() for line in out if SEARCH.match(line)]
    result = []
    for mark, line in zip(marks, lines):
        if mark[1] != line[0]:
            sys.exit(f"{stem}: the marks and the search lines disagree ({mark[1]}, {line[0]})")
        if line[0].endswith("-warm-up"):
            continue
        stages = dict(zip(line[2::2], map(float, line[3::2])))
        began, ended = float(mark[2]), float(mark[3])
        # Stage times count from the moment the key was meant to be pressed.
        written = began + (stages.get("result-done", -1) - stages.get("late", 0)) / 1000
        kind = line[0].split("-")[0]
        if not began < written < ended:
            continue
        result += [(began, written, kind, "before"), (written, ended, kind, "after")]
    return result


def kernel_entry(frames):
    """How a sample's thread came to be in the kernel: the system call, a page
    fault or an interrupt; None for a sample in user space."""
    names = [frame.split()[1].split("+")[0] for frame in frames if "[kernel.kallsyms]" in frame]
    if not names:
        return None
    for name in names:
        if name.startswith(("__x64_sys_", "__do_sys_")):
            return name.split("sys_", 1)[1]
    for name in names:
        if name in KERNEL_ENTRIES:
            return name.removeprefix("asm_")
    return names[-1]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    per_ms = 1000.0 / float(sys.argv[1])
    cpu = collections.defaultdict(collections.Counter)      # (kind, phase) -> thread -> samples
    kernel = collections.defaultdict(collections.Counter)   # kind -> (thread, entry) -> samples
    walls = collections.defaultdict(list)                   # (kind, phase) -> ms
    searches = collections.Counter()                        # kind -> searches
    for data in sorted(glob.glob(os.path.join(sys.argv[2], "*.data"))):
        stem = data[: -len(".data")]
        spans = windows(stem)
        for began, ended, kind, phase in spans:
            walls[kind, phase].append((ended - began) * 1000)
            searches[kind] += phase == "before"
        script = subprocess.run(["perf", "script", "-i", data, "-F", "comm,pid,tid,time,ip,sym,dso",
                                 "--ns", "--show-task-events"],
                                capture_output=True, text=True, check=True).stdout
        # A process is named by its main thread's last name (after exec).
        names, kept = {}, []
        for line in script.split("\n"):
            if "PERF_RECORD_" not in line:
                kept.append(line)
            elif (comm := COMM.search(line)) and comm.group(2) == comm.group(3):
                names[comm.group(2)] = comm.group(1)
        samples = []
        for block in "\n".join(kept).split("\n\n"):
            lines = block.strip("\n").split("\n")
            header = HEADER.match(lines[0]) if lines else None
            if header:
                samples.append((header.group(1), header.group(2), float(header.group(4)), lines[1:]))
        for comm, pid, at, frames in samples:
            if pid == "0":
                continue  # idle
            span = next((s for s in spans if s[0] <= at < s[1]), None)
            if not span:
                continue
            thread = f"{names.get(pid, pid)}/{comm}"
            entry = kernel_entry(frames)
            cpu[span[2], span[3]][thread + (" (kernel)" if entry else "")] += 1
            if entry:
                kernel[span[2]][thread, entry] += 1
    if not searches["first"] or not searches["fresh"]:
        sys.exit("no first search or no next-page search in the recording")

    def per_search(counter, kind):
        return {key: count * per_ms / searches[kind] for key, count in counter.items()}

    def table(first, fresh, rows, label):
        keys = sorted(set(first) | set(fresh), key=lambda k: fresh.get(k, 0) - first.get(k, 0))
        print(f"  {'first':>7} {'next':>7} {'diff':>7}  {label}")
        for key in keys[:rows]:
            a, b = first.get(key, 0), fresh.get(key, 0)
            print(f"  {a:7.1f} {b:7.1f} {a - b:+7.1f}  {key if isinstance(key, str) else ': '.join(key)}")

    print(f"{searches['first']} first searches, {searches['fresh']} of the next page; "
          "CPU ms per search, by thread")
    for phase, what in (("before", "from Enter to the page written"),
                        ("after", "from the page written to the cards in it")):
        first, fresh = per_search(cpu["first", phase], "first"), per_search(cpu["fresh", phase], "fresh")
        print(f"\n{what}: wall {statistics.median(walls['first', phase]):.1f} against "
              f"{statistics.median(walls['fresh', phase]):.1f} ms (medians); "
              f"CPU {sum(first.values()):.1f} against {sum(fresh.values()):.1f}")
        table(first, fresh, 14, "process/thread")
    print("\nkernel time by way in (the whole search)")
    table(per_search(kernel["first"], "first"), per_search(kernel["fresh"], "fresh"), 14,
          "process/thread: system call, fault or interrupt")


if __name__ == "__main__":
    main()
