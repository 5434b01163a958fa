# The classes of _norvik_sdk: analysis, domains, filters, results, pickling, subclassing and the
# release of the interpreter lock during analysis.
import json
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

from conftest import concepts_of

TEXT = "Dr. Watson met Jane Austen in Paris on Tuesday."


def test_analysis_with_the_sample_domain(sdk, english):
    engine, analyzer, domain = english
    results = domain.process(analyzer.process_results(TEXT, {}))
    found = concepts_of(results.to_json())
    assert (15, 26, "Person") in found and (30, 35, "City") in found
    assert results.language() == "english"
    assert json.loads(analyzer.process(doc=TEXT, options={}))["sentences"]
    with pytest.raises(TypeError):
        analyzer.process_document(results=results, options={})
    again = analyzer.process_document(results, {})
    assert concepts_of(again.to_json()) == found


def test_domain_changes_the_document_in_place(sdk, english):
    engine, analyzer, domain = english
    plain = analyzer.process_results(TEXT, {})
    returned = domain.process(plain)
    assert concepts_of(plain.to_json()) == concepts_of(returned.to_json())


def test_results_concepts_as_annotation_ranges(sdk, english):
    engine, analyzer, domain = english
    results = domain.process(analyzer.process_results(TEXT, {}))
    person = results.get_concept(15, 26, "Person", False)
    assert person.uri() == "Person"
    assert person.literal("|") == "Jane|Austen"
    assert [str(t) for t in person.tokens] == ["Jane", "Austen"]
    assert person.GivenName.literal() == "Jane"
    assert results.get_concept(0, 1, "Person", False) is None
    added = results.add_concept(30, 35, "Capital", False)
    assert added.uri() == "Capital"
    assert (30, 35, "Capital") in concepts_of(results.to_json())
    assert results.add_concept(31, 35, "Capital", False) is None
    with pytest.raises(TypeError):
        results.get_concept(-1, 3, "Person", False)


def test_results_texts_and_offsets(sdk, english):
    engine, analyzer, domain = english
    results = analyzer.process_results("Zoë met Ann.", {"id": "doc-7"})
    assert results.id() == "doc-7"
    assert json.loads(results.metadata()) is not None
    assert results.internal_annotations()
    assert results.get_byte_offset(3) == 4
    with pytest.raises(TypeError):
        sdk.results()


def test_filter_forms(sdk, english):
    engine, analyzer, domain = english
    from_set = sdk.filter({"Person", "City"})
    from_text = sdk.filter("City,Person")
    assert from_set.info() == from_text.info() == "City|Person"
    with pytest.raises(TypeError):
        sdk.filter(["City"])
    a = from_set.process(domain.process(analyzer.process_results(TEXT, {})))
    b = from_text.process(domain.process(analyzer.process_results(TEXT, {})))
    assert a.to_json() == b.to_json()
    assert {uri for _, _, uri in concepts_of(a.to_json())} <= {"Person", "City", "Sentence"}


def test_engine_members(sdk, english):
    engine, analyzer, domain = english
    assert "english" in engine.languages()
    assert json.loads(engine.info())
    assert engine.property("durpak")
    assert json.loads(domain.info())
    assert domain.filename().endswith("english-sample.dom")
    assert analyzer.filename().endswith("english.language")
    lid = sdk.lid(engine, {})
    assert lid.language_identification("The weather is fine and the children are at school.")


def test_pickling_restores_over_the_default_engine(sdk, english, paths):
    engine, analyzer, domain = english
    restored_engine = pickle.loads(pickle.dumps(engine))
    assert restored_engine.__getstate__() == engine.__getstate__()
    restored = pickle.loads(pickle.dumps(analyzer))
    assert restored.__getstate__() == {"language": "english"}
    restored_domain = pickle.loads(pickle.dumps(domain))
    assert restored_domain.__getstate__()["name"] == paths["domain"]
    results = restored_domain.process(restored.process_results(TEXT, {}))
    assert (15, 26, "Person") in concepts_of(results.to_json())
    restored_filter = pickle.loads(pickle.dumps(sdk.filter({"B", "A"})))
    assert restored_filter.info() == "A|B"
    restored_lid = pickle.loads(pickle.dumps(sdk.lid(engine, {})))
    assert restored_lid.__getstate__() == {}
    with pytest.raises(TypeError):
        pickle.dumps(analyzer.process_results(TEXT, {}))
    with pytest.raises(KeyError):
        sdk.domain.__new__(sdk.domain).__setstate__({})


