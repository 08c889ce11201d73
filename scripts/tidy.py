#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy at the root) on every tracked C++ file; scripts/tidy.sh calls it.

Each tracked .cpp is checked with its own compile command: the Linux sources from
build/asan's compile_commands.json, the Windows-only ones (*_win32.cpp and the rest the Linux
build leaves out) from build/mingw's, run through clang for the mingw-w64 target; a source
both builds compile that has #ifdef _WIN32 branches is checked with each. A .cpp that
neither build compiles (the fuzz targets) borrows the command of its nearest neighbour. Every
tracked header is checked through the sources that include it; one that none includes gets a
one-line source of its own. A file that passed is remembered in a cache outside the clone
(key: the file, its command, the checks, clang-tidy's version and every tracked header), so
a second run checks only what changed.

  scripts/tidy.py [--fix] [--jobs N] [FILE...]

--fix applies every fix clang-tidy offers (the renames of readability-identifier-naming) to
the whole tree at once: each source's fixes are exported, and clang-apply-replacements merges
them, so a name declared in a header and used in many sources is renamed once, everywhere.
It then checks again and lists what is left for a hand edit. Exit status 1 on any finding.
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDERS = "app|bench|bridge|copier|ea|entry|fuzz|history|launcher|parser|telegram|tools|ui"
# Only the C++ headers of this clone's own folders: never build/ or third_party/, nor the
# expert advisor's MQL sources, which the model compiles as C++ but which follow MQL's habits.
HEADER_FILTER = "^" + re.escape(ROOT).replace("\\-", "-") + "/(" + FOLDERS + ")/.*\\.(h|inc)$"
MINGW_TARGET = "x86_64-w64-mingw32"
# Files the C++ sources include besides headers: the expert advisor's MQL sources and the
# model's .inc.
INCLUDED_SUFFIXES = (".h", ".inc", ".mqh", ".mq4", ".mq5")
DIAGNOSTIC = re.compile(r"^(.+?):(\d+):(\d+): (warning|error): (.*?)(?: \[([^\]]+)\])?$")


def run(args, **kwargs):
    return subprocess.run(args, cwd=ROOT, check=True, capture_output=True, text=True, **kwargs)


def tracked(*patterns):
    out = run(["git", "ls-files", "-z", "--", *patterns]).stdout
    return [f for f in out.split("\0") if f]


def load_commands(build):
    """The compile commands of one build folder by source path relative to the root, as
    argument lists; files outside the clone (generated sources) are left out."""
    path = os.path.join(ROOT, "build", build, "compile_commands.json")
    if not os.path.isfile(path):
        return {}
    commands = {}
    with open(path, encoding="utf-8") as f:
        for entry in json.load(f):
            source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
            relative = os.path.relpath(source, ROOT)
            if relative.startswith(("..", "build/", "third_party/")) or relative in commands:
                continue
            args = entry.get("arguments") or shlex.split(entry["command"])
            commands[relative] = (entry["directory"], args)
    return commands


def gcc_include_dirs(compiler):
    """The C++ include folders the mingw-w64 g++ searches, so that clang finds that standard
    library rather than the Linux one."""
    out = subprocess.run([compiler, "-E", "-x", "c++", "-", "-v"], input="", capture_output=True,
                         text=True, check=True).stderr
    inside, dirs = False, []
    for line in out.splitlines():
        if line.startswith("#include <...>"):
            inside = True
        elif line.startswith("End of search list"):
            break
        elif inside:
            dirs.append(os.path.normpath(line.strip()))
    # clang brings its own intrinsics headers; gcc's would not parse.
    return [d for d in dirs if "/include/c++" in d or d.endswith(MINGW_TARGET + "/include")]


def for_clang(args, windows, mingw_includes):
    """A compile command of GCC's rewritten for clang-tidy: the compiler's warnings are the
    builds' business (they stop on them), so every -W flag goes, with them the GCC-only ones
    clang rejects; the object file goes too. A mingw command targets Windows with mingw's
    headers."""
    # Asio looks for coroutines in libc++'s <experimental/coroutine> under clang; the standard
    # library here is GCC's, whose <coroutine> clang reads as well.
    out = ["clang++", "-DASIO_HAS_CO_AWAIT=1", "-DASIO_HAS_STD_COROUTINE=1"]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True  # the object file; the source, added back by with_source
        elif not (arg.startswith("-W") and not arg.startswith("-Wl,")):
            out.append(arg)
    if windows:
        out[1:1] = ["--target=" + MINGW_TARGET, "-nostdinc++"] + [
            "-isystem" + d for d in mingw_includes]
    return out


def with_source(args, source):
    return args + [os.path.join(ROOT, source) if not os.path.isabs(source) else source]


INCLUDES = {}


def includes_of(path):
    """The project files `path` includes with #include "...", relative to the root."""
    if path in INCLUDES:
        return INCLUDES[path]
    found = []
    try:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        text = ""
    for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
        # As the compiler looks: beside the including file first, then from the root (-I).
        for candidate in (os.path.join(os.path.dirname(path), name), name):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(os.path.join(ROOT, candidate)):
                found.append(candidate)
                break
    INCLUDES[path] = found
    return found


def reached_from(sources):
    seen, stack = set(), list(sources)
    while stack:
        for header in includes_of(stack.pop()):
            if header not in seen:
                seen.add(header)
                stack.append(header)
    return seen


def neighbour(path, commands):
    """The command of the compiled source nearest to `path` in the tree (the longest shared
    folder prefix; among equals, the one with the most include folders)."""
    def score(other):
        prefix = os.path.commonpath([path, other])
        shared = len(prefix.split("/")) if prefix else 0
        includes = sum(1 for a in commands[other][1] if a.startswith(("-I", "-isystem")))
        return (shared, includes, other)
    return max(commands, key=score)


class Unit:
    """One clang-tidy run: a source (or a header's generated source) with its command."""

    def __init__(self, name, source, directory, args, text_key, path=None, database=""):
        self.name, self.source, self.directory, self.args = name, source, directory, args
        self.text_key = text_key
        self.path = path or name  # the tracked file it checks
        # The compile database's subfolder of the scratch folder: clang-tidy runs every
        # command a database holds for a file, so a second command for one file needs its own.
        self.database = database

    def key(self, common):
        """Names the cache entry of a pass; the same in every clone (the clone's path and the
        generated source's temporary folder left out)."""
        h = hashlib.sha256(common)
        h.update(self.name.encode() + b"\0" + self.text_key)
        h.update(json.dumps(self.args[:-1]).replace(ROOT, "@ROOT@").encode())
        return h.hexdigest()


def read_bytes(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def plan(files, scratch):
    """The units to run: every tracked .cpp (or those of `files`), then a unit for each tracked
    header that none of them includes."""
    linux = load_commands("asan")
    windows = load_commands("mingw")
    if not linux:
        sys.exit("tidy: no build/asan/compile_commands.json (cmake --preset asan)")
    mingw_includes = []
    if windows:
        compiler = next(iter(windows.values()))[1][0]
        mingw_includes = gcc_include_dirs(compiler)

    sources = tracked("*.cpp")
    headers = tracked("*.h")
    wanted = None
    if files:
        wanted = {os.path.normpath(os.path.relpath(os.path.realpath(f), ROOT)) for f in files}
    units, missing = [], []
    for source in sources:
        if source in linux:
            directory, args = linux[source]
            args = for_clang(args, False, mingw_includes)
        elif source in windows:
            directory, args = windows[source]
            args = for_clang(args, True, mingw_includes)
        elif source.endswith("_win32.cpp"):
            missing.append(source)
            continue
        else:
            directory, args = linux[neighbour(source, linux)]
            args = for_clang(args, False, mingw_includes)
        args = with_source(args, source)
        units.append(Unit(source, os.path.join(ROOT, source), directory, args, read_bytes(source)))

    covered = reached_from([u.name for u in units])
    os.makedirs(os.path.join(scratch, "headers"), exist_ok=True)
    for header in headers:
        if header in covered:
            continue
        pool, windows_only = (windows, True) if "_win32" in header else (linux, False)
        if not pool:
            missing.append(header)
            continue
        other = neighbour(header, pool)
        directory, args = pool[other]
        args = for_clang(args, windows_only, mingw_includes)
        stub = os.path.join(scratch, "headers", header.replace("/", "__") + ".cpp")
        with open(stub, "w", encoding="utf-8") as f:
            f.write('#include "%s"\n' % header)
        args = with_source(args, stub)
        units.append(Unit(header, stub, directory, args, read_bytes(header)))

    # A shared source with Windows-only branches is checked a second time as the Windows build
    # compiles it, so that the code inside #ifdef _WIN32 (and the headers only it includes)
    # keeps the same rules.
    for source in sources:
        if source in linux and source in windows and b"_WIN32" in read_bytes(source):
            directory, args = windows[source]
            args = with_source(for_clang(args, True, mingw_includes), source)
            units.append(Unit(source + " (Windows)", os.path.join(ROOT, source), directory, args,
                              read_bytes(source), path=source, database="windows"))

    if wanted is not None:
        # A header that sources include is checked through the first of them.
        names = {u.path for u in units}
        for header in sorted(wanted - names):
            user = next((u for u in units if header in reached_from([u.path])), None)
            if user:
                wanted.add(user.path)
        units = [u for u in units if u.path in wanted]
        missing = [m for m in missing if m in wanted]
    return units, missing


def write_database(units, scratch):
    for database in sorted({u.database for u in units}):
        entries = [{"directory": u.directory, "file": u.source, "arguments": u.args}
                   for u in units if u.database == database]
        os.makedirs(os.path.join(scratch, database), exist_ok=True)
        with open(os.path.join(scratch, database, "compile_commands.json"), "w",
                  encoding="utf-8") as f:
            json.dump(entries, f)


def clang_tidy_version():
    return run(["clang-tidy", "--version"]).stdout


def common_key():
    """What every unit's result depends on besides its own text and command."""
    h = hashlib.sha256()
    h.update(clang_tidy_version().encode())
    h.update(HEADER_FILTER.replace(ROOT, "@ROOT@").encode())
    for path in sorted(tracked("*.clang-tidy", ".clang-tidy") +
                       tracked(*("*" + s for s in INCLUDED_SUFFIXES))):
        h.update(path.encode() + b"\0" + read_bytes(path) + b"\0")
    return h.digest()


def tidy(unit, scratch, fixes_dir):
    args = ["clang-tidy", "--quiet", "-p", os.path.join(scratch, unit.database),
            "--header-filter=" + HEADER_FILTER]
    if fixes_dir:
        args.append("--export-fixes=" + os.path.join(
            fixes_dir, hashlib.sha1(unit.name.encode()).hexdigest() + ".yaml"))
    args.append(unit.source)
    result = subprocess.run(args, cwd=ROOT, capture_output=True, text=True)
    lines = result.stdout.splitlines()
    found = any(DIAGNOSTIC.match(line) for line in lines)
    ok = result.returncode == 0 and not found
    if not ok and not found:
        lines = lines + result.stderr.splitlines()
    return ok, lines


def diagnostics(lines):
    """(location, text, check) of each finding, with the source lines clang-tidy shows under
    it."""
    current = None
    for line in lines:
        m = DIAGNOSTIC.match(line)
        if m:
            if current:
                yield current
            path = m.group(1)
            if path.startswith(ROOT + "/"):
                path = path[len(ROOT) + 1:]
            location = "%s:%s:%s" % (path, m.group(2), m.group(3))
            check = (m.group(6) or "").replace(",-warnings-as-errors", "")
            current = [location, m.group(4), m.group(5), check, []]
        elif current:
            current[4].append(line)
    if current:
        yield current


def naming_kind(text):
    m = re.match(r"invalid case style for (.+?) '", text)
    return m.group(1) if m else None


def check_all(units, scratch, jobs, cache_dir, fixes_dir=None):
    """Runs the units, prints every finding once, returns the number of failed units."""
    started = time.monotonic()
    common = common_key()
    todo, cached = [], 0
    for unit in units:
        if fixes_dir is None and os.path.exists(os.path.join(cache_dir, unit.key(common))):
            cached += 1
        else:
            todo.append(unit)
    failed, shown = [], set()
    by_check, by_kind = collections.Counter(), collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(tidy, u, scratch, fixes_dir): u for u in todo}
        for future in concurrent.futures.as_completed(futures):
            unit = futures[future]
            ok, lines = future.result()
            if ok:
                open(os.path.join(cache_dir, unit.key(common)), "w").close()
                continue
            failed.append(unit.name)
            print("tidy: FAILED %s" % unit.name, flush=True)
            found = list(diagnostics(lines))
            if not found:
                print("\n".join("  " + line for line in lines[-20:]))
            for location, severity, text, check, context in found:
                if (location, check) in shown:
                    continue
                shown.add((location, check))
                print("  %s: %s [%s]" % (location, text, check))
                for line in context[:2]:
                    print("    " + line)
                by_check[check] += 1
                kind = naming_kind(text)
                if kind:
                    by_kind[kind] += 1
            sys.stdout.flush()
    print("tidy: %d files checked (%d unchanged since they passed), %d failed, in %d s" %
          (len(units), cached, len(failed), time.monotonic() - started))
    if by_check:
        print("tidy: findings by check:")
        for check, n in by_check.most_common():
            print("  %5d  %s" % (n, check))
    if by_kind:
        print("tidy: names by kind:")
        for kind, n in by_kind.most_common():
            print("  %5d  %s" % (n, kind))
    return len(failed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fix", action="store_true", help="apply the fixes, then check again")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("files", nargs="*", help="only these tracked files")
    options = parser.parse_args()

    cache_home = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    cache_dir = os.path.join(cache_home, "quorvane", "tidy")
    os.makedirs(cache_dir, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="qv_tidy.")
    try:
        units, missing = plan(options.files, scratch)
        write_database(units, scratch)
        status = 0
        if missing:
            print("tidy: no compile command for (configure the mingw preset):")
            print("\n".join("  " + m for m in missing))
            status = 1
        if options.fix:
            fixes = os.path.join(scratch, "fixes")
            os.makedirs(fixes)
            check_all(units, scratch, options.jobs, cache_dir, fixes)
            print("tidy: applying the fixes", flush=True)
            subprocess.run(["clang-apply-replacements", "--format", "--style=file", fixes],
                           cwd=ROOT, check=True)
            print("tidy: checking again", flush=True)
        if check_all(units, scratch, options.jobs, cache_dir):
            status = 1
        return status
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
