#!/usr/bin/env python3
"""Writes a large generated Python tree dense with small functions, for the
figures of tools over multi-million-symbol stores (duplicates' memory).

Usage: bench/symbol_dense_tree.py DIR [--files N] [--functions M] [--seed S]

Each file holds M functions of five to eleven lines, made of statements drawn
from a small set, so that some bodies repeat (duplicate groups exist) and
most do not. The defaults (20,800 files of 115 functions) make about 520 MB
and 2.4 million symbols.
"""
import argparse, os, random

parser = argparse.ArgumentParser()
parser.add_argument('dir')
parser.add_argument('--files', type=int, default=20800)
parser.add_argument('--functions', type=int, default=115)
parser.add_argument('--seed', type=int, default=7)
args = parser.parse_args()

STATEMENTS = [
    'total = total + {a} * {b}',
    'if {a} > {b}:\n        {a} = {b} - 1',
    'for item in range({a}):\n        total += item % {b}',
    'values.append({a} + len(values))',
    'while {a} < {b}:\n        {a} += 2',
    'result = [x * {a} for x in values if x > {b}]',
    'name = "key_%d" % {a}',
    'total -= min({a}, {b})',
    'values = sorted(values)[:{a}]',
    'try:\n        total //= {b}\n    except ZeroDivisionError:\n        total = 0',
]

rng = random.Random(args.seed)
written = 0
for f in range(args.files):
    folder = os.path.join(args.dir, 'pkg%03d' % (f // 200))
    os.makedirs(folder, exist_ok=True)
    lines = []
    for k in range(args.functions):
        lines.append('def fn_%d_%d(values, a, b):' % (f, k))
        lines.append('    total = 0')
        for _ in range(rng.randint(3, 6)):
            lines.append('    ' + rng.choice(STATEMENTS).format(a=rng.choice('ab'), b=rng.randint(1, 9)))
        lines.append('    return total + %d' % k)
        lines.append('')
        lines.append('')
    text = '\n'.join(lines)
    with open(os.path.join(folder, 'mod%05d.py' % f), 'w') as out:
        out.write(text)
    written += len(text)
print('%d files, %d functions, %.0f MB' % (args.files, args.files * args.functions, written / 1e6))
