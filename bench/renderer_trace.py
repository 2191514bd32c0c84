#!/usr/bin/python3
"""Where the page renderer's time goes in each search of one harness run.

Records the engine's trace over its remote-debugging port while
`vendrix-uibench first` runs, then prints, per search, what the renderer's
main thread spent on the result page's write (picture requests included), on
its first layout and on picture requests, each as wall and CPU time, and the
busiest other thread during that layout: what the page waited for.

  renderer_trace.py PORT SECONDS HARNESS_OUTPUT [TRACE_JSON]

PORT: the QTWEBENGINE_REMOTE_DEBUGGING port of the harness; SECONDS: how long
to record once connected; HARNESS_OUTPUT: the file the harness prints its
"<name> <ms> ..." lines to, read once recording has ended. The harness must
outlive the recording (VENDRIX_BENCH_LINGER_MS). Needs python3-websocket.
The trace categories "loading" and "cc" crash this engine's renderer; they
are left out.
"""

import json
import re
import sys
import time
import urllib.request
from collections import Counter

try:
    import websocket
except ImportError:
    sys.exit("renderer_trace.py needs python3-websocket (apt-get install python3-websocket)")

CATEGORIES = ["toplevel", "blink", "devtools.timeline"]
# The harness's lines of one search each: "<name> <total ms> ...".
SEARCH = re.compile(r"(first|settled|fresh)-\d+(-warm-up)? ")
TASKS = {"ThreadControllerImpl::RunTask", "ThreadPool_RunTask", "TaskGraphRunner::RunTask"}


def record(port, seconds):
    deadline = time.time() + 30
    while True:
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=0.2) as r:
                version = json.load(r)
            break
        except OSError:
            if time.time() > deadline:
                sys.exit("no remote-debugging port at %s" % port)
            time.sleep(0.01)
    ws = websocket.create_connection(version["webSocketDebuggerUrl"], timeout=30)
    ws.send(json.dumps({"id": 1, "method": "Tracing.start", "params": {
        "traceConfig": {"recordMode": "recordAsMuchAsPossible", "includedCategories": CATEGORIES},
        "transferMode": "ReportEvents"}}))
    end = time.time() + seconds
    ws.settimeout(0.2)
    events, ended = [], False
    while True:
        if not ended and time.time() > end:
            ws.send(json.dumps({"id": 2, "method": "Tracing.end"}))
            ended = True
        try:
            message = json.loads(ws.recv())
        except websocket.WebSocketTimeoutException:
            continue
        except websocket.WebSocketConnectionClosedException:
            sys.exit("the harness ended before the recording did")
        if message.get("method") == "Tracing.dataCollected":
            events += message["params"]["value"]
        elif message.get("method") == "Tracing.tracingComplete":
            return events


def searches(events):
    """Per result-page write on the renderer's main thread: wall and CPU ms
    of the write, of the layout after it and of its picture requests, and the
    busiest other thread during that layout."""
    names = {(e["pid"], e["tid"]): e["args"]["name"] for e in events
             if e.get("ph") == "M" and e.get("name") == "thread_name"}
    main = next((k for k, v in names.items() if v == "CrRendererMain"), None)
    own = sorted((e for e in events if e.get("ph") == "X" and (e["pid"], e["tid"]) == main),
                 key=lambda e: e["ts"])
    # A page write is a script that parses HTML (not a poll, not a collection).
    parses = [e["ts"] for e in own if e["name"] == "ParseHTML"]
    rows = []
    for e in own:
        wall, cpu = e.get("dur", 0) / 1000, e.get("tdur", 0) / 1000
        if e["name"] == "EvaluateScript" and \
                any(e["ts"] <= t <= e["ts"] + e.get("dur", 0) for t in parses):
            rows.append({"write": (wall, cpu), "layout": None, "requests": [0, 0], "other": ""})
        elif rows and e["name"] == "LocalFrameView::performLayout" and rows[-1]["layout"] is None \
                and wall > 2:
            rows[-1]["layout"] = (wall, cpu)
            rows[-1]["other"] = busiest(events, names, main, e["ts"], e["ts"] + e["dur"])
        elif rows and e["name"] == "ResourceFetcher::requestResource":
            rows[-1]["requests"][0] += wall
            rows[-1]["requests"][1] += cpu
    return rows


def busiest(events, names, main, start, end):
    busy = Counter()
    for e in events:
        if e.get("ph") != "X" or e.get("name") not in TASKS or (e["pid"], e["tid"]) == main:
            continue
        overlap = min(end, e["ts"] + e.get("dur", 0)) - max(start, e["ts"])
        if overlap > 0:
            busy[names.get((e["pid"], e["tid"]), str(e["tid"]))] += overlap
    if not busy:
        return ""
    name, us = busy.most_common(1)[0]
    return "%s %.1f" % (name, us / 1000)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    events = record(sys.argv[1], float(sys.argv[2]))
    if len(sys.argv) > 4:
        with open(sys.argv[4], "w") as f:
            json.dump({"traceEvents": events}, f)
    with open(sys.argv[3]) as f:
        done = [line.split()[:2] for line in f if SEARCH.match(line)]
    rows = searches(events)
    # Pairs the last writes with the last searches: the start page comes
    # before them, and a search made before the recording began has none.
    rows = rows[-len(done):] if done else rows
    missing = max(0, len(done) - len(rows))
    print("%-20s %7s  %-13s %-13s %-14s %s" % ("search", "total", "write w/cpu", "layout w/cpu",
                                               "pictures w/cpu", "busiest other thread in layout"))
    for i, (name, total) in enumerate(done):
        if i < missing:
            print("%-20s %7s  (before the recording began)" % (name, total))
            continue
        row = rows[i - missing]
        layout = row["layout"] or (0, 0)
        print("%-20s %7s  %5.1f/%5.1f   %5.1f/%5.1f   %5.1f/%5.1f    %s" % (
            name, total, *row["write"], *layout, *row["requests"], row["other"]))

if __name__ == "__main__":
    main()
