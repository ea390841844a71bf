#!/usr/bin/env python3
"""Mutation check of the analysis tests.

Applies each single-point source change of a list, one at a time, rebuilds
the tests of the changed file's folder (analyzer/records/... the records
tests, anything else the document tests; ninja rebuilds only what the change
touches), runs them and reports the change as caught (some test failed) or
survived (all passed).
The source is restored after every change, also on an interrupt.

List format (tools/mutation/mutations.txt): one change per line, three
fields separated by tabs: file (relative to the repository), the original
text, the replacement; \n in a field stands for a line break, \t for a tab. The
original must occur exactly once in the file. Blank lines and lines
starting with # are ignored.

The readers' cut-file sweeps take most of the document tests' time and read
no fit, coverage or contour code, so the default filter leaves them out;
pass --filter '*' for every test.

Usage: tools/mutation/run.py [--build-dir build/test] [--list FILE] [--only N,M]
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def load(path):
    changes = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 3:
                sys.exit(f"{path}:{number}: expected file<TAB>original<TAB>replacement")
            parts = [f.replace("\\n", "\n").replace("\\t", "\t") for f in parts]
            changes.append((number, *parts))
    return changes


def run(cmd, timeout):
    try:
        p = subprocess.run(cmd, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        return p.returncode, p.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return -1, "timed out"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default="build/test")
    ap.add_argument("--list", default=os.path.join(ROOT, "tools/mutation/mutations.txt"))
    ap.add_argument("--only", help="comma-separated line numbers of the list")
    ap.add_argument("--filter", default="-LogReaders.*:MapLoadingTest.*",
                    help="gtest filter of the tests to run")
    ap.add_argument("--timeout", type=int, default=900, help="seconds per test run")
    args = ap.parse_args()

    changes = load(args.list)
    if args.only:
        wanted = {int(n) for n in args.only.split(",")}
        changes = [c for c in changes if c[0] in wanted]
    def tests_of(rel):
        folder = "records" if rel.startswith("analyzer/records/") else "document"
        return (["cmake", "--build", args.build_dir, "--target", folder + "_tests"],
                os.path.join(args.build_dir, "tests", folder, folder + "_tests"))

    for folder in sorted({tests_of(c[1])[0][-1] for c in changes}):
        code, out = run(["cmake", "--build", args.build_dir, "--target", folder], 3600)
        if code != 0:
            sys.exit("the unchanged tree does not build:\n" + out[-4000:])

    results = []
    for number, rel, original, replacement in changes:
        path = os.path.join(ROOT, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        hits = text.count(original)
        if hits != 1:
            results.append((number, rel, original, replacement, f"not applied ({hits} matches)"))
            print(f"line {number}: not applied, {hits} matches of {original!r} in {rel}", flush=True)
            continue
        started = time.time()
        build, binary = tests_of(rel)
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(original, replacement))
            code, out = run(build, 3600)
            if code != 0:
                verdict = "caught (does not build)"
            else:
                code, out = run([binary, "--gtest_brief=1", "--gtest_filter=" + args.filter], args.timeout)
                if code == 0:
                    verdict = "SURVIVED"
                else:
                    failed = sorted({l.split()[3] for l in out.splitlines()
                                     if l.startswith("[  FAILED  ]") and len(l.split()) > 3
                                     and "." in l.split()[3]})
                    verdict = "caught by " + (", ".join(failed[:3]) if failed else f"exit {code}")
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        results.append((number, rel, original, replacement, verdict))
        print(f"line {number}: {verdict} [{time.time() - started:.0f} s]", flush=True)

    for folder in sorted({tests_of(c[1])[0][-1] for c in changes}):
        run(["cmake", "--build", args.build_dir, "--target", folder], 3600)  # match the restored source
    print()
    print("| line | file | change | result |")
    print("|---|---|---|---|")
    for number, rel, original, replacement, verdict in results:
        shown = lambda t: t.replace("\n", " / ")
        print(f"| {number} | {rel} | `{shown(original)}` -> `{shown(replacement)}` | {verdict} |")
    survived = [r for r in results if r[4] == "SURVIVED" or r[4].startswith("not applied")]
    print(f"\n{len(results) - len(survived)} of {len(results)} caught")
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
