#!/usr/bin/env python3
"""Times rule matching with norvik against hfst-pmatch on the same word sequences.

Runs rule_matching_bench with --dump, which writes the analysed text's tokens (one sentence a
line) and each rule set (one sequence a line, "_" for the any-token); each set becomes a pmatch
grammar of alternatives with word boundaries on both sides, compiled beforehand (untimed).
hfst-pmatch then tags the token text, a whole process, best of --repeats runs. norvik's time is
encoding plus matching as the benchmark prints it (in process, text analysed beforehand; wall
time, the median of the benchmark's rounds, each the mean of several passes).
With --wink NODE_MODULES the same sequences also become wink-nlp custom entities
(wink_custom_entities.js), learned beforehand; its matching step (the custom entities'
automaton over the document's tokens) is timed inside the node process, best of --repeats
readings after an untimed one.
Both modes run unless --absent or --text is given. hfst-pmatch's compiler runs under a time
limit (--pmatch-limit) and a grammar it does not finish is reported as not finished, as is a
wink-nlp run past --wink-limit.
Ratios are peer / norvik: above 1 means norvik is faster. Match counts differ by design:
pmatch keeps the leftmost longest match at each place, wink its own entity spans, norvik every
rule's matches; the peers' patterns leave the property tests out.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def norvik_rows(bench, sizes, folder, absent):
    """Runs the benchmark; returns {rules: (seconds of encode + match, concepts)}."""
    command = [bench, "--dump", folder] + (["--absent"] if absent else []) + [str(s) for s in sizes]
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    sys.stdout.write(output)
    rows = {}
    for line in output.splitlines():
        fields = line.split()
        # rules tokens/s encode match passes run presel. index accept concepts ...
        if len(fields) < 10 or not fields[0].isdigit() or fields[1] == "bytes,":
            continue
        try:
            rows.setdefault(int(fields[0]), (float(fields[2]) + float(fields[3]), int(fields[9])))
        except ValueError:
            continue
    return rows


def grammar(rules_file, grammar_file):
    with open(rules_file) as rules, open(grammar_file, "w") as out:
        out.write('Define B [ " " | "\\n" ] ;\n')
        names = []
        for n, line in enumerate(rules):
            words = line.split()
            if not words:
                continue
            parts = ['[? - B]+' if w == "_" else "{%s}" % w for w in words]
            name = "R%d" % n
            out.write("Define %s [ %s ] EndTag(%s) ;\n" % (name, ' " " '.join(parts), name))
            names.append(name)
        out.write("Define TOP [ %s ] LC(B | #) RC(B | #) ;\n" % " | ".join(names))


def pmatch(compiled, tokens, repeats):
    best = None
    output = b""
    for _ in range(repeats):
        with open(tokens, "rb") as text:
            start = time.perf_counter()
            output = subprocess.run(["hfst-pmatch", compiled], stdin=text, check=True,
                                    capture_output=True).stdout
            elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, output.count(b"</R")


def compile_pmatch(source, compiled, limit):
    """Compiles a pmatch grammar; False when the compiler did not finish within `limit` s."""
    with open(compiled, "wb") as out:
        try:
            subprocess.run(["hfst-pmatch2fst", source], stdout=out, check=True,
                           stderr=subprocess.DEVNULL, timeout=limit)
        except subprocess.TimeoutExpired:
            return False
    return True


def wink(modules, rules, tokens, repeats, limit):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wink_custom_entities.js")
    environment = dict(os.environ, NODE_PATH=modules)
    try:
        output = subprocess.run(["node", script, rules, tokens, str(repeats)], check=True,
                                capture_output=True, text=True, env=environment,
                                timeout=limit).stdout.split()
    except subprocess.TimeoutExpired:
        return None, -1
    return float(output[1]), int(output[5])


def verdict(ratio, wanted):
    """'met' when the peer took at least `wanted` times norvik's time."""
    if ratio is None:
        return "peer not finished"
    return "met" if ratio >= wanted else "NOT MET"


def seconds_text(seconds):
    return "%10.3f" % seconds if seconds is not None else "%10s" % "-"


def ratio_text(ratio):
    return "%8.2fx" % ratio if ratio is not None else "%9s" % "-"


