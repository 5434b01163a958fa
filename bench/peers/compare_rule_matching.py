#!/usr/bin/env python3
"""Times rule matching with norvik against hfst-pmatch on the same word sequences.

Runs rule_matching_bench with --dump, which writes the analysed text's tokens (one sentence a
line) and each rule set (one sequence a line, "_" for the any-token); each set becomes a pmatch
grammar of alternatives with word boundaries on both sides, compiled beforehand (untimed).
hfst-pmatch then tags the token text, a whole process, best of --repeats runs. norvik's time is
encoding plus matching as the benchmark prints it (in process, text analysed beforehand).
With --wink NODE_MODULES the same sequences also become wink-nlp custom entities
(wink_custom_entities.js), timed as reading the text with them over reading it without them.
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


def wink(modules, rules, tokens, repeats):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wink_custom_entities.js")
    environment = dict(os.environ, NODE_PATH=modules)
    output = subprocess.run(["node", script, rules, tokens, str(repeats)], check=True,
                            capture_output=True, text=True, env=environment).stdout.split()
    return float(output[1]), int(output[5])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the rule_matching_bench program")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--absent", action="store_true", help="rule sets that cannot match")
    parser.add_argument("--wink", help="a node_modules folder holding wink-nlp and its model")
    parser.add_argument("sizes", nargs="*", type=int, default=[10, 100, 1000])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="norvik_peers_") as folder:
        rows = norvik_rows(args.bench, args.sizes, folder, args.absent)
        tokens = os.path.join(folder, "tokens.txt")
        print("\n%7s %10s %10s %9s %10s %9s %9s %10s %10s" % (
            "rules", "norvik s", "pmatch s", "x_pmatch", "wink s", "x_wink", "concepts",
            "pm. tags", "wink ent."))
        for size in args.sizes:
            source = os.path.join(folder, "rules-%d.pmatch" % size)
            compiled = os.path.join(folder, "rules-%d.pmfst" % size)
            grammar(os.path.join(folder, "rules-%d.txt" % size), source)
            with open(compiled, "wb") as out:
                subprocess.run(["hfst-pmatch2fst", source], stdout=out, check=True,
                               stderr=subprocess.DEVNULL)
            seconds, tags = pmatch(compiled, tokens, args.repeats)
            ours, concepts = rows[size]
            wink_seconds, entities = float("nan"), -1
            if args.wink:
                wink_seconds, entities = wink(args.wink, os.path.join(folder, "rules-%d.txt" % size),
                                              tokens, args.repeats)
            print("%7d %10.3f %10.3f %8.2fx %10.3f %8.2fx %9d %10d %10d" % (
                size, ours, seconds, seconds / ours, wink_seconds, wink_seconds / ours, concepts,
                tags, entities))
    return 0


if __name__ == "__main__":
    sys.exit(main())
