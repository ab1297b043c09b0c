#!/usr/bin/env python3
"""Compares the reference decoder's lines with the program's, file by file,
and prints the mismatches by class: a different value (both accepted), one
side accepting what the other refuses, another text, the line number only.

usage: compare.py FOLDER ORACLE_OUT PROGRAM_OUT [EXAMPLES]"""
import json
import os
import re
import sys

LINE = re.compile(r"line \d+: ")


def main():
    folder, oracle, program = sys.argv[1:4]
    examples = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    files = sorted(os.listdir(folder))
    with open(oracle, encoding="utf-8", errors="replace") as f:
        want = f.read().splitlines()
    with open(program, encoding="utf-8", errors="replace") as f:
        got = f.read().splitlines()
    classes = {"value": [], "accept": [], "text": [], "line": []}
    for name, w, g in zip(files, want, got):
        if w == g:
            continue
        w_err, g_err = w.startswith("error: "), g.startswith("error: ")
        if not w_err and not g_err:
            if json.loads(w) != json.loads(g):
                classes["value"].append((name, w, g))
        elif w_err != g_err:
            classes["accept"].append((name, w, g))
        elif LINE.sub("line N: ", w) == LINE.sub("line N: ", g):
            classes["line"].append((name, w, g))
        else:
            classes["text"].append((name, w, g))
    total = len(files)
    print(f"files: {total}")
    for kind, label in (("value", "different value"), ("accept", "accepted vs refused"),
                        ("text", "other text"), ("line", "line number only")):
        found = classes[kind]
        print(f"{label}: {len(found)} ({100 * len(found) / max(total, 1):.2f}%)")
        for name, w, g in found[:examples]:
            print(f"  {name}\n    reference: {w[:300]}\n    program:   {g[:300]}")


if __name__ == "__main__":
    main()
