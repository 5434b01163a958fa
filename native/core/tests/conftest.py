# Paths of the build tree the SDK tests run on: the English pack and the sample domain.
import os
import pathlib

import pytest

BUILD = pathlib.Path(os.environ.get("NORVIK_TEST_BUILD", "build")).resolve()
SOURCE = pathlib.Path(os.environ.get("NORVIK_TEST_SOURCE", ".")).resolve()
PACK = BUILD / "lang" / "english"
DOMAIN = BUILD / "domains" / "english-sample.dom"


@pytest.fixture(scope="session")
def paths():
    if not (PACK / "english.language").exists() or not DOMAIN.exists():
        pytest.skip("the English pack or the sample domain is not built")
    return {"build": BUILD, "source": SOURCE, "pack": str(PACK), "domain": str(DOMAIN)}


@pytest.fixture(scope="session")
def sdk():
    import _norvik_sdk

    return _norvik_sdk


@pytest.fixture(scope="session")
def english(sdk, paths):
    engine = sdk.engine({"durpak": paths["pack"]})
    analyzer = sdk.analyzer(engine, {"language": "english"})
    domain = sdk.domain(engine, paths["domain"], {})
    return engine, analyzer, domain


def concepts_of(document_json):
    """(begin, end, uri) of every concept of a result document, sentence by sentence."""
    import json

    document = json.loads(document_json)
    return [(item[1], item[2], item[3])
            for sentence in document["sentences"]
            for item in sentence[3] if item[0] == 2]
