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

A file counted as escape, version, tag or colon is counted so only when,
with that construct written the way both parsers read alike ("/", %YAML 1.1,
the tag without the flow character, a blank after the colon), the reference
and the program (ORACLE and DECODE, the two programs) print the same line;
otherwise it is counted in the classes above.

With --check the exit status is 1 when a value differs, when one side
refuses what the other accepts, or when 0.5% of the files or more have
another text or line.

usage: compare.py FOLDER ORACLE_OUT PROGRAM_OUT SCAN_OUT ORACLE DECODE [EXAMPLES] [--check]"""
import json
import os
import re
import subprocess
import sys
import tempfile

LINE = re.compile(r"line \d+: ")
TAG_WITH_FLOW = re.compile(r"(^|[\s:\-\[{,])![^\s<>]*[\[\],]")
TAG = re.compile(r"(^|[\s:\-\[{,])(![^\s<>]*)")

# Each construct written so that both parsers read it alike.
NORMAL = {
    "escape": lambda text: text.replace("\\/", "/"),
    "version": lambda text: text.replace("%YAML 1.2", "%YAML 1.1"),
    "tag": lambda text: TAG.sub(lambda m: m.group(1) + re.sub(r"[\[\],]", "", m.group(2)), text),
    "colon": lambda text: re.sub(r":([,\[\]{}])", r": \1", text),
}


def agree_when_normal(found, folder, oracle, decode):
    """The names of the files in `found` whose normal form both decode alike."""
    if not found:
        return set()
    with tempfile.TemporaryDirectory() as work:
        names = []
        for name, kind in found:
            with open(os.path.join(folder, name), encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            with open(os.path.join(work, name), "w", encoding="utf-8",
                      errors="surrogateescape") as f:
                f.write(NORMAL[kind](text))
            names.append(name)

        def run(program):
            out = []
            for i in range(0, len(names), 500):
                result = subprocess.run([program] + names[i:i + 500], cwd=work,
                                        capture_output=True, check=True)
                out += result.stdout.decode("utf-8", "replace").splitlines()
            return out

        return {n for n, w, g in zip(names, run(oracle), run(decode)) if same(w, g)}


def same(w, g):
    """Whether the two lines say the same: equal, the same record, or equal
    but for the reference's half character."""
    if w == g or cut(w) == g:
        return True
    if w.startswith("error: ") or g.startswith("error: "):
        return False
    return json.loads(w) == json.loads(g)


def cut(w):
    """The reference's text with the half character before "...`" left out."""
    return re.sub("\ufffd+\\.\\.\\.`", "...`", w)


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
    if w.startswith("error: ") and g.startswith("error: ") and cut(w) == g:
        return "characters"
    return None


def unexplained(classes, name, w, g):
    if w.startswith("error: ") != g.startswith("error: "):
        classes["accept"].append((name, w, g))
    elif LINE.sub("line N: ", w) == LINE.sub("line N: ", g):
        classes["line"].append((name, w, g))
    else:
        classes["text"].append((name, w, g))


def main():
    folder, oracle, program, scan_out, oracle_bin, decode_bin = sys.argv[1:7]
    examples = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    check = "--check" in sys.argv[8:]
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
    suspects = []  # (name, w, g, kind): kinds that a normal form confirms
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
        if kind in NORMAL:
            suspects.append((name, w, g, kind))
        elif kind:
            parser.setdefault(kind, []).append((name, w, g))
        else:
            unexplained(classes, name, w, g)
    confirmed = agree_when_normal([(n, k) for n, _, _, k in suspects], folder, oracle_bin,
                                  decode_bin)
    for name, w, g, kind in suspects:
        if name in confirmed:
            parser.setdefault(kind, []).append((name, w, g))
        else:
            unexplained(classes, name, w, g)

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
