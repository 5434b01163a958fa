# The package as `cmake --install <build> --component python` lays it out in a site-packages
# folder, over the library the runtime component installs: imported from another folder, with
# the engine rooted in the prefix and the Python plugin found in the prefix's lib/.
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap

import pytest


def test_installed_package_imports_and_analyses(paths):
    cmake = os.environ.get("NORVIK_CMAKE")
    if not cmake:
        pytest.skip("run by CTest, which names cmake")
    with tempfile.TemporaryDirectory() as root:
        env = dict(os.environ, DESTDIR=root)
        for component in ("runtime", "python"):
            done = subprocess.run([cmake, "--install", str(paths["build"]), "--component",
                                   component], env=env, capture_output=True, text=True,
                                  timeout=300)
            assert done.returncode == 0, done.stdout + done.stderr
        sites = [folder for folder, _, files in os.walk(root) if "norvik.pth" in files]
        assert len(sites) == 1
        modules = pathlib.Path(sites[0], "norvik", "package", "lib")
        libraries = [path for path in pathlib.Path(root).rglob("libnorvik.so*")]
        # One library, in the prefix's lib/; none of it beside the modules.
        assert libraries and all(path.parent.name == "lib" and modules not in path.parents
                                 for path in libraries), libraries
        prefix = libraries[0].parent.parent
        plugins = [path for path in (prefix / "lib").iterdir() if path.name.startswith("_norvik")]
        assert [path.resolve().parent for path in plugins] == [modules.resolve()], plugins

        folder = pathlib.Path(root, "work")
        folder.mkdir()
        (folder / "rules.nvk").write_text('rule:{ <"Paris"> } = ::python::rulefuncs::mark;\n')
        (folder / "rulefuncs.py").write_text(textwrap.dedent("""\
            calls = []

            def mark(userdict, *args):
                calls.append("Paris")
                return None
        """))
        code = textwrap.dedent("""
            import site, sys
            site.addsitedir(sys.argv[1])
            sys.path.insert(0, sys.argv[2])
            import json, _norvik_sdk
            import norvik.package.lib.norvik_plugin as plugin
            import rulefuncs
            engine = _norvik_sdk.engine({"pyvelmo": "true"})
            analyzer = _norvik_sdk.analyzer(engine, {"language": "english"})
            print(engine.property("root_path"))
            print(plugin.annotation_range.__module__)
            print(len(json.loads(analyzer.process("Hello there.", {}))["sentences"]))
            built = json.loads(_norvik_sdk.compile_domain("rules", {
                "input_files": sys.argv[2] + "/rules.nvk",
                "output_file": sys.argv[2] + "/rules.dom", "language": "english",
                "durpak": sys.argv[3], "disable_plugin_calls": "false"}))
            assert built["return"] is True, built
            domain = _norvik_sdk.domain(engine, sys.argv[2] + "/rules.dom", {})
            domain.process(analyzer.process_results("We met in Paris.", {}))
            print(",".join(rulefuncs.calls))
        """)
        env = {k: v for k, v in os.environ.items()
               if k not in ("PYTHONPATH", "NORVIK_PLUGIN_DIR")}
        # -S: only the installed folder, whatever else the machine has installed.
        done = subprocess.run([sys.executable, "-S", "-c", code, sites[0], str(folder),
                               paths["pack"]],
                              cwd=root, env=env, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr[-3000:]
        lines = done.stdout.split()
        assert lines == [str(prefix.resolve()), "_norvik_plugin", "1", "Paris"], done.stdout
