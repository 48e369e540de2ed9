#!/usr/bin/env python3
"""What a long evening leaves behind: the same program goes through what people do over an evening,
on a page with a 10-minute film, and the PSS of its whole process tree is taken after the first ten
actions, at the end, and after a settle.

Started by bench/run --churn, which builds everything and provides the display. Shares the
process-tree machinery of bench.py. The actions, interleaved evenly over the evening:
  fullscreen   a click on the film makes the <video> itself full screen; Esc leaves it (in the
               viewer without a GPU, the view composites for it and stops again)
  small        Ctrl+F2 puts the player's box in the small window, Ctrl+F2 again gives it back
               (the viewer only)
  navigation   a click on the page's link, then one on the other page, which goes back
Every run gets a fresh throw-away HOME. The bare window goes through the parts that apply to it:
the growth of the viewer's tree ÷ the bare window's in the same round is the figure to compare.
"""
import argparse
import ctypes
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import bench

PARTS = {"fullscreen": 30, "small": 20, "navigation": 60}


class Events:
    """Every report of the page in order, each with its body parsed where it is JSON."""

    def __init__(self):
        self.lock = threading.Condition()
        self.items = []

    def reset(self):
        with self.lock:
            self.items = []

    def mark(self, what, body=""):
        try:
            body = json.loads(body) if body else {}
        except ValueError:
            body = {"text": body}
        with self.lock:
            self.items.append((what, body))
            self.lock.notify_all()

    def count(self):
        with self.lock:
            return len(self.items)

    def wait(self, since, what, test=lambda body: True, seconds=15):
        """The first report named what, after the first since ones, that passes test; None at the end
        of the wait."""
        deadline = time.monotonic() + seconds
        with self.lock:
            while True:
                for name, body in self.items[since:]:
                    if name == what and test(body):
                        return body
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)


def xdotool(*words):
    subprocess.run(["xdotool"] + [str(w) for w in words], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=20)


def window_size(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True,
                         text=True, timeout=20).stdout
    g = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(g.get("WIDTH", 761)), int(g.get("HEIGHT", 540))


def click(window, x_share, y_share):
    """A click at a share of the window's size: the page's film fills its left half, the link its
    right half, whatever bars the program puts above it."""
    width, height = window_size(window)
    xdotool("windowactivate", "--sync", window)
    xdotool("mousemove", "--window", window, int(width * x_share), int(height * y_share), "click", "1")


def key(window, name):
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "--clearmodifiers", name)


def full_screen(run, events):
    since = events.count()
    click(run.window, 0.25, 0.6)
    if not events.wait(since, "fullscreen", lambda b: b.get("full") == "video"):
        return "the film did not go full screen"
    time.sleep(2.5)  # long enough for the compositor's first frames
    since = events.count()
    key(run.window, "Escape")
    if not events.wait(since, "fullscreen", lambda b: b.get("full") == ""):
        return "the film did not leave full screen"
    time.sleep(0.5)
    return None


def small_window(run, events):
    since = events.count()
    key(run.window, "ctrl+F2")
    if not events.wait(since, "fullscreen", lambda b: b.get("full") == "div"):
        return "the small window did not come"
    time.sleep(2)
    since = events.count()
    key(run.window, "ctrl+F2")
    if not events.wait(since, "fullscreen", lambda b: b.get("full") == ""):
        return "the small window was not given back"
    time.sleep(1)  # the window's own size back, and a frame or two of the film
    return None


def navigation(run, events):
    since = events.count()
    click(run.window, 0.75, 0.6)
    if not events.wait(since, "away"):
        return "the link led nowhere"
    time.sleep(0.5)
    since = events.count()
    click(run.window, 0.5, 0.6)
    if not events.wait(since, "shown"):
        return "the way back did not come back"
    time.sleep(1)
    return None


ACTIONS = {"fullscreen": full_screen, "small": small_window, "navigation": navigation}


def evening(counts):
    """The actions of all parts, each part's spread evenly over the evening."""
    placed = []
    for part, count in counts.items():
        placed.extend(((k + 0.5) / count, part) for k in range(count))
    return [part for _, part in sorted(placed)]


def pss(run):
    by_name, private = bench.tree_memory_kb(run.tree())
    return {"pss_mb": sum(by_name.values()) / 1024, "uss_mb": private / 1024,
            "by_process": {name: round(kb / 1024, 1) for name, kb in sorted(by_name.items())}}


def measure(args, launcher, program, counts, events):
    home = tempfile.mkdtemp(prefix="tivora-churn-")
    env = bench.profile_env(home)
    result = {"program": program["name"], "counts": counts, "failures": []}
    events.reset()
    try:
        run = bench.Run(args, launcher, program["command"], env)
        if not events.wait(0, "playing", seconds=args.timeout):
            # Now and then the first start on a fresh display never gets its page; once more.
            run.end()
            events.reset()
            run = bench.Run(args, launcher, program["command"], env)
        try:
            if not events.wait(0, "playing", seconds=args.timeout):
                result["failures"].append("the film did not play")
                return result
            deadline = time.monotonic() + 5
            while run.window is None and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(2)
            actions = evening(counts)
            began = time.monotonic()
            for number, part in enumerate(actions, 1):
                failure = ACTIONS[part](run, events)
                if failure:
                    result["failures"].append("%s %d: %s" % (part, number, failure))
                    print("  %s" % result["failures"][-1], file=sys.stderr, flush=True)
                    if len(result["failures"]) > 5 or not run.alive():
                        break
                if number == min(10, len(actions)):
                    result["first_ten"] = pss(run)
                if number % 10 == 0:
                    print("  %3d/%d %s %.0f MB" % (number, len(actions), part, pss(run)["pss_mb"]), file=sys.stderr,
                          flush=True)
            result["seconds"] = time.monotonic() - began
            result["end"] = pss(run)
            print("  settling, %.0f MB" % result["end"]["pss_mb"], file=sys.stderr, flush=True)
            time.sleep(args.settle)
            result["settled"] = pss(run)
            shown = [b for name, b in events.items if name == "shown"]
            result["back_from_page_cache"] = "%d/%d" % (sum(1 for b in shown if b.get("cached")), max(0, len(shown) - 1))
        finally:
            run.end()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return result


