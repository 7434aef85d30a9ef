#!/usr/bin/env python3
"""The CPU of a real session: the console host serving the console viewer.

Two zavlink consoles with their own homes against one zavc-server on
loopback, the viewer connected to the host by address; the screen a still
page (bench_screen_painter), or the same with a 64x64 window changing colour
once a second ("tick"). pidstat measures the host and the viewer. The builds
given run alternately, pair after pair, each in both screens, so that a busy
machine weighs on them alike; the last lines give each build's medians and
the ratios of every build to the first.

Then, unless --no-latency, bench_host_cpu of each build, alternately, for
how soon each tick was shown and the PSNR of the pictures after it (that
bench measures the capture thread itself; the console viewer shows nothing).

With --windowed the viewer is the windowed program instead, on an X display
of its own (a second Xvfb; the renderer Qt picks there), connected by typing
the host's address into its main window (xdotool), as a person would.

Needs an X display of 1920x1080 (source scripts/test-env.sh first). Every
program runs on the CPUs of --cpus (taskset), at most four.

Usage: bench/session_cpu.py [--pairs 3] [--seconds 20] [--cpus 0-3]
                            [--painter BIN] BUILD [BUILD...]
A BUILD is a build folder (build/release) holding apps/zavlink/zavlink,
tools/zavc-server/zavc-server and bench/bench_host_cpu.
"""
import argparse
import fcntl
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def programs(build):
    paths = {
        "zavlink": os.path.join(build, "apps/zavlink/zavlink"),
        "server": os.path.join(build, "tools/zavc-server/zavc-server"),
        "host_cpu": os.path.join(build, "bench/bench_host_cpu"),
        "painter": os.path.join(build, "bench/bench_screen_painter"),
    }
    for name in ("zavlink", "server"):
        if not os.access(paths[name], os.X_OK):
            sys.exit(f"{paths[name]}: not built")
    return paths


def wait_for(path, pattern, limit, proc=None):
    """The first match of pattern in the file, waiting up to limit seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                m = re.search(pattern, f.read())
            if m:
                return m
        except FileNotFoundError:
            pass
        if proc is not None and proc.poll() is not None:
            break
        time.sleep(0.1)
    return None


def console_env(home, name, server_vars):
    env = dict(os.environ)
    for k in list(env):
        if k.startswith("ZAVC_") or k.startswith("XDG_DATA") or k.startswith("XDG_CONFIG"):
            del env[k]
    os.makedirs(home, exist_ok=True)
    env.update(server_vars)
    env.update({"HOME": home, "COMPUTERNAME": name, "CI": "1", "ZAVC_NO_RELAY": "1", "ZAVC_LOG": "warn",
                "ZAVC_UPDATE_URL": "https://127.0.0.1:9/"})
    return env


def stop(proc, sig=signal.SIGINT, limit=20):
    if proc.poll() is not None:
        return
    proc.send_signal(sig)
    try:
        proc.wait(limit)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def pidstat(pids, seconds):
    """Average %CPU of each pid over the seconds."""
    out = subprocess.run(["pidstat", "-h", "-u", "-p", ",".join(str(p) for p in pids), str(seconds), "1"],
                         capture_output=True, text=True, env=dict(os.environ, LC_ALL="C")).stdout
    header, rows = None, {}
    for line in out.splitlines():
        cols = line.split()
        if not cols:
            continue
        if cols[0] == "#":
            header = cols[1:]
            continue
        if header and len(cols) == len(header) and cols[header.index("PID")].isdigit():
            rows.setdefault(int(cols[header.index("PID")]), []).append(float(cols[header.index("%CPU")]))
    return {p: (statistics.fmean(rows[p]) if rows.get(p) else float("nan")) for p in pids}


# Where the connect field lies in the main window.
FIELD_X, FIELD_Y = 860, 264


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          env=dict(os.environ, DISPLAY=display)).stdout


def start_display(procs):
    """A second Xvfb for a windowed viewer: its display name."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return ":" + number


