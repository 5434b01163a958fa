# The package as `cmake --install <build> --component python` lays it out in a site-packages
# folder: imported from another folder, with the engine rooted in the package.
import os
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
        done = subprocess.run([cmake, "--install", str(paths["build"]), "--component", "python"],
                              env=env, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stdout + done.stderr
        sites = [folder for folder, _, files in os.walk(root) if "norvik.pth" in files]
        assert len(sites) == 1
        code = textwrap.dedent("""
            import site, sys
            site.addsitedir(sys.argv[1])
            import json, _norvik_sdk
            import norvik.package.lib.norvik_plugin as plugin
            engine = _norvik_sdk.engine({})
            analyzer = _norvik_sdk.analyzer(engine, {"language": "english"})
            print(engine.property("root_path"))
            print(plugin.annotation_range.__module__)
            print(len(json.loads(analyzer.process("Hello there.", {}))["sentences"]))
        """)
        env = {k: v for k, v in os.environ.items()
               if k not in ("PYTHONPATH", "NORVIK_PLUGIN_DIR")}
        # -S: only the installed folder, whatever else the machine has installed.
        done = subprocess.run([sys.executable, "-S", "-c", code, sites[0]], cwd=root, env=env,
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr[-3000:]
        lines = done.stdout.split()
        assert lines == [os.path.join(sites[0], "norvik", "package"), "_norvik_plugin", "1"]
