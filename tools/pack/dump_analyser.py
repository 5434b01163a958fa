#!/usr/bin/env python3
"""Enumerates the (surface form, analysis) paths of an analyser printed as tab-separated arcs
(sections separated by "--"), one "form<TAB>lemma<tag>..." line each on standard output.
Paths through a cycle are cut at the repeated state, so a cyclic section only yields its
acyclic paths."""
import sys

EPS = "\u03b5"


def sections(lines):
    arcs, finals = {}, set()
    for line in lines:
        line = line.rstrip("\n")
        if line == "--":
            yield arcs, finals
            arcs, finals = {}, set()
            continue
        f = line.split("\t")
        if len(f) >= 4:
            arcs.setdefault(int(f[0]), []).append((int(f[1]), f[2], f[3]))
        elif f and f[0]:
            finals.add(int(f[0]))
    if arcs or finals:
        yield arcs, finals


def keep(symbol):
    # Word forms only: number, file-name and multi-word paths are cut where they start.
    return symbol.isalpha() or symbol in "'-"


def paths(arcs, finals, out):
    # Iterative depth-first walk; `on_path` guards against cycles.
    stack = [(0, iter(arcs.get(0, ())))]
    surface, analysis, on_path = [], [], {0}
    count = 0
    while stack:
        state, it = stack[-1]
        arc = next(it, None)
        if arc is None:
            stack.pop()
            on_path.discard(state)
            if surface or analysis:
                surface.pop()
                analysis.pop()
            continue
        target, a, b = arc
        if target in on_path or (a != EPS and not keep(a)):
            continue
        surface.append("" if a == EPS else a)
        analysis.append("" if b == EPS else b)
        if target in finals:
            out.write("".join(surface) + "\t" + "".join(analysis) + "\n")
            count += 1
        on_path.add(target)
        stack.append((target, iter(arcs.get(target, ()))))
    return count


def main():
    total = 0
    for arcs, finals in sections(sys.stdin):
        total += paths(arcs, finals, sys.stdout)
    sys.stderr.write("%d paths\n" % total)


if __name__ == "__main__":
    main()
