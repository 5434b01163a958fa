#!/usr/bin/env python3
"""Growth of nvkc's time and memory with the size of a rule source.

Two shapes: one rule whose group holds n distinct alternatives,
`rule:{ (<'wa'> | <'wb'> | ...) } = Xy;`, and n rules of one distinct token each. For each n
the script prints the processor seconds and the peak resident size of a whole full build, the
ratio to the size before (a doubling: linear work gives 2, the target is at most 2.2), and in
the same run two references over the same n words: the plainest way to the same word set in
norvik, one lexicon statement `lexicon:{ wa, wb, ... } = Xy;`, and foma compiling the union of
the words (bench/peers/install-foma). Each figure is the fastest of --rounds runs, the sizes
taking turns, so that a loaded machine's swings do not make the ratios.
  bench/peers/compare-compile-growth [--shapes alternatives,rules] [--alternatives 1250,...]
      [--rules 4000,...] [--rounds N] [--no-peer | --peer-limit N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def word(i):
    """The i-th distinct word: "w" and letters (wa, wb, ..., wz, waa, ...)."""
    letters = ""
    i += 1
    while i:
        i, rest = divmod(i - 1, 26)
        letters = chr(97 + rest) + letters
    return "w" + letters


def alternatives_source(n):
    return "rule:{ (" + " | ".join("<'%s'>" % word(i) for i in range(n)) + ") } = Xy;\n"


def rules_source(n):
    return "".join("rule:{ <'%s'> } = Xy;\n" % word(i) for i in range(n))


def lexicon_source(n):
    return "lexicon:{ " + ", ".join(word(i) for i in range(n)) + " } = Xy;\n"


def foma_script(n):
    return "regex " + " | ".join("{%s}" % word(i) for i in range(n)) + ";\nquit\n"


def measure(command, stdin=None):
    """Runs `command` under GNU time; returns (processor seconds, peak resident MiB).

    GNU time runs in between: a child forked from this script would count the script's own
    memory, copied before the exec, in its peak.
    """
    process = subprocess.run(["/usr/bin/time", "-f", "%U %S %M"] + command, stdin=stdin,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = process.stderr.decode(errors="replace")
    if process.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), errors))
    last = errors.rstrip("\n").split("\n")[-1].split()
    return float(last[0]) + float(last[1]), float(last[2]) / 1024.0


class Case:
    def __init__(self, label, command, stdin_path=None):
        self.label = label
        self.command = command
        self.stdin_path = stdin_path
        self.seconds = None
        self.mib = None

    def run(self):
        if self.stdin_path is None:
            seconds, mib = measure(self.command)
        else:
            with open(self.stdin_path, "rb") as stdin:
                seconds, mib = measure(self.command, stdin)
        self.seconds = seconds if self.seconds is None else min(self.seconds, seconds)
        self.mib = mib if self.mib is None else min(self.mib, mib)


def ratio(now, before):
    return "%5.2f" % (now / before) if before and before > 0 else "    -"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--nvkc", required=True)
    parser.add_argument("--shapes", default="alternatives,rules")
    parser.add_argument("--alternatives", default="1250,2500,5000,10000,20000,40000,80000,160000")
    parser.add_argument("--rules", default="4000,8000,16000,32000,64000")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--no-peer", action="store_true", help="leave foma out")
    # foma's union of n words grows faster than linearly (about 3x per doubling here).
    parser.add_argument("--peer-limit", type=int, default=40000,
                        help="largest n given to foma")
    args = parser.parse_args()
    nvkc = os.path.abspath(args.nvkc)
    if not os.access(nvkc, os.X_OK):
        sys.exit("no nvkc at %s (make release)" % nvkc)
    foma = None if args.no_peer else shutil.which("foma")
    if not args.no_peer and foma is None:
        print("foma not found (bench/peers/install-foma): the peer column is left out")

    work = tempfile.mkdtemp(prefix="compile-growth-")
    try:
        for shape in args.shapes.split(","):
            sizes = [int(n) for n in getattr(args, shape).split(",")]
            make = alternatives_source if shape == "alternatives" else rules_source
            rows = []
            for n in sizes:
                row = {"n": n}
                source = os.path.join(work, "%s-%d.nvk" % (shape, n))
                lexicon = os.path.join(work, "lexicon-%d.nvk" % n)
                with open(source, "w") as out:
                    out.write(make(n))
                with open(lexicon, "w") as out:
                    out.write(lexicon_source(n))
                row["nvkc"] = Case("nvkc", [nvkc, "--force", source, "-o", source + ".dom"])
                row["lexicon"] = Case("lexicon", [nvkc, "--force", lexicon, "-o",
                                                  lexicon + ".dom"])
                if foma and n <= args.peer_limit:
                    script = os.path.join(work, "foma-%d.script" % n)
                    with open(script, "w") as out:
                        out.write(foma_script(n))
                    row["foma"] = Case("foma", [foma, "-q", "-p"], script)
                rows.append(row)
            for _ in range(args.rounds):
                for row in rows:
                    for key in ("nvkc", "lexicon", "foma"):
                        if key in row:
                            row[key].run()
            print()
            print("%s: %s" % (shape, "one group of n alternatives" if shape == "alternatives"
                              else "n rules of one token"))
            header = "%8s  %8s %6s %8s %6s  %9s %6s  %8s %6s" % (
                "n", "nvkc s", "x2", "MiB", "x2", "lexicon s", "ratio", "foma s", "ratio")
            print(header)
            before = None
            for row in rows:
                case = row["nvkc"]
                lexicon = row["lexicon"]
                foma_case = row.get("foma")
                print("%8d  %8.2f %6s %8.1f %6s  %9.2f %6s  %8s %6s" % (
                    row["n"], case.seconds,
                    ratio(case.seconds, before["nvkc"].seconds if before else None),
                    case.mib, ratio(case.mib, before["nvkc"].mib if before else None),
                    lexicon.seconds, ratio(case.seconds, lexicon.seconds),
                    "%8.2f" % foma_case.seconds if foma_case else "       -",
                    ratio(case.seconds, foma_case.seconds) if foma_case else "     -"))
                before = row
            print("x2: against the size before; ratio: nvkc's seconds over the reference's")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
