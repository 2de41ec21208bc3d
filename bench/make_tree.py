#!/usr/bin/env python3
# A deterministic tree of N small files for the benchmarks: 100 files a
# folder, names with blanks, quotes, a backslash, a star, non-ASCII letters
# and a leading dash. Usage: make_tree.py ROOT N
import os
import sys

root, n = sys.argv[1], int(sys.argv[2])
names = ["plain", "with space", "quote's", 'dq"x', "caf\u00e9", "-dash", "star*", "back\\slash"]
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 10000), "s%03d" % ((i // 100) % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "%s %06d.txt" % (names[i % len(names)], i)), "w") as f:
        f.write("file %d\n" % i * (1 + i % 7))
