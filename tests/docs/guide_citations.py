"""Every test the host guide cites exists: each `Suite.Case` names a TEST, TEST_F or TEST_P
under tests/ (a "/Instance" suffix names an instantiation of a TEST_P), and each cited file
exists. Usage: guide_citations.py <repository root>."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
guide = (root / "docs" / "host-guide.md").read_text()
sources = {p: p.read_text() for p in (root / "tests").rglob("*.cpp")}
defined = set()
for text in sources.values():
    for suite, case in re.findall(r"\bTEST(?:_F|_P)?\(\s*(\w+),\s*(\w+)\s*\)", text):
        defined.add(f"{suite}.{case}")

problems = []
cited = re.findall(r"`(?:[\w/]+\.cpp: )?([A-Z]\w*\.[A-Z]\w*)(?:/\w+)?`", guide)
cited += re.findall(r"(?<![\w.])([A-Z]\w+\.[A-Z]\w+)(?:/\w+)?`", guide)
for name in sorted(set(cited) - {"Suite.Case"}):  # the intro's placeholder
    if name not in defined:
        problems.append(f"cited test {name} is not defined under tests/")
# Paths are from the repository's root, or from tests/ for the test files.
for path in sorted(set(re.findall(r"`([\w.-]+(?:/[\w.-]+)+\.(?:cpp|h|sh|md))", guide))):
    if not (root / path).exists() and not (root / "tests" / path).exists():
        problems.append(f"cited file {path} does not exist")

for p in problems:
    print(p)
if not cited:
    problems.append("no test cited at all")
print(f"host guide: {len(set(cited))} cited tests, {len(problems)} problems")
sys.exit(1 if problems else 0)
