// A C++ program over the installed client classes: the same job as concepts.c, through
// find_package(norvik) and norvik::client.
#include <iostream>
#include <string>

#include "qel/analyzer.h"
#include "qel/domain.h"
#include "qel/engine.h"

int main(int argc, char** argv) {
  const std::string text = argc > 1 ? argv[1] : "We met on Tuesday.";
  try {
    qel::engine::Engine engine({});
    qel::analyzer::Analyzer analyzer(engine, {{"language", "english"}});
    qel::domain::Domain sample(engine, "english-sample", {});
    qel::analyzer::Results results = sample(analyzer(text));
    qel::common::foreach_concept(results, [](const qel::common::Concept& c) {
      if (c.uri != "Sentence") std::cout << c.uri << '\n';
      return true;
    });
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
