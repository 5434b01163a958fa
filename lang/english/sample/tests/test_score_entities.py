"""The development set's scorer: how annotations resolve to spans, how spans are counted, and
that the committed annotation is well formed."""
import importlib.util
import json
import pathlib

import pytest

HERE = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("score_entities", HERE / "score_entities.py")
score_entities = importlib.util.module_from_spec(spec)
spec.loader.exec_module(score_entities)


def write(folder, name, text, ann):
    (folder / f"{name}.txt").write_text(text, encoding="utf-8")
    (folder / f"{name}.ann").write_text(ann, encoding="utf-8")
    return folder / f"{name}.txt"


def test_longer_annotations_win_and_picks_count_every_occurrence(tmp_path):
    doc = write(tmp_path, "a", "Ian Murdock met Ian. Ian left; Ianx stayed.\n",
                "Person\tIan Murdock\nPerson\tIan\t3\n# a comment\n")
    text, spans = score_entities.gold_spans(doc)
    assert [text[b:e] for b, e, _ in spans] == ["Ian Murdock", "Ian"]
    assert spans[1][0] == text.index("Ian left")


def test_offsets_are_code_points(tmp_path):
    doc = write(tmp_path, "a", "Étienne Liétart wrote.\n", "Person\tÉtienne Liétart\n")
    assert score_entities.gold_spans(doc)[1] == [(0, 15, "Person")]
    table = score_entities.byte_to_char("é a")
    assert table[2] == 1 and table[len("é a".encode())] == 3


@pytest.mark.parametrize("ann", ["Person\tNobody\n", "Planet\tMars\n", "Person\tMars\t2\n",
                                 "Person\tMars\tx\n", "Person\n"])
def test_bad_annotation_lines_are_errors(tmp_path, ann):
    doc = write(tmp_path, "a", "Mars is red.\n", ann)
    with pytest.raises(score_entities.BadAnnotation):
        score_entities.gold_spans(doc)


def test_strict_and_overlapping_counts():
    gold = {"a": [(0, 11, "Person"), (20, 24, "Date"), (30, 35, "Place")]}
    found = {"a": [(4, 11, "Person"), (20, 24, "Date"), (20, 24, "Date"), (30, 35, "Person")]}
    result = score_entities.figures(score_entities.score(gold, found))
    assert result["Date"]["strict_f1"] == 100.0
    assert result["Person"]["precision"] == 0.0
    assert result["Person"]["overlap_precision"] == 50.0
    assert result["Person"]["overlap_recall"] == 100.0
    assert result["Place"]["recall"] == 0.0
    names = result["names"]
    assert (names["found"], names["gold"]) == (2, 2)


def test_floors_fail_the_report(tmp_path, capsys):
    write(tmp_path, "a", "Paris in May.\n", "Place\tParis\nDate\tMay\n")
    found = tmp_path / "found.json"
    found.write_text(json.dumps({"a": [[0, 5, "Place"]]}))
    floors = tmp_path / "floors.json"
    floors.write_text(json.dumps({"Place": {"strict_f1": 90}, "Date": {"recall": 10}}))
    assert score_entities.report(tmp_path, found, "x", floors, False) == 1
    assert "below floor: Date recall 0.0 < 10" in capsys.readouterr().out


def test_the_committed_development_set_resolves():
    gold = score_entities.load_gold(HERE / "dev")
    kinds = {kind for spans in gold.values() for _, _, kind in spans}
    assert kinds == set(score_entities.TYPES)
    words = sum(len(p.read_text(encoding="utf-8").split()) for p in (HERE / "dev").glob("*.txt"))
    assert words >= 5000
