#!/usr/bin/env python3
"""Builds the language-identification word transducer (lid.fst) from the translated prose of the
Debian handbook.

Usage: lid.py PACK_DIR BUILD_DIR

PACK_DIR receives lid.fst. BUILD_DIR is the CMake build tree: the transducer builder
tools/pack/norvik-lid-build is taken from there (built first when missing), and the working
files go to BUILD_DIR/english-pack/lid: the lexicon lines, the held-out paragraphs
(heldout.tsv, one "CODE<TAB>paragraph" a line) and a summary.

Every paragraph of a translation is paired with the English paragraph at the same place of the
same page; a translation paragraph that reads like its English one once the cross-references
are left out was never translated and is dropped. Every tenth paragraph (by its place in the
English book, so the same texts in every language) is held out for measuring, never counted.

A word's weight for a language is 100 times the share of that language in the word's relative
frequencies over all languages, kept when the word occurs at least twice in that language and
the weight is at least 5. Words are cut and normalised the way the identifier reads them.
"""

import collections
import html.parser
import os
import subprocess
import sys
import tempfile
import time
import unicodedata

# Book folder and the language code of its prose.
LANGUAGES = {
    "en-US": "EN",
    "de-DE": "DE",
    "fr-FR": "FR",
    "nl-NL": "NL",
    "es-ES": "ES",
    "it-IT": "IT",
    "pt-BR": "PT",
}
PACKAGE = "debian-handbook"
BOOK = "/usr/share/doc/debian-handbook/html"
HELD_OUT_EVERY = 10
MIN_COUNT = 2
MIN_WEIGHT = 5
SCALE = 100

# Inline markup that holds commands, file names, package names and the like rather than prose;
# left out of the counts (held-out paragraphs keep it, as a user's text would).
CODE_TAGS = {"code", "pre", "script", "style"}
CODE_CLASSES = {
    "acronym", "command", "computeroutput", "distribution", "email", "filename",
    "foreignphrase", "guibutton", "guimenu", "guimenuitem", "guisubmenu", "indexterm", "keycap",
    "literal", "option", "pkg", "replaceable", "systemitem", "trademark", "url", "userinput",
    "varname",
}
# Characters a lexicon line escapes with a backslash.
LINE_ESCAPES = set(".*\\+?()[]{},|$")


