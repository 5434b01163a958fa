# Rule functions written in Python: the plugin of type "python" run by nvk (which starts its own
# interpreter) and by an SDK process (which lends its own), the errors it reports, and the
# classes of _norvik_plugin over a real document.
import gc
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

BUILD = pathlib.Path(os.environ.get("NORVIK_TEST_BUILD", "build")).resolve()
PACK = BUILD / "lang" / "english"
DOMAIN = BUILD / "domains" / "english-sample.dom"
NVK = BUILD / "tools" / "console" / "nvk"

RULES = textwrap.dedent("""\
    rule:{ <"Paris"> } = ::python::rulefuncs::mark_city;
    rule:{ <"Oslo"> } = ::python::rulefuncs::keep_range;
    rule:{ <"Rome"> } = ::python::rulefuncs::fails;
    rule:{ <"Bern"> } = ::python::rulefuncs::nosuchfunction;
    rule:{ <"Kyiv"> } = ::python::nosuchmodule::f;
""")

MODULE = textwrap.dedent("""\
    from _norvik_plugin import match_info

    calls = []
    kept = []

    def mark_city(userdict, *args):
        info = match_info()
        capture = info.capture()
        userdict["n"] = userdict.get("n", 0) + 1
        calls.append((capture.literal(), userdict["n"], info.property("language")))
        added = capture.add_concept("FromPython")
        added.add_attribute("literal", capture.literal())
        return None

    def keep_range(userdict, *args):
        kept.append(match_info().capture())
        kept.append(kept[-1].tokens[0])
        return None

    def fails(userdict, *args):
        raise ValueError("rule function failed")
""")


@pytest.fixture(scope="module")
def plugin_domain(tmp_path_factory):
    if not (PACK / "english.language").exists():
        pytest.skip("the English pack is not built")
    import _norvik_sdk as sdk

    folder = tmp_path_factory.mktemp("plugin")
    (folder / "rules.nvk").write_text(RULES)
    (folder / "rulefuncs.py").write_text(MODULE)
    message = json.loads(sdk.compile_domain("rules", {
        "input_files": str(folder / "rules.nvk"), "output_file": str(folder / "rules.dom"),
        "language": "english", "durpak": str(PACK), "disable_plugin_calls": "false"}))
    assert message["return"] is True, message
    return folder


def nvk_env(folder, **extra):
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)  # nvk carries its own sanitizer runtime
    env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter keeps its memory to the end
    env["PYTHONPATH"] = str(folder)
    env.update(extra)
    return env


def run_nvk(folder, text, *arguments, **extra):
    if not NVK.exists():
        pytest.skip("nvk is not built")
    name = folder / ("input-%d.txt" % abs(hash(text)))
    name.write_text(text)
    return subprocess.run([str(NVK), "--durpak", str(PACK), "-p",
                           "english," + str(folder / "rules.dom"), *arguments, "-f", str(name)],
                          capture_output=True, text=True, env=nvk_env(folder, **extra),
                          timeout=300)


def concepts_of(document):
    return [(item[1], item[2], item[3], item[4])
            for sentence in json.loads(document)["sentences"]
            for item in sentence[3] if item[0] == 2]


def test_nvk_runs_a_rule_function_that_adds_a_concept(plugin_domain):
    done = run_nvk(plugin_domain, "Jane lives in Paris.", "--tool", "json")
    assert done.returncode == 0, done.stderr
    assert (14, 19, "FromPython", {"literal": ["Paris"]}) in concepts_of(done.stdout)
    # The raw tool on worker threads (the plugin warmed up first).
    done = run_nvk(plugin_domain, "Paris and Paris again.", "-j", "4")
    assert done.returncode == 0, done.stderr
    assert "FromPython" in done.stdout


