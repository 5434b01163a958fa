#!/usr/bin/env python3
"""Times the lexicon shell's word-list imports against foma's and hfst's on the same lines.

Per list: "import" (batches of 10000, one merge into the minimal network at the end), the
plainest form of the same work in the shell (a script that pushes every line as a rule, then
"union" and "build"), "importv2" (eight workers), foma's "read text" and hfst-strings2fst. Each is a whole process: the time is the best of --repeats runs taken in
turn, the memory the peak resident size of one more run under GNU time. Growth is the ratio of
a list's time to the time of the list ten times shorter.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time

ANALYSERS = ["/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin",
             "/usr/share/apertium/apertium-eng-cat/eng-cat.automorf.bin"]


def peak_run(command):
    """Runs `command` under GNU time; returns its peak resident size in MiB."""
    process = subprocess.run(["/usr/bin/time", "-f", "peak-kb %M"] + command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = process.stderr.decode(errors="replace").rstrip("\n").split("\n")
    if process.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), "\n".join(errors[-20:])))
    return float(errors[-1].split()[1]) / 1024.0


def timed_run(command):
    """Wall seconds and processor seconds of one run, output dropped."""
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s" % " ".join(command))
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime


def measure(repeats, commands):
    """Per command: (least wall seconds, least processor seconds, peak MiB)."""
    peaks = [peak_run(command) for command in commands]
    best = [[float("inf"), float("inf")] for _ in commands]
    for _ in range(repeats):
        for slot, command in zip(best, commands):
            seconds, cpu = timed_run(command)
            slot[0] = min(slot[0], seconds)
            slot[1] = min(slot[1], cpu)
    return [(b[0], b[1], p) for b, p in zip(best, peaks)]


def generated_lines(count, path, seed=7):
    """`count` distinct lines form:lemma+Tag over made-up stems with shared endings."""
    rng = random.Random(seed)
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]
    endings = [("", "+Nn+Sg"), ("s", "+Nn+Pl"), ("ed", "+Vb+Past"), ("ing", "+Vb+Prog"),
               ("er", "+Adj+Comp"), ("est", "+Adj+Sup"), ("ly", "+Adv")]
    seen = set()
    with open(path, "w", encoding="utf-8") as f:
        while len(seen) < count:
            stem = "".join(rng.choices(letters, weights, k=rng.randint(3, 10)))
            for ending, tag in endings[:rng.randint(1, len(endings))]:
                line = "%s%s:%s%s" % (stem, ending, stem, tag)
                if line in seen:
                    continue
                seen.add(line)
                f.write(line + "\n")
                if len(seen) == count:
                    break


def english_lines(root, work):
    """The English pack's lexicon lines, made as the pack build makes them; None when the
    Debian data is missing."""
    path = os.path.join(work, "english.lines")
    if os.path.exists(path):
        return path
    if not all(os.path.exists(binary) for binary in ANALYSERS):
        return None
    steps = os.path.join(root, "tools", "pack")
    dumps = []
    for binary in ANALYSERS:
        dump = os.path.join(work, os.path.basename(binary) + ".tsv")
        with open(dump, "w") as out:
            printer = subprocess.Popen(["lt-print", binary], stdout=subprocess.PIPE)
            subprocess.run([sys.executable, os.path.join(steps, "dump_analyser.py")],
                           stdin=printer.stdout, stdout=out, check=True)
            printer.wait()
        dumps.append(dump)
    subprocess.run([sys.executable, os.path.join(steps, "make_pack.py"), "--lang",
                    os.path.join(root, "lang", "english"), "--analysers"] + dumps +
                   ["--out", work], check=True, stdout=subprocess.DEVNULL)
    return path



def push_script(lines_path, path):
    """The lines as "push" commands, then one union and one build; lines holding a double
    quote (which a command cannot quote) are left out."""
    with open(lines_path, encoding="utf-8") as f, open(path, "w", encoding="utf-8") as out:
        for line in f:
            line = line.strip()
            if line and '"' not in line:
                out.write('push "%s"\n' % line)
        out.write("union\nbuild\n")


def compare(args, name, lines_path, directory):
    count = sum(1 for line in open(lines_path, encoding="utf-8") if line.strip())
    out = os.path.join(directory, "out")
    script = os.path.join(directory, "push.txt")
    push_script(lines_path, script)
    tlex = args.tlex
    commands = [
        [tlex, "-c", "import %s 10000;save %s.fst;exit" % (lines_path, out)],
        [tlex, "-c", "source %s;save %s.fst;exit" % (script, out)],
        [tlex, "-c", "importv2 %s;save %s.fst;exit" % (lines_path, out)],
        ["foma", "-e", "read text " + lines_path, "-e", "save stack %s.foma" % out, "-s"],
        ["hfst-strings2fst", "-j", "-i", lines_path, "-o", out + ".hfst"],
    ]
    names = ["import", "push all", "importv2", "foma", "hfst"]
    results = measure(args.repeats, commands)
    print("%s: %d lines" % (name, count))
    print("  %-10s %9s %9s %9s %9s %9s" % ("", "s", "cpu s", "MiB", "s / foma", "MiB / foma"))
    foma = results[3]
    for label, (seconds, cpu, peak) in zip(names, results):
        print("  %-10s %9.2f %9.2f %9.1f %9.2f %9.2f" %
              (label, seconds, cpu, peak, seconds / foma[0], peak / foma[2]))
    print("  importv2 speed-up over import: %.2f" % (results[0][0] / results[2][0]))
    print("  import / push all: time %.2f, memory %.2f" %
          (results[0][0] / results[1][0], results[0][2] / results[1][2]))
    sys.stdout.flush()
    return dict(zip(names, results))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tlex", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--lines", type=int, action="append",
                        help="generated lines per list (default 100000 and 1000000)")
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--no-english", action="store_true")
    args = parser.parse_args()
    sizes = sorted(args.lines or [100000, 1000000])
    with tempfile.TemporaryDirectory(prefix="norvik-tlex-import-") as directory:
        measured = {}
        for size in sizes:
            path = os.path.join(directory, "generated-%d.txt" % size)
            generated_lines(size, path)
            measured[size] = compare(args, "generated", path, directory)
            os.remove(path)
        for small, large in zip(sizes, sizes[1:]):
            if large == small * 10:
                for label in ("import", "importv2", "foma", "hfst"):
                    print("growth %d -> %d lines, %s: time x%.1f" %
                          (small, large, label, measured[large][label][0] /
                           measured[small][label][0]))
        if not args.no_english:
            path = english_lines(args.root, directory)
            if path is None:
                print("English lexicon lines: the Debian data is missing, skipped")
            else:
                compare(args, "English pack lexicon", path, directory)
    return 0


if __name__ == "__main__":
    sys.exit(main())
