#!/usr/bin/env python3
"""Runs the programs of the benchmark side by side and prints what each costs.

Started by bench/run, which builds everything and provides the display. Every run gets a fresh
throw-away HOME; rounds are interleaved (program after program within a round, each round starting
with the next program) so that the noise of a shared machine falls on all programs alike, and the
first round only warms the machine up.
"""
import argparse
import ctypes
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time



def load_demo_server(root):
    # The demo portal's server is a script, not a package: its folder goes on the import path.
    sys.path.insert(0, os.path.join(root, "demo"))
    import serve

    return serve


class Milestones:
    """What the page reported in the current run, with the monotonic time each report arrived."""

    def __init__(self):
        self.lock = threading.Condition()
        self.times = {}
        self.bodies = {}

    def reset(self):
        with self.lock:
            self.times = {}
            self.bodies = {}

    def mark(self, what, body=""):
        with self.lock:
            if what not in self.times:
                self.times[what] = time.monotonic_ns()
                self.bodies[what] = body
            self.lock.notify_all()

    def wait(self, what, deadline):
        with self.lock:
            while what not in self.times:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.times[what]

    def get(self, what):
        with self.lock:
            return self.times.get(what)

    def body(self, what):
        with self.lock:
            return self.bodies.get(what, "")


def start_server(root, page, port, milestones, beacons=("loaded", "played", "ended"), start_page=None):
    """Serves the bench page and takes the page's beacons (POST /bench/NAME) into milestones.mark().
    With start_page(), the address "/" leads to the page it names (every program opens "/")."""
    serve = load_demo_server(root)

    class Handler(serve.Handler):
        def do_GET(self):
            if start_page and self.path == "/":
                self.send_response(302)
                self.send_header("Location", start_page())
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                return
            super().do_GET()

        def do_POST(self):
            what = self.path.rsplit("/", 1)[-1]
            if self.path.startswith("/bench/") and what in beacons:
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
                milestones.mark(what, body)
                self.send_response(204)
                self.end_headers()
                return
            self.send_error(404)

    handler = lambda *a, **kw: Handler(*a, directory=page, **kw)  # noqa: E731
    server = serve.http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.log = None
    server.daemon_threads = True
    server.handle_error = lambda *_: None  # a program ended mid-download
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# --- The process tree -------------------------------------------------------------------------

def stat_fields(pid):
    with open("/proc/%d/stat" % pid) as f:
        line = f.read()
    return line[line.rindex(")") + 2:].split()


def all_parents():
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parents[int(name)] = int(stat_fields(int(name))[1])
            except (OSError, ValueError, IndexError):
                pass
    return parents


def descendants(ancestor, skip=()):
    """Every process below ancestor but those in skip (whose own children still count); orphans
    come back to us as the subreaper, so none escape."""
    parents = all_parents()
    children = {}
    for pid, parent in parents.items():
        children.setdefault(parent, []).append(pid)
    found, todo = [], list(children.get(ancestor, []))
    while todo:
        pid = todo.pop()
        if pid not in skip:
            found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def tree_memory_kb(pids):
    """PSS of each process by its name, and the private memory (USS) of them all, in KiB. PSS
    shares a library's pages among every process on the machine that maps them, so it moves with
    whatever else runs; the private part does not."""
    by_name, private = {}, 0
    for pid in pids:
        name = process_name(pid)
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        by_name[name] = by_name.get(name, 0) + int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        private += int(line.split()[1])
        except OSError:
            pass
    return by_name, private


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def tree_cpu_ns(pids):
    """CPU time of each process so far, in ns: the scheduler's own count, not clock ticks, which
    are too coarse (10 ms) for what an idle program spends. /proc/PID/schedstat is the main
    thread's alone; the process's is the sum over its threads."""
    spent = {}
    for pid in pids:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                    spent[pid] = spent.get(pid, 0) + int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return spent


# --- One run ----------------------------------------------------------------------------------