def programs_of(args, url):
    build = args.build
    bare = os.path.join(build, "bench", "bare_webkit")
    chosen = [
        {"name": "viewer", "key": "viewer", "command": [os.path.join(build, "src", "tivora")], "mine": True},
        # The viewer's pages always run in WebKit's sandbox, without compositing where there is no GPU.
        {"name": "bare, compositing off, sandboxed", "key": "bare-sandbox",
         "command": [bare, "--compositing=off", "--sandbox", url]},
        {"name": "bare, compositing on, sandboxed", "key": "bare-on",
         "command": [bare, "--compositing=on", "--sandbox", url]},
    ]
    for number, candidate in enumerate(args.candidate or [], 1):
        key = "candidate" if number == 1 else "candidate%d" % number
        chosen.append({"name": "candidate %s" % os.path.basename(candidate), "key": key, "command": [candidate],
                       "mine": True})
    keys = (args.programs or "viewer,bare-sandbox,candidate").split(",")
    return [p for p in chosen if p["key"] in keys or (p["key"].startswith("candidate") and "candidate" in keys)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--programs", default="")
    parser.add_argument("--parts", default=",".join(PARTS),
                        help="comma-separated parts, each PART or PART=COUNT")
    parser.add_argument("--candidate", action="append")
    parser.add_argument("--settle", type=float, default=40)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--output")
    args = parser.parse_args()

    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER: orphans come back to be measured and ended

    counts = {}
    for word in args.parts.split(","):
        part, _, count = word.partition("=")
        if part not in PARTS:
            print("no such part: %s (known: %s)" % (part, ", ".join(PARTS)), file=sys.stderr)
            return 2
        counts[part] = int(count) if count else PARTS[part]
    url = "http://127.0.0.1:%d/" % args.port
    programs = programs_of(args, url)
    launcher = os.path.join(args.build, "bench", "bench_launch")
    events = Events()
    server = bench.start_server(args.root, os.path.join(args.build, "bench", "page"), args.port, events,
                                ("playing", "failed", "fullscreen", "shown", "away"), start_page=lambda: "/churn.html")

    results = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        for round_number in range(args.rounds):
            shift = round_number % len(programs)
            for program in programs[shift:] + programs[:shift]:
                # The small window is the viewer's own.
                mine = {part: n for part, n in counts.items() if program.get("mine") or part != "small"}
                if not mine:
                    continue
                print("round %d %s: %s" % (round_number, program["name"], mine), file=sys.stderr, flush=True)
                result = measure(args, launcher, program, mine, events)
                result["round"] = round_number
                results.append(result)
                print("round %d %-34s first ten %s, end %s, settled %s %s" % (
                    round_number, program["name"], *(("%.0f" % result[k]["pss_mb"]) if k in result else "—"
                                                     for k in ("first_ten", "end", "settled")),
                    result.get("settled", {}).get("by_process")), file=sys.stderr, flush=True)
                time.sleep(1)
    finally:
        server.shutdown()

    if args.output:
        sys.stdout = open(args.output, "w")
    m = bench.machine()
    if args.json:
        json.dump({"machine": m, "parts": counts, "settle_seconds": args.settle, "runs": results}, sys.stdout,
                  ensure_ascii=False, indent=1)
        print()
        return 0
    print("machine: %s, %d cores, %.1f GB, %s, WebKitGTK %s, GStreamer %s; parts %s; settle %g s" % (
        m["cpu"], m["cores"], m["memory_gb"], "GPU " + ",".join(m["render_nodes"]) if m["render_nodes"] else "no GPU",
        m["webkitgtk"], m["gstreamer"], ", ".join("%s %d" % kv for kv in counts.items()), args.settle))
    print("| round | program | actions | PSS after 10, MB | at the end | settled | settled ÷ after 10 "
          "| ÷ bare's in the round | by process, settled − after 10, MB | back from page cache | failures |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        if "settled" not in r or "first_ten" not in r:
            print("| %d | %s | — | — | — | — | — | — | — | — | %s |" % (r["round"], r["program"], "; ".join(r["failures"])))
            continue
        growth = r["settled"]["pss_mb"] / r["first_ten"]["pss_mb"]
        bare = next((b for b in results if b["round"] == r["round"] and b["program"].startswith("bare")
                     and "settled" in b and "first_ten" in b), None)
        against = "%.2f" % (growth / (bare["settled"]["pss_mb"] / bare["first_ten"]["pss_mb"])) if bare and bare is not r else "—"
        first, last = r["first_ten"]["by_process"], r["settled"]["by_process"]
        delta = ", ".join("%s %+.0f" % (name, last.get(name, 0) - first.get(name, 0))
                          for name in sorted(set(first) | set(last)) if abs(last.get(name, 0) - first.get(name, 0)) >= 1)
        print("| %d | %s | %s | %.0f | %.0f | %.0f | %.2f | %s | %s | %s | %s |" % (
            r["round"], r["program"], ", ".join("%s %d" % kv for kv in r["counts"].items()), r["first_ten"]["pss_mb"],
            r["end"]["pss_mb"], r["settled"]["pss_mb"], growth, against, delta or "—", r.get("back_from_page_cache", "—"),
            "; ".join(r["failures"]) or "—"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
