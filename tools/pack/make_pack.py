#!/usr/bin/env python3
"""Generates the sources of the English pack from the installed Debian data: the lexicon lines
(form:lemma[+Tag]) of the morphology lexicon, and the three text tables of the HMM model.

  make_pack.py --lang DIR --analysers TSV... --out DIR

DIR (--lang) holds the project's own tables (closed-class.tsv, tags-apertium.tsv,
tags-penn.tsv) and the guesser's fixed lines (english.guess), to which the lines of word
endings are added; the analyser dumps come from dump_analyser.py."""
import argparse
import collections
import os
import re
import sys

WORDNET = "/usr/share/wordnet"
WORDLIST = "/usr/share/dict/american-english-huge"
TAGGER = "/usr/share/perl5/Lingua/EN/Tagger"

WORD = re.compile(r"^[A-Za-z][A-Za-z'\-]*$")
ESCAPED = set(".*\\+?()[]{},|$")
UNSEEN = "dummy"  # the emission key the tagger asks for a word the model has not seen


def fail(message):
    sys.stderr.write("make_pack: %s\n" % message)
    sys.exit(1)


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    yield number, line
    except OSError as error:
        fail("cannot read %s: %s" % (path, error))


class Lexicon:
    """Form -> ordered set of (lemma, tag) readings; a tag may carry +attributes."""

    def __init__(self, tags):
        self.tags = tags  # the tags the model knows
        self.forms = collections.OrderedDict()

    def add(self, form, lemma, tag):
        if tag.split("+")[0] not in self.tags:
            fail("tag %s of %s is not a tag of the model" % (tag, form))
        readings = self.forms.setdefault(form, [])
        if (lemma, tag) not in readings:
            readings.append((lemma, tag))

    def has(self, form, tag):
        return any(t == tag for _, t in self.forms.get(form, ()))


def load_apertium_map(path):
    rows = []
    for number, line in read_lines(path):
        fields = line.split("\t")
        if len(fields) != 2:
            fail("%s:%d: expected two tab-separated columns" % (path, number))
        wanted = fields[0].split()
        rows.append((wanted[0], set(wanted[1:]), fields[1].split(",")))
    return rows


def map_apertium(rows, tags):
    if not tags:
        return []
    main, rest = tags[0], set(tags[1:])
    for want_main, want_rest, target in rows:
        if want_main == main and want_rest <= rest:
            return [] if target == ["-"] else target
    return []


TAG = re.compile(r"<([^>]+)>")


def add_analysers(lexicon, dumps, rows):
    for dump in dumps:
        for _, line in read_lines(dump):
            form, _, analysis = line.partition("\t")
            if "+" in analysis or "#" in analysis or not WORD.match(form):
                continue
            at = analysis.find("<")
            if at <= 0:
                continue
            lemma = analysis[:at]
            if not WORD.match(lemma):
                continue
            for tag in map_apertium(rows, TAG.findall(analysis[at:])):
                lexicon.add(form, lemma, tag)


def load_wordlist():
    words = set()
    try:
        with open(WORDLIST, encoding="utf-8", errors="replace") as f:
            for line in f:
                words.add(line.strip())
    except OSError as error:
        fail("cannot read %s: %s" % (WORDLIST, error))
    return words


VOWELS = "aeiou"


def plural(word):
    if re.search(r"(s|x|z|ch|sh)$", word):
        return [word + "es"]
    if re.search(r"[^aeiou]y$", word):
        return [word[:-1] + "ies"]
    return [word + "s"]


def doubled(word):
    # stop -> stopp: a final consonant after a single vowel may double.
    if len(word) >= 3 and word[-1] not in VOWELS + "wxy" and word[-2] in VOWELS and \
            word[-3] not in VOWELS:
        return [word + word[-1]]
    return []


