#!/usr/bin/env python3
"""The viewer's in-scene buttons as a screen reader finds them: through AT-SPI, on a display
and session bus of the test's own.

The test starts Xvfb, a private session bus, the AT-SPI bus launcher and registry, then the
viewer with Qt's accessibility bridge on. A client (pyatspi, in a child process so that it
connects to the private buses only) lists the view's push buttons with their names,
descriptions, states and extents, and presses one; the viewer's trace shows the push. Every
process the test starts is ended when it ends.

usage: viewer_atspi_test.py --viewer PATH [unittest options]
       viewer_atspi_test.py --client COMMAND [ARGS]   (run by the test itself)
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from viewer_gui_test import LIMIT, Xvfb, wait_until  # noqa: E402

VIEWER = None
PUSH = "HXNMrlSelectionUIBtnPushNotif"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
REGISTRY = "/usr/libexec/at-spi2-registryd"


# ---------------------------------------------------------------------------------------------
# The client: runs in a child process with the private buses in its environment.

def client(command, args):
    import pyatspi

    def find_app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "hxnmrl_viewer":
                return app
        return None

    def find_view(node, depth=0):
        if node is None or depth > 12:
            return None
        if node.getRoleName() == "canvas" and node.name == "3-D view":
            return node
        for i in range(node.childCount):
            found = find_view(node.getChildAtIndex(i), depth + 1)
            if found is not None:
                return found
        return None

    def buttons(view):
        out = []
        for i in range(view.childCount):
            child = view.getChildAtIndex(i)
            if child is not None and child.getRole() == pyatspi.ROLE_PUSH_BUTTON:
                out.append(child)
        return out

    app = find_app()
    view = find_view(app) if app is not None else None
    if view is None:
        print(json.dumps({"error": "no view"}))
        return
    if command == "list":
        states = {"focused": pyatspi.STATE_FOCUSED, "showing": pyatspi.STATE_SHOWING,
                  "visible": pyatspi.STATE_VISIBLE, "enabled": pyatspi.STATE_ENABLED,
                  "sensitive": pyatspi.STATE_SENSITIVE, "focusable": pyatspi.STATE_FOCUSABLE}
        listed = []
        for b in buttons(view):
            state = b.getState()
            extents = b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            action = b.queryAction()
            listed.append({
                "name": b.name, "description": b.description,
                "states": sorted(k for k, v in states.items() if state.contains(v)),
                "extents": [extents.x, extents.y, extents.width, extents.height],
                "actions": [action.getName(i) for i in range(action.nActions)],
            })
        print(json.dumps({"buttons": listed}))
    elif command == "press":
        for b in buttons(view):
            if b.name == args[0]:
                action = b.queryAction()
                for i in range(action.nActions):
                    if action.getName(i) == "Press":
                        print(json.dumps({"pressed": bool(action.doAction(i))}))
                        return
        print(json.dumps({"error": "no button %s with a press action" % args[0]}))


# ---------------------------------------------------------------------------------------------
# The test.

def stop_group(process):
    if process is not None and process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class AtspiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="viewer-atspi-")
        cls.processes = []
        try:
            cls.start_buses()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_buses(cls):
        cls.xvfb = Xvfb()
        runtime = os.path.join(cls.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        cls.env = dict(os.environ, DISPLAY=cls.xvfb.display, XDG_RUNTIME_DIR=runtime,
                       XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"), NO_AT_BRIDGE="0")
        cls.env.pop("WAYLAND_DISPLAY", None)
        cls.env.pop("AT_SPI_BUS_ADDRESS", None)
        # A session bus of our own: its address is the first line it prints.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=cls.env, start_new_session=True)
        cls.processes.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon printed no address")
        cls.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility bus and its registry, on that session bus.
        cls.processes.append(subprocess.Popen(
            [BUS_LAUNCHER, "--launch-immediately"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, env=cls.env, start_new_session=True))

        def a11y_bus():
            got = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                 "org.a11y.Bus.GetAddress"], capture_output=True, text=True, env=cls.env,
                timeout=LIMIT)
            return got.returncode == 0 and "string" in got.stdout
        wait_until(a11y_bus, "the accessibility bus")
        cls.processes.append(subprocess.Popen(
            [REGISTRY], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=cls.env,
            start_new_session=True))

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.processes):
            stop_group(process)
        if getattr(cls, "xvfb", None) is not None:
            cls.xvfb.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def ask(self, command, *args):
        """The client's answer, as JSON; retried while the viewer is not yet on the bus."""
        answer = [None]

        def answered():
            got = subprocess.run([sys.executable, os.path.abspath(__file__), "--client", command]
                                 + list(args), capture_output=True, text=True, env=self.env,
                                 timeout=LIMIT)
            if got.returncode != 0:
                raise AssertionError("the client failed: %s" % got.stderr)
            answer[0] = json.loads(got.stdout.strip().splitlines()[-1])
            return "error" not in answer[0]
        wait_until(answered, "the viewer's buttons on the accessibility bus (%s)" % command)
        return answer[0]

    def start_viewer(self):
        out_path = os.path.join(self.tmp, "stdout-%d.txt" % time.monotonic_ns())
        env = dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   QT_QPA_PLATFORM="xcb")
        with open(out_path, "wb") as out:
            viewer = subprocess.Popen([VIEWER, "--out", os.path.join(self.tmp, "out")],
                                      stdout=out, stderr=subprocess.STDOUT, env=env,
                                      start_new_session=True)
        self.addCleanup(stop_group, viewer)

        def read():
            with open(out_path, "rb") as f:
                return f.read().decode("utf-8", "replace")

        def line(pattern, after=0):
            regex = re.compile(pattern, re.M)

            def found():
                if viewer.poll() is not None:
                    raise AssertionError("the viewer exited: %s" % read())
                match = regex.search(read(), after)
                return match
            return wait_until(found, "a trace line matching %r" % pattern)
        line(r"^window widgets 4$")

        # The keyboard focus goes to the window, as a window manager would give it.
        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    "^hxnmrl_viewer"], capture_output=True, text=True,
                                   env=self.env, timeout=LIMIT)
            return found.stdout.split()[0] if found.stdout.split() else None
        subprocess.run(["xdotool", "windowfocus", "--sync", wait_until(window, "the window")],
                       check=True, env=self.env, timeout=LIMIT)
        return viewer, read, line

    def test_a_screen_reader_lists_the_buttons_and_presses_one(self):
        viewer, read, line = self.start_viewer()
        listed = self.ask("list")["buttons"]
        self.assertEqual([b["name"] for b in listed], ["Edges", "Faces", "Clear", "Done"])
        self.assertEqual([b["description"] for b in listed],
                         ["Pick edges", "Pick faces", "Clear the selection", "Close the panel"])
        for b in listed:
            self.assertIn("Press", b["actions"], b["name"])
            self.assertTrue({"showing", "visible", "enabled", "focusable"} <= set(b["states"]),
                            b)
            self.assertNotIn("focused", b["states"], b)  # nothing is focused at start
            self.assertEqual(b["extents"][2:], [136, 34], b)
        # Each where the viewer's geometry lines put it, in the same window.
        geometry = {}
        for text in read().splitlines():
            parts = text.split()
            if len(parts) == 6 and parts[0] == "window" and parts[1] != "widgets":
                geometry[parts[1]] = [int(v) for v in parts[2:]]
        left = {b["name"]: b["extents"][0] - geometry[b["name"]][0] for b in listed}
        top = {b["name"]: b["extents"][1] - geometry[b["name"]][1] for b in listed}
        self.assertEqual(len(set(left.values())), 1, left)  # one window origin for all
        self.assertEqual(len(set(top.values())), 1, top)

        start = len(read())
        self.assertTrue(self.ask("press", "Edges")["pressed"])
        step = line(r"^\[step (\d+), live\] activate Edges$", start)
        after = step.end()
        line(r"^  focus Edges$", after)
        line(r"^  notify \[step %s\] %s from Edges$" % (step.group(1), PUSH), after)
        line(r"^  react Edges: the selection now picks edges$", after)
        # The press moved the focus there, and the screen reader hears it.
        focused = [b["name"] for b in self.ask("list")["buttons"] if "focused" in b["states"]]
        self.assertEqual(focused, ["Edges"])

        # Done closes the panel: its buttons, and their interfaces, are gone.
        start = len(read())
        self.assertTrue(self.ask("press", "Done")["pressed"])
        line(r"^  react Done: panel closed", start)
        line(r"^window widgets 0$", start)
        wait_until(lambda: self.ask_buttons() == [], "the buttons to leave the view")
        # Ctrl+Q ends it cleanly (a sanitizer build fails the exit on a leaked interface).
        self.assertIsNone(viewer.poll())
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True, env=self.env, timeout=LIMIT)
        self.assertEqual(viewer.wait(LIMIT), 0, read())

    def ask_buttons(self):
        got = subprocess.run([sys.executable, os.path.abspath(__file__), "--client", "list"],
                             capture_output=True, text=True, env=self.env, timeout=LIMIT)
        answer = json.loads(got.stdout.strip().splitlines()[-1])
        return [b["name"] for b in answer.get("buttons", [])]


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--client":
        client(sys.argv[2], sys.argv[3:])
        return
    global VIEWER
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    args, rest = parser.parse_known_args()
    VIEWER = os.path.abspath(args.viewer)
    missing = [tool for tool in ("Xvfb", "xdotool", "dbus-daemon", "dbus-send", BUS_LAUNCHER,
                                 REGISTRY)
               if shutil.which(tool) is None]
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("pyatspi (python3-pyatspi, gir1.2-atspi-2.0, python3-gi)")
    if missing:
        sys.exit("viewer_atspi_test: missing %s (scripts/deps.sh test installs them)"
                 % ", ".join(missing))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