class Run:
    def __init__(self, args, launcher, command, env):
        self.helper = subprocess.Popen([launcher, str(args.timeout)] + command, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        words = self.helper.stdout.readline().split()
        if len(words) != 3 or words[0] != "start":
            raise RuntimeError("the launcher did not start the program")
        self.start_ns, self.pid = int(words[1]), int(words[2])
        self.mapped_ns = None
        self.window = None
        self.reader = threading.Thread(target=self._read_map, daemon=True)
        self.reader.start()

    def _read_map(self):
        for line in self.helper.stdout:
            words = line.split()
            if len(words) == 3 and words[0] == "mapped" and int(words[1]) > 0:
                self.window = int(words[2])
                self.mapped_ns = int(words[1])

    def tree(self):
        return descendants(os.getpid(), skip={self.helper.pid})

    def alive(self):
        return self.helper.poll() is None

    def end(self):
        """Ends the program, everything it started, and anything orphaned on the way."""
        pids = set(self.tree())
        try:
            os.killpg(self.pid, signal.SIGTERM)
        except OSError:
            pass
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            reap()
            left = [p for p in self.tree() if os.path.exists("/proc/%d" % p) and not zombie(p)]
            if not left:
                break
            time.sleep(0.1)
        for pid in self.tree():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            self.helper.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.helper.kill()
            self.helper.wait()
        reap()
        self.reader.join(timeout=1)


def zombie(pid):
    try:
        return stat_fields(pid)[0] == "Z"
    except OSError:
        return True


def reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def profile_env(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"))
    env.pop("GST_REGISTRY", None)
    return env


def navigation_start_ms(time_origin, start_ns):
    """exec -> the page's navigation start, from the page's performance.timeOrigin (wall-clock ms):
    the part of the load that is the program's own start-up rather than the page's."""
    try:
        origin_ns = float(time_origin) * 1e6
    except ValueError:
        return None
    return (origin_ns - (time.time_ns() - time.monotonic_ns()) - start_ns) / 1e6


def measure(args, launcher, program, condition, milestones):
    """One timed run of one program; a warm run is preceded by an untimed one with the same HOME."""
    home = tempfile.mkdtemp(prefix="tivora-bench-")
    env = profile_env(home)
    result = {"program": program["name"], "condition": condition}
    try:
        if condition == "warm":
            milestones.reset()
            run = Run(args, launcher, program["command"], env)
            try:
                if milestones.wait("loaded", time.monotonic() + args.timeout):
                    milestones.wait("played", time.monotonic() + 4)
            finally:
                run.end()
            time.sleep(0.5)

        milestones.reset()
        run = Run(args, launcher, program["command"], env)
        try:
            loaded = milestones.wait("loaded", time.monotonic() + args.timeout)
            deadline = time.monotonic() + 5
            while run.mapped_ns is None and run.alive() and time.monotonic() < deadline:
                time.sleep(0.05)
            result["mapped_ms"] = (run.mapped_ns - run.start_ns) / 1e6 if run.mapped_ns else None
            result["navigated_ms"] = navigation_start_ms(milestones.body("loaded"), run.start_ns)
            result["loaded_ms"] = (loaded - run.start_ns) / 1e6 if loaded else None
            if loaded and not args.times_only:
                time.sleep(max(0.0, loaded / 1e9 + args.settle - time.monotonic()))
                by_name, private = tree_memory_kb(run.tree())
                result["pss_mb"] = sum(by_name.values()) / 1024
                result["uss_mb"] = private / 1024
                result["pss_mb_by_process"] = {name: round(kb / 1024, 1) for name, kb in by_name.items()}
                # Idle: the clip has ended (or could not play); nothing should move any more.
                milestones.wait("ended", loaded / 1e9 + 8)
                before = tree_cpu_ns(run.tree())
                time.sleep(args.idle)
                after = tree_cpu_ns(run.tree())
                by_name = {}
                for pid, t in after.items():
                    if t >= before.get(pid, 0):
                        name = process_name(pid)
                        by_name[name] = by_name.get(name, 0) + (t - before.get(pid, 0)) / 1e6
                result["idle_cpu_ms"] = sum(by_name.values())
                result["idle_cpu_ms_by_process"] = {name: round(ms, 1) for name, ms in by_name.items()}
            if args.times_only:
                milestones.wait("played", time.monotonic() + 4)
            result["video_played"] = milestones.get("played") is not None
        finally:
            run.end()
    finally:
        # A web process may have been writing its cache until the end.
        shutil.rmtree(home, ignore_errors=True)
    return result


# --- Programs and the report ------------------------------------------------------------------

def programs_of(args, url):
    build = args.build
    chosen = [
        {"name": "bare, compositing off", "key": "bare-off",
         "command": [os.path.join(build, "bench", "bare_webkit"), "--compositing=off", url]},
        {"name": "bare, compositing on", "key": "bare-on",
         "command": [os.path.join(build, "bench", "bare_webkit"), "--compositing=on", url]},
        # The viewer's pages always run in WebKit's sandbox; this is the floor for that.
        {"name": "bare, compositing off, sandboxed", "key": "bare-sandbox",
         "command": [os.path.join(build, "bench", "bare_webkit"), "--compositing=off", "--sandbox", url]},
        {"name": "viewer", "key": "viewer", "command": [os.path.join(build, "src", "tivora")], "mine": True},
    ]
    if args.peers:
        # As root, both Chromium and Qt WebEngine refuse their sandbox; everything else is theirs.
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        chosen.append({"name": "Chromium --app", "key": "chromium",
                       "command": ["chromium", "--app=" + url, "--no-first-run", "--no-default-browser-check",
                                   "--password-store=basic"] + sandbox})
        chosen.append({"name": "Falkon", "key": "falkon",
                       "command": ["env"] + (["QTWEBENGINE_DISABLE_SANDBOX=1"] if sandbox else []) +
                                  ["falkon", "--no-extensions", url]})
    # Other builds of the viewer (changes under test), configured for the same page.
    for number, candidate in enumerate(args.candidate or [], 1):
        key = "candidate" if number == 1 else "candidate%d" % number
        chosen.append({"name": "candidate %s" % os.path.basename(candidate), "key": key, "command": [candidate],
                       "mine": True})
    if args.programs:
        keys = args.programs.split(",")
        chosen = [p for p in chosen if p["key"] in keys or (p["key"].startswith("candidate") and "candidate" in keys)]
    return chosen


# The measured values, in the order of the tables' columns.
METRICS = ["mapped_ms", "navigated_ms", "loaded_ms", "pss_mb", "uss_mb", "idle_cpu_ms"]


def summarise(results, programs, conditions):
    summary = {}
    for condition in conditions:
        for program in programs:
            runs = [r for r in results if r["condition"] == condition and r["program"] == program["name"]]
            entry = {"runs": len(runs), "video_played": sum(1 for r in runs if r.get("video_played"))}
            for key in METRICS:
                values = [r[key] for r in runs if r.get(key) is not None]
                if values:
                    entry[key] = {"median": statistics.median(values), "min": min(values), "max": max(values)}
            summary.setdefault(condition, {})[program["key"]] = entry
    return summary


def fmt(stat, digits=0):
    if not stat:
        return "—"
    return "%.*f (%.*f..%.*f)" % (digits, stat["median"], digits, stat["min"], digits, stat["max"])


def print_table(summary, results, programs, conditions, idle):
    viewer_ratios = ratios(results, programs, conditions)
    for condition in conditions:
        title = {"first": "first start (empty GStreamer registry and caches)",
                 "warm": "warm (registry and HTTP cache as after a first start)"}[condition]
        print("\n%s; medians (min..max)" % title)
        print("| program | window mapped, ms | navigation started, ms | page loaded, ms | PSS of the tree, MB "
              "| private (USS), MB | CPU over %g s idle, ms | video passed 2 s |" % idle)
        print("|---|---|---|---|---|---|---|---|")
        for program in programs:
            e = summary[condition][program["key"]]
            print("| %s | %s | %s | %s | %s | %s | %s | %d/%d |" % (
                program["name"], fmt(e.get("mapped_ms")), fmt(e.get("navigated_ms")), fmt(e.get("loaded_ms")),
                fmt(e.get("pss_mb")), fmt(e.get("uss_mb")), fmt(e.get("idle_cpu_ms"), 1), e["video_played"],
                e["runs"]))
        for mine in [p for p in programs if p.get("mine")]:
            against = viewer_ratios.get(mine["key"], {}).get(condition)
            if not against:
                continue
            print("\n%s ÷ other, %s (median of the ratios within each round)" % (mine["name"], condition))
            print("| against | window mapped | navigation started | page loaded | PSS | private | idle CPU |")
            print("|---|---|---|---|---|---|---|")
            for program in programs:
                if program["key"] in against:
                    ratio = against[program["key"]]
                    cells = ["%.2f" % ratio[key] if key in ratio else "—" for key in METRICS]
                    print("| %s | %s |" % (program["name"], " | ".join(cells)))


def ratios(results, programs, conditions):
    """Each of our programs against each other one: the median over the rounds of the ratio within a
    round. The runs of a round follow each other, so they share whatever else the machine was doing
    then; a ratio of overall medians would mix slow and quiet minutes."""
    out = {}
    others = [p for p in programs if not p.get("mine")]
    for mine in [p for p in programs if p.get("mine")]:
        for condition in conditions:
            for other in others:
                per_key = {}
                for key in METRICS:
                    values = []
                    for result in results:
                        if result["condition"] != condition or result["program"] != mine["name"]:
                            continue
                        peer = next((r for r in results if r["condition"] == condition and r["round"] == result["round"]
                                     and r["program"] == other["name"]), None)
                        if peer and result.get(key) is not None and peer.get(key):
                            values.append(result[key] / peer[key])
                    if values:
                        per_key[key] = statistics.median(values)
                if per_key:
                    out.setdefault(mine["key"], {}).setdefault(condition, {})[other["key"]] = per_key
    return out


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    gpu = sorted(n for n in os.listdir("/dev/dri") if n.startswith("renderD")) if os.path.isdir("/dev/dri") else []
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout.strip()
    gst = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libgstreamer1.0-0"], capture_output=True,
                         text=True).stdout.strip()
    return {"cpu": model, "cores": os.cpu_count(), "memory_gb": round(mem_kb / 1048576, 1),
            "kernel": platform.release(), "render_nodes": gpu, "webkitgtk": webkit, "gstreamer": gst,
            "display": "Xvfb + openbox" if os.environ.get("TIVORA_IN_SESSION") == "1" else os.environ.get("DISPLAY", "")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--conditions", default="first,warm")
    parser.add_argument("--programs", default="")
    parser.add_argument("--peers", action="store_true")
    parser.add_argument("--candidate", action="append")
    parser.add_argument("--idle", type=float, default=10)
    parser.add_argument("--settle", type=float, default=3)
    parser.add_argument("--timeout", type=int, default=30)
    parser.add_argument("--times-only", action="store_true")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--output", help="where the table or JSON goes; services of the session print on stdout")
    args = parser.parse_args()

    # Whatever a program leaves orphaned comes back to us, to be measured and ended with it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER

    conditions = [c for c in args.conditions.split(",") if c in ("first", "warm")]
    url = "http://127.0.0.1:%d/" % args.port
    programs = programs_of(args, url)
    launcher = os.path.join(args.build, "bench", "bench_launch")
    milestones = Milestones()
    server = start_server(args.root, os.path.join(args.build, "bench", "page"), args.port, milestones)

    results = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        for round_number in range(args.rounds + 1):
            for condition in conditions:
                # Each round starts with another program, so that none always follows the same one.
                shift = round_number % len(programs)
                for program in programs[shift:] + programs[:shift]:
                    began = time.monotonic()
                    result = measure(args, launcher, program, condition, milestones)
                    result["round"] = round_number
                    print("round %d %-5s %-22s mapped %.0f navigated %.0f loaded %.0f PSS %.0f %s CPU %s video %s (%.0f s)" % (
                        round_number, condition, program["name"], result.get("mapped_ms") or -1,
                        result.get("navigated_ms") or -1, result.get("loaded_ms") or -1, result.get("pss_mb") or -1,
                        result.get("pss_mb_by_process"), result.get("idle_cpu_ms_by_process"), result.get("video_played"),
                        time.monotonic() - began),
                        file=sys.stderr, flush=True)
                    if round_number > 0:  # the first round only warms the machine up
                        results.append(result)
    finally:
        server.shutdown()

    summary = summarise(results, programs, conditions)
    if args.output:
        sys.stdout = open(args.output, "w")
    if args.json:
        json.dump({"machine": machine(), "rounds": args.rounds, "idle_seconds": args.idle,
                   "programs": [{"key": p["key"], "name": p["name"]} for p in programs],
                   "summary": summary, "viewer_ratios": ratios(results, programs, conditions), "runs": results},
                  sys.stdout, ensure_ascii=False, indent=1)
        print()
    else:
        m = machine()
        print("machine: %s, %d cores, %.1f GB, kernel %s, %s, WebKitGTK %s, GStreamer %s, %d rounds after a warm-up" % (
            m["cpu"], m["cores"], m["memory_gb"], m["kernel"],
            "GPU " + ",".join(m["render_nodes"]) if m["render_nodes"] else "no GPU", m["webkitgtk"], m["gstreamer"],
            args.rounds))
        print_table(summary, results, programs, conditions, args.idle)


if __name__ == "__main__":
    sys.exit(main())