def timing_note(args):
    """How each side is timed, printed with each mode's table."""
    lines = ["timed: norvik encode + match in process (text analysed beforehand), median of "
             "its rounds",
             "       hfst-pmatch whole process over the token text, best of %d" % args.repeats]
    if args.wink:
        lines.append("       wink-nlp its custom entities' matching step in process (entities "
                     "learned beforehand), best of %d readings" % args.repeats)
    return "\n".join(lines)


def compare(args, absent, sizes):
    """One mode: norvik's rows, then each peer on the same sequences; returns target lines."""
    mode = "absent" if absent else "text"
    print("\n== rules %s ==" % ("that cannot match (--absent)" if absent else "from the text"))
    targets = []
    with tempfile.TemporaryDirectory(prefix="norvik_peers_") as folder:
        rows = norvik_rows(args.bench, sizes, folder, absent)
        tokens = os.path.join(folder, "tokens.txt")
        print("\n" + timing_note(args))
        print("%7s %10s %10s %9s %10s %9s %9s %10s %10s" % (
            "rules", "norvik s", "pmatch s", "x_pmatch", "wink s", "x_wink", "concepts",
            "pm. tags", "wink ent."))
        for size in sizes:
            rules = os.path.join(folder, "rules-%d.txt" % size)
            ours, concepts = rows[size]
            pm_seconds, pm_ratio, tags = None, None, -1
            if size <= args.pmatch_max:
                source = os.path.join(folder, "rules-%d.pmatch" % size)
                compiled = os.path.join(folder, "rules-%d.pmfst" % size)
                grammar(rules, source)
                if compile_pmatch(source, compiled, args.pmatch_limit):
                    pm_seconds, tags = pmatch(compiled, tokens, args.repeats)
                    pm_ratio = pm_seconds / ours
                else:
                    print("  hfst-pmatch2fst did not finish %d rules within %d s" %
                          (size, args.pmatch_limit))
            wink_seconds, wink_ratio, entities = None, None, -1
            if args.wink and size <= args.wink_max:
                wink_seconds, entities = wink(args.wink, rules, tokens, args.repeats,
                                              args.wink_limit)
                if wink_seconds is None:
                    print("  wink-nlp did not finish %d rules within %d s" %
                          (size, args.wink_limit))
                else:
                    wink_ratio = wink_seconds / ours
            print("%7d %10.3f %s %s %s %s %9d %10d %10d" % (
                size, ours, seconds_text(pm_seconds), ratio_text(pm_ratio),
                seconds_text(wink_seconds), ratio_text(wink_ratio), concepts, tags, entities))
            sys.stdout.flush()
            if size in (1000, 10000) and args.wink:
                targets.append("  %s, %d rules: at least 2x as fast as wink-nlp: %s  %s" % (
                    mode, size, ratio_text(wink_ratio).strip(), verdict(wink_ratio, 2)))
            if size == 1000:
                targets.append("  %s, %d rules: at least 2x as fast as hfst-pmatch: %s  %s" % (
                    mode, size, ratio_text(pm_ratio).strip(), verdict(pm_ratio, 2)))
    return targets


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the rule_matching_bench program")
    parser.add_argument("--repeats", type=int, default=5)
    modes = parser.add_mutually_exclusive_group()
    modes.add_argument("--absent", action="store_true", help="only rule sets that cannot match")
    modes.add_argument("--text", action="store_true", help="only rule sets from the text")
    parser.add_argument("--wink", help="a node_modules folder holding wink-nlp and its model")
    parser.add_argument("--pmatch-limit", type=int, default=600,
                        help="seconds hfst-pmatch2fst may take per grammar (default 600)")
    parser.add_argument("--pmatch-max", type=int, default=10000,
                        help="largest rule set given to hfst-pmatch (default 10000)")
    parser.add_argument("--wink-limit", type=int, default=900,
                        help="seconds wink-nlp may take per rule set (default 900)")
    parser.add_argument("--wink-max", type=int, default=100000,
                        help="largest rule set given to wink-nlp (default 100000)")
    parser.add_argument("sizes", nargs="*", type=int,
                        help="rule counts (default 10 100 1000 10000, and 100000 for --absent)")
    args = parser.parse_args()
    targets = []
    for absent in ([True] if args.absent else [False] if args.text else [False, True]):
        sizes = args.sizes or ([10, 100, 1000, 10000] + ([100000] if absent else []))
        targets += compare(args, absent, sizes)
    print("\npeer targets (ratios are peer time over norvik's)")
    for line in targets:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
