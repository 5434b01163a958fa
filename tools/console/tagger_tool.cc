// The tagger tools' runs and printers.
#include "tagger_tool.h"

#include <set>
#include <string>

#include "qel/option_keys.h"
#include "shared.h"

namespace app {
namespace tool {
namespace {

// Analyses each input of the pool on the calling thread and walks its result with a printer
// that `make` gives per input.
template <class MakePrinter>
void run_inputs(const ITool& tool, jov::InputPool& pool, const norvik_console::Options& options,
                const EngineOptions& engine_options, MakePrinter make) {
  // A null item from the pool ends the loop. The shared pointer keeps the entry alive for the
  // round, and the provider reference taken from it depends on that.
  while (const std::shared_ptr<jov::InputPool::Entry> item = pool.get()) {
    const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
    // An entry without a provider ends the whole run rather than being skipped, so entries queued
    // behind it stay in the pool.
    if (!provider) break;
    print_info(item, options);
    const std::string text = provider->get_data();
    // A fresh copy per input keeps one input's document_id out of the next and leaves the caller's
    // map unchanged.
    EngineOptions input_options = engine_options;
    input_options[qel::analyzer::option::document_id] = convert_windows_paths(provider->get_id());
    const qel::analyzer::Results results = process_pipline(tool, input_options, text);
    auto printer = make();
    for (const qel::common::Annotation* annotation : results.annotations()) {
      printer->visit(annotation);
    }
  }
}

}  // namespace

namespace tagger {

bool DataStructurePrinter::on_token(const qel::common::Token& token) {
  out << token.literal << '\t';
  if (token.morph_list.empty()) {
    out << "{not-found}";
  } else {
    // The set drops repeats and sorts: readings V, Nn, V for "lives" give "lives\tNn\tV".
    std::set<std::string> parts;
    for (const qel::common::MorphData& reading : token.morph_list) parts.insert(reading.pos);
    for (auto it = parts.begin(); it != parts.end(); ++it) {
      if (it != parts.begin()) out << '\t';
      out << *it;
    }
  }
  out << std::endl;
  return false;
}

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  run_inputs(*this, pool, options, engine_options,
             [] { return std::make_unique<DataStructurePrinter>(); });
  return true;
}

}  // namespace tagger

namespace semantic_tagger {

bool Printer::on_sentence(const qel::common::Sentence& sentence) {
  out << "Sentence:(" << sentence.begin_offset << ',' << sentence.end_offset << ')'
      << std::endl;
  // The token printer walks nested sentences too.
  tokens.visit(&sentence);
  out << '\n';
  return true;
}

void Printer::on_concept(const qel::common::Concept& concept_) {
  out << " - " << concept_.uri << " -> ";
  // A concept stands before its tokens in the sibling list, so they are found by following next
  // from the concept itself.
  for (const qel::common::Annotation* a = concept_.next; a != nullptr; a = a->next) {
    // Nested concepts and other annotations in the span are passed over.
    if (a->type != qel::common::AnnotationType::Token) continue;
    tokens.on_token(static_cast<const qel::common::Token&>(*a));
    // The end is tested after printing, so the token that reaches it is included: Person (0,10)
    // prints John (0,4) and Smith (5,10), then stops. If no token reaches the end, the list's end
    // stops the walk.
    if (a->end_offset >= concept_.end_offset) break;
  }
  if (!concept_.attributes.empty()) {
    out << " @ ";
    for (const auto& [key, value] : concept_.attributes) out << key << '=' << value << "; ";
  }
  out << std::endl;
}

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  run_inputs(*this, pool, options, engine_options, [] { return std::make_unique<Printer>(); });
  return true;
}

}  // namespace semantic_tagger
}  // namespace tool
}  // namespace app
