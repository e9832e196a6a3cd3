"""ToNumber's work grows linearly with the length of the text.

Counts the instructions ToNumber executes (callgrind, collecting only inside
ToNumber and what it calls) on texts of 10 kB and of 10 MB built from the
same pieces, and fails when the long text costs more per byte than the short
one, with a quarter's allowance. Counted instructions do not depend on the
machine's speed or load, so this is no timing test.

The shapes are a table of the grammar's parts (long digit runs, zeros,
blanks, exponents) plus every input of the fuzzer's seed corpus and a few of
the inputs the fuzz run found, each repeated to the length.

    number_cost_test.py COST_BINARY SEED_CORPUS [FOUND_CORPUS]
"""

import concurrent.futures
import math
import os
import pathlib
import subprocess
import sys
import tempfile

SHORT = 10_000
LONG = 10_000_000
ALLOWANCE = 1.25
FOUND_SAMPLE = 6

# (name, prefix, unit repeated, suffix)
SHAPES = [
    ("digits", b"", b"7", b""),
    ("zeros then a digit", b"", b"0", b"1"),
    ("fraction of zeros", b"0.", b"0", b"1"),
    ("fraction digits", b".", b"9", b""),
    ("blanks then a number", b"", b" ", b"5"),
    ("tabs and blanks", b"", b"\t ", b"-5"),
    ("long exponent", b"1e", b"9", b""),
    ("long negative exponent", b"1e-", b"9", b""),
    ("digits with an exponent", b"", b"1234567890", b".5e3"),
    ("zeros with a huge exponent", b"0.", b"0", b"e999999999"),
    ("digits cancelled by an exponent", b"1", b"0", b"e-9999999"),
    ("a number then text", b"-5", b"x", b""),
    ("text", b"", b"abc", b""),
    ("signs", b"", b"+-", b"1"),
    ("points", b"", b".", b"1"),
]


def count(binary, workdir, index, name, prefix, unit, suffix, length):
    """Instructions ToNumber executes on one text, and the value it read."""
    stem = pathlib.Path(workdir) / f"shape{index}-{length}"
    parts = []
    for part, data in (("prefix", prefix), ("unit", unit), ("suffix", suffix)):
        path = stem.with_suffix(f".{part}")
        path.write_bytes(data)
        parts.append(str(path))
    out = stem.with_suffix(".callgrind")
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
         "--toggle-collect=zirvo::ToNumber*", binary, *parts, str(length)],
        capture_output=True, text=True, env={**os.environ, "ASAN_OPTIONS": "", "LSAN_OPTIONS": ""})
    if run.returncode != 0:
        raise RuntimeError(f"{name}: the cost driver failed:\n{run.stderr}")
    size, value = run.stdout.split()
    totals = [line for line in out.read_text().splitlines() if line.startswith("totals:")]
    if not totals:
        raise RuntimeError(f"{name}: callgrind wrote no totals")
    return int(size), float(value), int(totals[0].split()[1])


def shapes_from_corpus(label, directory, limit=None):
    files = sorted(p for p in pathlib.Path(directory).iterdir() if p.is_file())
    shapes = [(f"{label} {p.name}", b"", p.read_bytes(), b"") for p in files
              if p.stat().st_size > 0]
    return shapes[:limit] if limit else shapes


def main(argv):
    binary = argv[1]
    shapes = list(SHAPES) + shapes_from_corpus("seed", pathlib.Path(argv[2]))
    if len(argv) > 3 and pathlib.Path(argv[3]).is_dir():
        shapes += shapes_from_corpus("found", pathlib.Path(argv[3]), FOUND_SAMPLE)

    failures = []
    with tempfile.TemporaryDirectory(prefix="zirvo-cost-") as workdir, \
            concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        jobs = [(shape, pool.submit(count, binary, workdir, index, *shape, SHORT),
                 pool.submit(count, binary, workdir, index, *shape, LONG))
                for index, shape in enumerate(shapes)]
        print(f"{'shape':40} {'per byte at 10 kB':>18} {'per byte at 10 MB':>18}")
        for (name, *_), short_job, long_job in jobs:
            short_size, short_value, short_cost = short_job.result()
            long_size, long_value, long_cost = long_job.result()
            short_per_byte = short_cost / short_size
            long_per_byte = long_cost / long_size
            print(f"{name[:40]:40} {short_per_byte:18.3f} {long_per_byte:18.3f}")
            if not (math.isfinite(short_value) and math.isfinite(long_value)):
                failures.append(f"{name}: ToNumber gave a value that is not finite")
            if long_per_byte > ALLOWANCE * short_per_byte:
                failures.append(f"{name}: {long_per_byte:.3f} instructions per byte at 10 MB, "
                                f"{short_per_byte:.3f} at 10 kB")
    print(f"{len(shapes)} shapes counted")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
