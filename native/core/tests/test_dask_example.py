# The Dask example of docs/examples on a LocalCluster of two worker processes (loopback only):
# the same concepts, in input order, as one process gives.
import importlib.util
import os

import pytest


def test_dask_example_matches_one_process(sdk, english, paths):
    pytest.importorskip("distributed")
    from distributed import Client, LocalCluster

    spec = importlib.util.spec_from_file_location(
        "dask_corpus", str(paths["source"] / "docs" / "examples" / "dask_corpus.py"))
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    words = ["Jane Austen lives in Paris.", "Dr. Watson met him on Tuesday.", "Nothing here.",
             "Mrs. Jane Smith flew to Oslo.", ""]
    texts = ["%s %d" % (words[i % len(words)], i) for i in range(200)]
    engine, analyzer, domain = english
    expected = example.analyse_texts(sdk, analyzer, [domain], sdk.filter(""), texts, 2)
    sdk.mt_close_pool()
    state = example.pickled_objects(paths["pack"], [paths["domain"]])
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster:
        with Client(cluster, timeout=120) as client:
            got = example.corpus_concepts(client, texts, state, 8, 2)
    assert got == expected
    assert any(uri == "Person" for found in got for _, _, uri in found)