def suffixed(word, suffix):
    """Candidates of word + "ed"/"ing"/"er"/"est"; the word list decides which exist."""
    if suffix == "ing":
        if word.endswith("ie"):
            return [word[:-2] + "ying"]
        if word.endswith("e") and not word.endswith(("ee", "ye", "oe")):
            return [word[:-1] + "ing"]
        return [word + "ing"] + [d + "ing" for d in doubled(word)]
    if word.endswith("e"):
        return [word + suffix[1:]]
    if re.search(r"[^aeiou]y$", word):
        return [word[:-1] + "i" + suffix]
    return [word + suffix] + [d + suffix for d in doubled(word)]


def wordnet_lemmas(category):
    lemmas = []
    for _, line in read_lines(os.path.join(WORDNET, "index." + category)):
        if line.startswith(" "):
            continue
        lemma = line.split(" ", 1)[0]
        if WORD.match(lemma):
            lemmas.append(lemma)
    return lemmas


def wordnet_exceptions(category):
    pairs = []
    for _, line in read_lines(os.path.join(WORDNET, category + ".exc")):
        fields = line.split()
        if len(fields) >= 2 and WORD.match(fields[0]) and WORD.match(fields[1]):
            pairs.append((fields[0], fields[1]))
    return pairs


def coarse(tag):
    return tag.split("-")[0]


def counted_classes(words_table, penn):
    """Word -> (count, coarse classes) of the words the treebank counts often."""
    classes = {}
    for word, row in words_table.items():
        total = sum(row.values())
        if total >= FREQUENT:
            tags = {penn.tag(t, word) for t in row}
            classes[word] = {coarse(t) for t in tags if t}
    return classes


# A word counted this often never with an open class does not get it from WordNet.
FREQUENT = 50


def add_wordnet(lexicon, words, closed, counted):
    """WordNet's lemmas and their inflections. Closed-class words and letters get no
    inflections (is as the plural of i, its as the plural of it); a frequent word gets no
    class the treebank never counts it in (he as a noun, go as an adjective); an inflection
    of a longer lemma keeps only that one (senses is not the plural of sens)."""
    def noise(word):
        return len(word) == 1 or word.lower() in closed

    def known(candidates):
        return [c for c in candidates if c in words and not noise(c)]

    def add_regular(form, lemma, tag):
        # A regular inflection that is also one of a longer lemma belongs to that one.
        if any(t == tag and len(l) > len(lemma) for l, t in lexicon.forms.get(form, ())):
            return
        add(form, lemma, tag)

    def add(form, lemma, tag, inflected=True):
        if inflected and (noise(form) or noise(lemma)):
            return
        classes = counted.get(form)
        if classes is not None and coarse(tag) not in classes:
            return
        lexicon.add(form, lemma, tag)

    for lemma in wordnet_lemmas("noun"):
        add(lemma, lemma, "Nn-Sg", False)
        for form in known(plural(lemma)):
            add_regular(form, lemma, "Nn-Pl")
    for lemma in wordnet_lemmas("verb"):
        add(lemma, lemma, "V-Inf", False)
        add(lemma, lemma, "V-Pres", False)
        for form in known(plural(lemma)):
            add_regular(form, lemma, "V-Pres-3-Sg")
        for form in known(suffixed(lemma, "ed")):
            add_regular(form, lemma, "V-Past")
            add_regular(form, lemma, "V-PaPart")
        for form in known(suffixed(lemma, "ing")):
            add_regular(form, lemma, "V-PrPart")
    for lemma in wordnet_lemmas("adj"):
        add(lemma, lemma, "Adj-Std", False)
        if len(lemma) <= 7:
            for form in known(suffixed(lemma, "er")):
                add_regular(form, lemma, "Adj-Comp")
            for form in known(suffixed(lemma, "est")):
                add_regular(form, lemma, "Adj-Sup")
    for lemma in wordnet_lemmas("adv"):
        add(lemma, lemma, "Adv-Std", False)
    for form, lemma in wordnet_exceptions("noun"):
        add(form, lemma, "Nn-Pl")
    for form, lemma in wordnet_exceptions("verb"):
        if form.endswith("ing"):
            add(form, lemma, "V-PrPart")
        elif form.endswith("s") and not form.endswith("ss"):
            add(form, lemma, "V-Pres-3-Sg")
        elif form.endswith(("en", "wn", "ne")):
            add(form, lemma, "V-PaPart")
        else:
            add(form, lemma, "V-Past")
            add(form, lemma, "V-PaPart")
    for category, tag in (("adj", "Adj"), ("adv", "Adv")):
        for form, lemma in wordnet_exceptions(category):
            if form.endswith("st"):
                add(form, lemma, tag + "-Sup")
            elif form.endswith("r"):
                add(form, lemma, tag + "-Comp")


