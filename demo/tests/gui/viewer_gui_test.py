#!/usr/bin/env python3
"""The desktop viewer as a person uses it: a real window under Xvfb, real X events from
xdotool, screenshots read back pixel by pixel.

Every wait is on a condition (a trace line, a window mapped, a process ended) with a time
limit; every process a case starts is ended when the case ends.

usage: viewer_gui_test.py --viewer PATH --player PATH [unittest options]
"""

import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

VIEWER = None
PLAYER = None
LIMIT = 30.0  # seconds any single wait may take

PUSH = "HXNMrlSelectionUIBtnPushNotif"
CLICK = "QOBVidClickNotification"
ENTRY = "QOBVidMouseEntryNotification"


def wait_until(condition, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out after %.0f s waiting for %s" % (limit, what))


def read_ppm(path):
    """(width, height, bytes) of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6", fields[0]
    return int(fields[1]), int(fields[2]), data[pos + 1:]


class Picture:
    def __init__(self, path):
        self.width, self.height, self.data = read_ppm(path)

    def pixel(self, x, y):
        i = (int(y) * self.width + int(x)) * 3
        return tuple(self.data[i:i + 3])

    def count(self, x0, y0, x1, y1, predicate):
        n = 0
        for y in range(max(0, int(y0)), min(self.height, int(y1))):
            for x in range(max(0, int(x0)), min(self.width, int(x1))):
                if predicate(self.pixel(x, y)):
                    n += 1
        return n


def amber(p):  # the hovered look
    return p[0] > 200 and 140 < p[1] < 230 and p[2] < 140


def tooltip(p):  # the tooltip's pale yellow box
    return p[0] > 235 and p[1] > 230 and 185 < p[2] < 225


def banner_red(p):
    return 150 < p[0] < 200 and p[1] < 60 and p[2] < 60


def active_green(p):  # the rest look of the active one of Edges and Faces
    return p[1] > 160 and p[0] < 150 and p[2] < 170 and p[1] - p[0] > 50


def rest_look(p):  # a control at rest: light grey, or green for the active one of the pair
    return min(p) > 120 or active_green(p)


def ring(p):  # the keyboard focus ring (renderer.h's kFocusRingColor)
    return p[0] < 100 and p[1] > 200 and p[2] > 200


def differ(a, b):
    return max(abs(x - y) for x, y in zip(a, b)) > 40


# The start camera on the bracket (session.cpp's InitialCamera): eye, target, up, vertical field
# of view in degrees.
EYE, TARGET, UP, FOV = (110.0, 95.0, 230.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0


def project(point, width, height):
    """Viewport pixel of a model point under the start camera, for a viewport of that size."""
    def sub(a, b):
        return tuple(x - y for x, y in zip(a, b))

    def dot(a, b):
        return sum(x * y for x, y in zip(a, b))

    def cross(a, b):
        return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])

    def unit(a):
        length = math.sqrt(dot(a, a))
        return tuple(x / length for x in a)
    forward = unit(sub(TARGET, EYE))
    right = unit(cross(forward, UP))
    up = cross(right, forward)
    d = sub(point, EYE)
    depth = dot(d, forward)
    scale = math.tan(math.radians(FOV) / 2)
    return (width / 2 + dot(d, right) / depth / scale * height / 2,
            height / 2 - dot(d, up) / depth / scale * height / 2)


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        number = b""
        deadline = time.monotonic() + LIMIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class Viewer:
    """One run of the viewer on the test's display, with its trace in a file."""

    def __init__(self, case, *args, config=None, env_extra=None):
        self.case = case
        self.dir = tempfile.mkdtemp(prefix="viewer-", dir=case.tmp)
        self.out_path = os.path.join(self.dir, "stdout.txt")
        self.err_path = os.path.join(self.dir, "stderr.txt")
        env = dict(os.environ)
        # No session bus: without one, libdbus would start a bus of its own for the display
        # (dbus-launch), which outlives the test.
        env.update(DISPLAY=case.xvfb.display,
                   XDG_CONFIG_HOME=config or os.path.join(self.dir, "config"),
                   QT_QPA_PLATFORM="xcb", DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.update(env_extra or {})
        env.pop("WAYLAND_DISPLAY", None)
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(
                [VIEWER, "--out", os.path.join(self.dir, "out")] + list(args), stdout=out,
                stderr=err, env=env, start_new_session=True)
        self.window = wait_until(self.find_window, "the viewer's window to be mapped")
        wait_until(lambda: "window widgets" in self.out(), "the first geometry lines")
        self.xdo("windowfocus", "--sync", self.window)

    def find_window(self):
        if self.process.poll() is not None:
            raise AssertionError("the viewer exited early: %s" % self.err())
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^hxnmrl_viewer"],
                               capture_output=True, text=True, env=self.case.env)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def out(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def err(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def lines(self):
        return self.out().splitlines()

    def wait_line(self, pattern, after=0, limit=LIMIT):
        regex = re.compile(pattern)

        def found():
            for i, line in enumerate(self.lines()[after:], after):
                if regex.search(line):
                    return (i, line)
            return None
        return wait_until(found, "a trace line matching %r" % pattern, limit)

    def geometry(self):
        """The latest rectangle of each placed widget, window coordinates."""
        rects = {}
        for line in self.lines():
            if line.startswith("window widgets"):
                rects = {}
            elif line.startswith("window "):
                name, x, y, w, h = line.split()[1:]
                rects[name] = (int(x), int(y), int(w), int(h))
        return rects

    def centre(self, name):
        x, y, w, h = self.geometry()[name]
        return x + w // 2, y + h // 2

    def xdo(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, env=self.case.env,
                       timeout=LIMIT)

    def move(self, x, y):
        self.xdo("mousemove", "--window", self.window, x, y)

    def screenshot(self):
        path = os.path.join(self.dir, "shot-%d.ppm" % time.monotonic_ns())
        subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:" + path],
                       check=True, env=self.case.env, timeout=LIMIT)
        return Picture(path)

    def screenshot_when(self, condition, what):
        """The first screenshot for which `condition(picture)` holds: the window paints on
        its own time."""
        shot = [None]

        def taken():
            shot[0] = self.screenshot()
            return condition(shot[0])
        wait_until(taken, what)
        return shot[0]

    @staticmethod
    def drawn(shot, rect):
        """Whether a control at `rect` shows its light rest look (or the active one) on `shot`."""
        rx, ry, rw, rh = rect
        return shot.count(rx + 2, ry + 2, rx + rw - 2, ry + rh - 2,
                          rest_look) > (rw - 4) * (rh - 4) // 3

    def settle(self):
        """Waits until the trace stops growing: every event sent so far was handled."""
        last = [None, time.monotonic()]

        def quiet():
            size = os.path.getsize(self.out_path)
            if size != last[0]:
                last[0], last[1] = size, time.monotonic()
            return time.monotonic() - last[1] > 0.4
        wait_until(quiet, "the trace to settle")

    def quit(self):
        self.xdo("windowfocus", "--sync", self.window)
        self.xdo("key", "ctrl+q")
        try:
            return self.process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            raise AssertionError("the viewer did not quit on Ctrl+Q")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def session_lines(text):
    """The session's own trace: without the window's geometry and the programs' own lines."""
    keep = []
    for line in text.splitlines():
        if line.startswith(("window ", "hxnmrl_viewer: ", "scenario ", "output: ")):
            continue
        keep.append(line)
    return keep


class ViewerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="viewer-gui-")
        cls.xvfb = Xvfb()
        cls.env = dict(os.environ, DISPLAY=cls.xvfb.display)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start(self, *args, **options):
        viewer = Viewer(self, *args, **options)
        self.addCleanup(viewer.stop)
        return viewer

    def test_hover_shows_entry_hovered_look_and_tooltip(self):
        v = self.start()
        x, y = v.centre("Edges")
        v.move(x - 30, y)
        v.move(x, y)
        v.wait_line(r"notify \[step \d+\] %s from Edges" % ENTRY)
        rx, ry, rw, rh = v.geometry()["Edges"]
        shot = v.screenshot_when(
            lambda shot: shot.count(rx, ry, rx + rw, ry + rh, amber) > rw * rh // 4,
            "the hovered look")
        # The tooltip under the control, within its width.
        self.assertGreater(shot.count(rx, ry + rh, rx + rw, ry + rh + 30, tooltip), 200)
        self.assertEqual(v.quit(), 0)

    def test_click_sends_push_then_click(self):
        v = self.start()
        x, y = v.centre("Faces")
        v.move(x, y)
        v.wait_line("from Faces")
        start = len(v.lines())
        v.xdo("click", 1)
        i, _ = v.wait_line(r"notify \[step \d+\] %s from Faces" % PUSH, start)
        j, _ = v.wait_line(r"notify \[step \d+\] %s from Faces" % CLICK, start)
        self.assertLess(i, j)
        v.wait_line("react Faces: the selection now picks faces", start)
        self.assertEqual(v.quit(), 0)

    @staticmethod
    def ringed(shot, rect):
        """Pixels of the focus ring along the top and bottom edges just outside `rect`."""
        rx, ry, rw, rh = rect
        return (shot.count(rx + 4, ry - 4, rx + rw - 4, ry - 2, ring) +
                shot.count(rx + 4, ry + rh + 2, rx + rw - 4, ry + rh + 4, ring))

    def test_keys_move_the_focus_ring_and_enter_pushes_then_replay_headless(self):
        recording = os.path.join(self.tmp, "keys.scn")
        v = self.start("--record", recording)
        v.move(30, 650)  # off the buttons and the model
        v.settle()
        rects = v.geometry()
        full = 2 * (rects["Edges"][2] - 8)  # both rows of the ring along both edges

        def only(name):
            def holds(shot):
                return all((self.ringed(shot, r) > full * 0.8) == (n == name)
                           for n, r in rects.items())
            return holds
        start = len(v.lines())
        v.xdo("key", "Tab")  # reading order: Faces is the topmost
        v.wait_line(r"\] key tab$", start)
        v.wait_line(r"^  focus Faces$", start)
        v.screenshot_when(only("Faces"), "the ring around Faces alone")
        v.xdo("key", "Tab")
        v.wait_line(r"^  focus Edges$", start)
        shot = v.screenshot_when(only("Edges"), "the ring around Edges alone")
        # The ring is not the hovered look: Edges inside is at rest.
        rx, ry, rw, rh = rects["Edges"]
        self.assertEqual(shot.count(rx, ry, rx + rw, ry + rh, amber), 0)
        start = len(v.lines())
        v.xdo("key", "Return")
        i, step = v.wait_line(r"^\[step (\d+), line \d+\] key enter$", start)
        n = re.search(r"step (\d+)", step).group(1)
        j, _ = v.wait_line(r"^  notify \[step %s\] %s from Edges$" % (n, PUSH), i)
        k, _ = v.wait_line(r"^  notify \[step %s\] %s from Edges$" % (n, CLICK), i)
        self.assertLess(j, k)
        v.wait_line("react Edges: the selection now picks edges", i)
        v.xdo("key", "shift+Tab")
        v.wait_line(r"^  focus Faces$", k)
        v.xdo("key", "space")
        v.wait_line(r"^  react Faces: the selection now picks faces$", k)
        # Past the last button Tab leaves the view: no ring, and the keys reach the trace dock.
        start = len(v.lines())
        for _ in range(4):
            v.xdo("key", "Tab")
        v.wait_line(r"^  focus nothing$", start)
        v.screenshot_when(lambda shot: all(self.ringed(shot, r) < full * 0.1
                                           for r in rects.values()), "the ring to go")
        v.settle()
        start = len(v.lines())
        v.xdo("key", "Return")  # in the trace: no action
        v.xdo("key", "Escape")  # back to the view, which keeps its focus on nothing
        v.xdo("key", "Return")
        v.wait_line(r"^  key: nothing is focused$", start)
        self.assertEqual(len([l for l in v.lines()[start:] if "] key enter" in l]), 1)
        # And into the view again by Tab: the first button.
        v.xdo("key", "Tab")
        v.wait_line(r"^  focus Faces$", start)
        v.settle()
        self.assertEqual(v.quit(), 0)
        with open(recording) as f:
            recorded = f.read()
        for line in ("key tab", "key shift+tab", "key enter", "key space"):
            self.assertIn("\n%s\n" % line, recorded)
        live = session_lines(v.out())
        replay = subprocess.run([PLAYER, "--scenario", recording, "--out",
                                 os.path.join(v.dir, "replay")], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(replay.returncode, 0, replay.stderr)
        self.assertEqual(session_lines(replay.stdout), live)

    def test_drag_on_empty_space_orbits_without_widget_events(self):
        v = self.start()
        before = v.geometry()["Edges"]
        v.move(30, 650)  # bottom left of the view: no widget, no model
        v.settle()
        start = len(v.lines())
        v.xdo("mousedown", 1)
        for step in range(1, 9):
            v.move(30 + 12 * step, 650)
        v.xdo("mouseup", 1)
        v.wait_line(r"\] orbit ", start)
        v.settle()
        after = v.geometry()["Edges"]
        self.assertNotEqual(before[:2], after[:2])
        events = [l for l in v.lines()[start:] if l.startswith("  notify")]
        self.assertEqual(events, [])
        self.assertEqual([l for l in v.lines()[start:] if "] press " in l], [])
        self.assertEqual(v.quit(), 0)

    def test_quick_drag_loses_no_move_and_replays_to_the_camera_drawn(self):
        # Motion events that arrive faster than frames become fewer camera moves; together they
        # still turn the camera by the whole drag, and the recording replays to the same trace.
        recording = os.path.join(self.tmp, "quick-drag.scn")
        v = self.start("--record", recording)
        v.move(30, 650)
        v.settle()
        start = len(v.lines())
        v.xdo("mousedown", 1)
        steps = 24
        moves = []  # one xdotool call: the events reach the window back to back
        for step in range(1, steps + 1):
            moves += ["mousemove", "--window", v.window, 30 + 7 * step, 650 - 3 * step]
        v.xdo(*moves)
        v.xdo("mouseup", 1)
        v.wait_line(r"\] orbit ", start)
        v.settle()
        self.assertEqual(v.quit(), 0)
        live = session_lines(v.out())
        with open(recording) as f:
            orbits = [line.split()[1:] for line in f if line.startswith("orbit ")]
        self.assertTrue(orbits)
        self.assertLessEqual(len(orbits), steps)
        # 0.5 degree per pixel, the yaw against the pointer's x and the pitch with its y.
        self.assertAlmostEqual(sum(float(yaw) for yaw, _ in orbits), -0.5 * 7 * steps)
        self.assertAlmostEqual(sum(float(pitch) for _, pitch in orbits), 0.5 * -3 * steps)
        replay = subprocess.run([PLAYER, "--scenario", recording, "--out",
                                 os.path.join(v.dir, "replay")], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(replay.returncode, 0, replay.stderr)
        self.assertEqual(session_lines(replay.stdout), live)

    def test_wheel_zooms(self):
        v = self.start()
        v.move(400, 400)
        v.settle()
        start = len(v.lines())
        v.xdo("click", 4)  # wheel forward
        v.wait_line(r"\] zoom 1\.25$", start)
        i, eye = v.wait_line(r"^  eye ", start)
        first_eye = [l for l in v.lines()[:start] if l.startswith("viewer ")][0]
        self.assertIn("(110.0, 95.0, 230.0)", first_eye)
        self.assertIn("(88.0, 76.0, 184.0)", eye)  # 4/5 of the way from the target
        self.assertEqual(v.quit(), 0)

    def test_keys_reset_and_fit_the_view_and_escape_cancels_a_drag(self):
        v = self.start()
        start_eye = "camera 110 95 230 0 0 0 0 1 0 45"
        v.move(30, 650)
        v.settle()
        start = len(v.lines())
        v.xdo("mousedown", 1)
        for step in range(1, 6):
            v.move(30 + 10 * step, 650)
        v.wait_line(r"\] orbit ", start)
        v.xdo("key", "Escape")  # the camera goes back to where the drag began
        cancelled, _ = v.wait_line(r"\] %s$" % start_eye, start)
        for step in range(1, 4):  # the rest of the drag turns nothing
            v.move(80 + 10 * step, 650)
        v.xdo("mouseup", 1)
        v.settle()
        self.assertEqual([l for l in v.lines()[cancelled:] if "] orbit" in l], [])
        v.xdo("click", 4)  # zoom in, then R resets
        v.wait_line(r"\] zoom 1\.25$", start)
        start = len(v.lines())
        v.xdo("key", "r")
        v.wait_line(r"\] %s$" % start_eye, start)
        _, eye = v.wait_line(r"^  eye ", start)
        self.assertIn("(110.0, 95.0, 230.0)", eye)
        start = len(v.lines())
        v.xdo("key", "f")  # fit: along the same direction, the whole bracket in view
        _, line = v.wait_line(r"\] camera ", start)
        self.assertNotIn(start_eye, line)
        self.assertEqual(v.quit(), 0)

    def test_done_closes_the_panel_from_its_push_handler(self):
        v = self.start()
        rects = v.geometry()
        before = v.screenshot_when(lambda shot: all(v.drawn(shot, r) for r in rects.values()),
                                   "the panel to be drawn")
        x, y = v.centre("Done")
        v.move(x, y)
        v.wait_line("from Done")
        start = len(v.lines())
        v.xdo("click", 1)
        v.wait_line("react Done: panel closed", start)
        v.wait_line(r"transaction ended: [1-9]\d* objects freed", start)
        v.wait_line("^window widgets 0$", start)
        v.move(5, 640)
        v.settle()
        after = v.screenshot_when(lambda shot: not any(v.drawn(shot, r) for r in rects.values()),
                                  "the panel to go")
        for name, (rx, ry, rw, rh) in rects.items():
            was = before.count(rx + 2, ry + 2, rx + rw - 2, ry + rh - 2, rest_look)
            now = after.count(rx + 2, ry + 2, rx + rw - 2, ry + rh - 2, rest_look)
            self.assertGreater(was, (rw - 4) * (rh - 4) // 3, name)
            self.assertLess(now, was // 10, name)
        self.assertEqual(v.quit(), 0)

    def test_recorded_session_replays_headless_to_the_same_trace(self):
        recording = os.path.join(self.tmp, "recorded.scn")
        v = self.start("--record", recording)
        x, y = v.centre("Edges")
        v.move(x, y)
        v.wait_line("from Edges")
        v.xdo("click", 1)
        v.wait_line("react Edges")
        v.move(30, 650)
        v.settle()
        v.xdo("mousedown", 1)
        for step in range(1, 6):
            v.move(30 + 10 * step, 650 - 4 * step)
        v.xdo("mouseup", 1)
        v.xdo("click", 5)  # wheel back
        v.wait_line(r"\] zoom 0\.8$")
        v.xdo("key", "s")  # nothing
        v.xdo("key", "ctrl+s")  # a render
        v.wait_line(r"picture step-\d+\.png")
        x, y = v.centre("Done")
        v.move(x, y)
        v.wait_line("from Done")
        v.xdo("click", 1)
        v.wait_line("react Done")
        v.settle()
        self.assertEqual(v.quit(), 0)
        live = session_lines(v.out())
        self.assertTrue(os.path.exists(recording))
        out = os.path.join(v.dir, "replay")
        replay = subprocess.run([PLAYER, "--scenario", recording, "--out", out],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(replay.returncode, 0, replay.stderr)
        self.assertEqual(session_lines(replay.stdout), live)
        self.assertTrue(any("notify" in l for l in live))

    def test_select_a_face_and_an_edge_then_replay_headless(self):
        recording = os.path.join(self.tmp, "selection.scn")
        v = self.start("--record", recording)
        _, line = v.wait_line(r"^  viewport \d+ x \d+$")
        width, height = int(line.split()[1]), int(line.split()[3])
        # Where the view's viewport sits in the window: Edges' rectangle in the window, less
        # where its anchor (the upright's top outer front corner) projects, less its offset.
        ax, ay = project((-40.0, 30.0, 20.0), width, height)
        ex, ey, _, _ = v.geometry()["Edges"]
        ox, oy = ex - round(ax - 150), ey - round(ay - 60)

        def window_point(point):
            x, y = project(point, width, height)
            return int(math.floor(x)) + ox, int(math.floor(y)) + oy

        def marked(shot, name):
            rx, ry, rw, rh = v.geometry()[name]
            return shot.count(rx, ry, rx + rw, ry + rh, active_green) > rw * rh // 8

        def push(name):
            start = len(v.lines())
            v.move(*v.centre(name))
            v.wait_line("from %s" % name, start)
            v.xdo("click", 1)
            v.wait_line("react %s: the selection now picks" % name, start)
            v.move(30, 650)  # off the button: its rest look shows, not the hovered one
            v.screenshot_when(lambda shot: marked(shot, name) and not marked(
                shot, "Faces" if name == "Edges" else "Edges"), "%s marked active" % name)

        push("Edges")
        push("Faces")

        face = window_point((0.0, -26.0, 20.0))  # the middle of the base's front face
        box = (face[0] - 25, face[1] - 12, face[0] + 25, face[1] + 12)
        start = len(v.lines())
        v.move(30, 650)  # off the model and the buttons: nothing pre-selected
        v.settle()
        plain = v.screenshot()

        def differing(shot, reference):  # pixels of the box unlike the reference picture
            n = 0
            for y in range(box[1], box[3]):
                for x in range(box[0], box[2]):
                    if differ(shot.pixel(x, y), reference.pixel(x, y)):
                        n += 1
            return n
        area = (box[2] - box[0]) * (box[3] - box[1])
        v.move(*face)
        v.wait_line(r"^  preselect face \d+: \d+ triangles, [\d,]+\.\d mm²$", start)
        hovered = v.screenshot_when(lambda shot: differing(shot, plain) > area // 2,
                                    "the face highlighted under the pointer")
        start = len(v.lines())
        v.xdo("click", 1)
        _, selected = v.wait_line(r"^  select face \d+: \d+ triangles, [\d,]+\.\d mm²$", start)
        v.move(30, 650)
        v.wait_line(r"^  preselect nothing$", start)
        # Off the face, the selection colour stays there: neither the plain nor the hovered look.
        v.screenshot_when(lambda shot: differing(shot, plain) > area // 2 and
                          differing(shot, hovered) > area // 4, "the face in the selection colour")

        push("Edges")
        edge = window_point((10.0, -22.0, 20.0))  # on the base's front top edge
        start = len(v.lines())
        v.move(*edge)
        v.wait_line(r"^  preselect edge \d+: [\d,]+\.\d mm$", start)
        v.xdo("click", 1)
        v.wait_line(r"^  select edge \d+: 72\.0 mm$", start)
        ctrl_edge = window_point((-32.0, 4.0, 20.0))  # the upright's front inner edge
        v.move(*ctrl_edge)
        v.wait_line(r"^  preselect edge \d+: 52\.0 mm$", start)
        v.xdo("keydown", "ctrl")
        v.xdo("click", 1)
        v.xdo("keyup", "ctrl")
        v.wait_line(r"^  select \+ edge \d+: 52\.0 mm$", start)
        v.xdo("key", "Escape")
        v.wait_line(r"^  selection cleared$", start)
        v.settle()
        self.assertEqual(v.quit(), 0)
        self.assertIn(selected, v.lines())
        with open(recording) as f:
            recorded = f.read()
        self.assertRegex(recorded, r"\nclick \d+ \d+ ctrl\n")
        self.assertIn("\nescape\n", recorded)
        live = session_lines(v.out())
        out = os.path.join(v.dir, "replay")
        replay = subprocess.run([PLAYER, "--scenario", recording, "--out", out],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(replay.returncode, 0, replay.stderr)
        self.assertEqual(session_lines(replay.stdout), live)

    def test_bad_model_shows_a_message_and_keeps_the_scene(self):
        bad = os.path.join(self.tmp, "broken.stl")
        with open(bad, "wb") as f:
            f.write(b"solid broken\n facet normal 0 0 1\n  outer loop\n   vertex 1 2\n")
        v = self.start()
        v.move(5, 640)
        v.settle()
        before = v.screenshot_when(lambda shot: v.drawn(shot, v.geometry()["Done"]),
                                   "the panel to be drawn")
        start = len(v.lines())
        v.xdo("key", "ctrl+o")

        def dialogs():
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Open model"],
                                  capture_output=True, text=True, env=self.env).stdout.split()
        # A person types the path into the dialog's file name field and presses Return. A dialog
        # still filling its folder view can lose the first keys: then the path is typed again.
        for attempt in range(3):
            dialog = wait_until(dialogs, "the file dialog")[0]
            v.xdo("windowfocus", "--sync", dialog)
            v.xdo("key", "ctrl+a")
            v.xdo("type", "--delay", "5", bad)
            v.xdo("key", "Return")
            try:
                v.wait_line("cannot be opened: .*the previous scene stays", start, limit=10)
                break
            except AssertionError:
                if attempt == 2 or not dialogs():
                    raise
        wait_until(lambda: "cannot be opened" in v.err(), "the message on standard error")
        v.settle()
        wait_until(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Open model"],
            capture_output=True, env=self.env).returncode != 0, "the dialog to close")
        after = v.screenshot()
        rects = v.geometry()
        # A red message across the top of the view.
        self.assertGreater(after.count(0, 0, after.width, 200, banner_red), 2000)
        # The model and the panel are still drawn where they were, below the message.
        x, y, w, h = rects["Done"]
        self.assertEqual(after.pixel(x + w - 6, y + h // 2), before.pixel(x + w - 6, y + h // 2))
        self.assertIn("window widgets 4", v.out())
        self.assertEqual(v.quit(), 0)

    def test_tiny_and_huge_windows_and_the_size_remembered(self):
        config = tempfile.mkdtemp(prefix="config-", dir=self.tmp)
        v = self.start(config=config)
        v.xdo("windowsize", v.window, 1, 1)  # Qt keeps the layout's minimum inside
        v.settle()
        self.assertIsNone(v.process.poll())
        start = len(v.lines())
        v.xdo("windowsize", v.window, 9000, 7000)
        _, line = v.wait_line(r"^  viewport \d+ x \d+$", start)
        self.assertGreater(int(line.split()[1]), 5000)
        v.xdo("windowsize", v.window, 1100, 760)
        v.wait_line(r"^  viewport \d+ x \d+$", len(v.lines()) - 1)
        v.settle()
        self.assertIn("window widgets", v.out())
        self.assertEqual(v.quit(), 0)
        again = self.start(config=config)
        size = subprocess.run(["xdotool", "getwindowgeometry", again.window], capture_output=True,
                              text=True, env=self.env).stdout
        self.assertIn("Geometry: 1100x760", size)
        self.assertEqual(again.quit(), 0)

    def test_device_pixel_ratio_two(self):
        v = self.start(env_extra={"QT_SCALE_FACTOR": "2"})
        x, y = v.centre("Edges")  # window coordinates are logical pixels
        v.move(2 * x - 40, 2 * y)
        v.move(2 * x, 2 * y)
        v.wait_line(r"notify \[step \d+\] %s from Edges" % ENTRY)
        rx, ry, rw, rh = v.geometry()["Edges"]
        # The hovered look fills the control at twice its logical size.
        v.screenshot_when(
            lambda shot: shot.count(2 * rx, 2 * ry, 2 * (rx + rw), 2 * (ry + rh), amber) >
            (2 * rw) * (2 * rh) // 4, "the hovered look at twice the size")
        self.assertEqual(v.quit(), 0)

    def test_mng_texture_animates_in_the_window(self):
        anim = os.path.join(self.tmp, "spin.mng")
        subprocess.run(["convert", "-delay", "15", "-size", "64x64", "xc:red", "xc:blue",
                        "-loop", "0", anim], check=True, timeout=LIMIT)
        v = self.start("--texture", "Edges=" + anim)
        x, y, w, h = v.geometry()["Edges"]
        icon = (x + 6, y + 6, x + h - 6, y + h - 6)  # the square icon at the left end
        seen = set()

        def both_frames():
            shot = v.screenshot()
            if shot.count(*icon, lambda p: p[0] > 150 and p[2] < 100) > 100:
                seen.add("red")
            if shot.count(*icon, lambda p: p[2] > 150 and p[0] < 100) > 100:
                seen.add("blue")
            return len(seen) == 2
        wait_until(both_frames, "the icon to show both frames of its animation")
        self.assertEqual(v.quit(), 0)

    def test_option_keys_switch_the_viewers_placement_options(self):
        v = self.start()
        v.move(400, 640)
        v.settle()
        start = len(v.lines())
        v.xdo("key", "d")
        v.wait_line(r"\[step \d+, live\] declutter on$", start)
        v.xdo("key", "i")
        v.wait_line(r"\[step \d+, live\] indicators on$", start)
        v.xdo("key", "d")
        v.wait_line(r"\[step \d+, live\] declutter off$", start)
        self.assertEqual(v.quit(), 0)

    def test_quit_while_a_scenario_plays(self):
        scenario = os.path.join(self.tmp, "long.scn")
        with open(scenario, "w") as f:
            f.write("orbit 1 0\n" * 400)
        v = self.start("--scenario", scenario, "--speed", "5")
        v.wait_line("hxnmrl_viewer: playing")
        v.wait_line(r"\[step 2, line 2\] orbit 1 0")
        self.assertEqual(v.quit(), 0)
        self.assertIn("[end] the panel is still open", v.out())


def main():
    global VIEWER, PLAYER
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--player", required=True)
    args, rest = parser.parse_known_args()
    VIEWER, PLAYER = os.path.abspath(args.viewer), os.path.abspath(args.player)
    for tool in ("Xvfb", "xdotool", "import"):
        if shutil.which(tool) is None:
            sys.exit("viewer_gui_test: %s is missing (scripts/deps.sh test installs it)" % tool)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