def windowed_viewer(paths, task, work, server_vars, port, procs):
    display = start_display(procs)
    env = console_env(os.path.join(work, "viewer"), "viewer", server_vars)
    env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "ZAVC_LOG": "info",
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
    env.pop("QT_QUICK_BACKEND", None)
    viewer = subprocess.Popen(task + [paths["zavlink"], "--no-lan"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    procs.append(viewer)
    log = os.path.join(work, "viewer/.local/share/Zavlink/zavlink.log")
    if not wait_for(log, r"связь с сервером есть", 60, viewer):
        raise RuntimeError("the windowed viewer did not reach the server")
    end = time.monotonic() + 30
    main = ""
    while not main and time.monotonic() < end:
        main = xdotool(display, "search", "--name", "^Zavlink$").split("\n")[0]
        time.sleep(0.2)
    if not main:
        raise RuntimeError("no main window")
    geometry = xdotool(display, "getwindowgeometry", main)
    x, y = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
    time.sleep(1)
    xdotool(display, "mousemove", str(x + FIELD_X), str(y + FIELD_Y), "click", "1")
    time.sleep(0.3)
    xdotool(display, "type", "--delay", "30", f"127.0.0.1:{port}")
    xdotool(display, "key", "Return")
    end = time.monotonic() + 60
    while time.monotonic() < end:
        if xdotool(display, "search", "--name", "^Zavlink — ").strip():
            return viewer
        time.sleep(0.2)
    raise RuntimeError("no session window")


def session_run(paths, painter, tick, seconds, cpus, warm_up, perf=None, windowed=False):
    """One session: the host's and the viewer's % of a core; with perf, a
    perf.data of each over the same seconds."""
    # The host listens on port 7844 when it is free: the console tests on
    # this machine take turns on it through this lock, and so does the run.
    lock = open("/tmp/zavlink-console-7844.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    work = tempfile.mkdtemp(prefix="zavc-session-cpu-")
    procs = []
    host = viewer = None
    task = ["taskset", "-c", cpus]
    try:
        screen = subprocess.Popen(task + [painter] + (["tick"] if tick else []), stdout=subprocess.PIPE, text=True)
        procs.append(screen)
        screen.stdout.readline()  # "drawn"
        server_out = open(os.path.join(work, "server.out"), "w+")
        server = subprocess.Popen(task + [paths["server"], "--key", os.path.join(work, "server.key")],
                                  stdin=subprocess.PIPE, stdout=server_out, stderr=subprocess.DEVNULL)
        procs.append(server)
        if not wait_for(server_out.name, r"ZAVC_SERVER_READY=1", 30, server):
            raise RuntimeError("zavc-server did not start")
        server_vars = {}
        with open(server_out.name) as f:
            for line in f:
                k, _, v = line.strip().partition("=")
                if k in ("ZAVC_SERVER_KEY", "ZAVC_SERVER_ADDR"):
                    server_vars[k] = v
        host_log = os.path.join(work, "host.out")
        host_env = console_env(os.path.join(work, "host"), "host", server_vars)
        host_env["ZAVC_AUTO_ALLOW"] = "1"
        host = subprocess.Popen(task + [paths["zavlink"], "--console", "--ip", "--no-lan"], stdin=subprocess.PIPE,
                                stdout=open(host_log, "w"), stderr=subprocess.STDOUT, env=host_env)
        procs.append(host)
        port = wait_for(host_log, r"Приём по IP: порт (\d+)\.", 60, host)
        if not port:
            raise RuntimeError("the host did not start listening: " + open(host_log).read()[-2000:])
        viewer_log = os.path.join(work, "viewer.out")
        if windowed:
            viewer = windowed_viewer(paths, task, work, server_vars, port.group(1), procs)
            open(viewer_log, "w").close()
        else:
            viewer_env = console_env(os.path.join(work, "viewer"), "viewer", server_vars)
            viewer_env["ZAVC_FRAMES"] = "1000000000"  # the console viewer ends after this many
            viewer = subprocess.Popen(task + [paths["zavlink"], "--console", "--no-lan"], stdin=subprocess.PIPE,
                                      stdout=open(viewer_log, "w"), stderr=subprocess.STDOUT, env=viewer_env)
            procs.append(viewer)
            if not wait_for(viewer_log, r"\] ID, адрес или код", 60, viewer):
                raise RuntimeError("the viewer did not start: " + open(viewer_log).read()[-2000:])
            viewer.stdin.write(f"127.0.0.1:{port.group(1)}\n".encode())
            viewer.stdin.flush()
        if not wait_for(host_log, r"Вы разрешили подключение", 60, host):
            raise RuntimeError("no session: " + open(viewer_log).read()[-2000:])
        time.sleep(warm_up)
        recorders = []
        if perf:
            for who, pid in (("host", host.pid), ("viewer", viewer.pid)):
                recorders.append(subprocess.Popen(["perf", "record", "-g", "-o", perf.replace(".data", f"-{who}.data"),
                                                   "-p", str(pid), "--", "sleep", str(seconds)],
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        cpu = pidstat([host.pid, viewer.pid], seconds)
        for r in recorders:
            r.wait()
        if host.poll() is not None or viewer.poll() is not None or "Отключено" in open(viewer_log).read():
            raise RuntimeError("the session ended during the run: " + open(viewer_log).read()[-2000:])
        return cpu[host.pid], cpu[viewer.pid]
    finally:
        for p in reversed(procs):
            stop(p, signal.SIGINT if p in (host, viewer) else signal.SIGTERM)
        shutil.rmtree(work, ignore_errors=True)
        lock.close()


def host_cpu_run(paths, seconds, cpus):
    out = subprocess.run(["taskset", "-c", cpus, paths["host_cpu"], str(seconds), "clock"], capture_output=True,
                         text=True).stdout
    shown = re.search(r"tick to shown: median ([\d.]+) ms, max ([\d.]+) ms", out)
    psnr = re.search(r"PSNR median ([\d.]+) dB whole, ([\d.]+) dB square", out)
    cpu = re.search(r"host CPU ([\d.]+) %", out)
    if not (shown and psnr and cpu):
        return None
    return (float(cpu.group(1)), float(shown.group(1)), float(shown.group(2)), float(psnr.group(1)),
            float(psnr.group(2)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--warm-up", type=float, default=5)
    ap.add_argument("--cpus", default="0-3")
    ap.add_argument("--painter", help="bench_screen_painter (default: the last build's)")
    ap.add_argument("--no-latency", action="store_true")
    ap.add_argument("--perf", help="record the host of each run with perf into this folder")
    ap.add_argument("--windowed", action="store_true", help="the windowed program as the viewer")
    a = ap.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("needs an X display: source scripts/test-env.sh")
    builds = [(b, programs(b)) for b in a.builds]
    painter = a.painter or builds[-1][1]["painter"]
    if not os.access(painter, os.X_OK):
        sys.exit(f"{painter}: not built")

    results = {(b, screen): [] for b, _ in builds for screen in ("still", "tick")}
    for pair in range(1, a.pairs + 1):
        for b, paths in builds:
            for screen in ("still", "tick"):
                perf = None
                if a.perf:
                    os.makedirs(a.perf, exist_ok=True)
                    perf = os.path.join(a.perf, f"{pair}-{len(results[(b, screen)])}-{os.path.basename(b.rstrip('/'))}-"
                                        f"{screen}.data")
                host, viewer = session_run(paths, painter, screen == "tick", a.seconds, a.cpus, a.warm_up, perf,
                                           a.windowed)
                results[(b, screen)].append((host, viewer))
                print(f"pair {pair} {b} {screen}: host {host:.2f} %, viewer {viewer:.2f} % of a core", flush=True)

    first = builds[0][0]
    for screen in ("still", "tick"):
        base_host = statistics.median(h for h, _ in results[(first, screen)])
        base_viewer = statistics.median(v for _, v in results[(first, screen)])
        for b, _ in builds:
            hosts = [h for h, _ in results[(b, screen)]]
            viewers = [v for _, v in results[(b, screen)]]
            line = (f"{screen} {b}: host median {statistics.median(hosts):.2f} % ({min(hosts):.2f}-{max(hosts):.2f}),"
                    f" viewer median {statistics.median(viewers):.2f} % ({min(viewers):.2f}-{max(viewers):.2f})")
            if b != first and base_host > 0 and base_viewer > 0:
                line += (f"; x{statistics.median(hosts) / base_host:.2f} host,"
                         f" x{statistics.median(viewers) / base_viewer:.2f} viewer against {first}")
            print(line, flush=True)

    if a.no_latency:
        return
    ticks = {b: [] for b, _ in builds}
    for pair in range(1, a.pairs + 1):
        for b, paths in builds:
            if not os.access(paths["host_cpu"], os.X_OK):
                continue
            r = host_cpu_run(paths, a.seconds, a.cpus)
            if r is None:
                print(f"pair {pair} {b} bench_host_cpu clock: no figures", flush=True)
                continue
            ticks[b].append(r)
            print(f"pair {pair} {b} bench_host_cpu clock: CPU {r[0]:.1f} %, tick shown median {r[1]:.1f} ms,"
                  f" max {r[2]:.1f} ms; PSNR {r[3]:.1f} dB whole, {r[4]:.1f} dB square", flush=True)
    for b, rs in ticks.items():
        if rs:
            print(f"ticks {b}: shown max {max(r[2] for r in rs):.1f} ms, PSNR median"
                  f" {statistics.median(r[3] for r in rs):.1f} dB whole,"
                  f" {statistics.median(r[4] for r in rs):.1f} dB square", flush=True)


if __name__ == "__main__":
    main()
