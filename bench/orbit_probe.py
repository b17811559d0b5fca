#!/usr/bin/python3
"""Orbit latency of the desktop viewer: from an X motion event to the repainted window.

Starts the viewer under Xvfb on a rippled sphere of 110,000 triangles (a binary STL written
here, the same every run), presses the left button on the model and drags: each step is one
XTest motion event, timed from the moment it is sent until the pixels of the view's middle
change on the X server (XGetImage of a small square, polled). Between steps the window is left
to settle, so that every step is timed alone. Prints the median and the 90th percentile.

A second pass sends a burst of motion events at a person's pace (one every few milliseconds,
faster than a frame) and times from the last one of each burst to the frame that shows it:
what a window that draws every event, or lags behind them, would show as a late camera.

Needs Xvfb and python3-xlib (Debian's packages).

usage: orbit_probe.py VIEWER [--moves 50] [--step 8] [--bursts 20] [--size WxH] [--json FILE]
"""
import argparse
import json
import math
import os
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay
from Xlib.ext import xtest

LIMIT = 30.0  # seconds any wait for the viewer may take
BACKGROUND = (34, 38, 46)  # the viewport's background (demo/renderer.h, kBackground)


def write_sphere(path, rings=110, segments=500):
    """A closed sphere of 2 * rings * segments triangles with ripples, so that turning it
    changes the shading under any pixel; binary STL."""
    def point(r, s):
        theta, phi = math.pi * r / rings, 2.0 * math.pi * (s % segments) / segments
        radius = 40.0 * (1.0 + 0.05 * math.sin(12.0 * phi) * math.sin(9.0 * theta))
        return (radius * math.sin(theta) * math.cos(phi), radius * math.cos(theta),
                radius * math.sin(theta) * math.sin(phi))

    facet = struct.Struct("<12fH")
    with open(path, "wb") as out:
        out.write(b"orbit probe sphere".ljust(80, b"\0"))
        out.write(struct.pack("<I", 2 * rings * segments))
        for r in range(rings):
            for s in range(segments):
                a, b, c, d = point(r, s), point(r + 1, s), point(r + 1, s + 1), point(r, s + 1)
                out.write(facet.pack(0, 0, 0, *a, *b, *c, 0))
                out.write(facet.pack(0, 0, 0, *a, *c, *d, 0))
    return 2 * rings * segments


def wait_until(condition, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError("timed out after %.0f s waiting for %s" % (limit, what))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, math.ceil(p / 100.0 * len(ordered)) - 1))]


def connect(name, server):
    """A connection to the display; the server may still be opening its socket."""
    def attempt():
        if server.poll() is not None:
            raise RuntimeError("Xvfb exited with status %d" % server.returncode)
        try:
            return xdisplay.Display(name)
        except Exception:  # refused or not there yet
            return None
    return wait_until(attempt, "a connection to Xvfb on %s" % name)


