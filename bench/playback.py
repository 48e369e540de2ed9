#!/usr/bin/env python3
"""What watching costs: each program plays the same film in a window of the same size (and in full
screen), and the CPU of its whole process tree is counted over a fixed span after a warm-up.

Started by bench/run --playback, which builds everything and provides the display. Shares the
process-tree machinery of bench.py. Every run gets a fresh throw-away HOME; within a round the
programs follow each other (each round starting with the next), so the noise of a shared machine
falls on all alike, and the ratios are the median of the ratios within each round.
"""
import argparse
import ctypes
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import bench

# What each case plays, and whether in full screen. The HLS case is the 1080p film cut into
# segments, played through hls.js (Media Source Extensions).
CASES = {
    "1080p": {"src": "film-1080p.mp4", "full": False, "title": "1080p30 H.264 + AAC MP4, windowed"},
    "1080p-full": {"src": "film-1080p.mp4", "full": True, "title": "1080p30 MP4, full screen"},
    "hls": {"src": "hls/index.m3u8", "full": False, "title": "the 1080p film as HLS through hls.js, windowed"},
    "hls-full": {"src": "hls/index.m3u8", "full": True, "title": "HLS through hls.js, full screen"},
    "720p": {"src": "film-720p.mp4", "full": False, "title": "720p30 H.264 + AAC MP4, windowed"},
}
DEFAULT_CASES = "1080p,1080p-full,hls,720p"
# The window every program gets, as the start-up bench's bare window: 761×540.
WINDOW = (761, 540)
FILM_ASPECT = 16 / 9


class Reports:
    """What the page reported in the current run: the first time of each kind, and the latest body."""

    def __init__(self):
        self.lock = threading.Condition()
        self.first = {}
        self.latest = {}
        self.page = "/"

    def reset(self, page):
        with self.lock:
            self.first, self.latest, self.page = {}, {}, page

    def mark(self, what, body):
        with self.lock:
            self.first.setdefault(what, time.monotonic())
            self.latest[what] = body
            self.lock.notify_all()

    def wait(self, what, seconds):
        deadline = time.monotonic() + seconds
        with self.lock:
            while what not in self.first:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.latest[what]

    def get(self, what):
        with self.lock:
            return self.latest.get(what)


def start_server(root, page, port, reports):
    # Every program opens the same address (the viewer's is built in); it leads to the current case.
    return bench.start_server(root, page, port, reports, ("playing", "quality", "fullscreen", "ended", "failed"),
                              start_page=lambda: reports.page)


def tree_cpu_ticks(pids):
    """utime + stime of each process, in clock ticks: the whole thread group's, threads that have
    ended included (the scheduler's per-thread count would lose those); ticks are fine over 20 s."""
    spent = {}
    for pid in pids:
        try:
            fields = bench.stat_fields(pid)
            spent[pid] = int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return spent


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True).stdout.split()
    return (int(out[0]), int(out[1])) if len(out) == 2 else (1280, 800)


def fitted(width, height):
    """The film's picture fitted into a width × height area, as object-fit: contain does."""
    if width / height > FILM_ASPECT:
        return round(height * FILM_ASPECT), height
    return width, round(width / FILM_ASPECT)


def programs_of(args, url):
    build = args.build
    bare = os.path.join(build, "bench", "bare_webkit")
    chosen = [
        {"name": "viewer", "key": "viewer", "command": [os.path.join(build, "src", "tivora")], "mine": True},
        {"name": "bare, compositing off", "key": "bare-off", "command": [bare, "--compositing=off", url]},
        {"name": "bare, compositing off, sandboxed", "key": "bare-sandbox",
         "command": [bare, "--compositing=off", "--sandbox", url]},
        {"name": "bare, compositing on", "key": "bare-on", "command": [bare, "--compositing=on", url]},
        # As root, Chromium refuses its sandbox; everything else is its own default.
        {"name": "Chromium --app", "key": "chromium",
         "command": ["chromium", "--app=" + url, "--window-size=%d,%d" % WINDOW, "--no-first-run",
                     "--no-default-browser-check", "--password-store=basic", "--autoplay-policy=no-user-gesture-required"]
                    + (["--no-sandbox"] if os.geteuid() == 0 else [])},
        # The floor: what decoding the film and scaling it into an X window costs at all.
        {"name": "GStreamer alone", "key": "gstreamer", "floor": True},
    ]
    for number, candidate in enumerate(args.candidate or [], 1):
        key = "candidate" if number == 1 else "candidate%d" % number
        chosen.append({"name": "candidate %s" % os.path.basename(candidate), "key": key, "command": [candidate],
                       "mine": True})
    keys = (args.programs or "viewer,bare-off,bare-sandbox,chromium,gstreamer,candidate").split(",")
    return [p for p in chosen if p["key"] in keys or (p["key"].startswith("candidate") and "candidate" in keys)]


