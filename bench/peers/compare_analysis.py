#!/usr/bin/env python3
"""Times the English pack's analysis against wink-nlp and lt-proc -a on the same text.

The text is the bytes english_analysis_bench reads: every *.u8 fortune file but the two art
ones, sorted by path, each followed by a newline. Each round runs, one after the other and each
pinned to the same CPU: the bench (all its benchmarks, in process, pack loaded beforehand),
wink-nlp's steady passes (wink_steady.js: sentences, tokens, POS tags, lemmas; model loaded and
one pass made beforehand) and lt-proc -a over apertium-destxt's output of the text (a whole
process, its transducer load included, best of --passes). Tools count tokens differently, so
the ratios are times on the same text.

A process makes one first pass only, and its time moves with what the machine does meanwhile
(the kernel clearing and assembling the fresh pages it takes): after each round --first-runs
more processes of the bench run no benchmark, only the load, the first pass and the later ones,
and first/later is the median over all of them.

  compare_analysis.py --bench english_analysis_bench --wink NODE_MODULES [--rounds 3]
"""
import argparse
import json
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
FORTUNES = pathlib.Path("/usr/share/games/fortunes")
AUTOMORF = "/usr/share/apertium/apertium-eng-spa/eng-spa.automorf.bin"
# The bench's benchmarks by the names this report gives them.
STEPS = [("BM_IcuWordIterator", "ICU word iterator"),
         ("BM_SplitTokenize", "split+tokenize"),
         ("BM_SplitTokenizeMorphology", "+ morphology"),
         ("BM_SplitTokenizeMorphologyTag", "+ tagging (whole)")]
WHOLE = "BM_SplitTokenizeMorphologyTag"
FIRST_PASS = re.compile(
    r"pack load ([\d.e+-]+) ms .*first pass ([\d.e+-]+) ms .*later passes ([\d.e+-]+) ms")
KERNEL = re.compile(r"kernel time: first pass ([\d.e+-]+) ms, median later pass ([\d.e+-]+) ms")
# One lt-proc unit ^...$; escaped characters and [...] blanks are consumed so that their
# ^ and $ do not count.
LT_UNIT = re.compile(rb"\\.|\[(?:[^\]\\]|\\.)*\]|(\^)(?:[^$\\]|\\.)*\$", re.S)


def fail(message):
    sys.exit("compare-analysis: " + message)


def fortune_text():
    """The bench's text and the number of files it comes from."""
    files = sorted(p for p in FORTUNES.glob("*.u8") if p.name not in ("art.u8", "ascii-art.u8"))
    if not files:
        fail(f"no fortune texts in {FORTUNES} (install the Debian package fortunes)")
    return b"".join(p.read_bytes() + b"\n" for p in files), len(files)


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        tail = done.stderr.decode("utf-8", "replace")[-2000:]
        fail(f"{' '.join(map(str, command))} failed (exit {done.returncode}): {tail}")
    return done.stdout


def norvik(pin, bench, size):
    """{benchmark: (seconds per pass, tokens, x_icu or None)} and (load ms, first ms, later ms)
    of one run of the bench."""
    out = run(pin + [bench, "--benchmark_format=json"]).decode("utf-8", "replace")
    try:
        report, end = json.JSONDecoder().raw_decode(out, out.index("{"))
    except ValueError as e:
        fail(f"{bench} printed no JSON report ({e}): {out[:500]}")
    rows = {}
    for b in report.get("benchmarks", []):
        name = b["name"].split("/")[0]
        if b.get("error_occurred"):
            fail(f"{bench}: {name}: {b.get('error_message', 'failed')}")
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b.get("time_unit", "ns")]
        seconds = b["real_time"] * scale
        # The bench's MB/s over its own time gives its text's size: it must be ours.
        if abs(b["MB/s"] * 1e6 * seconds - size) > 1e-3 * size:
            fail(f"{bench} read {b['MB/s'] * seconds:.3f} MB, not the {size / 1e6:.3f} MB "
                 f"of {FORTUNES}")
        rows[name] = (seconds, int(b["tokens"]), b.get("x_icu"))
    missing = [name for name, _ in STEPS if name not in rows]
    if missing:
        fail(f"{bench} did not run {', '.join(missing)}")
    first = FIRST_PASS.search(out, end)
    if not first:
        fail(f"{bench} printed no 'pack load ... first pass ... later passes' line")
    return rows, tuple(float(x) for x in first.groups())


