#!/usr/bin/env python3
"""Times norvik's lexicon compile and lookup against foma's on the same entries and words.

Each measurement runs a whole process; the time is the best of --repeats runs, taken in turn
with the other tool's, the memory the peak resident size of one more run. Ratios are
norvik / foma: below 1 means norvik needs less.
"""
import argparse
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

LEXC_SPECIAL = set('!%;:<>#0 "{}[]+-^/\\\t')


def run(command, stdin=None, stdout=subprocess.DEVNULL):
    """Runs `command` under GNU time; returns (peak RSS in MiB, standard output, standard error).

    The peak comes from GNU time run in between: a child forked from this script would count
    the script's own memory, copied before the exec, in its peak.
    """
    process = subprocess.Popen(["/usr/bin/time", "-f", "peak-kb %M"] + command, stdin=stdin,
                               stdout=stdout, stderr=subprocess.PIPE)
    output, errors = process.communicate()
    errors = errors.decode(errors="replace")
    if process.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), errors))
    lines = errors.rstrip("\n").split("\n")
    peak = float(lines[-1].split()[1]) / 1024.0
    return peak, output, "\n".join(lines[:-1])


def timed_run(command, stdin):
    """Runs `command` alone, its output dropped; returns (seconds, processor seconds).

    Not under GNU time: the start of that program would be timed too, the same for both tools,
    which pulls every ratio towards 1.
    """
    start = time.monotonic()
    process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("failed: %s" % " ".join(command))
    return seconds, usage.ru_utime + usage.ru_stime


def best_of(repeats, commands):
    """Per (command, standard input path or None, keep output) of `commands`: (least wall
    seconds, peak MiB, standard output or None, standard error, least processor seconds).

    One run per command under GNU time gives the peak and the output; then `repeats` rounds
    run the commands in turn, so that a change of load on the machine meets all of them.
    Kept output goes to a file, read after the run: through a pipe, the run would also wait for
    this script to drain it.
    """
    results = []
    for command, stdin_path, keep_output in commands:
        stdin = open(stdin_path, "rb") if stdin_path else None
        stdout = tempfile.TemporaryFile() if keep_output else subprocess.DEVNULL
        try:
            peak, output, errors = run(command, stdin, stdout)
            if keep_output:
                stdout.seek(0)
                output = stdout.read()
        finally:
            if stdin:
                stdin.close()
            if keep_output:
                stdout.close()
        results.append([None, peak, output, errors, None])
    for _ in range(repeats):
        for result, (command, stdin_path, _) in zip(results, commands):
            stdin = open(stdin_path, "rb") if stdin_path else None
            try:
                seconds, cpu = timed_run(command, stdin)
            finally:
                if stdin:
                    stdin.close()
            result[0] = seconds if result[0] is None else min(result[0], seconds)
            result[4] = cpu if result[4] is None else min(result[4], cpu)
    return [tuple(result) for result in results]


def lexc_escape(text):
    return "".join("%" + c if c in LEXC_SPECIAL else c for c in text)


def read_entries(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields and fields[0]:
                entries.append((fields[0], fields[1] if len(fields) > 1 else "", fields[2:]))
    return entries


def write_lexc(entries, path):
    tags = sorted({tag for _, _, entry_tags in entries for tag in entry_tags})
    with open(path, "w", encoding="utf-8") as f:
        f.write("Multichar_Symbols " + " ".join(tags) + "\n\nLEXICON Root\n")
        for form, lemma, entry_tags in entries:
            f.write("%s%s:%s # ;\n" % (lexc_escape(lemma), "".join(entry_tags), lexc_escape(form)))


def write_words(entries, path, seed=5):
    forms = sorted({form for form, _, _ in entries})
    words = forms + [form + "x" for form in forms[:: 10]]
    random.Random(seed).shuffle(words)
    with open(path, "w", encoding="utf-8") as f:
        for word in words:
            f.write(word + "\n")
    return len(words)


def analyses(output):
    """Per word, the set of analyses of `flookup -x`-style output."""
    words = output.decode("utf-8").split("\n\n")
    return [frozenset(word.split("\n")) for word in words if word != ""]


def compare(args, forms, directory):
    entries_path = os.path.join(directory, "entries-%d.tsv" % forms)
    run([os.path.join(args.bin, "lexicon_compile"), "--generate=%d" % forms, entries_path])
    entries = read_entries(entries_path)
    lexc_path = os.path.join(directory, "entries-%d.lexc" % forms)
    write_lexc(entries, lexc_path)
    words_path = os.path.join(directory, "words-%d.txt" % forms)
    word_count = write_words(entries, words_path)
    ours_path = os.path.join(directory, "lexicon-%d.fst" % forms)
    foma_path = os.path.join(directory, "lexicon-%d.foma" % forms)

    ours_compile, foma_compile = best_of(args.repeats, [
        ([os.path.join(args.bin, "lexicon_compile"), entries_path, ours_path], None, False),
        (["foma", "-e", "read lexc " + lexc_path, "-e", "save stack " + foma_path, "-s"], None,
         True)])
    ours_lookup, foma_lookup = best_of(args.repeats, [
        ([os.path.join(args.bin, "lexicon_lookup"), ours_path], words_path, True),
        (["flookup", "-x", foma_path], words_path, True)])
    same = analyses(ours_lookup[2]) == analyses(foma_lookup[2])

    foma_summary = [line for line in foma_compile[2].decode(errors="replace").splitlines()
                    if "states" in line]
    print("%d forms, %d entries, %d words looked up" % (forms, len(entries), word_count))
    print("  norvik network: %s" % ours_compile[3].strip().splitlines()[-1])
    print("  foma network:   %s" % (foma_summary[-1].strip() if foma_summary else "?"))
    # Processor time as well as wall time: on a loaded machine the wall time mostly measures
    # waiting for a processor.
    print("  %-8s %10s %10s %10s %10s %10s %10s %8s %8s %8s" %
          ("", "norvik s", "foma s", "norvik cpu", "foma cpu", "norvik MiB", "foma MiB",
           "time x", "cpu x", "mem x"))
    for name, ours, theirs in (("compile", ours_compile, foma_compile),
                               ("lookup", ours_lookup, foma_lookup)):
        print("  %-8s %10.3f %10.3f %10.3f %10.3f %10.1f %10.1f %8.2f %8.2f %8.2f" %
              (name, ours[0], theirs[0], ours[4], theirs[4], ours[1], theirs[1],
               ours[0] / theirs[0], ours[4] / max(theirs[4], 1e-3), ours[1] / theirs[1]))
    print("  analyses equal to flookup -x word for word (as sets): %s" % ("yes" if same else "NO"))
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bin", required=True, help="folder of lexicon_compile, lexicon_lookup")
    parser.add_argument("--forms", type=int, action="append",
                        help="generated forms per list (default 40000 and 100000)")
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    ok = True
    with tempfile.TemporaryDirectory(prefix="norvik-foma-") as directory:
        for forms in args.forms or [40000, 100000]:
            ok = compare(args, forms, directory) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
