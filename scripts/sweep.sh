#!/usr/bin/env bash
# Plays hostile model files through the headless player: every file of Debian's Assimp test
# models, and truncated and bit-flipped copies of our own fixtures made from a seed. Each file
# is one `model <path>` + `render` scenario under `timeout`, its peak memory measured, and
# classed as opened, refused (with the player's message), crash, hang or over the memory limit.
# Options: scripts/sweep.sh --help.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/sweep.sh [--preset NAME] [--build DIR] [--seed N] [--truncations N] [--flips N]
                        [--timeout S] [--memory-mb N] [--jobs N] [--out DIR] [--limit N]
                        [--no-build]

Plays every file of Debian's assimp-testmodels package, and truncated and bit-flipped copies of
our fixtures (demo/models/bracket.obj, the generated bracket.step and plate.step), each through
the headless player as the scenario `model <path>` then `render`, under `timeout`, with its
peak resident memory (the player and its reader child) measured. Each file is classed:
  opened    the model replaced the scene
  refused   the player refused it with a message (printed, and counted by kind)
  contained refused with a message after a sanitizer report whose innermost frame is in a
            system library: a third-party reader failed in the reader child (sanitizer
            builds; other builds see the message alone)
  crash     a signal, a sanitizer report or another non-zero exit of the player
  hang      no end within the timeout
  memory    peak resident memory above the limit
  silent    refused without a message
Fails (exit 1) on any crash, hang, memory or silent file; 0 otherwise. The contained and
crashing files keep their scenario and log under DIR/runs/.

  --preset NAME     release, debug or asan (default release); the player is
                    DIR/demo/hxnmrl_host_example
  --build DIR       the build tree (default build/NAME)
  --seed N          seed of the copies (default 20261225); the same seed makes the same copies
  --truncations N   truncated copies per fixture (default 20)
  --flips N         bit-flipped copies per fixture (default 50), copy i flips 1 + i % 8 bits
  --timeout S       seconds per file (default 150: past the reader's own 120 s)
  --memory-mb N     peak resident memory limit in MiB (default 3072; asan: 8192)
  --jobs N          files played at once (default 3)
  --limit N         play only the first N files (a quick look)
  --out DIR         scenarios, copies, logs and summary.md (default sweep-out/NAME)
  --no-build        use the player already built
  -h, --help        this text

In sanitizer builds the reader child has no address-space limit (its shadow memory rules one
out): the memory class is then this script's limit alone.
Exit status: 0 nothing failed, 1 a failure or a failed build, 2 a bad argument.
USAGE
}