class Paragraphs(html.parser.HTMLParser):
    """The <div class="para"> elements of a page: (full text, prose, text without
    cross-references), white space collapsed."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, inside code markup, inside a cross-reference, opens a paragraph)
        self.open = []   # per open paragraph: three lists of text pieces
        self.paragraphs = []

    def handle_starttag(self, tag, attrs):
        classes = set((dict(attrs).get("class") or "").split())
        code = tag in CODE_TAGS or bool(classes & CODE_CLASSES)
        xref = tag == "a" and "xref" in classes
        para = tag == "div" and "para" in classes
        if self.stack:
            code = code or self.stack[-1][1]
            xref = xref or self.stack[-1][2]
        self.stack.append((tag, code, xref, para))
        if para:
            self.open.append(([], [], []))

    def handle_startendtag(self, tag, attrs):
        pass

    def handle_endtag(self, tag):
        while self.stack:
            name, _, _, para = self.stack.pop()
            if para:
                self.paragraphs.append(tuple(" ".join("".join(p).split()) for p in self.open.pop()))
            if name == tag:
                break

    def handle_data(self, data):
        if not self.open:
            return
        _, code, xref, _ = self.stack[-1]
        full, prose, key = self.open[-1]
        full.append(data)
        if not code:
            prose.append(data)
        if not xref:
            key.append(data)


def page_paragraphs(path):
    parser = Paragraphs()
    with open(path, encoding="utf-8") as page:
        parser.feed(page.read())
    parser.close()
    return parser.paragraphs


def is_word_end(c):
    category = unicodedata.category(c)
    return c.isspace() or category in ("Cc", "Cf", "Zl", "Zp") or category[0] == "P"


def words(text):
    """The words of a text as the identifier looks them up."""
    found = []
    start = None
    n = len(text)
    for i, c in enumerate(text):
        last = i == n - 1
        if start is None:
            if c.isalpha():
                start = i
            continue
        if c.isalpha():
            continue
        if c == "." and not last and not text[i + 1].isspace():
            continue
        if is_word_end(c):
            found.append(text[start:i + 1] if last else text[start:i])
            start = None
        elif last:
            found.append(text[start:])
            start = None
    result = []
    for word in found:
        if any("A" <= c <= "Z" for c in word[1:]):
            continue  # all capitals, or a capital inside: skipped by the identifier
        if "A" <= word[0] <= "Z":
            word = word[0].lower() + word[1:]
        result.append(word)
    return result


def find_book(work):
    """The handbook's HTML folder; taken from the package file when the installed documentation
    is missing (images that exclude /usr/share/doc)."""
    if os.path.isdir(os.path.join(BOOK, "en-US")):
        return BOOK
    unpacked = os.path.join(work, "deb")
    book = os.path.join(unpacked, BOOK.lstrip("/"))
    if not os.path.isdir(os.path.join(book, "en-US")):
        download = os.path.join(work, "download")
        os.makedirs(download, exist_ok=True)
        subprocess.run(["apt-get", "download", PACKAGE], cwd=download, check=True)
        debs = sorted(f for f in os.listdir(download) if f.endswith(".deb"))
        if not debs:
            raise SystemExit(f"lid: no {PACKAGE} package file in {download}")
        subprocess.run(["dpkg-deb", "-x", os.path.join(download, debs[-1]), unpacked], check=True)
    if not os.path.isdir(os.path.join(book, "en-US")):
        raise SystemExit(f"lid: the {PACKAGE} package has no {BOOK}/en-US")
    return book


def read_corpus(book):
    """(training prose, held-out full paragraphs), each by language code."""
    train = {code: [] for code in LANGUAGES.values()}
    held_out = {code: [] for code in LANGUAGES.values()}
    pages = sorted(f for f in os.listdir(os.path.join(book, "en-US")) if f.endswith(".html"))
    place = 0
    for page in pages:
        english = page_paragraphs(os.path.join(book, "en-US", page))
        others = {}
        for folder, code in LANGUAGES.items():
            if folder == "en-US":
                continue
            path = os.path.join(book, folder, page)
            paragraphs = page_paragraphs(path) if os.path.exists(path) else []
            # Pages whose paragraphs do not pair up are left out for that language.
            if len(paragraphs) == len(english):
                others[code] = paragraphs
        for i, (full, prose, key) in enumerate(english):
            held = place % HELD_OUT_EVERY == HELD_OUT_EVERY - 1
            place += 1
            entries = [("EN", full, prose)]
            for code, paragraphs in others.items():
                t_full, t_prose, t_key = paragraphs[i]
                if t_key != key:
                    entries.append((code, t_full, t_prose))
            for code, t_full, t_prose in entries:
                if held:
                    if t_full:
                        held_out[code].append(t_full)
                else:
                    train[code].append(t_prose)
    return train, held_out


def weights(train):
    """word -> {code: weight}."""
    counts = {code: collections.Counter() for code in train}
    for code, paragraphs in train.items():
        for paragraph in paragraphs:
            counts[code].update(words(paragraph))
    totals = {code: sum(c.values()) or 1 for code, c in counts.items()}
    vocabulary = set()
    for c in counts.values():
        vocabulary.update(c)
    table = {}
    for word in vocabulary:
        relative = {code: counts[code][word] / totals[code] for code in counts}
        whole = sum(relative.values())
        votes = {}
        for code, share in relative.items():
            if counts[code][word] < MIN_COUNT:
                continue
            weight = int(SCALE * share / whole + 0.5)
            if weight >= MIN_WEIGHT:
                votes[code] = weight
        if votes:
            table[word] = votes
    return table, totals


def lexicon_lines(table):
    lines = []
    for word in sorted(table):
        # A lexicon line cannot carry ":" in its input, and one that starts with "regex:" is a
        # pattern.
        if ":" in word or word == "regex":
            continue
        escaped = "".join("\\" + c if c in LINE_ESCAPES else c for c in word)
        for code, weight in sorted(table[word].items()):
            lines.append(f"{escaped}:{code}{weight}")
    return lines


def builder_tool(build_dir):
    tool = os.path.join(build_dir, "tools", "pack", "norvik-lid-build")
    if not os.access(tool, os.X_OK):
        subprocess.run(["cmake", "--build", build_dir, "--target", "norvik-lid-build"], check=True)
    return tool


def publish(partial, path):
    """Gives a file made by mkstemp the usual permissions and moves it over path."""
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(partial, 0o666 & ~umask)
    os.replace(partial, path)


def write_text(path, lines):
    """Writes beside the target and renames, so a reader (another run of this step sharing the
    build tree) never sees half a file."""
    handle, partial = tempfile.mkstemp(prefix=os.path.basename(path) + ".",
                                       dir=os.path.dirname(path))
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            for line in lines:
                out.write(line + "\n")
        publish(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: lid.py PACK_DIR BUILD_DIR\n")
        return 2
    started = time.monotonic()
    pack_dir = os.path.abspath(argv[1])
    build_dir = os.path.abspath(argv[2])
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    def inside(path, folder):
        return os.path.commonpath([path, folder]) == folder

    if inside(pack_dir, repo) and not inside(pack_dir, build_dir):
        raise SystemExit(f"lid: refusing to write into the repository: {pack_dir}")
    work = os.path.join(build_dir, "english-pack", "lid")
    os.makedirs(work, exist_ok=True)
    os.makedirs(pack_dir, exist_ok=True)

    phases = []

    def phase(name):
        phases.append((name, time.monotonic()))

    tool = builder_tool(build_dir)
    phase("set-up")
    train, held_out = read_corpus(find_book(work))
    phase("reading the book")
    table, totals = weights(train)
    lines = lexicon_lines(table)
    phase("counting")
    lines_file = os.path.join(work, "lid.lines")
    write_text(lines_file, lines)
    write_text(os.path.join(work, "heldout.tsv"),
               [f"{code}\t{text}" for code in sorted(held_out) for text in held_out[code]])

    # Written beside the target and moved over it, so a failed build leaves no half file.
    target = os.path.join(pack_dir, "lid.fst")
    handle, partial = tempfile.mkstemp(prefix="lid.fst.", dir=pack_dir)
    os.close(handle)
    try:
        subprocess.run([tool, lines_file, partial], check=True)
        publish(partial, target)
    finally:
        if os.path.exists(partial):
            os.remove(partial)

    summary = [f"{code}\ttraining paragraphs {len(train[code])}\ttokens {totals[code]}"
               f"\theld out {len(held_out[code])}" for code in sorted(train)]
    summary.append(f"words {len(table)}\tlexicon lines {len(lines)}")
    phase("transducer")
    last = started
    times = []
    for name, at in phases:
        times.append(f"{name} {at - last:.1f}")
        last = at
    summary.append(f"seconds {last - started:.1f}: " + ", ".join(times))
    write_text(os.path.join(work, "summary.txt"), summary)
    print("\n".join(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
