#!/usr/bin/env python3
"""Checks that every header of ours compiles on its own, and every fuzz
target's source too (the fuzz build compiles each alone).

The builds compile sources in large unity batches and the test programs
against precompiled headers, so a header that forgets an include builds there
and fails where it comes first: in the fuzz build, or in an application.

Compiling each file in a unit of its own costs a parse of everything it
includes, some 600 times; most of that is the same few headers. Two things
share it, and neither lets a missing include through:

- Chains. A unit includes files A, B, C, ... in that order, where each one
  includes (directly or not) every file before it: when B comes, what is
  declared already is A and what A includes, which B includes anyway, so B
  compiles in that unit exactly when it compiles alone. The fewest chains
  follow from a maximum matching of "includes" (Dilworth). Each unit then
  includes its headers once more, which checks their include guards.
- Prefixes. A unit may start from a precompiled header (clang's, which load
  lazily, with their templates instantiated) that holds only what every file
  of the unit includes anyway: one of ours that many files include, and the
  heavy outside headers (fmt, <regex>, Boost.Regex, GoogleTest) the files
  include, directly or through ours. A unit then costs a sixth.

The include graph is read from the include lines; none of ours is
conditional. A unit that fails is compiled again file by file, without
prefix, so that the report names the files that do not compile alone.

Usage: check-headers.py --root DIR --compiler CXX [--jobs N] [--prefixes N]
                        [--list] [-- compiler arguments]
Exit status 0 when every file compiles alone, 1 otherwise.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

# The directories of our code; tests/, bench/ and fuzz/ folders included.
DIRECTORIES = [
    "platform", "rfx", "srl", "error", "query", "catalogue", "client", "server", "protocol", "btree", "store",
    "index", "database", "treld", "shell", "tools", "testing", "include",
]

# Outside headers that cost a unit the most to parse, in the order a prefix
# includes them.
HEAVY = ["<fmt/format.h>", "<regex>", "<boost/regex.hpp>", "<gtest/gtest.h>", "<gmock/gmock.h>"]

OURS = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
OUTSIDE = re.compile(r"^\s*#\s*include\s*(<[^>]+>)")


def files_to_check(root):
    found = []
    for top in DIRECTORIES:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), root)
                parts = path.split(os.sep)
                if name.endswith(".h") or ("fuzz" in parts and name.endswith(".cpp")):
                    found.append(path)
    return sorted(set(found))


def include_graph(root, files):
    """Each file's includes of ours, and of outside headers."""
    known = set(files)
    ours = {}
    outside = {}
    for f in files:
        direct = []
        others = set()
        with open(os.path.join(root, f), errors="replace") as text:
            for line in text:
                m = OURS.match(line)
                if not m:
                    m = OUTSIDE.match(line)
                    if m:
                        others.add(m.group(1))
                    continue
                name = m.group(1)
                # From the top, from include/, or beside the file.
                for candidate in (name, os.path.join("include", name),
                                  os.path.normpath(os.path.join(os.path.dirname(f), name))):
                    if candidate in known:
                        direct.append(candidate)
                        break
        ours[f] = direct
        outside[f] = others
    return ours, outside


def closures(files, graph):
    done = {}

    def walk(f, path):
        if f in done:
            return done[f]
        reached = set()
        for g in graph[f]:
            if g in path:
                continue
            reached.add(g)
            reached |= walk(g, path | {f})
        done[f] = reached
        return reached

    for f in files:
        walk(f, frozenset())
    return done


def chains(files, below):
    """The fewest chains f1, f2, ... of the files, with each f(i) in
    below[f(i+1)]."""
    # Largest first: the matching then mostly follows the deep includes.
    order = sorted(files, key=lambda f: (-len(below[f]), f))
    members = set(files)
    matched_above = {}  # file -> the file right above it in its chain

    def augment(upper, seen):
        for lower in sorted(below[upper] & members):
            if lower in seen:
                continue
            seen.add(lower)
            if lower not in matched_above or augment(matched_above[lower], seen):
                matched_above[lower] = upper
                return True
        return False

    sys.setrecursionlimit(max(10000, 4 * len(files)))
    for f in order:
        augment(f, set())
    next_below = {upper: lower for lower, upper in matched_above.items()}
    result = []
    for top in order:
        if top in matched_above:
            continue
        chain = [top]
        while chain[-1] in next_below:
            chain.append(next_below[chain[-1]])
        result.append(list(reversed(chain)))
    return result


