// Stores in lexicon files the arc index made from each one's network, so that a load reads it
// instead of building it (a load checks that it was made from the network it finds).
//   lexicon_index FILE...
#include <exception>
#include <iostream>

#include "core-tlex/arc_index_store.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: lexicon_index FILE...\n";
    return 2;
  }
  try {
    for (int i = 1; i < argc; ++i) jov::tlex::store_arc_index(argv[i]);
  } catch (const std::exception& error) {
    std::cerr << "lexicon_index: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
