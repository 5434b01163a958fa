// Plain-text printers of a parsed result: the tokens on one line, the stems on one line, and an
// indented tree of sentences, concepts and tokens. One walker template drives them all and
// tells a printer where each concept ends.
#pragma once

#include <algorithm>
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
  static constexpr char kDigitPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";

 public:
  __attribute__((always_inline)) TreeLine& operator+=(char c) {
    room(1);
    bytes_[size_++] = c;
    return *this;
  }
  __attribute__((always_inline)) TreeLine& operator+=(std::string_view text) {
    if (!text.empty()) {
      room(text.size());
      std::memcpy(bytes_.get() + size_, text.data(), text.size());
      size_ += text.size();
    }
    return *this;
  }
  void add_number(int32_t value) {
    room(11);
    char* at = bytes_.get() + size_;
    uint32_t n = static_cast<uint32_t>(value);
    if (value < 0) {
      *at++ = '-';
      n = 0u - n;
    }
    // The digit count first, then the digits from the last, two at a time.
    int count = 1;
    for (uint64_t limit = 10; count < 10 && n >= limit; limit *= 10) ++count;
    char* d = at + count;
    while (n >= 100) {
      const uint32_t pair = n % 100;
      n /= 100;
      d -= 2;
      std::memcpy(d, kDigitPairs + 2 * pair, 2);
    }
    if (n >= 10) {
      d -= 2;
      std::memcpy(d, kDigitPairs + 2 * n, 2);
    } else {
      *--d = static_cast<char>('0' + n);
    }
    size_ = static_cast<size_t>(at + count - bytes_.get());
  }
  // Appends another line's bytes.
  TreeLine& operator+=(const TreeLine& other) {
    return *this += std::string_view(other.data(), other.size());
  }
  bool empty() const { return size_ == 0; }
  const char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void room(size_t n) {
    if (n > capacity_ - size_) grow(n);
  }
  __attribute__((noinline)) void grow(size_t n) {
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
inline void append_sentence_line(TreeLine& line, int32_t begin, int32_t end) {
  line += "s(";
  line.add_number(begin);
  line += ',';
  line.add_number(end);
  line += ")\n";
}
inline void append_sentence_line(TreeLine& line, const Sentence& sentence) {
  append_sentence_line(line, sentence.begin_offset, sentence.end_offset);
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

namespace detail {

// The tree of AnnotationPrinter printed straight from the result text while scan_json reads
// it, without the client objects: reading them into objects and walking those cost the raw
// tool more than its printing. Takes what ResultSaxReader takes (both are a ResultShapeWalk),
// and prints what the printer prints of the sentences that reader gives; anything else makes
// it give up. Each sentence is printed into a buffer as it is read and goes out whole at its
// end, so a text given up on leaves only whole sentences printed. Not thread-safe: one printer
// per parse.
class TreeJsonPrinter : public ResultShapeWalk<TreeJsonPrinter> {
 public:
  TreeJsonPrinter(std::ostream& out, bool print_offsets)
      : out_(out), print_offsets_(print_offsets) {}

  // After a scan that read the whole text: whether it was a whole document, sentences
  // included. The line left open is then ended, as the printer ends it when it is destroyed.
  bool finish() {
    if (!complete()) return false;
    if (line_open_) out_ << std::endl;
    line_open_ = false;
    return true;
  }

 private:
  friend class ResultShapeWalk<TreeJsonPrinter>;

  // A reading being read: "['stem':pos, +attribute..." so far, and its components printed.
  struct ReadingText {
    TreeLine head;
    TreeLine components;
  };

  // The sentence's line and a new set of open concepts, as the walker begins a sentence.
  void on_sentence_begin() {
    end_open_line();
    append_sentence_line(sentence_, span_begin(), span_end());
    open_count_ = 0;
  }
  void on_sentence_end() { write_line(out_, sentence_, true); }
  void on_item_begin() {
    properties_.clear();
    property_bytes_.clear();
    readings_.clear();
    reading_count_ = 0;
    attributes_.clear();
  }
  void on_token(std::string_view literal) {
    literal_.clear();
    literal_ += literal;
  }
  void on_concept(std::string_view uri) { uri_.assign(uri); }
  void on_property(std::string_view value) {
    properties_.emplace_back(property_bytes_.size(), value.size());
    property_bytes_ += value;
  }
  void on_attribute(std::string_view key, std::string_view value) {
    attributes_.emplace_back(key, value);
  }
  void on_attributes_end(bool sorted) {
    if (!sorted) {
      std::stable_sort(attributes_.begin(), attributes_.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  }
  void on_item_end() {
    if (item_kind() == 3) print_token();
    if (item_kind() == 2) print_concept();
  }
  void on_reading_begin(size_t depth) {
    if (reading_stack_.size() <= depth) reading_stack_.resize(depth + 1);
    ReadingText& reading = reading_stack_[depth];
    reading.head.clear();
    reading.components.clear();
    reading.head += "['";
  }
  void on_stem(size_t depth, std::string_view value) {
    TreeLine& head = reading_stack_[depth].head;
    head += value;
    head += "':";
  }
  void on_pos(size_t depth, std::string_view value) {
    reading_stack_[depth].head += value;
  }
  void on_morpho_syntax(size_t depth, std::string_view value) {
    TreeLine& head = reading_stack_[depth].head;
    head += ", +";
    head += value;
  }
  void on_reading_end(size_t depth) { end_reading(depth); }

  void end_open_line() {
    if (line_open_) sentence_ += '\n';
    line_open_ = false;
  }
  void print_token();
  void print_concept();
  void end_reading(size_t depth);

  std::ostream& out_;
  const bool print_offsets_;
  // The printout of the sentence being read, and whether its last line still waits for its end.
  TreeLine sentence_;
  bool line_open_ = false;
  // The token being read: its literal, its properties (spans of `property_bytes_`) and its
  // readings printed.
  TreeLine literal_;
  TreeLine property_bytes_;
  std::vector<std::pair<size_t, size_t>> properties_;
  std::vector<std::string_view> sorted_properties_;
  TreeLine readings_;
  size_t reading_count_ = 0;
  std::vector<ReadingText> reading_stack_;
  // The concept being read, and the concepts of the sentence still open: their ends and uris.
  std::string uri_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::vector<std::pair<int32_t, std::string>> open_concepts_;
  size_t open_count_ = 0;
};
// A reading read whole goes into its token's readings, or into the components of the reading
// it belongs to.
inline void TreeJsonPrinter::end_reading(size_t depth) {
  const ReadingText& reading = reading_stack_[depth];
  TreeLine& into = depth == 0 ? readings_ : reading_stack_[depth - 1].components;
  if (depth == 0 && reading_count_++ != 0) into += ", ";
  into += reading.head;
  if (!reading.components.empty()) {
    into += ' ';
    into += reading.components;
  }
  into += ']';
}

inline void TreeJsonPrinter::print_token() {
  end_open_line();
  TreeLine& line = sentence_;
  line += "    ";
  if (print_offsets_) {
    line += "t(";
    line.add_number(span_begin());
    line += ',';
    line.add_number(span_end());
    line += ") ";
  }
  line += '"';
  line += literal_;
  line += "\" ";
  if (!properties_.empty()) {
    // In the order, and without the repeats, of the token's set of properties.
    sorted_properties_.clear();
    for (const auto& [at, size] : properties_) {
      sorted_properties_.emplace_back(property_bytes_.data() + at, size);
    }
    std::sort(sorted_properties_.begin(), sorted_properties_.end());
    line += '(';
    for (size_t i = 0; i < sorted_properties_.size(); ++i) {
      if (i != 0) {
        if (sorted_properties_[i] == sorted_properties_[i - 1]) continue;
        line += ", ";
      }
      line += sorted_properties_[i];
    }
    line += ')';
  }
  line += readings_;
  line += '\n';
  // The concepts that end with the token are closed, innermost first.
  for (size_t i = open_count_; i-- > 0;) {
    if (open_concepts_[i].first <= span_end()) {
      if (!line_open_) line += "  ";
      line_open_ = true;
      line += " }";
      line += open_concepts_[i].second;
      std::rotate(open_concepts_.begin() + static_cast<std::ptrdiff_t>(i),
                  open_concepts_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  open_concepts_.begin() + static_cast<std::ptrdiff_t>(open_count_));
      --open_count_;
    }
  }
}

inline void TreeJsonPrinter::print_concept() {
  end_open_line();
  TreeLine& line = sentence_;
  line += "   {";
  line += uri_;
  if (!attributes_.empty()) {
    line += " @ ";
    for (const auto& [key, value] : attributes_) {
      line += key;
      line += '=';
      line += value;
      line += "; ";
    }
  }
  line += '\n';
  if (open_concepts_.size() == open_count_) open_concepts_.emplace_back();
  open_concepts_[open_count_].first = span_end();
  open_concepts_[open_count_].second.assign(uri_);
  ++open_count_;
}

}  // namespace detail

// Prints the tree AnnotationPrinter prints of the sentences of a result text, read straight
// from the text (a null text reads as the empty text), each sentence written whole; the
// pending line is ended. False when the text is not of the usual shape or does not read (see
// stream_sentences): the sentences before that point are out then, and the text's reading
// into objects gives the document's full tree or its error.
inline bool print_tree_from_json(const char* json_text, std::ostream& out, bool print_offsets) {
  detail::TreeJsonPrinter printer(out, print_offsets);
  return detail::scan_json(json_text == nullptr ? "" : json_text, printer) && printer.finish();
}

}  // namespace common
}  // namespace qel
