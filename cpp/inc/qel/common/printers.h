// Plain-text printers of a parsed result: the tokens on one line, the stems on one line, and an
// indented tree of sentences, concepts and tokens. One walker template drives them all and
// tells a printer where each concept ends.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "qel/common/annotation.h"

namespace qel {
namespace common {

// Walks the annotations of a sentence in document order and calls the printer's steps:
// `bool on_sentence(const Sentence&)` (false skips the sentence), `void on_concept(const
// Concept&)`, `bool on_token(const Token&)` (true asks for `void on_reading(const MorphData&)`
// per reading) and `void on_close(const Concept&)` after the token a concept ends with.
// A concept still open at the end of its sentence is never closed. Not thread-safe.
template <class T>
class Visitor {
 public:
  explicit Visitor(T& printer) : printer(printer) {}

  // Call for each top-level annotation (sentence) of a result, in order.
  void visit(const Annotation* annotation) {
    switch (annotation->type) {
      case AnnotationType::Sentence: {
        const auto& sentence = static_cast<const Sentence&>(*annotation);
        if (!printer.on_sentence(sentence)) return;
        open_concepts.clear();
        for (const Annotation* a : sentence.annotations) visit(a);
        return;
      }
      case AnnotationType::Concept: {
        const auto* concept_ = static_cast<const Concept*>(annotation);
        open_concepts.push_back(concept_);
        printer.on_concept(*concept_);
        return;
      }
      case AnnotationType::Token: {
        const auto& token = static_cast<const Token&>(*annotation);
        if (printer.on_token(token)) {
          for (const MorphData& reading : token.morph_list) printer.on_reading(reading);
        }
        signal_closing_concepts(annotation);
        return;
      }
      default:
        return;
    }
  }

  // Closes, innermost first, every open concept that ends at or before the token's end.
  void signal_closing_concepts(const Annotation* annotation) {
    for (size_t i = open_concepts.size(); i-- > 0;) {
      if (open_concepts[i]->end_offset <= annotation->end_offset) {
        const Concept* closed = open_concepts[i];
        open_concepts.erase(open_concepts.begin() + i);
        printer.on_close(*closed);
      }
    }
  }

  T& printer;
  std::vector<const Concept*> open_concepts;
};

namespace detail {

// One word per token on one line, blank-separated, without a line break; `count` goes on
// across sentences. T gives the word: `bool word(const Token&, std::string&)`, false for none.
template <class T>
class WordLinePrinter : public Visitor<T> {
 public:
  WordLinePrinter(T& printer, std::ostream& out) : Visitor<T>(printer), out(out) {}

  bool on_sentence(const Sentence&) { return true; }
  void on_concept(const Concept&) {}
  bool on_token(const Token& token) {
    if (count != 0) out << ' ';
    std::string word;
    if (this->printer.word(token, word)) out << word << std::flush;
    ++count;
    return false;
  }
  void on_reading(const MorphData&) {}
  void on_close(const Concept&) {}

