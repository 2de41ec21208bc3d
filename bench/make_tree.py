#!/usr/bin/env python3
# Deterministic trees for the benchmarks. Usage: make_tree.py ROOT N [KIND]
#   small (default): N small files, 100 a folder, names with blanks, quotes,
#     a backslash, a star, non-ASCII letters and a leading dash.
#   realistic: N files in folders of 10-30, sizes 0-16 KiB log-uniform with
#     a few 1-4 MiB files (about 634 MiB for 100 000 files), two thirds
#     compressible text and the rest incompressible bytes.
#   million: N tiny files, 100 a folder, 100 folders a level (the scale test).
import os
import random
import sys

root, n = sys.argv[1], int(sys.argv[2])
kind = sys.argv[3] if len(sys.argv) > 3 else "small"

if kind == "small":
    names = ["plain", "with space", "quote's", 'dq"x', "caf\u00e9", "-dash", "star*", "back\\slash"]
    for i in range(n):
        d = os.path.join(root, "d%03d" % (i // 10000), "s%03d" % ((i // 100) % 100))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "%s %06d.txt" % (names[i % len(names)], i)), "w") as f:
            f.write("file %d\n" % i * (1 + i % 7))
elif kind == "million":
    for i in range(n):
        d = os.path.join(root, "d%03d" % (i // 10000), "s%03d" % ((i // 100) % 100))
        if i % 100 == 0:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%07d.txt" % i), "w") as f:
            f.write("file %d\n" % i)
elif kind == "realistic":
    rng = random.Random(18)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(2000)]
    text = []
    size = 0
    while size < 5 << 20:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 14))) + "\n"
        text.append(line)
        size += len(line)
    text = "".join(text).encode()
    noise = rng.randbytes(5 << 20)
    big_every = 550  # about 180 files of 1-4 MiB for 100 000 files
    folder = 0
    i = 0
    while i < n:
        d = os.path.join(root, "p%03d" % (folder // 200), "folder %04d" % folder)
        os.makedirs(d, exist_ok=True)
        for _ in range(min(rng.randint(10, 30), n - i)):
            if i % big_every == big_every - 1:
                length = rng.randint(1 << 20, 4 << 20)
            else:
                length = int(2 ** rng.uniform(0, 14)) - 1
            compressible = rng.random() < 2 / 3
            source = text if compressible else noise
            start = rng.randint(0, len(source) - length)
            ext = "txt" if compressible else "bin"
            with open(os.path.join(d, "file %06d.%s" % (i, ext)), "wb") as f:
                f.write(source[start:start + length])
            i += 1
        folder += 1
else:
    sys.exit("unknown kind: " + kind)