@pytest.mark.parametrize("text, message", [
    ("We met in Bern.", "Python function not found: ::python::rulefuncs::nosuchfunction"),
    ("We met in Kyiv.", "Python import failed: module nosuchmodule"),
    ("We met in Rome.", "Python error: <class 'ValueError'>: rule function failed"),
])
def test_nvk_reports_failing_rule_functions(plugin_domain, text, message):
    done = run_nvk(plugin_domain, text, "--tool", "json")
    output = done.stdout + done.stderr
    assert message in output
    assert "Traceback" not in output


def test_import_failure_is_written_once_and_traceback_only_for_debug(plugin_domain):
    done = run_nvk(plugin_domain, "Kyiv. Kyiv. Kyiv.", "--tool", "json")
    assert done.stderr.count("Error:[norvik_plugin] Could not import nosuchmodule module") == 1
    done = run_nvk(plugin_domain, "We met in Rome.", "--tool", "json", NORVIK_LOG_LEVEL="DEBUG")
    assert "Traceback" in done.stdout + done.stderr
    done = run_nvk(plugin_domain, "We met in Rome.", "--tool", "json", NORVIK_LOG_LEVEL="debug")
    assert "Traceback" not in done.stdout + done.stderr


@pytest.fixture(scope="module")
def hosted(plugin_domain):
    """An SDK engine that lends its interpreter to the plugin."""
    import _norvik_sdk as sdk

    sys.path.insert(0, str(plugin_domain))
    import rulefuncs

    engine = sdk.engine({"durpak": str(PACK), "pyvelmo": "true"})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    domain = sdk.domain(engine, str(plugin_domain / "rules.dom"), {})
    return sdk, engine, analyzer, domain, rulefuncs


def test_sdk_process_runs_rule_functions_with_a_dict_per_document(hosted):
    sdk, engine, analyzer, domain, rulefuncs = hosted
    rulefuncs.calls.clear()
    first = domain.process(analyzer.process_results("Paris, then Paris.", {}))
    second = domain.process(analyzer.process_results("Paris.", {}))
    assert [n for _, n, _ in rulefuncs.calls] == [1, 2, 1]
    assert rulefuncs.calls[0][0] == "Paris"
    assert rulefuncs.calls[0][2] == "english"
    assert ("FromPython" in first.to_json()) and ("FromPython" in second.to_json())


def test_a_kept_range_fails_clearly_after_its_document(hosted):
    sdk, engine, analyzer, domain, rulefuncs = hosted
    rulefuncs.kept.clear()
    results = domain.process(analyzer.process_results("We flew to Oslo.", {}))
    assert len(rulefuncs.kept) == 2
    del results
    gc.collect()
    kept_range, kept_token = rulefuncs.kept
    for use in (kept_range.literal, kept_range.uri, lambda: kept_range.tokens,
                lambda: kept_range.find("X"), kept_token.stem, lambda: str(kept_token)):
        with pytest.raises(RuntimeError, match="after its document was closed"):
            use()


def test_disable_plugin_calls_is_honoured(plugin_domain, hosted):
    sdk, _, _, _, rulefuncs = hosted
    engine = sdk.engine({"durpak": str(PACK), "pyvelmo": "true", "disable_plugin_calls": "true"})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    domain = sdk.domain(engine, str(plugin_domain / "rules.dom"), {})
    rulefuncs.calls.clear()
    results = domain.process(analyzer.process_results("Jane lives in Paris.", {}))
    assert rulefuncs.calls == []
    assert "FromPython" not in results.to_json()


# The classes over a document of the sample domain, reached through the SDK.
TEXT = "Dr. Watson met Jane Austen in New York on Tuesday."


@pytest.fixture(scope="module")
def sample():
    if not DOMAIN.exists():
        pytest.skip("the sample domain is not built")
    import _norvik_sdk as sdk

    engine = sdk.engine({"durpak": str(PACK)})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    domain = sdk.domain(engine, str(DOMAIN), {})
    results = domain.process(analyzer.process_results(TEXT, {}))
    return results