  std::ostream& out;
  int32_t count = 0;
};

}  // namespace detail

// The literals of every token visited, blank-separated on one line without a line break.
class TokenPrinter : public detail::WordLinePrinter<TokenPrinter> {
 public:
  explicit TokenPrinter(std::ostream& out) : detail::WordLinePrinter<TokenPrinter>(*this, out) {}
  bool word(const Token& token, std::string& word) const {
    word = token.literal;
    return true;
  }
};

// As TokenPrinter with the stem of each token's first reading; a token without readings
// leaves only its separating blank.
class StemPrinter : public detail::WordLinePrinter<StemPrinter> {
 public:
  explicit StemPrinter(std::ostream& out) : detail::WordLinePrinter<StemPrinter>(*this, out) {}
  bool word(const Token& token, std::string& word) const {
    if (token.morph_list.empty()) return false;
    word = token.morph_list.front().stem;
    return true;
  }
};

namespace detail {

// The marks around the parts of a tree line: none for the annotation printer, tags for the
// rich printer of failed tests.
struct TreeTags {
  std::string_view uri_open;
  std::string_view uri_close;
  std::string_view attributes_open;
  std::string_view attributes_close;
  std::string_view literal_open;
  std::string_view literal_close;
  std::string_view stem_open;
  std::string_view stem_close;
};
inline constexpr TreeTags kPlainTags = {"", "", "", "", "", "", "", ""};

// A line of the tree being built. The lines go out in one write each, from a buffer kept from
// line to line: formatting field by field through the stream cost more than the rest of the
// printing, and a string's append is a call per piece. Not thread-safe.
class TreeLine {
 public:
  TreeLine& operator+=(char c) {
    room(1);
    bytes_[size_++] = c;
    return *this;
  }
  TreeLine& operator+=(std::string_view text) {
    if (!text.empty()) {
      room(text.size());
      std::memcpy(bytes_.get() + size_, text.data(), text.size());
      size_ += text.size();
    }
    return *this;
  }
  void add_number(int32_t value) {
    room(12);
    char* at = bytes_.get() + size_;
    size_ = static_cast<size_t>(std::to_chars(at, at + 12, value).ptr - bytes_.get());
  }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void room(size_t n) {
    if (n <= capacity_ - size_) return;
    const size_t capacity = std::max({2 * capacity_, size_ + n, size_t{256}});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (size_ != 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// ['stem':pos, +attribute... [component]...]
inline void append_reading(TreeLine& line, const MorphData& reading, const TreeTags& tags) {
  line += "['";
  line += tags.stem_open;
  line += reading.stem;
  line += tags.stem_close;
  line += "':";
  line += reading.pos;
  for (const std::string& entry : reading.morpho_syntax) {
    line += ", +";
    line += entry;
  }
  if (!reading.components.empty()) {
    line += ' ';
    for (const MorphData& component : reading.components) append_reading(line, component, tags);
  }
  line += ']';
}

// The line of an opened concept, with its line end.
inline void append_concept_line(TreeLine& line, const Concept& concept_, const TreeTags& tags) {
  line += "   {";
  line += tags.uri_open;
  line += concept_.uri;
  line += tags.uri_close;
  if (!concept_.attributes.empty()) {
    line += " @ ";
    line += tags.attributes_open;
    for (const auto& [key, value] : concept_.attributes) {
      line += key;
      line += '=';
      line += value;
      line += "; ";
    }
    line += tags.attributes_close;
  }
  line += '\n';
}

// The line of a token with its properties and readings, with its line end.
inline void append_token_line(TreeLine& line, const Token& token, bool offsets,
                              const TreeTags& tags) {
  line += "    ";
  if (offsets) {
    line += "t(";
    line.add_number(token.begin_offset);
    line += ',';
    line.add_number(token.end_offset);
    line += ") ";
  }
  line += '"';
  line += tags.literal_open;
  line += token.literal;
  line += tags.literal_close;
  line += "\" ";
  if (!token.properties.empty()) {
    line += '(';
    for (const std::string& property : token.properties) {
      if (&property != &*token.properties.begin()) line += ", ";
      line += property;
    }
    line += ')';
  }
  for (size_t i = 0; i < token.morph_list.size(); ++i) {
    if (i != 0) line += ", ";
    append_reading(line, token.morph_list[i], tags);
  }
  line += '\n';
}

// The line of a sentence, with its line end.
inline void append_sentence_line(TreeLine& line, const Sentence& sentence) {
  line += "s(";
  line.add_number(sentence.begin_offset);
  line += ',';
  line.add_number(sentence.end_offset);
  line += ")\n";
}

// Writes `line` in one piece and empties it; `ended` flushes as a line end does.
inline void write_line(std::ostream& out, TreeLine& line, bool ended) {
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  line.clear();
  if (ended) out.flush();
}

}  // namespace detail

// An indented tree: "s(begin,end)" per sentence, "   {uri" per concept, a line per token with
// its readings, and "   }uri" marks after the token a concept ends with (several on one line).
// The pending line is ended when the printer is destroyed.
class AnnotationPrinter : public Visitor<AnnotationPrinter> {
 public:
  AnnotationPrinter(std::ostream& out, bool print_offsets)
      : Visitor<AnnotationPrinter>(*this), out(out), print_offsets(print_offsets) {}
  virtual ~AnnotationPrinter() {
    if (line_open) out << std::endl;
  }

  using Visitor<AnnotationPrinter>::visit;

  // ['stem':pos, +attribute... [component]...]
  void visit(const MorphData& reading) {
    detail::append_reading(line_, reading, detail::kPlainTags);
    detail::write_line(out, line_, false);
  }

  bool on_sentence(const Sentence& sentence) {
    end_open_line();
    detail::append_sentence_line(line_, sentence);
    detail::write_line(out, line_, true);
    return true;
  }
  void on_concept(const Concept& concept_) {
    end_open_line();
    detail::append_concept_line(line_, concept_, detail::kPlainTags);
    detail::write_line(out, line_, true);
  }
  bool on_token(const Token& token) {
    end_open_line();
    detail::append_token_line(line_, token, print_offsets, detail::kPlainTags);
    detail::write_line(out, line_, true);
    return false;
  }
  void on_reading(const MorphData&) {}
  void on_close(const Concept& concept_) {
    if (!line_open) line_ += "  ";
    line_open = true;
    line_ += " }";
    line_ += concept_.uri;
    detail::write_line(out, line_, false);
  }

  std::ostream& out;
  bool line_open = false;
  bool print_offsets;

 private:
  void end_open_line() {
    if (line_open) out << std::endl;
    line_open = false;
  }
  detail::TreeLine line_;  // the line being built; empty between writes
};

}  // namespace common
}  // namespace qel
