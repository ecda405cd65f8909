#!/usr/bin/env python3
"""Rejects an #include that goes against the library's layers.

The folders of src/ form a one-way stack: a file may include headers of its
own folder and of the folders below it, never of a folder above it.  The
order is the one the architecture page draws (docs/architecture.md).
Prints every offending include and exits 1 if there is one.
"""
import os
import re
import sys

# Bottom to top.  Folders on one line are peers that must not include each
# other.
LAYERS = [
    ["common"],
    ["sparse"],
    ["ordering"],
    ["analysis"],
    ["schedule"],
    ["factor_real"],
    ["factor_complex"],
    ["solve"],
    ["factor_single"],
    ["selinv"],
    ["iterative"],
    ["interface"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    root = os.path.normpath(root)
    level = {}
    for i, peers in enumerate(LAYERS):
        for f in peers:
            level[f] = i
    bad = []
    for d, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".cpp", ".hpp", ".h", ".c")):
                continue
            path = os.path.join(d, name)
            rel = os.path.relpath(path, root)
            top = rel.split(os.sep)[0]
            if top not in level:
                bad.append(f"{rel}: folder '{top}' has no place in the layers")
                continue
            with open(path, errors="replace") as fh:
                text = fh.read()
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                target = None
                for cand in (os.path.join(d, inc), os.path.join(root, inc)):
                    if os.path.exists(cand):
                        target = os.path.relpath(os.path.normpath(cand), root)
                        break
                if target is None:
                    continue  # a system or public header (velquor.h, metis.h, ...)
                other = target.split(os.sep)[0]
                if other == top or other not in level:
                    continue
                if level[other] >= level[top]:
                    line = text.count("\n", 0, m.start()) + 1
                    bad.append(f"{rel}:{line}: includes {target} ({other} is not below {top})")
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} include(s) against the layers")
        return 1
    print("layers hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