class Probe:
    def __init__(self, name, server):
        self.d = connect(name, server)
        self.root = self.d.screen().root

    def find_window(self, title):
        for w in self.root.query_tree().children:
            try:
                name = w.get_wm_name()
                attributes = w.get_attributes()
            except Exception:  # a window that went away meanwhile
                continue
            if name and name.startswith(title) and attributes.map_state == X.IsViewable:
                return w
        return None

    def grab(self, x, y, width, height):
        """Pixels of a root rectangle as bytes (BGRX)."""
        return self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data

    def viewport(self, window):
        """The view's rectangle on the root window: the bounding box of its background."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        ox, oy = -origin.x, -origin.y
        data = self.grab(ox, oy, geometry.width, geometry.height)
        stride = geometry.width * 4
        want = bytes((BACKGROUND[2], BACKGROUND[1], BACKGROUND[0]))
        x0 = y0 = 1 << 30
        x1 = y1 = -1
        for y in range(0, geometry.height, 2):
            row = data[y * stride:(y + 1) * stride]
            for x in range(0, geometry.width, 2):
                if row[x * 4:x * 4 + 3] == want:
                    x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
        if x1 < 0:
            raise RuntimeError("the view's background is nowhere in the window")
        return ox + x0, oy + y0, x1 - x0 + 1, y1 - y0 + 1

    def motion(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.flush()

    def button(self, press):
        xtest.fake_input(self.d, X.ButtonPress if press else X.ButtonRelease, 1)
        self.d.sync()

    def changed_after(self, region, before, limit=2.0):
        """Polls `region` until it differs from `before`; the time it did, or None."""
        deadline = time.perf_counter() + limit
        while time.perf_counter() < deadline:
            now = self.grab(*region)
            if now != before:
                return time.perf_counter(), now
        return None, before

    def settle(self, region, quiet=0.15, limit=3.0):
        """Waits until `region` has not changed for `quiet` seconds; its pixels then."""
        last = self.grab(*region)
        since = time.perf_counter()
        deadline = since + limit
        while time.perf_counter() < deadline:
            time.sleep(0.01)
            now = self.grab(*region)
            if now != last:
                last, since = now, time.perf_counter()
            elif time.perf_counter() - since >= quiet:
                break
        return last


def measure(viewer, moves, step, bursts, burst_events, burst_gap, size):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write)
    name = ":" + os.read(read, 16).decode().strip()
    os.close(read)
    tmp = tempfile.mkdtemp(prefix="orbit-probe-")
    model = os.path.join(tmp, "sphere.stl")
    triangles = write_sphere(model)
    env = dict(os.environ, DISPLAY=name, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="xcb",
               DBUS_SESSION_BUS_ADDRESS="disabled:")
    env.pop("WAYLAND_DISPLAY", None)
    trace = os.path.join(tmp, "trace.txt")
    with open(trace, "wb") as out:
        process = subprocess.Popen([viewer, "--out", os.path.join(tmp, "out"), "--model", model],
                                   stdout=out, stderr=subprocess.DEVNULL, env=env,
                                   start_new_session=True)
    try:
        probe = Probe(name, xvfb)
        window = wait_until(lambda: probe.find_window("hxnmrl_viewer: sphere.stl"),
                            "the viewer's window with the sphere")
        wait_until(lambda: b"window widgets" in open(trace, "rb").read(), "the first geometry")
        if size:
            window.configure(x=0, y=0, width=size[0], height=size[1])
        window.configure(stack_mode=X.Above)
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        probe.d.sync()
        time.sleep(1.0)  # the first frames and the fonts
        vx, vy, vw, vh = probe.viewport(window)
        cx, cy = vx + vw // 2, vy + vh // 2
        side = 48
        region = (cx - side // 2, cy - side // 2, side, side)
        # The press goes down on the sphere beside the middle, then leaves the click's slop.
        px, py = cx, cy + vh // 6
        probe.motion(px, py)
        probe.d.sync()
        probe.settle(region)
        probe.button(True)
        x = px + step
        probe.motion(x, py)
        before = probe.settle(region)

        single = []
        for i in range(moves):
            x += step if i % 2 else -step  # back and forth about the press
            sent = time.perf_counter()
            probe.motion(x, py)
            at, _ = probe.changed_after(region, before)
            if at is not None:
                single.append(1e3 * (at - sent))
            before = probe.settle(region)

        burst = []
        for i in range(bursts):
            direction = 1 if i % 2 else -1
            for _ in range(burst_events):
                x += direction * 2
                sent = time.perf_counter()
                probe.motion(x, py)
                time.sleep(burst_gap / 1e3)
            # The frame that shows the last event is the one the window shows once it settles;
            # the time is when the region last changed.
            last_change = sent
            now = probe.grab(*region)
            deadline = time.perf_counter() + 2.0
            while time.perf_counter() < deadline:
                frame = probe.grab(*region)
                t = time.perf_counter()
                if frame != now:
                    now, last_change = frame, t
                elif t - last_change > 0.15 and t - sent > 0.15:
                    break
            burst.append(1e3 * (last_change - sent))
            before = now
        probe.button(False)
        return triangles, (vw, vh), single, burst, moves
    finally:
        for child in (process, xvfb):
            try:
                os.killpg(child.pid, signal.SIGTERM)
            except ProcessLookupError:  # it has already gone
                pass
            child.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("viewer")
    parser.add_argument("--moves", type=int, default=50)
    parser.add_argument("--step", type=int, default=8, help="pixels per move")
    parser.add_argument("--bursts", type=int, default=20)
    parser.add_argument("--burst-events", type=int, default=10)
    parser.add_argument("--burst-gap", type=float, default=4.0, help="milliseconds")
    parser.add_argument("--size", help="resize the window to WIDTHxHEIGHT first (default: as "
                        "it opens, about 1100 x 630 with a view of about 810 x 640)")
    parser.add_argument("--json", help="also write the figures here")
    args = parser.parse_args()
    size = None
    if args.size:
        try:
            size = tuple(int(v) for v in args.size.split("x", 1))
        except ValueError:
            parser.error("--size takes WIDTHxHEIGHT, e.g. 1600x1000")
    load = os.getloadavg()
    triangles, view, single, burst, moves = measure(
        args.viewer, args.moves, args.step, args.bursts, args.burst_events, args.burst_gap, size)
    if not single:
        print("orbit probe: no move changed the window's pixels", file=sys.stderr)
        return 1
    result = {
        "triangles": triangles, "view": list(view), "moves": moves, "timed": len(single),
        "median_ms": statistics.median(single), "p90_ms": percentile(single, 90),
        "burst_median_ms": statistics.median(burst) if burst else None,
        "burst_p90_ms": percentile(burst, 90) if burst else None,
        "load_before": list(load), "load_after": list(os.getloadavg()), "cpus": os.cpu_count(),
    }
    print("orbit of %d triangles in a %d x %d view: motion event to repainted window, median "
          "%.1f ms, p90 %.1f ms (%d of %d moves changed the window); after a burst of %d events "
          "%.0f ms apart, last event to its frame: median %.1f ms, p90 %.1f ms; load average "
          "%.2f before, %.2f after, %d CPUs"
          % (triangles, view[0], view[1], result["median_ms"], result["p90_ms"], len(single),
             moves, args.burst_events, args.burst_gap, result["burst_median_ms"] or 0.0,
             result["burst_p90_ms"] or 0.0, load[0], result["load_after"][0], os.cpu_count()))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
