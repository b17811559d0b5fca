"""Every test the host guide and the internals page cite exists: each `Suite.Case` names a TEST,
TEST_F or TEST_P under tests/ (a "/Instance" suffix names an instantiation of a TEST_P), each
cited file exists, and each link to a file leads to one (a link to a test source shows its
path). Usage: guide_citations.py <repository root>."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
sources = {p: p.read_text() for p in (root / "tests").rglob("*.cpp")}
defined = set()
for text in sources.values():
    for suite, case in re.findall(r"\bTEST(?:_F|_P)?\(\s*(\w+),\s*(\w+)\s*\)", text):
        defined.add(f"{suite}.{case}")

failed = False
for page, title in (("host-guide.md", "host guide"), ("internals.md", "internals")):
    guide = (root / "docs" / page).read_text()
    problems = []
    cited = re.findall(r"`(?:[\w/]+\.cpp: )?([A-Z]\w*\.[A-Z]\w*)(?:/\w+)?`", guide)
    cited += re.findall(r"(?<![\w.])([A-Z]\w+\.[A-Z]\w+)(?:/\w+)?`", guide)
    for name in sorted(set(cited) - {"Suite.Case"}):  # the intro's placeholder
        if name not in defined:
            problems.append(f"{page}: cited test {name} is not defined under tests/")
    # Paths are from the repository's root, or from tests/ for the test files.
    for path in sorted(set(re.findall(r"`([\w.-]+(?:/[\w.-]+)+\.(?:cpp|h|sh|md))", guide))):
        if not (root / path).exists() and not (root / "tests" / path).exists():
            problems.append(f"{page}: cited file {path} does not exist")
    # Links to files are relative to docs/; a link to a test source shows the path it links to.
    for text, target in re.findall(r"\[([^\]]+)\]\(([^)#:\s]+)\)", guide):
        if not (root / "docs" / target).exists():
            problems.append(f"{page}: link {target} names no file")
        elif target.startswith("../tests/") and text != target[len("../tests/"):]:
            problems.append(f"{page}: link [{text}] leads to {target}")
    if not cited:
        problems.append(f"{page}: no test cited at all")
    for p in problems:
        print(p)
    print(f"{title}: {len(set(cited))} cited tests, {len(problems)} problems")
    failed = failed or bool(problems)
sys.exit(1 if failed else 0)
