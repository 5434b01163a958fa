// The tagger tools: per input, the tagger writes a line per token with the parts of speech of
// its readings; the semantic tagger writes per sentence its span, its tokens and a line per
// concept. Both run on the calling thread.
#pragma once

#include <iostream>
#include <ostream>

#include "qel/common/printers.h"
#include "tool.h"

namespace app {
namespace tool {
namespace tagger {

class Tool : public ITool {
 public:
  using ITool::ITool;
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// "<literal>\t<pos>\t<pos>..." per token, its distinct parts of speech sorted bytewise, or
// "<literal>\t{not-found}" for a token without readings. Not thread-safe.
class DataStructurePrinter : public qel::common::Visitor<DataStructurePrinter> {
 public:
  explicit DataStructurePrinter(std::ostream& out = std::cout)
      : qel::common::Visitor<DataStructurePrinter>(*this), out(out) {}

  bool on_sentence(const qel::common::Sentence&) { return true; }
  void on_concept(const qel::common::Concept&) {}
  bool on_token(const qel::common::Token& token);
  void on_reading(const qel::common::MorphData&) {}
  void on_close(const qel::common::Concept&) {}

  std::ostream& out;
};

}  // namespace tagger

namespace semantic_tagger {

class Tool : public ITool {
 public:
  using ITool::ITool;
  bool operator()(jov::InputPool& pool, norvik_console::Options& options,
                  const EngineOptions& engine_options) override;
};

// Per sentence "Sentence:(b,e)", its tokens on one line, then " - <uri> -> <tokens>" per
// concept with " @ key=value; ..." for its attributes. One printer per input: its token
// printer puts a blank before every token but the input's first. Not thread-safe.
class Printer : public qel::common::Visitor<Printer> {
 public:
  explicit Printer(std::ostream& out = std::cout)
      : qel::common::Visitor<Printer>(*this), out(out), tokens(out) {}
  virtual ~Printer() = default;

  bool on_sentence(const qel::common::Sentence& sentence);
  void on_concept(const qel::common::Concept& concept_);
  bool on_token(const qel::common::Token&) { return false; }
  void on_reading(const qel::common::MorphData&) {}
  void on_close(const qel::common::Concept&) {}

  std::ostream& out;
  qel::common::TokenPrinter tokens;
};

}  // namespace semantic_tagger
}  // namespace tool
}  // namespace app
