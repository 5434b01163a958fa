# The norvik Python package: the engine SDK and the plugin module.
