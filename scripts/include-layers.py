#!/usr/bin/env python3
"""The include structure of the product folders, read from their #include "..." lines.

Prints the include lines between folders (and which of them run upward), the circles
between modules (a header and its source file are one module), the mutable globals
of headers that a file of another folder writes, and the counts of mutable globals:
those of headers, and the file-local ones (file statics and variables of anonymous
namespaces in the .cpp files). With --check it exits 1 when an include runs upward, a
module depends on itself through others, or a header global is written from another
folder than its header's and is not one of the known ones below. With --check-limits
it exits 1 when either count of mutable globals exceeds GLOBALS_LIMIT.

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
    scripts/include-layers.py --check-limits   # exit 1 when a count exceeds its limit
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
# the reason (none today). A new one fails the check; one that no longer needs its entry
# is reported.
KNOWN_FOREIGN_WRITERS = {}
# The most mutable globals of each kind: in headers, and file-local ones.
GLOBALS_LIMIT = 30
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


NOT_VARIABLE = re.compile(r'^\s*(typedef|using|template|extern|struct|class|enum|union|namespace|friend)\b')


def declarator_head(declaration):
    """The declaration without its initialiser ("= ..." or "{...}")."""
    return re.sub(r'\{.*\}\s*$', '', declaration.split('=')[0], flags=re.S)


def is_const(declaration):
    """True when the declared object cannot change: constexpr, or const at its own level."""
    head = declarator_head(declaration)
    if re.search(r'\bconstexpr\b', head):
        return True
    head = re.sub(r'\[[^\]]*\]', '', head).strip()
    m = re.match(r'^(.*?)([A-Za-z_]\w*)\s*$', head, re.S)
    if not m:
        return False
    before = m.group(1)
    if re.search(r'\*\s*const\s*$', before):
        return True
    return re.search(r'\bconst\b', before) is not None and '*' not in before and '&' not in before


def declared_name(declaration):
    head = declarator_head(declaration)
    pointer = re.search(r'\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(', head)
    if pointer:
        return pointer.group(1)
    if '(' in head:
        return None  # a function's declaration
    head = re.sub(r'\[[^\]]*\]', '', head).strip()
    m = re.search(r'([A-Za-z_]\w*)\s*$', head)
    return m.group(1) if m else None


def namespace_statements(code):
    """(statement, in_anonymous_namespace) for each statement at namespace scope."""
    stack, text, init, out = [], '', 0, []
    i = 0
    while i < len(code):
        c = code[i]
        at_scope = all(kind in ('ns', 'anon') for kind in stack)
        if c == '#' and at_scope and init == 0 and text.strip() == '':
            j = code.find('\n', i)
            i = len(code) if j < 0 else j + 1
            continue
        if c == '{':
            if at_scope and init == 0:
                m = re.search(r'\bnamespace\s*(\w*)\s*$', text)
                if m:
                    stack.append('anon' if not m.group(1) else 'ns')
                    text = ''
                elif re.search(r'=\s*$', text) or re.search(r'\b[A-Za-z_]\w*\s*(\[[^\]]*\])*\s*$', text) and not re.search(r'\)\s*(const\s*)?$', text) and not NOT_VARIABLE.match(text) and re.search(r'\w\s+[\w*&]', text.strip()):
                    init = 1
                    text += c
                else:
                    stack.append('body')
            elif init:
                init += 1
                text += c
            else:
                stack.append('body')
        elif c == '}':
            if init:
                init -= 1
                text += c
            else:
                kind = stack.pop() if stack else None
                if all(k in ('ns', 'anon') for k in stack):
                    text = ''
        elif c == ';' and at_scope and init == 0:
            out.append((text.strip(), 'anon' in stack))
            text = ''
        elif at_scope:
            text += c
        i += 1
    return out


def file_locals_of(code):
    names = []
    for statement, anonymous in namespace_statements(code):
        statement = ' '.join(statement.split())
        if not statement or NOT_VARIABLE.match(statement):
            continue
        is_static = re.match(r'^static\b', statement) is not None
        if not (anonymous or is_static):
            continue
        if re.search(r'\binline\b', statement) and '(' in statement.split('=')[0]:
            continue
        for part in split_declarators(statement):
            name = declared_name(part)
            if name and not is_const(part) and name not in ('static',):
                names.append(name)
    return names


def split_declarators(statement):
    """'static int A = 0, B;' -> each declarator with the shared type."""
    depth, parts, cur = 0, [], ''
    for c in statement:
        if c in '([{<':
            depth += 1
        elif c in ')]}>':
            depth -= 1
        if c == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += c
    parts.append(cur)
    if len(parts) == 1:
        return parts
    m = re.match(r'^(.*?)([*&\s]*[A-Za-z_]\w*\s*(\[[^\]]*\])*\s*(=.*)?)$', parts[0], re.S)
    typ = m.group(1) if m else ''
    return [parts[0]] + [typ + ' ' + p.strip() for p in parts[1:]]


def file_local_globals(files):
    found = {}
    for name in files:
        if name.endswith('.cpp'):
            names = file_locals_of(code_of(name))
            if names:
                found[name] = names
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
    header_count = len(header_globals(files))
    local = file_local_globals(files)
    local_count = sum(len(names) for names in local.values())
    print(f'mutable globals in headers: {header_count} (limit {GLOBALS_LIMIT})')
    print(f'file-local mutable globals: {local_count} (limit {GLOBALS_LIMIT})')
    for name in sorted(local):
        print(f'  {name}: {" ".join(local[name])}')
    if '--check' in sys.argv[1:] and (up or unknown or new):
        return 1
    if '--check-limits' in sys.argv[1:] and (header_count > GLOBALS_LIMIT or local_count > GLOBALS_LIMIT):
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