def first_pass_only(pin, bench):
    """(load ms, first ms, later ms, first pass's kernel ms or None) of one bench process that
    runs no benchmark."""
    out = run(pin + [bench, "--benchmark_filter=^$"]).decode("utf-8", "replace")
    first = FIRST_PASS.search(out)
    if not first:
        fail(f"{bench} printed no 'pack load ... first pass ... later passes' line")
    kernel = KERNEL.search(out)
    return tuple(float(x) for x in first.groups()) + (float(kernel.group(1)) if kernel else None,)


def wink(pin, modules, text_file, passes, heap_mb):
    """(best seconds per pass, tokens, sentences) of wink-nlp's steady passes."""
    env = dict(os.environ, NODE_PATH=modules)
    out = run(pin + ["node", f"--max-old-space-size={heap_mb}", str(HERE / "wink_steady.js"),
                     text_file, str(passes)], env=env)
    result = json.loads(out)
    return result["best"], result["tokens"], result["sentences"]


def lt_proc(pin, automorf, destxt_file, passes):
    """Best seconds of whole lt-proc -a processes over the deformatted text."""
    best = None
    for _ in range(passes):
        with open(destxt_file, "rb") as text:
            start = time.perf_counter()
            done = subprocess.run(pin + ["lt-proc", "-a", automorf], stdin=text,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            seconds = time.perf_counter() - start
        if done.returncode != 0:
            fail(f"lt-proc -a {automorf} failed (exit {done.returncode}): "
                 f"{done.stderr.decode('utf-8', 'replace')[-2000:]}")
        best = seconds if best is None else min(best, seconds)
    return best


def idlest_cpu():
    """The CPU this process may run on that was idlest over half a second: others' builds and
    benchmarks share the machine."""
    def idle():
        times = {}
        with open("/proc/stat") as stat:
            for line in stat:
                fields = line.split()
                if fields[0].startswith("cpu") and fields[0][3:].isdigit():
                    times[int(fields[0][3:])] = int(fields[4]) + int(fields[5])
        return times
    allowed = os.sched_getaffinity(0)
    try:
        before = idle()
        time.sleep(0.5)
        after = idle()
        return max(allowed, key=lambda cpu: (after.get(cpu, 0) - before.get(cpu, 0), cpu))
    except (OSError, ValueError, IndexError):
        return max(allowed)


def check_tools(args):
    needed = {"node": "Debian package nodejs", "lt-proc": "Debian package lttoolbox",
              "apertium-destxt": "Debian package apertium", "taskset": "Debian package util-linux"}
    missing = [f"{tool} ({where})" for tool, where in needed.items() if not shutil.which(tool)]
    if not os.path.isfile(args.automorf):
        missing.append(f"{args.automorf} (Debian package apertium-eng-spa)")
    if not os.access(args.bench, os.X_OK):
        missing.append(f"{args.bench} (cmake --build BUILD --target english_analysis_bench)")
    for module in ("wink-nlp", "wink-eng-lite-web-model"):
        if not os.path.isdir(os.path.join(args.wink, module)):
            missing.append(f"{module} in {args.wink} (bench/peers/install-wink)")
    if missing:
        fail("missing: " + "; ".join(missing))


def row(label, seconds, tokens, size, ratio=None):
    x = "" if ratio is None else f"{ratio:8.2f}"
    return (f"  {label:<32} {seconds:8.3f} {tokens:>8} {tokens / seconds:10.0f} "
            f"{size / 1e6 / seconds:7.2f} {x}")


def targets(best, rounds):
    """Lines of each target: its value over the rounds, and how many rounds met it."""
    lines = []
    for label, key, bound, above in [
            ("norvik whole analysis, tokens/s", "tps", 1e6, True),
            ("wink-nlp time / norvik time", "x_wink", 3.0, True),
            ("lt-proc -a time / norvik time", "x_lt", 1.0, True),
            ("split+tokenize time / ICU time", "x_icu", 4.0, False),
            ("first pass / later passes", "first", 1.3, False),
            ("pack load, ms", "load", 100.0, False)]:
        def ok(value):
            return value >= bound if above else value <= bound
        met = sum(ok(r[key]) for r in rounds)
        value = f"{best[key]:.0f}" if key == "tps" else f"{best[key]:.2f}"
        verdict = "met" if ok(best[key]) else "not met"
        lines.append(f"  {label:<36} {value:>9}  {'>=' if above else '<='} {bound:<9.10g} "
                     f"{verdict:<8} ({met} of {len(rounds)} round(s))")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the english_analysis_bench program")
    parser.add_argument("--wink", required=True,
                        help="a node_modules folder holding wink-nlp and wink-eng-lite-web-model")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--first-runs", type=int, default=3,
                        help="processes after each round that make only the first and later "
                             "passes (default 3)")
    parser.add_argument("--passes", type=int, default=3,
                        help="timed passes of wink-nlp and runs of lt-proc in each round")
    parser.add_argument("--cpu", type=int,
                        help="the CPU every measured process is pinned to (default the idlest)")
    parser.add_argument("--automorf", default=AUTOMORF, help="lt-proc's English analyser")
    parser.add_argument("--node-heap-mb", type=int, default=4096,
                        help="node's heap limit: the whole text is one wink document")
    args = parser.parse_args()
    if args.rounds < 1 or args.passes < 1 or args.first_runs < 0:
        parser.error("--rounds and --passes must be at least 1, --first-runs at least 0")
    if args.cpu is None:
        args.cpu = idlest_cpu()
    if args.cpu not in os.sched_getaffinity(0):
        parser.error(f"CPU {args.cpu} is not one this process may run on "
                     f"({sorted(os.sched_getaffinity(0))})")
    check_tools(args)
    pin = ["taskset", "-c", str(args.cpu)]
    text, files = fortune_text()
    size = len(text)
    with tempfile.TemporaryDirectory(prefix="norvik_analysis_") as folder:
        text_file = os.path.join(folder, "fortunes.txt")
        destxt_file = os.path.join(folder, "fortunes.destxt")
        with open(text_file, "wb") as f:
            f.write(text)
        with open(destxt_file, "wb") as f:
            f.write(run(["apertium-destxt"], input=text))
        # Once, untimed: lt-proc's own token count, and its start-up alone on an empty input.
        with open(destxt_file, "rb") as f:
            lt_output = run(pin + ["lt-proc", "-a", args.automorf], stdin=f)
        lt_tokens = sum(1 for m in LT_UNIT.finditer(lt_output) if m.group(1))
        lt_startup = lt_proc(pin, args.automorf, os.devnull, args.passes)

        print(f"{size / 1e6:.2f} MB of fortune texts ({files} files) read by every tool, each "
              f"pinned to CPU {args.cpu}; {args.rounds} round(s) of norvik, wink-nlp, lt-proc -a "
              f"in turn.")
        print("Tools count tokens differently: time on the same text is the fair comparison "
              "(x norvik = tool's time / norvik's whole analysis).")
        print(f"norvik: in process, mean of the bench's passes; wink-nlp: in process, best of "
              f"{args.passes} passes after one untimed; lt-proc -a: whole processes over "
              f"apertium-destxt's output, best of {args.passes}, its start-up "
              f"({lt_startup:.3f} s on an empty input) included.")
        header = (f"  {'':<32} {'s/pass':>8} {'tokens':>8} {'tokens/s':>10} {'MB/s':>7} "
                  f"{'x norvik':>8}")
        rounds = []
        firsts = []  # (load, first, later, kernel ms of the first pass) of every process
        best_rows, best_wink, best_lt = {}, None, None
        for r in range(args.rounds):
            rows, (load, first, later) = norvik(pin, args.bench, size)
            wink_s, wink_tokens, wink_sentences = wink(pin, args.wink, text_file, args.passes,
                                                       args.node_heap_mb)
            lt_s = lt_proc(pin, args.automorf, destxt_file, args.passes)
            whole = rows[WHOLE][0]
            print(f"\nround {r + 1}")
            print(header)
            for name, label in STEPS:
                seconds, tokens, x_icu = rows[name]
                note = f"  x_icu {x_icu:.2f}" if x_icu is not None else ""
                print(row("norvik " + label, seconds, tokens, size) + note)
            print(row("wink-nlp (sbd, pos, lemma)", wink_s, wink_tokens, size, wink_s / whole))
            print(row("lt-proc -a", lt_s, lt_tokens, size, lt_s / whole))
            print(f"  norvik pack load {load:.1f} ms; first pass {first:.1f} ms, later passes "
                  f"{later:.1f} ms (CPU time; first/later {first / later:.3f})")
            firsts.append((load, first, later, None))
            for _ in range(args.first_runs):
                firsts.append(first_pass_only(pin, args.bench))
            if args.first_runs:
                print("  first-pass processes: " + ", ".join(
                    f"{f / l:.3f}" + (f" (kernel {k:.0f} ms)" if k is not None else "")
                    for _, f, l, k in firsts[-args.first_runs:]))
            rounds.append({"tps": rows[WHOLE][1] / whole, "x_wink": wink_s / whole,
                           "x_lt": lt_s / whole, "x_icu": rows["BM_SplitTokenize"][2],
                           "first": first / later, "load": load})
            for name, values in rows.items():
                if name not in best_rows or values[0] < best_rows[name][0]:
                    best_rows[name] = values
            if best_wink is None or wink_s < best_wink[0]:
                best_wink = (wink_s, wink_tokens, wink_sentences)
            best_lt = lt_s if best_lt is None else min(best_lt, lt_s)

        whole = best_rows[WHOLE][0]
        print(f"\nbest of {args.rounds} round(s) (lowest time of each)")
        print(header)
        for name, label in STEPS:
            seconds, tokens = best_rows[name][:2]
            note = "" if name == STEPS[0][0] else \
                f"  x_icu {seconds / best_rows[STEPS[0][0]][0]:.2f}"
            print(row("norvik " + label, seconds, tokens, size) + note)
        print(row("wink-nlp (sbd, pos, lemma)", best_wink[0], best_wink[1], size,
                  best_wink[0] / whole))
        print(row("lt-proc -a", best_lt, lt_tokens, size, best_lt / whole))
        # One load and one first pass a process: the median, not the luckiest process.
        loads = [f[0] for f in firsts]
        ratios = [f[1] / f[2] for f in firsts]
        load = statistics.median(loads)
        first = statistics.median(ratios)
        print(f"  norvik pack load {load:.1f} ms, first/later {first:.3f} (medians of "
              f"{len(firsts)} processes; load {min(loads):.1f} to {max(loads):.1f} ms, "
              f"first/later {min(ratios):.3f} to {max(ratios):.3f})")
        print(f"  wink-nlp: {best_wink[2]} sentences; lt-proc: {lt_tokens} ^...$ units")
        best = {"tps": best_rows[WHOLE][1] / whole, "x_wink": best_wink[0] / whole,
                "x_lt": best_lt / whole,
                "x_icu": best_rows["BM_SplitTokenize"][0] / best_rows[STEPS[0][0]][0],
                "first": first, "load": load}
        print("\ntargets (times: best of rounds; load and first/later: medians of the processes; "
              "how many single rounds met each)")
        print("\n".join(targets(best, rounds)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