bad() {
  echo "sweep.sh: $1 (see --help)" >&2
  exit 2
}
# Option $1's value must be a whole number above 0.
positive() {
  [ $# -ge 2 ] || bad "$1 needs a value"
  [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -gt 0 ] || bad "$1 must be a whole number above 0, not '$2'"
}
# Option $1's value must be a whole number, 0 or more.
counted() {
  [ $# -ge 2 ] || bad "$1 needs a value"
  [[ "$2" =~ ^[0-9]+$ ]] || bad "$1 must be a whole number, not '$2'"
}

cd "$(dirname "$0")/.."

preset=release
bdir=""
seed=20261225
truncations=20
flips=50
timeout_s=150
memory_mb=""
jobs=3
limit=0
out=""
build=1
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --preset)
      [ $# -ge 2 ] || bad "--preset needs a value"
      case "$2" in release | debug | asan) preset="$2" ;; *) bad "unknown preset '$2'" ;; esac
      shift 2 ;;
    --build)
      [ $# -ge 2 ] && [ -n "$2" ] || bad "--build needs a directory"
      bdir="$2"; shift 2 ;;
    --out)
      [ $# -ge 2 ] && [ -n "$2" ] || bad "--out needs a directory"
      out="$2"; shift 2 ;;
    --seed) counted "$@"; seed=$((10#$2)); shift 2 ;;
    --truncations) counted "$@"; truncations=$((10#$2)); shift 2 ;;
    --flips) counted "$@"; flips=$((10#$2)); shift 2 ;;
    --timeout) positive "$@"; timeout_s=$((10#$2)); shift 2 ;;
    --memory-mb) positive "$@"; memory_mb=$((10#$2)); shift 2 ;;
    --jobs) positive "$@"; jobs=$((10#$2)); shift 2 ;;
    --limit) positive "$@"; limit=$((10#$2)); shift 2 ;;
    --no-build) build=0; shift ;;
    *) bad "unknown argument '$1'" ;;
  esac
done
[ -n "$bdir" ] || bdir="build/$preset"
[ -n "$out" ] || out="sweep-out/$preset"
if [ -z "$memory_mb" ]; then
  memory_mb=3072
  [ "$preset" = asan ] && memory_mb=8192
fi

scripts/deps.sh sweep
if [ "$build" -eq 1 ]; then
  werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake --preset "$preset" -B "$bdir" -DHXNMRL_WERROR="$werror" >/dev/null
  cmake --build "$bdir" -j 3 --target hxnmrl_host_example hxnmrl_bracket_step
fi
player="$bdir/demo/hxnmrl_host_example"
[ -x "$player" ] || { echo "sweep.sh: no player at $player (build it, or drop --no-build)" >&2; exit 1; }
for f in "$bdir/demo/bracket.step" "$bdir/demo/plate.step"; do
  [ -f "$f" ] || { echo "sweep.sh: no fixture $f (the hxnmrl_bracket_step target)" >&2; exit 1; }
done

# LeakSanitizer's report and UBSan's are crashes too; the player's own exit code stays its own.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

mkdir -p "$out"
models=$(dpkg-query -L assimp-testmodels | while read -r f; do [ -f "$f" ] && echo "$f"; done)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)

exec python3 - "$player" "$out" "$seed" "$truncations" "$flips" "$timeout_s" "$memory_mb" \
  "$jobs" "$limit" "$preset" "$commit" demo/models/bracket.obj "$bdir/demo/bracket.step" \
  "$bdir/demo/plate.step" 3<<<"$models" <<'PY'
import collections, concurrent.futures, datetime, os, random, re, shutil, subprocess, sys, time

(player, out, seed, truncations, flips, timeout_s, memory_mb, jobs, limit, preset, commit,
 *fixtures) = sys.argv[1:]
seed, truncations, flips = int(seed), int(truncations), int(flips)
timeout_s, memory_mb, jobs, limit = int(timeout_s), int(memory_mb), int(jobs), int(limit)
player = os.path.abspath(player)
with os.fdopen(3) as listing:
    package = [line.strip() for line in listing if line.strip()]

copies = os.path.join(out, "copies")
shutil.rmtree(copies, ignore_errors=True)
os.makedirs(copies)

def fmt(path):
    return os.path.splitext(path)[1].lower().lstrip(".") or "(none)"

# (label, file, format): the package's files, then each fixture's copies. A copy's bytes come
# from random.Random(f"{seed}:{fixture name}"), so a seed names the same copies every time.
cases = [(p, p, fmt(p)) for p in sorted(package)]
for fixture in fixtures:
    data = open(fixture, "rb").read()
    name = os.path.basename(fixture)
    stem, ext = os.path.splitext(name)
    rng = random.Random(f"{seed}:{name}")
    for i in range(truncations):
        size = rng.randrange(len(data))
        path = os.path.join(copies, f"{stem}.cut{i:02d}-{size}{ext}")
        open(path, "wb").write(data[:size])
        cases.append((f"{name} cut to {size} bytes", path, "ours: " + fmt(name)))
    for i in range(flips):
        flipped = bytearray(data)
        spots = []
        for _ in range(1 + i % 8):
            at, bit = rng.randrange(len(data)), rng.randrange(8)
            flipped[at] ^= 1 << bit
            spots.append(f"{at}.{bit}")
        path = os.path.join(copies, f"{stem}.flip{i:02d}{ext}")
        open(path, "wb").write(bytes(flipped))
        cases.append((f"{name} bits {' '.join(spots)} flipped", path, "ours: " + fmt(name)))
if limit:
    cases = cases[:limit]

def quoted(path):
    # The scenario's quoted form: \" and \\ escaped, control characters as \xNN.
    text = path.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + re.sub(r"[\x00-\x1f\x7f]", lambda m: "\\x%02X" % ord(m.group()), text) + '"'

SANITIZER = re.compile(r"ERROR: (Address|Leak|Memory|Thread)Sanitizer|runtime error:|"
                       r"SUMMARY: UndefinedBehaviorSanitizer")
REFUSED = re.compile(r"^model cannot be opened: (.*)$", re.M)

FRAME = re.compile(r"^\s+#\d+ 0x[0-9a-f]+ in .*?(\(([^()+]+)\+0x[0-9a-f]+\)|\S+:\d+)", re.M)

def third_party_report(text):
    # A sanitizer report whose innermost frame outside the sanitizers' runtime lies in a
    # system library: a third-party reader failed in the reader child, which the player
    # contained (it refused the file and went on). A frame in our sources is a crash.
    for frame in FRAME.finditer(text):
        module = frame.group(2)
        if module is None:
            return False  # a source line: our code, built with the sanitizers
        if re.search(r"lib(asan|ubsan|lsan|clang_rt)", module):
            continue
        return module.startswith(("/lib/", "/usr/lib/"))
    return False

def kind_of(message, path):
    # The message without the file's own name and figures: what kind of refusal it is.
    text = message.replace(path, "FILE")
    text = re.sub(r"; the previous scene stays$", "", text)
    return re.sub(r"\d+(\.\d+)?", "N", text)

def play(index, case):
    label, path, form = case
    work = os.path.join(out, "runs", str(index))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    scenario = os.path.join(work, "one.scn")
    with open(scenario, "w", encoding="utf-8", errors="surrogateescape") as s:
        s.write(f"model {quoted(os.path.abspath(path))}\nrender\n")
    # timeout signals its whole process group (the reader child too); time reports the
    # largest resident set of timeout and what it waited for (the player, and its reader).
    command = ["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "rss"), "timeout",
               "-k", "5", str(timeout_s), player, "--scenario", scenario, "--out",
               os.path.join(work, "out")]
    begun = time.monotonic()
    with open(os.path.join(work, "log"), "wb") as log:
        rc = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    elapsed = time.monotonic() - begun
    text = open(os.path.join(work, "log"), "rb").read().decode("utf-8", "replace")
    try:
        rss_kb = int(open(os.path.join(work, "rss")).read().split()[-1])
    except (OSError, ValueError, IndexError):
        rss_kb = 0
    refused = REFUSED.findall(text)
    message = ""
    if rc == 124 or (rc == 137 and elapsed >= timeout_s):
        cls = "hang"
    elif (SANITIZER.search(text) or rc != 0) and not (rc == 0 and refused and
                                                    third_party_report(text)):
        cls = "crash"
    elif rss_kb > memory_mb * 1024:
        cls = "memory"
    elif refused:
        message = refused[-1].strip()
        if SANITIZER.search(text):
            cls = "contained"
        tail = kind_of(message, os.path.abspath(path))
        if tail.strip() in ("", "FILE", "FILE:"):
            cls = "silent"
        elif not SANITIZER.search(text):
            cls = "refused"
    elif "  model opened:" in text:
        cls = "opened"
    else:
        cls = "silent"
    shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
    if cls in ("opened", "refused"):
        shutil.rmtree(work, ignore_errors=True)  # the others keep their scenario and log
    return dict(label=label, path=path, form=form, cls=cls, rc=rc, rss_kb=rss_kb, s=elapsed,
                message=message, kind=kind_of(message, os.path.abspath(path)) if message else "",
                log=os.path.join(work, "log"))

started = datetime.datetime.now(datetime.timezone.utc)
print(f"sweep: {len(cases)} files through {player} ({jobs} at once, {timeout_s} s, "
      f"{memory_mb} MiB)", flush=True)
results = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for n, r in enumerate(pool.map(lambda ic: play(*ic), enumerate(cases)), 1):
        results.append(r)
        shown = r["message"] if r["cls"] == "refused" else f"exit {r['rc']}, log {r['log']}"
        if r["cls"] == "contained":
            shown = f"{r['message']} (sanitizer report in a system library, log {r['log']})"
        if r["cls"] != "opened":
            print(f"[{n}/{len(cases)}] {r['cls']}: {r['label']}: {shown}", flush=True)
seconds = (datetime.datetime.now(datetime.timezone.utc) - started).total_seconds()

CLASSES = ["opened", "refused", "contained", "crash", "hang", "memory", "silent"]
by_form = collections.OrderedDict()
for r in sorted(results, key=lambda r: (r["form"].startswith("ours"), r["form"])):
    by_form.setdefault(r["form"], []).append(r)
def row(name, rs):
    counts = collections.Counter(r["cls"] for r in rs)
    peak = max((r["rss_kb"] for r in rs), default=0) / 1024
    slowest = max((r["s"] for r in rs), default=0)
    return f"| {name} | {len(rs)} | " + " | ".join(str(counts[c]) for c in CLASSES) + \
        f" | {peak:.0f} | {slowest:.1f} |"
lines = [f"Sweep of {started:%Y-%m-%d %H:%M} UTC, commit {commit}, preset {preset}: "
         f"{len(results)} files in {seconds:.0f} s, seed {seed}, {truncations} truncations "
         f"and {flips} bit-flips per fixture, timeout {timeout_s} s, limit {memory_mb} MiB.", "",
         "| format | files | " + " | ".join(CLASSES) + " | peak MiB | slowest s |",
         "| --- | ---: | " + " | ".join("---:" for _ in CLASSES) + " | ---: | ---: |"]
lines += [row(f"`{f}`", rs) for f, rs in by_form.items()]
lines += [row("**all**", results), "", "| refusal | files |", "| --- | ---: |"]
kinds = collections.Counter(r["kind"] for r in results if r["cls"] in ("refused", "contained"))
lines += [f"| {k} | {n} |" for k, n in sorted(kinds.items(), key=lambda kn: (-kn[1], kn[0]))]
failed = [r for r in results if r["cls"] not in ("opened", "refused", "contained")]
if failed:
    lines += ["", "| failure | file | exit | peak MiB | log |", "| --- | --- | ---: | ---: | --- |"]
    lines += [f"| {r['cls']} | {r['label']} | {r['rc']} | {r['rss_kb'] / 1024:.0f} | {r['log']} |"
              for r in failed]
summary = "\n".join(lines) + "\n"
open(os.path.join(out, "summary.md"), "w").write(summary)
print(summary, end="")
print(f"sweep: {len(failed)} failing of {len(results)} (summary {os.path.join(out, 'summary.md')})")
sys.exit(1 if failed else 0)
PY
