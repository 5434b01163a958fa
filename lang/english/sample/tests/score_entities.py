#!/usr/bin/python3
"""Scores persons, places, organisations and dates found in the development set against its
hand annotation: per type precision, recall and F1, strict (same span and type) and
overlapping (spans sharing a character, same type).

  score_entities.py gold DEV                 the annotated spans, one "doc begin end type text"
                                             line each (to check an annotation file)
  score_entities.py score DEV FOUND.json [--floors FLOORS] [--label NAME]
  score_entities.py nvk DEV -o FOUND.json --nvk NVK --durpak PACK --domain DOM
  score_entities.py check DEV --floors FLOORS --nvk NVK --durpak PACK --domain DOM
                                             nvk, then score against the floors

DEV holds the documents NAME.txt and beside each its annotation NAME.ann: one line per entity,
"Type<TAB>text" marks every whole-word occurrence of text that no longer annotated text
covers, "Type<TAB>text<TAB>2,5" only its 2nd and 5th occurrence (counted over all of them);
"#" starts a comment. A line whose text is not found is an error.
FOUND.json is {"NAME": [[begin, end, "Type"], ...]} in code points of NAME.txt.
FLOORS is a JSON object {"Type": {"strict_f1": x, "precision": y}, ...} (percent); score
exits with status 1 when a figure is below its floor.
"""
import argparse
import json
import pathlib
import re
import subprocess
import sys
import tempfile

TYPES = ["Person", "Place", "Organisation", "Date"]
NAMES = TYPES[:3]
# The row of persons, places and organisations together.
NAMES_ROW = "names"


class BadAnnotation(Exception):
    pass


def documents(folder):
    docs = sorted(folder.glob("*.txt"))
    if not docs:
        raise BadAnnotation(f"{folder}: no documents (*.txt)")
    return docs