import _norvik_sdk  # noqa: E402


class MyAnalyzer(_norvik_sdk.analyzer):
    def sentences(self, text):
        return json.loads(self.process(text, {}))["sentences"]


def test_subclassing(sdk, english):
    engine, analyzer, domain = english
    mine = MyAnalyzer(engine, {"language": "english"})
    assert len(mine.sentences(TEXT)) == 1
    restored = pickle.loads(pickle.dumps(mine))
    assert isinstance(restored, MyAnalyzer)
    assert restored.sentences(TEXT) == mine.sentences(TEXT)

    class MyEngine(sdk.engine):
        pass

    with pytest.raises(TypeError):
        MyEngine({})


def run_python(code, env):
    full_env = dict(os.environ)
    full_env.update(env)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout


THREAD_CHECK = """
    import sys, threading, time, _norvik_sdk as sdk
    # A short switch interval: the counter then holds the lock at most that long after the
    # analysis asks for it, however fast the analysis itself is.
    sys.setswitchinterval(0.0005)
    engine = sdk.engine({"durpak": %r})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    text = "The quick brown fox jumps over the lazy dog near the river bank. " * 3000
    analyzer.process_results("warm up.", {})
    ticks = [0]
    stop = threading.Event()
    def count():
        while not stop.is_set():
            ticks[0] += 1
    counter = threading.Thread(target=count)
    counter.start()
    # The counter's own pace, while this thread sleeps without the lock.
    time.sleep(0.05)
    started, first = time.perf_counter(), ticks[0]
    time.sleep(0.2)
    pace = (ticks[0] - first) / (time.perf_counter() - started)
    started, before = time.perf_counter(), ticks[0]
    analyzer.process_results(text, {})
    during = ticks[0] - before
    elapsed = time.perf_counter() - started
    stop.set(); counter.join()
    print(during / (pace * elapsed))
"""


@pytest.mark.parametrize("lock, runs", [("false", True), ("true", False)])
def test_other_threads_run_during_analysis_unless_the_lock_is_kept(paths, lock, runs):
    # The share of the analysis's time the counter thread ran at its own pace: a ratio, so a
    # loaded or slow machine does not move it much. With the lock kept the counter only gets the
    # switch intervals around the calls; released, it counts through the whole analysis.
    share = float(run_python(THREAD_CHECK % paths["pack"], {"NORVIK_LOCK_GIL": lock}))
    if runs:
        assert share > 0.3
    else:
        assert share < 0.15


def test_sdk_concepts_equal_the_console_json(english, paths, tmp_path):
    engine, analyzer, domain = english
    text = (paths["source"] / "lang" / "english" / "sample.txt").read_text()
    sample = tmp_path / "sample.txt"
    sample.write_text(text)
    nvk = paths["build"] / "tools" / "console" / "nvk"
    if not nvk.exists():
        pytest.skip("nvk is not built")
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    done = subprocess.run([str(nvk), "--durpak", paths["pack"], "-p", "english," + paths["domain"],
                           "--tool", "json", "-f", str(sample)], capture_output=True, text=True,
                          env=env, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    console = concepts_of(done.stdout)
    ours = concepts_of(domain.process(analyzer.process_results(text, {})).to_json())
    assert ours == console and len(ours) > 1


def test_docs_python_example_runs(paths):
    readme = (paths["source"] / "docs" / "python.md").read_text()
    start = readme.index("<!-- python-example -->")
    block = readme[start:].split("```python\n", 1)[1].split("```", 1)[0]
    if paths["build"] != paths["source"] / "build":
        pytest.skip("the example names the build folder build/")
    full_env = dict(os.environ)
    done = subprocess.run([sys.executable, "-c", block], cwd=str(paths["source"]), env=full_env,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    assert "Person" in done.stdout
