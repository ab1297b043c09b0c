#!/usr/bin/env python3
"""Settings files for the differential test of the settings reader: hand-made
cases for every feature the reader must decode as the reference does (merge
keys, YAML 1.1 scalars, tags, null, aliases, errors), and random mutations
of them.

usage: generate.py FOLDER COUNT SEED"""
import os
import random
import sys

CASES = [
    # realistic files
    "dryRun: false\ndataFile: staff.csv\nhost: https://jira.example.com\ntoken: abc\n"
    "processUsers:\n  defaultGroups: confluence-users\n  createAll: false\n  disableAll: false\n"
    "sendEmail:\n  sendEmailToNew: true\n  emailFile: letter.htm\n  imagesFolder: img\n"
    "  from: helpdesk@example.com\n  subject: Привет\n  smtpHost: mail.example.com\n"
    "  smtpPort: 25\n",
    "host: \"https://jira.example.com/jira\"\ntoken: 'x'\nparallel: 4\nreconcile: true\n"
    "catchUpDays: 7\nerrorExitCode: 2\n",
    # merge keys
    "<<: {host: x}\n",
    "a: &s {smtpPort: 2}\nsendEmail:\n  <<: *s\n",
    "a: &s {smtpPort: 2, from: a@b}\nb: &t {smtpPort: 3}\nsendEmail:\n  <<: [*s, *t]\n",
    "a: &s {smtpPort: 2}\nsendEmail:\n  smtpPort: 5\n  <<: *s\n",
    "<<:\n",
    "<<: 5\n",
    "<<: [5]\n",
    # YAML 1.1 booleans in every style, into bool fields
    "dryRun: yes\n", "dryRun: \"yes\"\n", "dryRun: 'on'\n", "dryRun: !!str no\n", "dryRun: Off\n",
    "dryRun: !!bool true\n", "dryRun: !!bool yes\n", "dryRun: TRUE\n", "dryRun: tRUE\n",
    "dryRun: 1\n", "dryRun: y\n", "dryRun: ~\n", "dryRun: null\n", "dryRun: !!null ''\n",
    # integers in every form, floats into integers
    "parallel: 0x1F\n", "parallel: 0o17\n", "parallel: 017\n", "parallel: 0b101\n",
    "parallel: +12\n", "parallel: -0\n", "parallel: 1_000\n", "parallel: 25.0\n",
    "parallel: 2.5e1\n", "parallel: 25.5\n", "parallel: .inf\n", "parallel: \"7\"\n",
    "parallel: !!int \"7\"\n", "parallel: !!float 7\n", "parallel: 9223372036854775807\n",
    "parallel: 9223372036854775808\n", "parallel: 1e100\n", "parallel: 0x\n",
    # tags on text fields
    "host: !!int 25\n", "host: !!binary aGk=\n", "host: !!null x\n", "host: !!bool yes\n",
    "host: !!float 1.5\n", "host: !custom value\n", "host: !!str 25\n", "token: 123\n",
    "token: true\n", "token: 1.5\n", "token: [a, b]\n", "token: {a: b}\n",
    # null, aliases, keys
    "host:\n", "host: ~\n", "sendEmail: ~\n", "a: &x [*x]\n", "a: &x b\nhost: *x\n",
    "host: *nope\n", "[a]: 1\n", "{a: b}: c\n", "? complex\n: value\n", "host: a\nhost: b\n",
    "host: a\nhost: b\nhost: c\n", "processUsers: 5\n", "processUsers: [a]\n",
    # anchors that refer to themselves, aliases as keys, tags of every kind
    "a: &x [*x]\nhost: h\n", "sendEmail: &x\n  <<: *x\n", "processUsers: &p\n  defaultGroups: *p\n",
    "a: &k host\n*k : b\n", "a: &k host\n*k : b\nhost: c\n", "host: a\n!!binary aG9zdA==: b\n",
    "dryRun: !!str- no\n", "useVault: !local yes\n", "parallel: ! 25\n", "host: ! ~\n",
    "dryRun: !!binary eWVz\n", "host: !!binary |\n  aGVs\n  bG8=\n", "host: !x {a: b}\n",
    "dryRun: !!seq x\n", "sendEmail: !!map\n  smtpPort: !!int '25'\n", "token: {a: 1, a: 2}\n",
    "parallel: !!float 18446744073709551615\n", "parallel: 18446744073709551616\n",
    "parallel: -9223372036854775809\n", "parallel: 1e400\n", "parallel: 1_0.5\n",
    "parallel: .5_0\n", "parallel: 0b_101\n", "parallel: -0x10\n", "parallel: 0O17\n",
    # values in Cyrillic, shown cut in messages
    "parallel: Привет, коллега\n", "dryRun: Да-да-да-да\n", "sendEmail:\n  smtpPort: ааааааааааа\n",
    # timestamps
    "parallel: 2001-02-28\n", "parallel: 2001-02-29\n", "parallel: 2001-1-1 1:2:3\n",
    "parallel: 2001-01-01T01:02:03.5+03:00\n", "parallel: 2001-01-01t1:2:3Z\n",
    "host: !!timestamp 2001-01-01\n", "parallel: !!timestamp 5\n", "dryRun: 2001-13-01\n",
    # merges within merges, and a merge beside a complex key
    "a: &a {smtpPort: 1}\nb: &b {<<: *a, from: x}\nsendEmail:\n  <<: *b\n",
    "a: &a {host: 1}\n<<: [*a, {host: 2, token: t}]\nhost: own\n", "! <<: {host: m}\n",
    "'<<': {host: m}\n", "a: &m {host: x}\n<<: *m\n<<: *m\n", "<<: [{a: 1}, 5]\n",
    "[a]: 1\n<<: {host: x}\n",
    # syntax errors
    "host: x: y\n", "host: [a\n", "host: \"abc\n", "host: 'abc\n", "  host: a\n b: c\n",
    "sendEmail:\n\tsmtpPort: 25\n", "- a\nb: c\n", "host: a\n---\nhost: b\n", "%YAML 1.2\n---\nhost: a\n",
    "host: \"a\\/b\"\n", "key\n", "a: b\nkey\n", "host: @x\n", "host: `x\n", "host: |\n  a\n b\n",
]