def test_range_texts_tokens_and_offsets(sample):
    person = sample.get_concept(15, 26, "Person", False)
    assert person.literal("|") == "Jane|Austen"
    assert str(person) == "Jane Austen"
    assert person.stem() == "Jane Austen"
    assert person.canonical() == "Jane Austen"
    assert [t.pos() for t in person.tokens] == [t.pos(0) for t in person.tokens]
    assert person.tokens[0].pos(99) == ""
    assert repr(person).splitlines()[0] == "C:Person"
    assert "T:Austen" in repr(person).splitlines()
    assert (person.begin_offset(), person.end_offset()) == (15, 26)
    assert bool(person)


def test_range_search(sample):
    sentence = sample.get_concept(0, 50, "Sentence", False)
    person_ranges = sentence["Person"]
    assert [p.literal() for p in person_ranges] == ["Dr. Watson", "Jane Austen"]
    assert [r.literal() for r in sentence["/(Given|Family)Name/"]] == ["Watson", "Jane", "York"]
    assert sentence["Given"] == []
    assert sentence["/Given/"] == []  # the expression matches whole URIs only
    assert [r.uri() for r in sentence["Person", "Weekday"]] == ["Person", "Person", "Weekday"]
    assert [r.uri() for r in sentence[("Weekday",)]] == ["Weekday"]
    assert sentence["//"] == []
    assert sentence.find_one("//") is None
    assert sentence.Weekday.literal() == "Tuesday"
    assert sentence.NoSuchConcept is None
    with pytest.raises(Exception):
        sentence["/(/"]
    # A concept with the same span that stands before the range's own concept is found too.
    weekday = sample.get_concept(42, 49, "Weekday", False)
    assert [r.uri() for r in weekday.find("/.*/")] == ["Date", "Weekday"]


def test_range_attributes_and_changes(sample):
    # A concept without attributes of its own (a person found by a given name carries the
    # rules' internal "_replace" for its later mentions).
    date = sample.get_concept(42, 49, "Date", False)
    assert date.add_attribute("role", "writer")
    assert date.has("role") and date.attribute("role") == "writer"
    assert date.find_one("role") == "writer"
    attributes = date.attributes()
    assert len(attributes) == 1 and not attributes
    assert str(attributes) == "[(role=writer), ]"
    assert [(p.name(), p.value(), str(p)) for p in attributes] == [("role", "writer",
                                                                     "role:writer")]
    person = sample.get_concept(15, 26, "Person", False)
    given = person.GivenName
    given.remove()
    assert person["GivenName"] == []
    assert person.literal() == "Jane Austen"


def test_empty_range(sample):
    import _norvik_plugin

    empty = _norvik_plugin.annotation_range(None)
    assert not empty
    assert (empty.literal(), empty.stem(), empty.canonical(), str(empty), repr(empty),
            empty.uri(), empty.attribute("x")) == ("",) * 7
    assert (empty.begin_offset(), empty.end_offset()) == (-1, -1)
    assert empty.tokens == [] and empty.find("X") == [] and empty["X"] == []
    assert empty.add_attribute("k", "v") is False
    assert empty.has("k") is False and empty.find_one("k") is None
    assert not empty.add_concept("X")
    empty.remove()
    assert str(empty.attributes()) == "[]" and bool(empty.attributes())
    info = _norvik_plugin.match_info()
    assert info.uri() == "" and info.property("language") == ""
    assert not info.capture() and not info.rule() and not info.sentence()
    with pytest.raises(TypeError):
        _norvik_plugin.annotation_range("not a capsule")


def test_engine_without_the_host_key_uses_the_running_interpreter(plugin_domain, hosted):
    # Without "pyvelmo" the bridge finds the interpreter running and neither starts nor ends one.
    sdk, _, _, _, rulefuncs = hosted
    engine = sdk.engine({"durpak": str(PACK)})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    domain = sdk.domain(engine, str(plugin_domain / "rules.dom"), {})
    rulefuncs.calls.clear()
    results = domain.process(analyzer.process_results("Jane lives in Paris.", {}))
    assert len(rulefuncs.calls) == 1
    assert "FromPython" in results.to_json()
