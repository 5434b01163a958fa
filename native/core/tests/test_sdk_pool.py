# The SDK's worker pool: byte budgets, ids, failed inputs, pools per Python thread, idle workers
# and the end of a thread that still has a pool.
import gc
import json
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest


@pytest.fixture()
def pool(sdk, english):
    engine, analyzer, domain = english
    sdk.mt_create_pool(analyzer, [domain], sdk.filter(""), {}, 4)
    yield sdk
    sdk.mt_close_pool()


@pytest.mark.parametrize("budget, texts, ids", [
    (0, ["Paris.", "Oslo."], []),
    (1, ["Paris.", "Oslo.", "Rome."], ["0"]),
    (1, ["", "Oslo.", "Rome."], ["0", "1"]),
    (10**9, ["Paris.", "Oslo.", "Rome."], ["0", "1", "2"]),
    (11, ["Paris.", "Oslo.", "Rome."], ["0", "1"]),
])
def test_batch_budget(pool, budget, texts, ids):
    results = pool.process_list({}, 4, budget, texts)
    assert sorted(i for i, _ in results) == ids
    for i, document in results:
        assert json.loads(document)["id"] == i


def test_ids_restart_per_call_and_results_are_documents(pool):
    first = dict(pool.process_list({}, 4, 10**9, ["Jane Austen lives in Paris."] * 3))
    second = dict(pool.process_list({}, 4, 10**9, ["Dr. Watson."]))
    assert sorted(first) == ["0", "1", "2"] and list(second) == ["0"]
    assert "Person" in first["0"] and "Person" in second["0"]


def test_input_provider_ids_through_str(pool):
    class Item:
        def __init__(self, id, text):
            self.id, self.text = id, text

    results = pool.process_input_provider({}, 4, 0, [Item(7, "Paris."), Item("b", "Oslo.")])
    assert sorted(i for i, _ in results) == ["7", "b"]

    class NoText:
        id = 1

    with pytest.raises(AttributeError):
        pool.process_input_provider({}, 4, 0, [NoText()])


def test_no_pool_is_an_error(sdk, english):
    with pytest.raises(sdk.JovException, match="mt_create_pool"):
        sdk.process_list({}, 1, 100, ["Paris."])
    engine, analyzer, domain = english
    with pytest.raises(sdk.JovException, match="at least one thread"):
        sdk.mt_create_pool(analyzer, [domain], sdk.filter(""), {}, 0)


def test_pool_keeps_its_own_handles_and_takes_new_domains_after_close(sdk, paths):
    engine = sdk.engine({"durpak": paths["pack"]})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    sdk.mt_create_pool(analyzer, [sdk.domain(engine, paths["domain"], {})], sdk.filter(""), {}, 2)
    sdk.mt_create_pool(analyzer, [], sdk.filter(""), {}, 2)  # the running pool stays
    del engine
    gc.collect()
    try:
        assert "Person" in sdk.process_list({}, 2, 100, ["Jane Austen."])[0][1]
    finally:
        sdk.mt_close_pool()
    sdk.mt_create_pool(analyzer, [], sdk.filter(""), {}, 2)
    try:
        assert "Person" not in sdk.process_list({}, 2, 100, ["Jane Austen."])[0][1]
    finally:
        sdk.mt_close_pool()


def test_two_python_threads_with_a_pool_each(sdk, english):
    engine, analyzer, domain = english
    seen = {}

    def work(name, text):
        sdk.mt_create_pool(analyzer, [domain], sdk.filter(""), {}, 2)
        try:
            seen[name] = [sdk.process_list({}, 2, 10**9, [text] * 5) for _ in range(3)]
        finally:
            sdk.mt_close_pool()

    threads = [threading.Thread(target=work, args=("a", "Paris is here.")),
               threading.Thread(target=work, args=("b", "Oslo is there."))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for name, word in (("a", "Paris"), ("b", "Oslo")):
        for results in seen[name]:
            assert sorted(i for i, _ in results) == ["0", "1", "2", "3", "4"]
            assert all(word in document for _, document in results)


def test_idle_workers_use_no_processor(pool):
    pool.process_list({}, 4, 100, ["Paris."])
    before = time.process_time()
    time.sleep(2)
    assert time.process_time() - before < 0.2


def run_python(code, timeout=300):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=dict(os.environ),
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-3000:]
    return done


def test_failed_inputs_are_marked_and_a_thread_may_end_with_its_pool(paths, tmp_path):
    (tmp_path / "poolfuncs.py").write_text("def fails(*a):\n    raise ValueError('no Rome')\n")
    done = run_python("""
        import json, sys, threading, _norvik_sdk as sdk
        sys.path.insert(0, %r)
        rules, out = %r, %r
        open(rules, "w").write('rule:{ <"Rome"> } = ::python::poolfuncs::fails;\\n')
        message = json.loads(sdk.compile_domain("x", {"input_files": rules, "output_file": out,
            "language": "english", "durpak": %r, "disable_plugin_calls": "false"}))
        assert message["return"], message
        engine = sdk.engine({"durpak": %r, "pyvelmo": "true"})
        analyzer = sdk.analyzer(engine, {"language": "english"})
        domain = sdk.domain(engine, out, {})
        sdk.mt_create_pool(analyzer, [domain], sdk.filter(""), {}, 3)
        results = dict(sdk.process_list({}, 3, 10**9, ["Paris.", "Rome.", "Oslo."]))
        sdk.mt_close_pool()
        print(sorted(results), json.loads(results["1"])["exception"])
        def leave_running():
            sdk.mt_create_pool(analyzer, [], sdk.filter(""), {}, 2)
            sdk.process_list({}, 2, 100, ["Paris."])
        t = threading.Thread(target=leave_running)
        t.start(); t.join()
        print("thread ended")
    """ % (str(tmp_path), str(tmp_path / "r.nvk"), str(tmp_path / "r.dom"), paths["pack"],
           paths["pack"]))
    lines = done.stdout.splitlines()
    assert lines[0].startswith("['0', '1', '2'] Python error: <class 'ValueError'>: no Rome")
    assert lines[1] == "thread ended"
    assert "std::exception in [1]" in done.stderr
