// nvkc: builds a domain file from rule sources.
#include "nvkc.h"

int main(int argc, char** argv) { return nvk::nvkc_main(argc, argv); }
