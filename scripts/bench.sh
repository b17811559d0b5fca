#!/usr/bin/env bash
# Benchmarks: builds the release preset with the benchmarks, runs them once and writes
# bench-out/results.json (Google Benchmark's JSON, machine context included) and
# bench-out/summary.md (each goal with its ratio, the memory breakdown, the machine line).
# As root, installs missing Debian packages first, the optional peers included; a peer that is
# still absent is skipped (the configure step and the program say which).
# Each benchmark runs five times (at least 0.3 s each) and the summary takes the median.
# Then the program measures, each in a process of its own, cache misses per operation
# (callgrind), memory per widget (mallinfo2) and the scale rows with huge pages, and the click
# against the signal libraries in programs of their own (hxnmrl_signal_bench; Qt 6 in
# hxnmrl_signal_bench_qt6), alone in their process and again beside idle worker threads.
# A whole run (no arguments) then times the viewer's renderer (beside OpenGL ES on Mesa's
# llvmpipe), the model readers, the idle window and the orbit's latency in the window, and
# replaces docs/performance-latest.md with the figures of this run.
# Arguments go to the benchmark program, e.g. --benchmark_filter=click; see --help.
# HXNMRL_BUILD_JOBS sets the build's parallelism (default: every processor).
set -euo pipefail
# One compound command: bash reads all of it before running any, so editing this file while a
# run goes on (the run takes minutes) changes nothing in that run.
{
cd "$(dirname "$0")/.."
program=build/release/bench/hxnmrl_bench

usage() {
  cat <<'USAGE'
Usage: scripts/bench.sh [benchmark program flags...]

Builds the release preset with the benchmarks, runs every benchmark five times (at least 0.3 s
each) and writes bench-out/results.json (Google Benchmark's JSON) and bench-out/summary.md (each
goal with its ratio, the memory breakdown, the machine). As root, installs missing Debian
packages first, the optional peers (libsigc++ 3, Boost.Signals2, Qt 5) included.

  -h, --help   this text, without building anything

Without arguments the run is whole: after the platform's benchmarks it times the viewer's
renderer beside OpenGL ES on llvmpipe (bench-out/render.json), the model readers
(bench-out/model-read.json) and, with Xvfb, the idle window (bench-out/viewer-idle.txt) and the
orbit from motion event to repainted window (bench-out/orbit.txt, bench-out/orbit.json), then
replaces docs/performance-latest.md with this run's figures. A run with arguments writes only
bench-out/ and leaves docs/performance-latest.md as it was.

Environment:
  HXNMRL_BUILD_JOBS=N   build with N jobs (default: every processor); use fewer on a shared machine

Flags passed on to the benchmark program (each written --flag=value; a later one overrides the
script's own choice of repetitions, minimum time and output):
  --benchmark_filter=REGEX          run only the benchmarks whose name matches, e.g. click/
  --benchmark_list_tests=true       list the benchmarks and exit
  --benchmark_repetitions=N         runs of each benchmark (the script uses 5)
  --benchmark_min_time=SECONDS      least time per run (the script uses 0.3)
  --benchmark_enable_random_interleaving=true   interleave the repetitions
  --benchmark_report_aggregates_only=true       only mean, median, stddev, cv in the output
  --benchmark_display_aggregates_only=true      same, on the terminal only
  --benchmark_format=console|json|csv           terminal format
  --benchmark_out=FILE --benchmark_out_format=json|console|csv   the results file
  --benchmark_counters_tabular=true             counters as columns
  --benchmark_time_unit=ns|us|ms|s              unit of the reported times
  --benchmark_context=KEY=VALUE,...             extra context in the output
  --v=N                                         Google Benchmark's log level
  --hxnmrl_summary=FILE             where to write the summary (the script: bench-out/summary.md)
Anything else is refused (exit 2) before building.

USAGE
  if [ -x "$program" ]; then
    echo "Benchmarks ($program --benchmark_list_tests=true):"
    "$program" --benchmark_list_tests=true 2>/dev/null | sed 's/^/  /'
    for signals in "$(dirname "$program")"/hxnmrl_signal_bench*; do
      if [ -f "$signals" ] && [ -x "$signals" ]; then
        "$signals" --benchmark_list_tests=true 2>/dev/null | sed 's/^/  /'
      fi
    done
  else
    echo "Benchmark families (from bench/*.cpp; the scale/ ones run at several sizes, listed by"
    echo "  $program --benchmark_list_tests=true once scripts/bench.sh has built it):"
    grep -ho 'RegisterBenchmark("[^"]*"' bench/*.cpp | sed 's/RegisterBenchmark("\(.*\)"/  \1/'
    # The click's names are made from a mode and a name (bench/click_bench.cpp).
    names=$(grep -ho -e '"platform_dispatch"' -e 'chain("[^"]*"' bench/click_bench.cpp |
      sed 's/chain(//; s/"//g' | tr '\n' ' ')
    echo "  click/single/NAME and click/workers/NAME (hxnmrl_signal_bench*), NAME one of:"
    echo "    ${names}qt5_direct qt6_direct (the peers only where their packages are)"
  fi
}

for arg in "$@"; do
  case "$arg" in
    -h | --help) usage; exit 0 ;;
  esac
done
for arg in "$@"; do
  case "$arg" in
    --benchmark_*=?* | --v=?* | --hxnmrl_summary=?*) ;;
    *)
      echo "bench.sh: '$arg' is not a benchmark flag written --flag=value (see --help)" >&2
      exit 2
      ;;
  esac
done

jobs="${HXNMRL_BUILD_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "bench.sh: HXNMRL_BUILD_JOBS='$jobs' is not a positive number of jobs" >&2
  exit 2
fi

# Medians of a Google Benchmark JSON file written with --benchmark_report_aggregates_only, as a
# Markdown table: the time per operation, and the counters named after the file.
median_table() {
  python3 - "$@" <<'PY'
import json, math, sys


def number(x):
    """A whole number as it is, any other with three significant digits, never an exponent."""
    if not math.isfinite(x):
        return "-"
    if x == int(x):
        return "%d" % x
    return "%.*f" % (max(0, 2 - math.floor(math.log10(abs(x)))), x)


path, counters = sys.argv[1], sys.argv[2:]
with open(path) as f:
    results = json.load(f)
print("Medians of five repetitions; started " + results["context"]["date"] + ".")
print()
print("| benchmark | per operation |" + "".join(" %s |" % c for c in counters))
print("| --- | ---: |" + " ---: |" * len(counters))
for b in results["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    if b.get("error_occurred"):
        print("| %s | failed: %s |" % (b["run_name"], b.get("error_message", ""))
              + " - |" * len(counters))
        continue
    cells = "".join(" %s |" % ("-" if b.get(c) is None else number(b[c])) for c in counters)
    print("| %s | %s %s |%s" % (b["run_name"], number(b["real_time"]), b["time_unit"], cells))
PY
}

# The goals a person feels, from this run's JSON files: the million-triangle frame in parallel
# against serial and against llvmpipe, the bracket's frame with 1,000 buttons, opening the
# million-triangle STL (wall time) and the orbit in the window. A missing figure says so.
goal_table() {
  python3 - bench-out/render.json bench-out/model-read.json bench-out/orbit.json <<'PY'
import json, os, sys


def medians(path):
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {b["run_name"]: b for b in json.load(f)["benchmarks"]
                if b.get("aggregate_name") == "median" and not b.get("error_occurred")}


def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def find(runs, prefix):
    return next((b for name, b in runs.items() if name.startswith(prefix)), None)


render, read = medians(sys.argv[1]), medians(sys.argv[2])
orbit = None
if os.path.exists(sys.argv[3]):
    with open(sys.argv[3]) as f:
        orbit = json.load(f)
rows = []
b = find(render, "render/draw_1M_1000_buttons_serial_then_parallel")
# The absolute times are also given against the serial frame of this run, a yardstick of the
# machine that moves with its speed and load.
serial = b["serial_ms"] if b else None


def against_serial(t):
    return "" if not serial else ", %.3f of the serial 1M frame" % (t / serial)


rows.append(("1M triangles + 1,000 buttons, 1280 x 800, parallel / serial",
             b and (b["parallel_over_serial"], "%.2f (%.1f / %.1f ms, %d cores)"
                    % (b["parallel_over_serial"], b["parallel_ms"], b["serial_ms"], b["cores"])),
             0.2, "<= 0.2"))
b = find(render, "render/draw_1M_1000_buttons_ours_then_llvmpipe")
rows.append(("same scene, ours / llvmpipe (no MSAA)",
             b and (b["ours_over_llvmpipe"], "%.3f (%.1f / %.1f ms)"
                    % (b["ours_over_llvmpipe"], b["ours_ms"], b["llvmpipe_ms"])), 0.2, "<= 0.2"))
rows.append(("X motion event to repainted window, 110k triangles, median",
             orbit and (orbit["median_ms"], "%.1f ms (p90 %.1f ms%s)"
                        % (orbit["median_ms"], orbit["p90_ms"],
                           against_serial(orbit["median_ms"]))), 16, "<= 16 ms"))
b = render.get("render/frame_1280x800_orbit/1000")
rows.append(("frame, 1,000 buttons on the bracket",
             b and (ms(b), "%.2f ms%s" % (ms(b), against_serial(ms(b)))), 4, "<= 4 ms"))
b = find(read, "stl/load/pyramids_1m")
rows.append(("opening a 1M-triangle STL, wall", b and (ms(b), "%.0f ms" % ms(b)), 300,
             "<= 300 ms"))
print("| figure | this run | goal | met |")
print("| --- | ---: | :---: | :---: |")
for what, figure, limit, goal in rows:
    if figure is None:
        print("| %s | not measured | %s | - |" % (what, goal))
    else:
        print("| %s | %s | %s | %s |" % (what, figure[1], goal,
                                         "yes" if figure[0] <= limit else "**no**"))
print()
print("The click against the signal libraries and the last-level misses per widget built and "
      "destroyed have their goals in the tables above.")
PY
}

# docs/performance-latest.md: this run's figures, replaced whole. The platform's tables are
# bench-out/summary.md as the program wrote it; the viewer's and the readers' are the medians of
# their JSON files.
write_latest() {
  local target="$1"
  {
    cat <<'HEADER'
# Performance: the latest run

Written by `scripts/bench.sh` at the end of a whole run; the next whole run replaces this file.
What each figure measures, how to reproduce it, and the design choices it supports:
[performance.md](performance.md).

HEADER
    python3 - bench-out/results.json <<'PY'
import json, sys

with open(sys.argv[1]) as f:
    context = json.load(f)["context"]
print("`hxnmrl_bench` started %s on %s (%d CPUs at %.0f MHz), load average %s; peers absent: %s."
      % (context["date"], context["host_name"], context["num_cpus"], context["mhz_per_cpu"],
         ", ".join("%.2f" % x for x in context.get("load_avg", [])) or "not known",
         context.get("peers_absent", "not known")))
PY
    echo
    cat bench-out/summary.md
    echo
    echo "## The viewer's renderer"
    echo
    echo "\`build/release/bench/hxnmrl_render_bench\` (\`bench/render_bench.cpp\`)."
    median_table bench-out/render.json placement_share_pct placed ours_ms llvmpipe_ms \
      ours_over_llvmpipe
    echo
    python3 - bench-out/render.json <<'PY'
import json, sys

with open(sys.argv[1]) as f:
    runs = [b for b in json.load(f)["benchmarks"] if "ours_then_llvmpipe" in b["run_name"]]
median = [b for b in runs if b.get("aggregate_name") == "median"]
label = next((b.get("label") for b in runs if b.get("label")), "")
if median and not median[0].get("error_occurred"):
    ratio = median[0]["ours_over_llvmpipe"]
    print("Against OpenGL ES on %s (EGL surfaceless, a framebuffer object, no multisampling): "
          "ours / llvmpipe %.2f, goal <= 0.2, %s." % (label, ratio, "met" if ratio <= 0.2
                                                      else "not met"))
else:
    print("The GL peer was not measured: %s."
          % (runs[0].get("error_message", "no such run") if runs else "no such run"))
PY
    echo
    echo "## Reading models"
    echo
    echo "\`build/release/bench/hxnmrl_model_read_bench\` (\`bench/model_read_bench.cpp\`)."
    median_table bench-out/model-read.json triangles faces edges
    echo
    echo "## The idle viewer window"
    echo
    if [ -s bench-out/viewer-idle.txt ]; then
      echo "\`bench/viewer_idle.py\` under Xvfb: $(cat bench-out/viewer-idle.txt)."
    else
      echo "Not measured: Xvfb is absent (Debian's \`xvfb\`)."
    fi
    echo
    echo "## Orbiting in the viewer window"
    echo
    if [ -s bench-out/orbit.txt ]; then
      echo "\`bench/orbit_probe.py\` under Xvfb (goal: median <= 16 ms): $(cat bench-out/orbit.txt)."
    else
      echo "Not measured: Xvfb or python3-xlib is absent (Debian's \`xvfb\`, \`python3-xlib\`)."
    fi
    echo
    echo "## Goals of the drawing, the opening and the orbit"
    echo
    goal_table
  } >"$target.tmp"
  mv "$target.tmp" "$target"
}

scripts/deps.sh bench
# The release tree is shared with scripts/run.sh: only the benchmark switch is added.
mkdir -p bench-out
if ! cmake --preset release -DHXNMRL_BUILD_BENCH=ON -DHXNMRL_BUILD_TESTS=OFF \
  >bench-out/configure.log 2>&1; then
  cat bench-out/configure.log >&2
  exit 1
fi
grep -E '^-- bench:' bench-out/configure.log || true
cmake --build --preset release -j "$jobs" --target hxnmrl_bench hxnmrl_render_bench \
  hxnmrl_model_read_bench hxnmrl_viewer
"$program" \
  --benchmark_repetitions=5 --benchmark_min_time=0.3 \
  --benchmark_out=bench-out/results.json --benchmark_out_format=json \
  --hxnmrl_summary=bench-out/summary.md "$@"

# A whole run also measures the viewer: the renderer's frame at 1280 x 800 with 10 to 1,000
# push buttons and a model of a million triangles (also beside llvmpipe), reading STEP models,
# then under Xvfb the idle window's CPU use and the orbit from motion event to repainted window.
if [ $# -eq 0 ]; then
  echo "== the viewer's renderer (bench-out/render.json)"
  build/release/bench/hxnmrl_render_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out=bench-out/render.json --benchmark_out_format=json
  echo "== reading models (bench-out/model-read.json)"
  build/release/bench/hxnmrl_model_read_bench --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out=bench-out/model-read.json --benchmark_out_format=json
  if command -v Xvfb >/dev/null; then
    echo "== the idle viewer window (bench-out/viewer-idle.txt)"
    python3 bench/viewer_idle.py build/release/demo/hxnmrl_viewer | tee bench-out/viewer-idle.txt
  else
    rm -f bench-out/viewer-idle.txt
  fi
  # The probe drives the window through XTest with Debian's python3-xlib, so Debian's python.
  rm -f bench-out/orbit.txt bench-out/orbit.json
  if command -v Xvfb >/dev/null && /usr/bin/python3 -c "import Xlib.ext.xtest" 2>/dev/null; then
    echo "== the orbit in the viewer window (bench-out/orbit.txt)"
    if ! /usr/bin/python3 bench/orbit_probe.py build/release/demo/hxnmrl_viewer \
      --json bench-out/orbit.json | tee bench-out/orbit.txt; then
      echo "bench.sh: the orbit probe failed; its figures are left out" >&2
      rm -f bench-out/orbit.txt bench-out/orbit.json
    fi
  fi
  write_latest docs/performance-latest.md
  echo "== the figures of this run: docs/performance-latest.md"
fi
exit
}