def prefixes(files, below, heavy_of, count):
    """Each file's prefix: (a header of ours or None, heavy outside headers),
    all of which the file includes. At most count prefixes are made, chosen
    one by one for what they save over the files they fit."""
    def size(root):
        return 0 if root is None else len(below[root]) + 1

    # What a prefix saves a unit, in rough seconds of one core: the heavy
    # headers by what they cost alone, ours by the headers below them.
    weight = {"<fmt/format.h>": 2.0, "<regex>": 1.0, "<boost/regex.hpp>": 2.0, "<gtest/gtest.h>": 2.5,
              "<gmock/gmock.h>": 1.0}

    def saves(key):
        root, heavy = key
        return sum(weight[h] for h in heavy) + 0.05 * size(root)

    def fits(key, f):
        root, heavy = key
        return (root is None or root in below[f]) and set(heavy) <= set(heavy_of[f])

    # Candidates: the headers of ours most included, with or without the
    # heavy headers their files share, and those heavy headers alone.
    included_by = {}
    for f in files:
        for g in below[f]:
            included_by[g] = included_by.get(g, 0) + 1
    roots = [None] + sorted(included_by, key=lambda g: -included_by[g] * size(g))[:40]
    candidates = set()
    for f in files:
        for root in roots:
            if root is None or root in below[f]:
                candidates.add((root, tuple(heavy_of[f])))
                candidates.add((root, ()))
    candidates.discard((None, ()))

    best_of = {f: 0.0 for f in files}
    made = []
    for _ in range(count):
        gains = {}
        for key in candidates:
            if key in made:
                continue
            s = saves(key)
            g = sum(s - best_of[f] for f in files if s > best_of[f] and fits(key, f))
            if g > 0:
                gains[key] = g
        if not gains:
            break
        key = max(gains, key=lambda k: (gains[k], k[0] or "", k[1]))
        made.append(key)
        for f in files:
            if fits(key, f):
                best_of[f] = max(best_of[f], saves(key))
    chosen = {}
    for f in files:
        fitting = [k for k in made if fits(k, f)]
        chosen[f] = max(fitting, key=lambda k: (saves(k), k[0] or "", k[1]), default=(None, ()))
    return chosen


def unit_text(chain):
    lines = ['#include "%s"' % f for f in chain]
    # Once more: each guard must hold (a source at the top has none).
    lines += ['#include "%s"' % f for f in chain if f.endswith(".h")]
    return "\n".join(lines) + "\n"


def compile_unit(compiler, args, root, path, pch=None):
    command = [compiler, "-fsyntax-only", "-I" + root, "-I" + os.path.join(root, "include")] + args
    if pch:
        command += ["-include-pch", pch]
    done = subprocess.run(command + [path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace")
    return done.returncode == 0, done.stdout


def build_pch(compiler, args, root, key, out):
    ours, heavy = key
    with open(out + ".h", "w") as text:
        for h in heavy:
            text.write("#include %s\n" % h)
        if ours:
            text.write('#include "%s"\n' % ours)
    # The templates the prefix uses are instantiated once, in it: otherwise
    # every unit that loads it does so at its end, which costs most of what
    # the prefix saves.
    command = [compiler, "-x", "c++-header", "-fpch-instantiate-templates", "-I" + root,
               "-I" + os.path.join(root, "include")] + args
    done = subprocess.run(command + [out + ".h", "-o", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--prefixes", type=int, default=0,
                        help="precompiled prefixes to make (clang only: its load lazily)")
    parser.add_argument("--list", action="store_true", help="print the units and compile nothing")
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()
    root = os.path.abspath(options.root)

    files = files_to_check(root)
    ours, outside = include_graph(root, files)
    below = closures(files, ours)
    heavy_of = {}
    for f in files:
        reached = set(outside[f])
        for g in below[f]:
            reached |= outside[g]
        heavy_of[f] = [h for h in HEAVY if h in reached]
    prefix = prefixes(files, below, heavy_of, options.prefixes)
    groups = {}
    for f in files:
        groups.setdefault(prefix[f], []).append(f)
    units = [(key, chain) for key in sorted(groups, key=lambda k: (k[0] or "", k[1]))
             for chain in chains(groups[key], below)]
    if options.list:
        for key, chain in units:
            shown = " ".join(list(key[1]) + ([key[0]] if key[0] else []))
            print(("[%s] " % shown if shown else "") + " < ".join(chain))
        print("%d files in %d units, %d prefixes" % (len(files), len(units), len(groups) - ((None, ()) in groups)))
        return 0

    failed = []
    with tempfile.TemporaryDirectory(prefix="trel-headers-") as work:
        pchs = {}
        for i, key in enumerate(k for k in sorted(groups, key=lambda k: (k[0] or "", k[1])) if k != (None, ())):
            out = os.path.join(work, "prefix%d.pch" % i)
            # A prefix that does not build is no prefix: its files are
            # compiled without it (and a header of it fails in its unit).
            pchs[key] = out if build_pch(options.compiler, options.args, root, key, out) else None
        jobs = []
        for i, (key, chain) in enumerate(units):
            path = os.path.join(work, "unit%d.cpp" % i)
            with open(path, "w") as out:
                out.write(unit_text(chain))
            jobs.append((path, pchs.get(key)))
        with ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
            results = list(pool.map(lambda job: compile_unit(options.compiler, options.args, root, *job), jobs))
        for (_, chain), (ok, chain_output) in zip(units, results):
            if ok:
                continue
            # Which of them fail alone: each in a unit of its own.
            before = len(failed)
            for f in chain:
                path = os.path.join(work, "alone.cpp")
                with open(path, "w") as out:
                    out.write(unit_text([f]))
                alone, output = compile_unit(options.compiler, options.args, root, path)
                if not alone:
                    failed.append((f, output))
            if len(failed) == before:
                failed.append((" < ".join(chain), chain_output))
    if failed:
        for f, output in failed:
            print("=== %s does not compile on its own:\n%s" % (f, output))
        print("%d of %d files do not compile on their own" % (len(failed), len(files)))
        return 1
    print("%d files compile on their own (%d units, %d precompiled prefixes)" % (len(files), len(units), len(pchs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
