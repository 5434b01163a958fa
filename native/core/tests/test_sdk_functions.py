# The module functions of _norvik_sdk: option conversion, domain concept lists, pipeline
# expansion, compilation with a Python logger, and the logging bridge.
import json
import os
import subprocess
import sys
import textwrap

import pytest


@pytest.mark.parametrize("options, expected", [
    ({"k": True}, {"k": "True"}),
    ({"k": None}, {"k": "None"}),
    ({"k": 2.5}, {"k": "2.5"}),
    ({"k": 3}, {"k": "3"}),
    ({"k": [1, "a"]}, {"k": "[1, 'a']"}),
    ({"k": {"n": 1}}, {"k": "{'n': 1}"}),
    ({1: "from int", "1": "from str"}, {"1": "from int"}),
    ({True: 1}, {"True": "1"}),
    ({"é": "ü"}, {"é": "ü"}),
])
def test_option_conversion_uses_str_and_first_key_wins(sdk, paths, options, expected):
    engine = sdk.engine(dict(options, durpak=paths["pack"]))
    state = engine.__getstate__()
    del state["durpak"]
    assert state == expected


def test_option_conversion_failure_raises_the_python_error(sdk, paths):
    class Bad:
        def __str__(self):
            raise ValueError("no text")

    with pytest.raises(ValueError, match="no text"):
        sdk.engine({"durpak": paths["pack"], "k": Bad()})


def test_domain_info_lists_concepts_as_json(sdk, paths):
    assert sdk.get_domain_info("") == "[]"
    assert sdk.get_domain_info(",,,") == "[]"
    names = json.loads(sdk.get_domain_info(paths["domain"]))
    assert {"Person", "Place", "Date", "Weekday"} <= set(names)
    twice = json.loads(sdk.get_domain_info(paths["domain"] + "," + paths["domain"]))
    assert twice == names + names
    with pytest.raises(sdk.JovException, match="nosuchdomain"):
        sdk.get_domain_info(paths["domain"] + ",nosuchdomain")


def compile_domain(sdk, paths, tmp_path, source, **extra):
    rules = tmp_path / "rules.nvk"
    rules.write_text(source)
    output = tmp_path / "out.dom"
    options = {"input_files": str(rules), "output_file": str(output), "language": "english",
               "durpak": paths["pack"]}
    options.update(extra)
    return json.loads(sdk.compile_domain("ignored", options)), output


def test_domain_info_returns_long_lists_whole(sdk, paths, tmp_path):
    names = ["Concept%03d_%s" % (i, "x" * 40) for i in range(40)]
    source = "".join("lexicon:{ word%d } = %s;\n" % (i, name) for i, name in enumerate(names))
    message, output = compile_domain(sdk, paths, tmp_path, source)
    assert message["return"] is True, message
    listed = json.loads(sdk.get_domain_info(str(output)))
    assert len(sdk.get_domain_info(str(output))) > 1022
    assert sorted(listed) == sorted(names)


def test_compile_domain_ignores_its_first_argument(sdk, paths, tmp_path):
    first, _ = compile_domain(sdk, paths, tmp_path, "lexicon:{ apple } = Fruit;\n")
    second, output = compile_domain(sdk, paths, tmp_path, "lexicon:{ apple } = Fruit;\n")
    assert first["return"] is True and second["return"] is True
    assert json.loads(sdk.get_domain_info(str(output))) == ["Fruit"]
    broken, _ = compile_domain(sdk, paths, tmp_path, "rule:{ ( } = Broken;\n")
    assert broken["return"] is False


def run_python(code, env=None, timeout=300):
    """Runs code in a fresh interpreter of the same kind; its stdout."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env,
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout


def test_compile_domain_with_a_python_logger_completes(paths, tmp_path):
    # The build logs from parallel tasks; with the interpreter lock held they would wait forever.
    rules = tmp_path / "rules.nvk"
    rules.write_text("".join("lexicon:{ w%d } = C%d;\n" % (i, i) for i in range(50)))
    out = run_python("""
        import json, threading, _norvik_sdk as sdk
        seen = []
        sdk.add_logger(4096, "trace", lambda level, message: seen.append(level))
        sdk.add_logger(256, "trace", lambda level, message: seen.append(level))
        message = json.loads(sdk.compile_domain("x", {
            "input_files": %r, "output_file": %r, "language": "english",
            "durpak": %r, "threads": "4"}))
        print(message["return"], len(seen) > 0)
    """ % (str(rules), str(tmp_path / "o.dom"), paths["pack"]), timeout=240)
    assert out.split() == ["True", "True"]


def test_pipeline_expand(sdk, paths, tmp_path):
    notes = tmp_path / "notes.txt"
    notes.write_text("not a component")
    expanded = json.loads(sdk.pipeline_expand("english", paths["pack"], True, False, "english"))
    assert expanded[0]["type"] == "language"
    assert json.loads(sdk.pipeline_expand("", "", True, False, "english")) == []
    with pytest.raises(sdk.JovJsonException) as failure:
        sdk.pipeline_expand("english," + str(notes), paths["pack"], True, False, "english")
    assert json.loads(str(failure.value))["exception_type"] == "pipeline_error"
    with pytest.raises(TypeError):
        sdk.pipeline_expand(description="english")


def test_version_format(sdk):
    assert sdk.is_valid_version_format("1.2.3")
    assert sdk.is_valid_version_format("latest")
    assert not sdk.is_valid_version_format("1.x")


def test_logging_bridge(paths):
    out = run_python("""
        import _norvik_sdk as sdk
        seen = []
        def broken(level, message):
            raise RuntimeError("logger fails")
        sdk.add_logger(256, "INFO", lambda level, message: seen.append("upper"))
        sdk.add_logger(256, "debug", broken)
        engine = sdk.engine({"durpak": %r})   # logs; the exception is swallowed
        sdk.add_logger(256, "debug", lambda level, message: seen.append(level))
        engine2 = sdk.engine({"durpak": %r})
        count = len(seen)
        sdk.unset_logger()
        engine3 = sdk.engine({"durpak": %r})
        print("upper" not in seen, count > 0, len(seen) == count, set(seen) <= {1, 2, 4, 8, 16})
        try:
            sdk.add_logger(70000, "debug", print)
        except TypeError:
            print("TypeError")
    """ % (paths["pack"], paths["pack"], paths["pack"]))
    assert out.split() == ["True", "True", "True", "True", "TypeError"]
