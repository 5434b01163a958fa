# The plugin module's classes under the package path the SDK hands concepts through.
from _norvik_plugin import *  # noqa: F401,F403
from _norvik_plugin import annotation_range, match_info, python_token  # noqa: F401
