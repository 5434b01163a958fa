// Stores in a .hmm container the tagger's word rows made from its emission text, so that a
// load reads them instead of parsing the text (a load checks that they were made from the
// text it finds).
//   hmm_rows FILE
#include <exception>
#include <iostream>

#include "runtime/language/core/hmm_resource.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: hmm_rows FILE\n";
    return 2;
  }
  try {
    jov::norvik::core::hmm::store_rows(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "hmm_rows: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