# British spellings of a lemma and their US forms, at the lemma's end.
US_SPELLING = [("isation", "ization"), ("ise", "ize"), ("yse", "yze"), ("our", "or"),
               ("tre", "ter"), ("ence", "ense"), ("ogue", "og"), ("l", "ll")]


def prefer_us_lemmas(lexicon):
    """Where a form has the same tag under a British and a US lemma, keeps the US one
    (recognized -> recognize, license -> license, installed -> install)."""
    for form, readings in lexicon.forms.items():
        if len(readings) < 2:
            continue
        have = set(readings)
        keep = []
        for lemma, tag in readings:
            us = [lemma[:-len(gb)] + am for gb, am in US_SPELLING if lemma.endswith(gb)]
            if not any(u != lemma and (u, tag) in have for u in us):
                keep.append((lemma, tag))
        readings[:] = keep


# Lemmas the treebank conventions keep as they are.
# Comparatives that are lemmas of their own as adverbs (more, less), as the tag conventions
# count them.
LEMMA_OF = {("people", "Nn-Pl"): "people", ("less", "Adv-Comp"): "less"}


def fix_lemmas(lexicon):
    for form, readings in lexicon.forms.items():
        fixed = []
        for lemma, tag in readings:
            reading = (LEMMA_OF.get((form.lower(), tag), lemma), tag)
            if reading not in fixed:
                fixed.append(reading)
        readings[:] = fixed


def add_closed_class(lexicon, path):
    """Returns the closed-class forms (lower case)."""
    forms = set()
    for number, line in read_lines(path):
        fields = line.split("\t")
        if len(fields) != 3:
            fail("%s:%d: expected form, lemma and tag" % (path, number))
        lexicon.add(*fields)
        forms.add(fields[0].lower())
    return forms


# ---- the tagger counts

YAML_ROW = re.compile(r'^("(?:[^"\\]|\\.)*"|[^:]+):\s*\{(.*)\}\s*$')


