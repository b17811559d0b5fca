#!/usr/bin/env bash
# Lint of the tracked C++ files: clang-format (the repository's .clang-format) and clang-tidy
# (the checks of .clang-tidy) over the compile database of a build tree. Any finding fails.
# Options: scripts/lint.sh --help.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/lint.sh [--format-only | --tidy-only] [--jobs N] [--build DIR]

Checks the C++ files tracked by git, and only those:
  clang-format  every tracked .h, .cpp and .c file must be formatted (clang-format-14)
  layers        the platform's services include only their own and lower services' headers,
                the library no private header (scripts/check_layers.py; with clang-format)
  clang-tidy    every tracked .cpp and .c file in the build tree's compile_commands.json, with
                the checks of .clang-tidy and its header filter (clang-tidy-14, in parallel);
                the fuzzers and the benchmarks, which that tree does not compile, through a
                tree configured (not built) for them in build/lint with the fuzz preset

  --format-only  run only the clang-format check
  --tidy-only    run only clang-tidy
  --jobs N       parallel clang-tidy processes, 1 or more (default: the number of processors)
  --build DIR    build tree with compile_commands.json (default build/debug; configured with
                 the debug preset when it has none)
  -h, --help     this text
Tracked sources that neither tree compiles (the benchmarks without libbenchmark-dev) are
listed and left out of clang-tidy.
Exit status: 0 no findings, 1 findings, 2 a bad argument.
USAGE
}

bad() {
  echo "lint.sh: $1 (see --help)" >&2
  exit 2
}

format=1
tidy=1
jobs=$(nproc)
bdir=build/debug
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --format-only) tidy=0; shift ;;
    --tidy-only) format=0; shift ;;
    --jobs)
      [ $# -ge 2 ] || bad "--jobs needs a value"
      [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -gt 0 ] || bad "--jobs must be a whole number above 0, not '$2'"
      jobs=$((10#$2)); shift 2 ;;
    --build)
      [ $# -ge 2 ] && [ -n "$2" ] || bad "--build needs a directory"
      bdir="$2"; shift 2 ;;
    *) bad "unknown argument '$1'" ;;
  esac
done
[ "$format" -eq 1 ] || [ "$tidy" -eq 1 ] || bad "--format-only and --tidy-only exclude each other"

cd "$(dirname "$0")/.."
status=0

if [ "$format" -eq 1 ]; then
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp' '*.c')
  out=$(clang-format-14 --dry-run --Werror "${files[@]}" 2>&1) || true
  findings=$(grep -c ': error: ' <<<"$out" || true)
  if [ "$findings" -eq 0 ]; then
    echo "lint: clang-format: ${#files[@]} files formatted"
  else
    echo "$out" >&2
    echo "lint: clang-format: $findings findings (fix: clang-format-14 -i FILE...)" >&2
    status=1
  fi
fi

# The platform's services include only their own and lower services' headers.
if [ "$format" -eq 1 ]; then
  python3 scripts/check_layers.py || status=1
fi

if [ "$tidy" -eq 1 ]; then
  if [ ! -f "$bdir/compile_commands.json" ]; then
    if [ "$bdir" = build/debug ]; then
      cmake --preset debug >/dev/null
    else
      echo "lint.sh: $bdir has no compile_commands.json" >&2
      exit 1
    fi
  fi
  # Generated sources need the build's generated headers.
  cmake --build "$bdir" --target HXNMrlSelectionUI >/dev/null
  # Configuring is enough for the fuzzers and benchmarks: their generated headers are written
  # at configure time.
  trees=("$bdir")
  if command -v clang++ >/dev/null &&
    cmake --preset fuzz -B build/lint -DHXNMRL_BUILD_BENCH=ON -DHXNMRL_BUILD_TESTS=OFF \
      -DHXNMRL_BUILD_DEMO=ON >build/lint.log 2>&1; then
    trees+=(build/lint)
  else
    echo "lint: clang-tidy: build/lint not configured (see build/lint.log); fuzzers left out"
    [ "${CI:-}" != "true" ] || { echo "lint.sh: in CI every tracked source is checked" >&2; exit 1; }
  fi
  mapfile -t sources < <(git ls-files -- '*.cpp' '*.c')
  # "<tree> <file>" for each tracked source: the first tree that compiles it, or "-".
  mapfile -t compiled < <(python3 - "$PWD" "${#trees[@]}" "${trees[@]}" "${sources[@]}" <<'PY'
import json, os, sys
root, count = sys.argv[1], int(sys.argv[2])
trees, tracked = sys.argv[3:3 + count], sys.argv[3 + count:]
seen = []
for tree in trees:
    with open(os.path.join(tree, "compile_commands.json")) as f:
        seen.append({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(f)})
for f in tracked:
    path = os.path.realpath(os.path.join(root, f))
    print(next((t for t, s in zip(trees, seen) if path in s), "-"), f)
PY
  )
  checked=0
  skipped=()
  for line in "${compiled[@]}"; do
    if [ "${line%% *}" = - ]; then skipped+=("${line#* }"); else checked=$((checked + 1)); fi
  done
  [ ${#skipped[@]} -eq 0 ] ||
    echo "lint: clang-tidy: compiled in no tree, left out: $(dirname "${skipped[@]}" | sort -u | tr '\n' ' ')"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  for tree in "${trees[@]}"; do
    for line in "${compiled[@]}"; do
      [ "${line%% *}" = "$tree" ] && echo "${line#* }"
    done | xargs -r -P "$jobs" -n 4 clang-tidy-14 -p "$tree" --quiet >>"$log" 2>/dev/null || true
  done
  # A finding in a header is reported once per translation unit that includes it.
  findings=$({ grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$log" || true; } | sort -u | wc -l)
  if [ "$findings" -eq 0 ]; then
    echo "lint: clang-tidy: $checked files, no findings"
  else
    cat "$log" >&2
    echo "lint: clang-tidy: $findings findings in $checked files" >&2
    status=1
  fi
fi
exit "$status"
