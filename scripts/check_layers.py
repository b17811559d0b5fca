#!/usr/bin/env python3
"""Checks that the platform's services include only their own and lower services' headers.

The platform's services, lowest first. A file of a service may include headers of its own
service and of services before it; the library (HXNMrlSelectionUI/) may include only public
platform headers (never a *_p.h). Prints each offending include and exits 1 when there is one.
Usage: scripts/check_layers.py [ROOT]   (ROOT: the repository, default: this script's parent)
"""
import pathlib
import re
import sys

LAYERS = ["object", "strings", "math", "command", "toolkit", "model", "viewer", "selection"]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]platform/([a-z]+)/([^>"]+)[>"]')


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    rank = {name: i for i, name in enumerate(LAYERS)}
    findings = []
    platform = root / "platform"
    for folder in sorted(p for p in platform.iterdir() if p.is_dir() and any(p.iterdir())):
        if folder.name not in rank:
            findings.append(f"{folder.relative_to(root)}: not a known service ({', '.join(LAYERS)})")
            continue
        for path in sorted(folder.glob("*.[ch]*")):
            for number, service, header in includes(path):
                if service not in rank:
                    findings.append(f"{path.relative_to(root)}:{number}: unknown service '{service}'")
                elif rank[service] > rank[folder.name]:
                    findings.append(f"{path.relative_to(root)}:{number}: {folder.name} includes "
                                    f"the higher service {service} ({header})")
    for path in sorted((root / "HXNMrlSelectionUI").glob("*.[ch]*")):
        for number, service, header in includes(path):
            if header.endswith("_p.h"):
                findings.append(f"{path.relative_to(root)}:{number}: the library includes the "
                                f"private header platform/{service}/{header}")
    for finding in findings:
        print(finding, file=sys.stderr)
    print(f"lint: layers: {len(findings)} findings" if findings else "lint: layers: no findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