def read_counts(path):
    """The rows of a "key: { tag: number, ... }" table."""
    table = {}
    for _, line in read_lines(path):
        if line.startswith("---"):
            continue
        match = YAML_ROW.match(line)
        if not match:
            continue
        key = match.group(1)
        if key.startswith('"'):
            key = key[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        row = {}
        for item in match.group(2).split(","):
            name, _, value = item.strip().rpartition(":")
            if name:
                row[name.strip()] = float(value)
        table[key] = row
    return table


class PennMap:
    def __init__(self, path):
        self.plain = {}
        self.by_word = {}
        for number, line in read_lines(path):
            fields = line.split("\t")
            if len(fields) == 2:
                self.plain[fields[0]] = fields[1]
            elif len(fields) == 3:
                for word in fields[2].split():
                    self.by_word[(fields[0], word)] = fields[1]
            else:
                fail("%s:%d: expected two or three tab-separated columns" % (path, number))

    def tag(self, penn, word):
        return self.by_word.get((penn, word), self.plain.get(penn))

    def tags(self):
        return set(self.plain.values()) | set(self.by_word.values())


# What a reading the lexicon gives but the counts miss is worth: this many counts shared
# out as the words of the same ambiguity class share theirs.
CLASS_WEIGHT = 1.0
# How often a common word is capitalised (mostly at a sentence start) is taken from all
# counted words, not from the few counts of each capitalised form; the counts are news
# text, where capitalised common words are names more often than in manuals and stories.
CAP_SHRINK = 3.0
# The counts' sentences are news, which starts one in five with a name; manuals and stories
# start fewer so, and a capitalised common word at a sentence start (Security, Research)
# then reads as a name. The name share of sentence starts is scaled by this.
START_NAME = 0.05
# A capitalised form counted less often than its lower-case form has its name counts
# scaled by this power of the ratio of the two (Security {nnp: 80}, security 300 times).
# Off: inside a sentence such a form is mostly a name (General Public License, the Boss,
# Time), and the low name share of sentence starts above keeps Research a noun there.
PROP_DISCOUNT = 0.0
# Share of each transition taken from how often its second tag is counted at all.
TRANSITION_MIX = 0.02
# A regular verb's past tense and participle are one form, and the counts of a rare one split
# between the two tags by chance: this share of them is pooled and split as the two tags'
# counts split (the base form and the present tense were tried too, and lost questions).
SAME_FORM = (("V-Past", "V-PaPart"),)
SAME_FORM_MIX = 0.3


def smoothed_emission(emission, lexicon):
    """(word, tag) -> count, with the readings of ambiguous words that the counts lack or
    hold only once or twice given a share of counts: typed {vbn: 1} is read as a past tense
    after a noun, Software {nnp: 7} as a noun at a sentence start."""
    def classes(form):
        readings = lexicon.forms.get(form) or lexicon.forms.get(form.lower()) or ()
        return frozenset(tag.split("+")[0] for _, tag in readings)

    counted = collections.defaultdict(lambda: collections.defaultdict(float))
    for (word, tag), count in emission.items():
        counted[word][tag] += count
    # Capitalised forms of common words: their non-name counts are shrunk towards the
    # capitalisation rate of all common words.
    capital, common = 0.0, 0.0
    for word, row in counted.items():
        if not word[:1].islower():
            continue
        upper = counted.get(word[:1].upper() + word[1:], {})
        common += sum(row.values())
        capital += sum(v for t, v in upper.items() if not t.startswith("Prop"))
    rate = capital / common if common else 0.0
    out = collections.defaultdict(float, emission)
    for word, row in list(counted.items()):
        if not word[:1].isupper() or not word[1:].islower():
            continue
        lower = counted.get(word.lower())
        if not lower:
            continue
        for tag, count in lower.items():
            if not tag.startswith("Prop"):
                out[(word, tag)] += CAP_SHRINK * rate * count
        if PROP_DISCOUNT:
            n_lower = sum(v for t, v in lower.items() if not t.startswith("Prop"))
            n_upper = sum(row.values())
            for tag in row:
                if tag.startswith("Prop") and n_lower > n_upper:
                    out[(word, tag)] *= (n_upper / n_lower) ** PROP_DISCOUNT
    # Tags of one verb form: the pooled counts of each such word.
    for pair in SAME_FORM:
        totals = [sum(row.get(t, 0.0) for row in counted.values()) for t in pair]
        if not all(totals):
            continue
        for word, row in counted.items():
            if not all(t in classes(word) for t in pair):
                continue
            pooled = sum(row.get(t, 0.0) for t in pair)
            for t, total in zip(pair, totals):
                expected = pooled * total / sum(totals)
                out[(word, t)] += SAME_FORM_MIX * (expected - row.get(t, 0.0))
    # Ambiguity classes: tag shares of the counted words with the same set of readings.
    share = collections.defaultdict(lambda: collections.defaultdict(float))
    for word, row in counted.items():
        tags = classes(word)
        if len(tags) < 2:
            continue
        for tag, count in row.items():
            if tag in tags:
                share[tags][tag] += count
    forms = set(counted) | {f for f, r in lexicon.forms.items()
                            if len({t.split("+")[0] for _, t in r}) > 1 and f.islower()}
    for form in forms:
        tags = classes(form)
        if len(tags) < 2 or form == UNSEEN:
            continue
        row = share.get(tags, {})
        total = sum(row.values()) + 0.5 * len(tags)
        for tag in tags:
            out[(form, tag)] += CLASS_WEIGHT * (row.get(tag, 0.0) + 0.5) / total
    return out


# The tagger's rows of unknown words by their look (an ending, a capital, nothing to go
# by); the symbol rows are left out, the guesser gives no symbol readings.
UNKNOWN_ROWS = ("-unknown-", "-cap-", "-hyp-", "-ing-", "-ed-", "-ly-", "-s-", "-tion-")


def unknown_shares(unknown_rows, penn):
    """Tag -> the largest share it has among the unknown words of one look: what a guessed
    reading of that tag is worth when the guesser offers it for the look it has."""
    best = collections.defaultdict(float)
    for name in UNKNOWN_ROWS:
        row = unknown_rows.get(name, {})
        total = sum(row.values())
        shares = collections.defaultdict(float)
        for t, count in row.items():
            tag = penn.plain.get(t)
            if tag is not None:
                shares[tag] += count / total
        for tag, value in shares.items():
            best[tag] = max(best[tag], value)
    # Only a capitalised word is guessed a name, so the name reading is weighed against a
    # noun as the capitalised unknown words share them, above the endings' guesses.
    cap = unknown_rows.get("-cap-", {})
    name, noun = penn.plain.get("nnp"), penn.plain.get("nn")
    if cap.get("nnp") and cap.get("nn") and name and noun:
        best[name] = best[noun] * cap["nnp"] / cap["nn"]
    return best


def build_model(penn, words_table, tags_table, out, lexicon, unknown_rows=None):
    """Emission P(word | tag), start P(tag | sentence end) and transition P(b | a) over the
    pack's tags. A pack tag that splits a treebank tag by words shares that tag's transitions
    in proportion to its words' counts; tags that merge add their counts."""
    emission = collections.defaultdict(float)   # (word, tag) -> count
    tag_total = collections.defaultdict(float)  # pack tag -> count
    penn_total = collections.defaultdict(float)
    share = collections.defaultdict(lambda: collections.defaultdict(float))  # penn -> tag -> n
    # Tag -> plain words (letters only) seen once, lower-case and capitalised.
    hapax = collections.defaultdict(float)
    hapax_capital = collections.defaultdict(float)
    for word, row in words_table.items():
        for t, count in row.items():
            tag = penn.tag(t, word)
            if tag is None:
                continue
            emission[(word, tag)] += count
            tag_total[tag] += count
            penn_total[t] += count
            share[t][tag] += count
            if count <= 1 and word.isalpha():
                (hapax_capital if word[:1].isupper() else hapax)[tag] += 1
    joint = collections.defaultdict(float)
    start = collections.defaultdict(float)
    for a, row in tags_table.items():
        for b, p in row.items():
            for ta, na in share.get(a, {}).items():
                for tb, nb in share.get(b, {}).items():
                    value = p * na * nb / penn_total[b]
                    joint[(ta, tb)] += value
                    if a == "pp":
                        start[tb] += value
    from_total = collections.defaultdict(float)
    for (ta, _), value in joint.items():
        from_total[ta] += value
    for tag in start:
        if tag.startswith("Prop"):
            start[tag] *= START_NAME
    start_total = sum(start.values())

    def write(name, rows):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            for key, value in rows:
                f.write("%s\t%.6g\n" % (key, value))

    write("hmm-start.txt", sorted((t, v / start_total) for t, v in start.items()))
    # Transitions mixed with how often each tag is counted, so that a pair the counts never
    # saw is rare rather than impossible.
    all_tags = sum(tag_total.values())
    transitions = {}
    for ta in from_total:
        for tb, nb in tag_total.items():
            value = ((1.0 - TRANSITION_MIX) * joint.get((ta, tb), 0.0) / from_total[ta] +
                     TRANSITION_MIX * nb / all_tags)
            if value > 0:
                transitions["%s %s" % (ta, tb)] = value
    write("hmm-transition.txt", sorted(transitions.items()))
    emission = {k: v for k, v in smoothed_emission(emission, lexicon).items()
                if v > 0 and tag_total.get(k[1])}
    # The word "dummy" is the key of unseen words: the counted word gives way to it.
    rows = [("%s^^%s" % k, v / tag_total[k[1]]) for k, v in emission.items()
            if "\t" not in k[0] and "\n" not in k[0] and k[0] != UNSEEN]
    # The tagger asks for the word as written: a capitalised word the counts lack (most
    # often at a sentence start) is counted as its lower-case form.
    rows += [("%s^^%s" % (word[:1].upper() + word[1:], tag), v / tag_total[tag])
             for (word, tag), v in emission.items()
             if word[:1].islower() and word.isalpha() and word != UNSEEN and
             (word[:1].upper() + word[1:]) not in words_table]
    # A word unseen with a tag: the tag's share of words seen once (how open the class is),
    # spread over as many unseen words as all tags have words seen once, so that it stays
    # below what a seen word gets. Only capitalised unknown words are guessed proper nouns,
    # so that tag's share is taken among capitalised words, the others' among lower-case
    # ones.
    lower, capital = sum(hapax.values()) or 1.0, sum(hapax_capital.values()) or 1.0
    spread = lower + capital

    def unseen(tag):
        if tag.startswith("Prop"):
            return (hapax_capital[tag] + 0.5) * spread / capital
        return (hapax[tag] + 0.5) * spread / lower

    if unknown_rows:
        # Spread as much as before; a tag no unknown-word row has keeps a trace of its
        # share of words seen once.
        guessed = unknown_shares(unknown_rows, penn)
        scale = sum(unseen(t) / spread for t in tag_total) / sum(guessed.values())
        rows += [("%s^^%s" % (UNSEEN, t), scale * guessed.get(t, 0.0) / tag_total[t] +
                  1e-9 * unseen(t) / tag_total[t] / spread) for t in tag_total]
    else:
        rows += [("%s^^%s" % (UNSEEN, t), unseen(t) / tag_total[t] / spread)
                 for t in tag_total]
    write("hmm-emission.txt", sorted(rows))
    return share


# The guesser's last-letters lines: a lower-case unknown word is offered a noun, an adjective
# or both as the rarely counted words with the same last two letters are (dom, qcow, yum are
# nouns; -ous, -ive words adjectives), not the same pair for every ending.
ENDING_CLASSES = ("Nn-Sg", "Adj-Std")
# A class is offered for an ending when it has at least this share of the ending's rare words.
ENDING_SHARE = 0.2
# Words counted at most this often are the rare ones; an ending with fewer of them than
# ENDING_WORDS is decided by its last letter alone.
RARE = 2
ENDING_WORDS = 50
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def ending_guesses(words_table, penn):
    """Ending (one or two letters) -> the classes offered for it."""
    counts = collections.defaultdict(lambda: collections.defaultdict(float))
    for word, row in words_table.items():
        if not word.isalpha() or not word.islower() or sum(row.values()) > RARE:
            continue
        for t, count in row.items():
            tag = penn.tag(t, word)
            if tag in ENDING_CLASSES:
                counts[word[-2:]][tag] += count
                counts[word[-1:]][tag] += count

    def offered(row):
        total = sum(row.values())
        return [t for t in ENDING_CLASSES if row.get(t, 0.0) >= ENDING_SHARE * total]

    guesses = {}
    for last in LETTERS:
        if last == "s":
            continue  # the -s lines give plurals and third persons
        fallback = offered(counts[last]) or list(ENDING_CLASSES)
        guesses[last] = fallback
        for before in LETTERS:
            row = counts[before + last]
            if sum(row.values()) >= ENDING_WORDS and offered(row):
                guesses[before + last] = offered(row)
            else:
                guesses[before + last] = fallback
    return guesses


def write_guesses(path, words_table, penn, out):
    """The committed guesser lines, then the ending lines: a word of two letters or more
    matches the line of its last two, a one-letter word that of its letter."""
    lines = [line for _, line in read_lines(path)]
    for ending, tags in sorted(ending_guesses(words_table, penn).items()):
        pattern = ending if len(ending) == 1 else "(.)*" + ending
        lemma = ending if len(ending) == 1 else "[in]" + ending
        lines += ["regex:%s:%s[+%s]" % (pattern, lemma, tag) for tag in tags]
    # A word in -us but not -ous is a singular noun (status, virus, grep-status), beside the
    # plural and third-person readings of the -s lines.
    lines += ["regex:(.)*%sus:[in]%sus[+Nn-Sg]" % (before, before)
              for before in LETTERS if before != "o"]
    # A word that ends in a capital (domU) is a noun; words that start with one are names.
    lines += ["regex:(.)+%s:[in]%s[+Nn-Sg]" % (last, last) for last in LETTERS.upper()]
    with open(os.path.join(out, "english.guess"), "w", encoding="utf-8") as f:
        f.write("".join(line + "\n" for line in lines))


def lemma_for(lexicon, form, tag, lemmas):
    """The lemma of a treebank-counted form that the lexicon lacks with this tag."""
    lower = form.lower()
    candidates = []
    if tag in ("Nn-Pl", "V-Pres-3-Sg"):
        candidates = [lower[:-3] + "y" if lower.endswith("ies") else None,
                      lower[:-2] if lower.endswith("es") else None,
                      lower[:-1] if lower.endswith("s") else None]
    elif tag in ("V-Past", "V-PaPart"):
        candidates = [lower[:-3] + "y" if lower.endswith("ied") else None,
                      lower[:-1] if lower.endswith("ed") else None,
                      lower[:-2] if lower.endswith("ed") else None,
                      lower[:-3] if re.search(r"(.)\1ed$", lower) else None]
    elif tag == "V-PrPart":
        candidates = [lower[:-3] + "e" if lower.endswith("ing") else None,
                      lower[:-3] if lower.endswith("ing") else None,
                      lower[:-4] if re.search(r"(.)\1ing$", lower) else None]
    elif tag in ("Adj-Comp", "Adv-Comp", "Adj-Sup", "Adv-Sup"):
        ending = "er" if tag.endswith("Comp") else "est"
        if lower.endswith(ending):
            stem = lower[:-len(ending)]
            candidates = [stem[:-1] + "y" if stem.endswith("i") else None, stem + "e", stem,
                          stem[:-1] if re.search(r"(.)\1$", stem) else None]
    # A candidate the lexicon has in the base form of the tag's class first (ones is one's
    # plural, not on's), then any known lemma.
    base = {"Nn-Pl": "Nn-Sg", "V-Pres-3-Sg": "V-Inf", "V-Past": "V-Inf", "V-PaPart": "V-Inf",
            "V-PrPart": "V-Inf"}.get(tag)
    known = [c for c in candidates if c and c in lemmas]
    for candidate in known:
        if base and lexicon.has(candidate, base):
            return candidate
    if known:
        return known[0]
    return form if tag.startswith("Prop") else lower


def add_counted_forms(lexicon, words_table, penn):
    """Readings the treebank counts attest often enough, for forms the sources above know
    without them (so the model and the lexicon agree on frequent ambiguities)."""
    lemmas = {lemma for readings in lexicon.forms.values() for lemma, _ in readings}
    for word, row in words_table.items():
        if not WORD.match(word):
            continue
        total = sum(row.values())
        for t, count in row.items():
            tag = penn.tag(t, word)
            if tag is None:
                continue
            proper = tag.startswith("Prop")
            if proper and not word[0].isupper():
                continue
            # A capitalised word counted mostly as a name is one, however rare (Bible,
            # Mercer); other readings need a few counts.
            if not (proper and count >= 0.5 * total) and (count < 3 or count < 0.05 * total):
                continue
            key = word if tag.startswith("Prop") else word.lower()
            if not lexicon.has(key, tag):
                lexicon.add(key, lemma_for(lexicon, word, tag, lemmas), tag)


def escape(text):
    return "".join("\\" + c if c in ESCAPED else c for c in text)


def write_lexicon(lexicon, path):
    forms = lexicon.forms
    # A capitalised form also has the readings of its lower-case form: the chain asks the
    # form as written first and stops at the first answer.
    for form in list(forms):
        lower = form.lower()
        if lower != form and lower in forms:
            for lemma, tag in forms[lower]:
                lexicon.add(form, lemma, tag)
    count = 0
    with open(path, "w", encoding="utf-8") as f:
        for form, readings in forms.items():
            for lemma, tag in readings:
                tags = "".join("[+%s]" % part for part in tag.split("+"))
                f.write("%s:%s%s\n" % (escape(form), escape(lemma), tags))
                count += 1
    return count


def write_postagger(source, path):
    """The arcs of the postagger from the patterns of `source`: one path per pattern from state
    0, spelling the reading, then a move label and the text of each neighbour, the weight on the
    last arc. Lines "FROM TO INPUT OUTPUT" and "final STATE", tab-separated."""
    arcs = []
    finals = []
    free = [1]

    def arc(state, label):
        arcs.append([state, free[0], label, "eps"])
        free[0] += 1
        return free[0] - 1

    for number, line in read_lines(source):
        fields = line.split()
        if len(fields) < 3 or not re.match(r"^[0-9]+(\.[0-9]+)?$", fields[1]):
            fail("%s:%d: expected READING WEIGHT MOVE:TEXT..." % (source, number))
        state = 0
        for move, text in [(None, fields[0])] + [step.partition(":")[::2] for step in fields[2:]]:
            if move is not None:
                if not re.match(r"^[+-][ps][0-9]$", move) or not text:
                    fail("%s:%d: bad neighbour %s:%s" % (source, number, move, text))
                state = arc(state, move)
            for character in text:
                state = arc(state, character)
        arcs[-1][3] = "#" + fields[1]
        finals.append(state)
    with open(path, "w", encoding="utf-8") as f:
        for row in arcs:
            f.write("%d\t%d\t%s\t%s\n" % tuple(row))
        for state in finals:
            f.write("final\t%d\n" % state)
    return len(finals)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lang", required=True)
    parser.add_argument("--analysers", nargs="+", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    penn = PennMap(os.path.join(args.lang, "tags-penn.tsv"))
    words_table = read_counts(os.path.join(TAGGER, "words.yml"))
    tags_table = read_counts(os.path.join(TAGGER, "tags.yml"))
    if not words_table or not tags_table:
        fail("no counts read from %s" % TAGGER)
    lexicon = Lexicon(penn.tags())
    closed = add_closed_class(lexicon, os.path.join(args.lang, "closed-class.tsv"))
    add_analysers(lexicon, args.analysers,
                  load_apertium_map(os.path.join(args.lang, "tags-apertium.tsv")))
    add_wordnet(lexicon, load_wordlist(), closed, counted_classes(words_table, penn))
    add_counted_forms(lexicon, words_table, penn)
    prefer_us_lemmas(lexicon)
    fix_lemmas(lexicon)
    lines = write_lexicon(lexicon, os.path.join(args.out, "english.lines"))
    unknown_rows = read_counts(os.path.join(TAGGER, "unknown.yml"))
    build_model(penn, words_table, tags_table, args.out, lexicon, unknown_rows)
    write_guesses(os.path.join(args.lang, "english.guess"), words_table, penn, args.out)
    write_postagger(os.path.join(args.lang, "english.postag"),
                    os.path.join(args.out, "english.postagger.arcs"))
    sys.stderr.write("%d forms, %d readings\n" % (len(lexicon.forms), lines))


if __name__ == "__main__":
    main()
