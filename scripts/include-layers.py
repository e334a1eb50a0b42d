#!/usr/bin/env python3
"""The include structure of the product folders, read from their #include "..." lines.

Prints the include lines between folders (and which of them run upward), the circles
between modules (a header and its source file are one module), and the mutable globals
of headers that a file of another folder writes. With --check it exits 1 when an include
runs upward, a module depends on itself through others, or a header global is written
from another folder than its header's and is not one of the known ones below.

A write is an assignment, an increment or decrement, a field or element assigned, the
address taken, or the global as the destination of AppendText, CopyBytes or FillBytes.
Writes through the functions of the global's own module are its own.

Floors, lowest first: base/ (the ground, with the build's constants), then the
primitives install/ rollback/ inuse/, then sequence/, then ui/ and startup/. A folder may include its own floor and the floors below; of the
primitives, rollback/ and inuse/ may include install/ (the item table, the folder
rules, the registry records, the view). Start-up and the dialog may include each
other's headers (start-up runs the dialog; the Admin command and the link poll call
start-up), but no module circle may pass through them.

    scripts/include-layers.py            # the report
    scripts/include-layers.py --check    # the report, exit 1 on a break of the rules
"""
import collections
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLOOR = {'base': 0, 'install': 1, 'rollback': 1, 'inuse': 1, 'sequence': 2, 'ui': 3, 'startup': 3}
# Within the primitives' floor: who may include whom.
PRIMITIVES_MAY = {('rollback', 'install'), ('inuse', 'install')}
# Module circles that a change under way still leaves, each with the reason (none today).
KNOWN_CIRCLES = set()
# Header globals that files of another folder still write, each with those writers and
# the reason. A new one fails the check; one that no longer needs its entry is reported.
KNOWN_FOREIGN_WRITERS = {
    # The group texts: the primitives below read them (the journal, the registry
    # records), the dialog writes them from its field and the recorded settings.
    ('GroupText', 'ui'): 'the group field',
    ('RecordedGroupText', 'ui'): 'the dialog reads the recorded settings',
    ('CommonProgramsAvailable', 'ui'): 'the dialog fills the group list',
    # The waits of a retry and of the link let the dialog's messages through while the
    # dialog runs.
    ('SharingRetryWait', 'ui'): 'the dialog sets its pump for the retries',
    ('LinkWait', 'ui'): 'the dialog sets its pump for the link',
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_includes():
    files = []
    for folder in sorted(FLOOR):
        path = os.path.join(ROOT, folder)
        if os.path.isdir(path):
            files += [folder + '/' + n for n in sorted(os.listdir(path)) if n.endswith(('.cpp', '.h'))]
    includes = []
    for name in files:
        with open(os.path.join(ROOT, name), encoding='latin-1') as text:
            for line in text:
                m = INCLUDE.match(line)
                if m and m.group(1).split('/')[0] in FLOOR:
                    includes.append((name, m.group(1)))
    return files, includes


def upward(source, target):
    a, b = source.split('/')[0], target.split('/')[0]
    if a == b:
        return False
    if a in ('ui', 'startup') and b in ('ui', 'startup'):
        return False
    if FLOOR[b] == FLOOR[a]:
        return (a, b) not in PRIMITIVES_MAY
    return FLOOR[b] > FLOOR[a]


def module(path):
    return os.path.splitext(path)[0]


def circles(files, includes):
    edges = collections.defaultdict(set)
    for source, target in includes:
        if module(source) != module(target):
            edges[module(source)].add(module(target))
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(set(module(f) for f in files)):
        if v not in index:
            visit(v)
    return found


EXTERN = re.compile(r'^\s*extern\s+(?!"C")([^;()]*?)\b([A-Za-z_]\w*)\s*(\[[^\]]*\])*\s*;')


def code_of(name):
    with open(os.path.join(ROOT, name), encoding='latin-1') as text:
        code = text.read()
    code = re.sub(r'/\*.*?\*/', ' ', code, flags=re.S)
    code = re.sub(r'//[^\n]*', '', code)
    return re.sub(r'"(\\.|[^"\\])*"', '""', code)


def header_globals(files):
    found = {}
    for name in files:
        if not name.endswith('.h'):
            continue
        for line in code_of(name).splitlines():
            m = EXTERN.match(line)
            if m and not re.search(r'\bconst(expr)?\b', m.group(1)):
                found[m.group(2)] = name
    return found


def writes(name):
    n = re.escape(name)
    return re.compile(
        r'(?<![\w.>])' + n + r'\b(\s*\[[^\]]*\])*(\s*\.\s*\w+(\s*\[[^\]]*\])*)*\s*(=(?!=)|\+=|-=|\|=|&=|\+\+|--)'
        r'|(\+\+|--)\s*' + n + r'\b|(?<![&\w)\]])&\s*' + n + r'\b(?!\s*\.)'
        r'|\bAppendText\s*\(\s*' + n + r'\b|\bCopyBytes\s*\([^;,]*,[^;,]*,\s*' + n + r'\b'
        r'|\bFillBytes\s*\([^;,]*,\s*&?\s*' + n + r'\b')


def foreign_writers(files):
    globals_ = header_globals(files)
    codes = {name: code_of(name) for name in files}
    found = collections.defaultdict(set)
    for glob, header in globals_.items():
        pattern = writes(glob)
        home = header.split('/')[0]
        for name, code in codes.items():
            folder = name.split('/')[0]
            if folder != home and pattern.search(code):
                found[(glob, folder)].add(name)
    return found


def main():
    files, includes = read_includes()
    arrows = collections.Counter()
    for source, target in includes:
        if source.split('/')[0] != target.split('/')[0]:
            arrows[(source.split('/')[0], target.split('/')[0])] += 1
    print('include lines between folders:')
    for (a, b), n in sorted(arrows.items()):
        print(f'  {a} -> {b}: {n}')
    up = [(s, t) for s, t in includes if upward(s, t)]
    print(f'upward include lines: {len(up)}')
    for s, t in up:
        print(f'  {s} -> {t}')
    found = circles(files, includes)
    print(f'module circles: {len(found)}')
    unknown = 0
    for group in found:
        known = frozenset(group) in KNOWN_CIRCLES
        unknown += 0 if known else 1
        print(f'  {len(group)} modules{" (known)" if known else ""}: {" ".join(group)}')
    foreign = foreign_writers(files)
    known = set(KNOWN_FOREIGN_WRITERS)
    new = sorted(k for k in foreign if k not in known)
    stale = sorted(k for k in known if k not in foreign)
    print(f'header globals written from another folder: {len(foreign)} ({len(new)} not known)')
    for glob, folder in sorted(foreign):
        tag = '' if (glob, folder) in known else ' (not known)'
        print(f'  {glob} from {folder}/{tag}: {" ".join(sorted(foreign[(glob, folder)]))}')
    for glob, folder in stale:
        print(f'  known, no longer written: {glob} from {folder}/')
    if '--check' in sys.argv[1:] and (up or unknown or new):
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
