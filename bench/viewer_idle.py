#!/usr/bin/env python3
"""CPU use of an idle viewer window: starts it under Xvfb, lets it settle, then reads its
utime + stime from /proc over a quiet interval. An idle window repaints nothing, so the figure
should be near zero.

usage: viewer_idle.py VIEWER [--seconds 5]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("viewer")
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write)
    display = ":" + os.read(read, 16).decode().strip()
    tmp = tempfile.mkdtemp(prefix="viewer-idle-")
    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=tmp, QT_QPA_PLATFORM="xcb")
    out = open(os.path.join(tmp, "trace.txt"), "wb")
    viewer = subprocess.Popen([args.viewer, "--out", os.path.join(tmp, "out")], stdout=out,
                              stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if b"window widgets" in open(os.path.join(tmp, "trace.txt"), "rb").read():
                break
            time.sleep(0.1)
        time.sleep(1.0)  # the first frames and the fonts
        before, start = cpu_seconds(viewer.pid), time.monotonic()
        time.sleep(args.seconds)
        used, elapsed = cpu_seconds(viewer.pid) - before, time.monotonic() - start
        print("viewer idle for %.1f s: %.3f s of CPU (%.2f %% of one core)"
              % (elapsed, used, 100.0 * used / elapsed))
    finally:
        os.killpg(viewer.pid, signal.SIGTERM)
        viewer.wait()
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