FIELDS = ["dryRun", "useVault", "host", "token", "dataFile", "parallel", "jiraRetries",
          "errorExitCode", "reconcile", "catchUpDays", "summaryFile"]
VALUES = ["yes", "no", "on", "\"yes\"", "'off'", "25", "25.0", "0x10", "~", "", "!!int 3",
          "! 3", "!x yes", "Привет, коллега", "ёёёёёёё", "!!binary eWVz", "2001-01-01", "1e400", "9223372036854775808",
          "!!str 3", "!!bool true", "[a]", "{a: 1}", "*a", "&a v", "\"x\"", "'y'", "1_0",
          "true", "False", "abc", "-1", "0o7", ".5", "!!binary aGk=", "!!null", "y", "N"]


def mutate(text, rng):
    lines = text.split("\n")
    choice = rng.randrange(6)
    if choice == 0:
        lines.insert(rng.randrange(len(lines) + 1), f"{rng.choice(FIELDS)}: {rng.choice(VALUES)}")
    elif choice == 1 and lines:
        i = rng.randrange(len(lines))
        del lines[i]
    elif choice == 2 and lines:
        i = rng.randrange(len(lines))
        if ":" in lines[i]:
            key = lines[i].split(":", 1)[0]
            lines[i] = f"{key}: {rng.choice(VALUES)}"
    elif choice == 3:
        lines.insert(0, "base: &a {smtpPort: 7, from: a@b}")
        lines.append(f"sendEmail:\n  <<: *a\n  {rng.choice(['smtpPort', 'from', 'to'])}: "
                     f"{rng.choice(VALUES)}")
    elif choice == 4 and lines:
        i = rng.randrange(len(lines))
        lines[i] = rng.choice(["  ", "\t", "- ", "? ", ""]) + lines[i]
    else:
        text = "\n".join(lines)
        if text:
            i = rng.randrange(len(text))
            text = text[:i] + rng.choice([":", "\"", "'", "[", "]", "{", "}", "#", "&", "*",
                                          "!", "|", ">", " ", "\n", "-"]) + text[i:]
        return text
    return "\n".join(lines)


def main():
    folder, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(seed)
    for n in range(count):
        if n < len(CASES):
            text = CASES[n]
        else:
            text = rng.choice(CASES)
            for _ in range(rng.randrange(1, 4)):
                text = mutate(text, rng)
        with open(os.path.join(folder, f"{n:06d}.yaml"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
