#!/usr/bin/env python3
"""The concepts of a corpus on a Dask cluster, with the norvik SDK's own objects.

The engine, the analyser and the domains are pickled once by the caller; every worker process
restores them the first time it gets a partition and keeps them, and each partition's texts go
through the SDK's worker pool on that worker's cores. The concepts come back in input order.

  dask_corpus.py --durpak PACK --domain FILE.dom [--scheduler ADDRESS] [--workers N] FILE...

Without --scheduler the program starts a LocalCluster of N worker processes on this machine
(loopback only). With --scheduler tcp://host:8786 it uses a running cluster of several machines:
the English pack and the domain file must then be at the same paths on every worker, and the
norvik package installed in each worker's interpreter.
"""
import argparse
import json
import os
import pickle

CONCEPTS_KEPT = "_norvik_kept"


def _restore(state):
    """The (analyzer, domains, filter) of this worker process, restored once from `state`."""
    import _norvik_sdk as sdk
    from distributed import get_worker

    worker = get_worker()
    kept = getattr(worker, CONCEPTS_KEPT, None)
    if kept is None:
        engine, analyzer, domains, output_filter = pickle.loads(state)
        kept = (engine, analyzer, domains, output_filter)
        setattr(worker, CONCEPTS_KEPT, kept)
    return sdk, kept


def concepts_of(document):
    """(begin, end, uri) of every concept of one parsed result document."""
    return [(item[1], item[2], item[3])
            for sentence in document["sentences"]
            for item in sentence[3] if item[0] == 2]


def analyse_texts(sdk, analyzer, domains, output_filter, texts, pool_threads):
    """The concepts of each text, in the order of `texts`, through the calling thread's pool."""
    sdk.mt_create_pool(analyzer, domains, output_filter, {}, pool_threads)  # kept per thread
    budget = sum(len(t.encode("utf-8")) for t in texts) + 1
    results = dict(sdk.process_list({}, pool_threads, budget, texts))
    concepts = []
    for i in range(len(texts)):
        document = json.loads(results[str(i)])
        if "exception" in document:
            raise RuntimeError("text %d: %s" % (i, document["exception"]))
        concepts.append(concepts_of(document))
    return concepts


def analyse_partition(texts, state, pool_threads):
    sdk, (engine, analyzer, domains, output_filter) = _restore(state)
    return analyse_texts(sdk, analyzer, domains, output_filter, list(texts), pool_threads)


def corpus_concepts(client, texts, state, partitions, pool_threads):
    """The concepts of each text of `texts` (a list), analysed on the cluster of `client`."""
    import dask.bag as db

    bag = db.from_sequence(texts, npartitions=partitions)
    return bag.map_partitions(analyse_partition, state, pool_threads).compute(scheduler=client)


def pickled_objects(durpak, domain_files):
    import _norvik_sdk as sdk

    engine = sdk.engine({"durpak": durpak})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    domains = [sdk.domain(engine, name, {}) for name in domain_files]
    return pickle.dumps((engine, analyzer, domains, sdk.filter("")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="+")
    parser.add_argument("--durpak", required=True, help="the folder of the English pack")
    parser.add_argument("--domain", action="append", default=[], help="a domain file")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--pool-threads", type=int, default=2, help="SDK threads per worker")
    args = parser.parse_args()
    # Restored analysers and domains sit on the workers' default engine, which finds the pack
    # through NORVIK_DURPAK.
    os.environ.setdefault("NORVIK_DURPAK", args.durpak)
    from distributed import Client, LocalCluster

    texts = []
    for name in args.files:
        with open(name, encoding="utf-8", errors="replace") as f:
            texts.append(f.read())
    state = pickled_objects(args.durpak, args.domain)
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        concepts = corpus_concepts(client, texts, state, max(1, len(texts) // 8 or 1),
                                   args.pool_threads)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for name, found in zip(args.files, concepts):
        print(json.dumps({"file": name, "concepts": found}))


if __name__ == "__main__":
    main()