def floor_command(url, case, screen):
    # The same MP4 for the HLS cases: the floor is the film's decoding and scaling, not its transport.
    width, height = fitted(*(screen if case["full"] else WINDOW))
    film = CASES["1080p"]["src"] if case["src"].endswith(".m3u8") else case["src"]
    return ["gst-launch-1.0", "-q", "souphttpsrc", "location=" + url + film, "!", "qtdemux", "!", "h264parse", "!", "avdec_h264", "!", "videoconvert", "!", "videoscale",
            "!", "video/x-raw,width=%d,height=%d" % (width, height), "!", "ximagesink"]


def xdotool(*words):
    subprocess.run(["xdotool"] + [str(w) for w in words], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=20)


def window_middle(window):
    """The middle of a window's area on the screen, or None for a window the bench does not know
    (GStreamer alone's names no process)."""
    if not window:
        return None
    try:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, timeout=20).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    try:
        x, y, width, height = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    except (KeyError, ValueError):
        return None
    return (x + width // 4, y + height // 3, width // 2, height // 3)


def screen_sample(region):
    """The screen's pixels in a rectangle (x, y, width, height), as RGB bytes; None where the X
    server would not give them."""
    x, y, width, height = region
    try:
        grab = subprocess.run(["import", "-silent", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                               "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return grab.stdout if grab.returncode == 0 and len(grab.stdout) == width * height * 3 else None


def picture_seen(region):
    """Whether a film is seen there, as a person would judge it: the picture is not black and it
    moves over a second. A program that counts frames over a black screen is not playing the film."""
    before = screen_sample(region)
    time.sleep(1)
    after = screen_sample(region)
    if before is None or after is None:
        return None
    samples = changed = bright = 0
    for i in range(0, len(before) - 2, 3 * 7):  # every seventh pixel
        a, b = before[i:i + 3], after[i:i + 3]
        bright += sum(a) / 3
        changed += sum(abs(p - q) for p, q in zip(a, b)) > 24
        samples += 1
    return samples > 0 and bright / samples > 12 and changed / samples > 0.01


def measure(args, launcher, program, case_key, reports, url, screen):
    case = CASES[case_key]
    home = tempfile.mkdtemp(prefix="tivora-bench-")
    env = bench.profile_env(home)
    result = {"program": program["name"], "case": case_key}
    command = program.get("command") or floor_command(url, case, screen)
    reports.reset("/play.html?src=" + case["src"])
    try:
        run = bench.Run(args, launcher, command, env)
        try:
            if program.get("floor"):
                # ximagesink's window names no process; still playing a moment later is the start.
                time.sleep(2)
                started = run.alive()
            else:
                started = reports.wait("playing", args.timeout) is not None
            if not started:
                result["failure"] = reports.get("failed") and "media error %s" % reports.get("failed") or "did not play"
                return result
            if case["full"] and not program.get("floor"):
                deadline = time.monotonic() + 5
                while run.window is None and time.monotonic() < deadline:
                    time.sleep(0.05)
                # A click in the middle of the window: the page asks for full screen on it.
                if run.window:
                    xdotool("windowactivate", "--sync", run.window)
                    xdotool("mousemove", "--window", run.window, WINDOW[0] // 2, WINDOW[1] // 2, "click", "1")
                state = reports.wait("fullscreen", 15)
                if not state or not json.loads(state).get("full"):
                    result["failure"] = "did not go full screen"
                    return result
            time.sleep(args.warmup)
            before_cpu, before_state = tree_cpu_ticks(run.tree()), reports.get("quality")
            began = time.monotonic()
            time.sleep(args.span)
            after_cpu, after_state = tree_cpu_ticks(run.tree()), reports.get("quality")
            span = time.monotonic() - began
            tick = os.sysconf("SC_CLK_TCK")
            by_name = {}
            for pid, ticks in after_cpu.items():
                name = bench.process_name(pid)
                by_name[name] = by_name.get(name, 0) + (ticks - before_cpu.get(pid, 0)) * 1000 / tick / span
            result["cpu_ms_per_s"] = sum(by_name.values())
            result["cpu_by_process"] = {name: round(ms, 1) for name, ms in by_name.items()}
            pss, private = bench.tree_memory_kb(run.tree())
            result["pss_mb"] = sum(pss.values()) / 1024
            result["uss_mb"] = private / 1024
            if before_state and after_state:
                before, after = json.loads(before_state), json.loads(after_state)
                if after.get("total") is not None and before.get("total") is not None:
                    result["frames"] = after["total"] - before["total"]
                    result["dropped"] = after["dropped"] - before["dropped"]
                result["played_s"] = after["time"] - before["time"]
                result["view"] = "%dx%d" % (after["width"], after["height"])
            elif program.get("floor"):
                result["view"] = "%dx%d" % fitted(*(screen if case["full"] else WINDOW))
            # The middle of the picture: of the screen in full screen, of the window otherwise.
            if case["full"]:
                region = (screen[0] // 4, screen[1] // 3, screen[0] // 2, screen[1] // 3)
            else:
                region = window_middle(run.window)
            result["picture_seen"] = picture_seen(region) if region else None
            if result["picture_seen"] is False:
                result["failure"] = "no picture on the screen"
            if reports.get("ended"):
                result["failure"] = "the film ended within the span"
        finally:
            run.end()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return result


METRICS = ["cpu_ms_per_s", "frames", "dropped", "played_s", "pss_mb", "uss_mb"]


def summarise(results, programs, cases):
    summary = {}
    for case in cases:
        for program in programs:
            runs = [r for r in results if r["case"] == case and r["program"] == program["name"]]
            entry = {"runs": len(runs), "failures": [r["failure"] for r in runs if r.get("failure")],
                     "view": next((r["view"] for r in runs if r.get("view")), None)}
            for key in METRICS:
                values = [r[key] for r in runs if r.get(key) is not None and not r.get("failure")]
                if values:
                    entry[key] = {"median": statistics.median(values), "min": min(values), "max": max(values)}
            summary.setdefault(case, {})[program["key"]] = entry
    return summary


def ratios(results, programs, cases):
    """CPU of each of ours against each other program: the median over rounds of the ratio within a
    round."""
    out = {}
    for mine in [p for p in programs if p.get("mine")]:
        for case in cases:
            for other in programs:
                if other is mine:
                    continue
                values = []
                for r in results:
                    # A run without its picture on the screen measured no playback.
                    if (r["case"] != case or r["program"] != mine["name"] or not r.get("cpu_ms_per_s")
                            or r.get("failure")):
                        continue
                    peer = next((p for p in results if p["case"] == case and p["round"] == r["round"]
                                 and p["program"] == other["name"] and p.get("cpu_ms_per_s")
                                 and not p.get("failure")), None)
                    if peer:
                        values.append(r["cpu_ms_per_s"] / peer["cpu_ms_per_s"])
                if values:
                    out.setdefault(mine["key"], {}).setdefault(case, {})[other["key"]] = {
                        "median": statistics.median(values), "min": min(values), "max": max(values)}
    return out


def fmt(stat, digits=0):
    if not stat:
        return "—"
    return "%.*f (%.*f..%.*f)" % (digits, stat["median"], digits, stat["min"], digits, stat["max"])


def print_table(summary, against, programs, cases, args):
    for case in cases:
        print("\n%s; CPU of the whole process tree over %g s after %g s of play; medians (min..max)" % (
            CASES[case]["title"], args.span, args.warmup))
        print("| program | CPU while playing, ms/s | ÷ Chromium | ÷ GStreamer alone | frames shown | dropped "
              "| film time played, s | PSS, MB | picture area |")
        print("|---|---|---|---|---|---|---|---|---|")
        for program in programs:
            e = summary[case][program["key"]]
            mine = against.get(program["key"], {}).get(case, {})
            cells = [program["name"], fmt(e.get("cpu_ms_per_s")),
                     fmt(mine.get("chromium"), 2) if program.get("mine") else "—",
                     fmt(mine.get("gstreamer"), 2) if program.get("mine") else "—",
                     fmt(e.get("frames")), fmt(e.get("dropped")), fmt(e.get("played_s"), 1), fmt(e.get("pss_mb")),
                     e.get("view") or "—"]
            if e["failures"]:
                cells[0] += " (%d of %d failed: %s)" % (len(e["failures"]), e["runs"], "; ".join(sorted(set(e["failures"]))))
            print("| " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--programs", default="")
    parser.add_argument("--cases", default=DEFAULT_CASES)
    parser.add_argument("--candidate", action="append")
    parser.add_argument("--warmup", type=float, default=8)
    parser.add_argument("--span", type=float, default=20)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--output")
    args = parser.parse_args()

    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER: orphans come back to be measured and ended

    cases = [c for c in args.cases.split(",") if c in CASES]
    if not cases:
        print("no such case: %s (known: %s)" % (args.cases, ", ".join(CASES)), file=sys.stderr)
        return 2
    url = "http://127.0.0.1:%d/" % args.port
    programs = programs_of(args, url)
    launcher = os.path.join(args.build, "bench", "bench_launch")
    screen = screen_size()
    reports = Reports()
    server = start_server(args.root, os.path.join(args.build, "bench", "page"), args.port, reports)

    results = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        for round_number in range(args.rounds):
            for case in cases:
                shift = round_number % len(programs)
                for program in programs[shift:] + programs[:shift]:
                    result = measure(args, launcher, program, case, reports, url, screen)
                    result["round"] = round_number
                    print("round %d %-10s %-34s CPU %s ms/s %s frames %s dropped %s PSS %.0f %s" % (
                        round_number, case, program["name"], "%.0f" % result["cpu_ms_per_s"]
                        if "cpu_ms_per_s" in result else "—", result.get("cpu_by_process"), result.get("frames"),
                        result.get("dropped"), result.get("pss_mb") or -1, result.get("failure") or ""),
                        file=sys.stderr, flush=True)
                    results.append(result)
                    time.sleep(0.5)
    finally:
        server.shutdown()

    summary = summarise(results, programs, cases)
    against = ratios(results, programs, cases)
    if args.output:
        sys.stdout = open(args.output, "w")
    m = bench.machine()
    if args.json:
        json.dump({"machine": m, "screen": "%dx%d" % screen, "window": "%dx%d" % WINDOW, "rounds": args.rounds,
                   "warmup_seconds": args.warmup, "span_seconds": args.span,
                   "programs": [{"key": p["key"], "name": p["name"]} for p in programs],
                   "summary": summary, "ratios": against, "runs": results}, sys.stdout, ensure_ascii=False, indent=1)
        print()
    else:
        print("machine: %s, %d cores, %.1f GB, %s, WebKitGTK %s, GStreamer %s; window %dx%d, screen %dx%d, "
              "%d rounds" % (m["cpu"], m["cores"], m["memory_gb"],
                             "GPU " + ",".join(m["render_nodes"]) if m["render_nodes"] else "no GPU",
                             m["webkitgtk"], m["gstreamer"], WINDOW[0], WINDOW[1], screen[0], screen[1], args.rounds))
        print_table(summary, against, programs, cases, args)


if __name__ == "__main__":
    sys.exit(main())
