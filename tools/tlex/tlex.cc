// tlex: builds, inspects and looks up lexicon transducers from commands.
#include "tlex_shell.h"

int main(int argc, char** argv) { return app::tlex_main(argc, argv); }
