#!/usr/bin/env python3
"""Compares the reference decoder's lines with the program's, file by file,
and prints the mismatches by class: a different value (both accepted), one
side accepting what the other refuses, another text, the line number only.

Mismatches that come from the two underlying parsers, or from the reference
decoder's own faults, are counted apart, by kind (the README's settings
section lists them):
  lookahead     the reference's parser scans two tokens ahead of libyaml's,
                so a scanner error there is its message (SCAN_OUT tells where
                libyaml's parser stopped and where its scanner alone fails);
  escape        "\\/" in double quotes, which libyaml takes as "/";
  version       a %YAML 1.2 directive, which libyaml accepts;
  tag           ",", "[" or "]" in a tag, which libyaml ends the tag at;
  colon         a plain ":" followed by a flow indicator inside a flow
                collection, which libyaml refuses ("found unexpected ':'");
  crash         the reference decoder panics (a collection as a key beside
                a merge key);
  characters    the reference cuts a value at 7 bytes, inside a character;
                the program keeps whole characters.

With --check the exit status is 1 when a value differs, when one side
refuses what the other accepts, or when 0.5% of the files or more have
another text or line.

usage: compare.py FOLDER ORACLE_OUT PROGRAM_OUT SCAN_OUT [EXAMPLES] [--check]"""
import json
import os
import re
import sys

LINE = re.compile(r"line \d+: ")
TAG_WITH_FLOW = re.compile(r"(^|[\s:\-\[{,])![^\s<>]*[\[\],]")


def parser_difference(text, w, g, scan):
    if w.startswith("error: panic:"):
        return "crash"
    stop, _, rest = scan.partition(" ")
    failing, _, message = rest.partition(" ")
    if w.startswith("error: ") and failing != "-1" and message == w and \
            int(stop) < int(failing) <= int(stop) + 2:
        return "lookahead"
    if "found unknown escape character" in w and "\\/" in text:
        return "escape"
    if "found incompatible YAML document" in w and "%YAML 1.2" in text:
        return "version"
    if TAG_WITH_FLOW.search(text):
        return "tag"
    if "found unexpected ':'" in g:
        return "colon"
    if w.startswith("error: ") and g.startswith("error: ") and \
            re.sub("\ufffd+\\.\\.\\.`", "...`", w) == g:
        return "characters"
    return None


def main():
    folder, oracle, program, scan_out = sys.argv[1:5]
    examples = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    check = "--check" in sys.argv[6:]
    files = sorted(os.listdir(folder))

    def lines(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    want, got, scans = lines(oracle), lines(program), lines(scan_out)
    if not len(files) == len(want) == len(got) == len(scans):
        sys.exit(f"files {len(files)}, reference {len(want)}, program {len(got)}, "
                 f"scan {len(scans)}: the outputs do not line up")
    classes = {"value": [], "accept": [], "text": [], "line": []}
    parser = {}
    for name, w, g, scan in zip(files, want, got, scans):
        if w == g:
            continue
        w_err, g_err = w.startswith("error: "), g.startswith("error: ")
        if not w_err and not g_err:
            if json.loads(w) != json.loads(g):
                classes["value"].append((name, w, g))
            continue
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        kind = parser_difference(text, w, g, scan)
        if kind:
            parser.setdefault(kind, []).append((name, w, g))
        elif w_err != g_err:
            classes["accept"].append((name, w, g))
        elif LINE.sub("line N: ", w) == LINE.sub("line N: ", g):
            classes["line"].append((name, w, g))
        else:
            classes["text"].append((name, w, g))

    total = len(files)

    def show(label, found):
        print(f"{label}: {len(found)} ({100 * len(found) / max(total, 1):.2f}%)")
        for name, w, g in found[:examples]:
            print(f"  {name}\n    reference: {w[:300]}\n    program:   {g[:300]}")

    print(f"files: {total}")
    for kind, label in (("value", "different value"), ("accept", "accepted vs refused"),
                        ("text", "other text"), ("line", "line number only")):
        show(label, classes[kind])
    print("parser differences and reference faults (not counted above):")
    for kind in ("lookahead", "escape", "version", "tag", "colon", "crash", "characters"):
        show(f"  {kind}", parser.get(kind, []))
    if check and (classes["value"] or classes["accept"] or
                  len(classes["text"]) + len(classes["line"]) >= 0.005 * total):
        sys.exit(1)


if __name__ == "__main__":
    main()
