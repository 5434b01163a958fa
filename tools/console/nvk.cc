// nvk: analyses, searches and profiles texts from the command line.
#include "nvk.h"

int main(int argc, char** argv) { return norvik_console::nvk_main(argc, argv); }