def gold_spans(doc):
    """The annotated spans of one document as (begin, end, type), in code points."""
    text = doc.read_text(encoding="utf-8")
    ann = doc.with_suffix(".ann")
    entries = []
    for number, line in enumerate(ann.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        parts = line.split("\t")
        if len(parts) not in (2, 3) or parts[0] not in TYPES or not parts[1]:
            raise BadAnnotation(f"{ann}:{number}: expected Type<TAB>text[<TAB>n,...]")
        picks = None
        if len(parts) == 3:
            try:
                picks = {int(n) for n in parts[2].split(",")}
            except ValueError:
                raise BadAnnotation(f"{ann}:{number}: occurrences must be numbers")
        entries.append((number, parts[0], parts[1], picks))
    taken = [False] * len(text)
    spans = []
    # Longer texts first, so that "Ian Murdock" is not also read as "Murdock".
    for number, kind, surface, picks in sorted(entries, key=lambda e: -len(e[2])):
        pattern = r"(?<!\w)" + re.escape(surface) + r"(?!\w)"
        found = 0
        for index, m in enumerate(re.finditer(pattern, text), 1):
            if picks is not None and index not in picks:
                continue
            if picks is None and any(taken[m.start():m.end()]):
                continue
            spans.append((m.start(), m.end(), kind))
            taken[m.start():m.end()] = [True] * (m.end() - m.start())
            found += 1
        if not found or (picks is not None and found != len(picks)):
            raise BadAnnotation(f"{ann}:{number}: {surface!r} not found as annotated")
    return text, sorted(spans)


def score(gold, found):
    """{type: (tp_strict, tp_overlap_found, tp_overlap_gold, n_found, n_gold)}."""
    table = {}
    for kind in NAMES + [NAMES_ROW, "Date"]:
        def pick(spans):
            return [s for s in spans if s[2] == kind or (kind == NAMES_ROW and s[2] in NAMES)]
        strict = overlap_found = overlap_gold = n_found = n_gold = 0
        for name in gold:
            g, f = pick(gold[name]), sorted(set(pick(found.get(name, []))))
            gs = set(g)
            strict += sum(1 for s in f if s in gs)
            overlap_found += sum(1 for s in f if any(
                s[2] == t[2] and s[0] < t[1] and t[0] < s[1] for t in g))
            overlap_gold += sum(1 for t in g if any(
                s[2] == t[2] and s[0] < t[1] and t[0] < s[1] for s in f))
            n_found += len(f)
            n_gold += len(g)
        table[kind] = (strict, overlap_found, overlap_gold, n_found, n_gold)
    return table


def prf(correct_found, correct_gold, n_found, n_gold):
    p = 100.0 * correct_found / n_found if n_found else 0.0
    r = 100.0 * correct_gold / n_gold if n_gold else 0.0
    return p, r, (2 * p * r / (p + r) if p + r else 0.0)


def figures(table):
    out = {}
    for kind, (strict, of, og, nf, ng) in table.items():
        sp, sr, sf = prf(strict, strict, nf, ng)
        op, orr, of1 = prf(of, og, nf, ng)
        out[kind] = {"precision": sp, "recall": sr, "strict_f1": sf, "overlap_precision": op,
                     "overlap_recall": orr, "overlap_f1": of1, "found": nf, "gold": ng}
    return out


def print_table(label, result):
    print(f"{label}: precision / recall / F1, strict | overlapping")
    for kind, v in result.items():
        print(f"  {kind:<13} {v['precision']:5.1f} {v['recall']:5.1f} {v['strict_f1']:5.1f} | "
              f"{v['overlap_precision']:5.1f} {v['overlap_recall']:5.1f} {v['overlap_f1']:5.1f}"
              f"   ({v['found']} found, {v['gold']} annotated)")


def load_gold(folder):
    return {doc.stem: gold_spans(doc)[1] for doc in documents(folder)}


def byte_to_char(text):
    """Code-point offset of every byte offset of text's UTF-8 form (and of its end)."""
    table = []
    for index, c in enumerate(text):
        table.extend([index] * len(c.encode("utf-8")))
    table.append(len(text))
    return table


def run_nvk(args):
    found = {}
    for doc in documents(args.dev):
        text = doc.read_text(encoding="utf-8")
        printed = subprocess.run(
            [args.nvk, "--durpak", args.durpak, "-p", f"english,{args.domain}", "--tool",
             "json", "-f", str(doc)], check=True, capture_output=True).stdout
        offsets = byte_to_char(text)
        spans = set()
        decoder, at, out = json.JSONDecoder(), 0, printed.decode("utf-8")
        while (at := out.find("{", at)) >= 0:
            try:
                document, at = decoder.raw_decode(out, at)
            except json.JSONDecodeError:
                at += 1
                continue
            for sentence in document.get("sentences", []):
                for item in sentence[3]:
                    if item[0] == 2 and item[3] in TYPES:
                        spans.add((offsets[item[1]], offsets[item[2]], item[3]))
        found[doc.stem] = sorted(spans)
    args.output.write_text(json.dumps(found, indent=0), encoding="utf-8")
    return 0


def report(dev, found_path, label, floors, as_json):
    gold = load_gold(dev)
    found = {name: [tuple(s) for s in spans] for name, spans in
             json.loads(found_path.read_text(encoding="utf-8")).items()}
    unknown = set(found) - set(gold)
    if unknown:
        raise BadAnnotation(f"{found_path}: no such document {sorted(unknown)[0]}")
    result = figures(score(gold, found))
    if as_json:
        print(json.dumps(result))
    else:
        print_table(label, result)
    if not floors:
        return 0
    low = [f"{kind} {key} {result[kind][key]:.1f} < {floor}"
           for kind, keys in json.loads(floors.read_text(encoding="utf-8")).items()
           for key, floor in keys.items() if result[kind][key] < floor]
    for line in low:
        print("below floor:", line)
    return 1 if low else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    g = sub.add_parser("gold")
    g.add_argument("dev", type=pathlib.Path)
    s = sub.add_parser("score")
    s.add_argument("dev", type=pathlib.Path)
    s.add_argument("found", type=pathlib.Path)
    s.add_argument("--floors", type=pathlib.Path)
    s.add_argument("--label", default="found")
    s.add_argument("--json", action="store_true", help="print the figures as JSON")
    for name in ("nvk", "check"):
        n = sub.add_parser(name)
        n.add_argument("dev", type=pathlib.Path)
        if name == "nvk":
            n.add_argument("-o", "--output", type=pathlib.Path, required=True)
        else:
            n.add_argument("--floors", type=pathlib.Path, required=True)
        n.add_argument("--nvk", required=True)
        n.add_argument("--durpak", required=True)
        n.add_argument("--domain", required=True)
    args = parser.parse_args()
    try:
        if args.command == "check":
            with tempfile.TemporaryDirectory(prefix="norvik-score-") as work:
                args.output = pathlib.Path(work) / "found.json"
                run_nvk(args)
                return report(args.dev, args.output, "sample domain", args.floors, False)
        if args.command == "gold":
            for doc in documents(args.dev):
                text, spans = gold_spans(doc)
                for b, e, kind in spans:
                    print(f"{doc.stem}\t{b}\t{e}\t{kind}\t{text[b:e]}")
            return 0
        if args.command == "nvk":
            return run_nvk(args)
        return report(args.dev, args.found, args.label, args.floors, args.json)
    except (BadAnnotation, OSError, json.JSONDecodeError, subprocess.CalledProcessError) as e:
        print(f"score_entities: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
