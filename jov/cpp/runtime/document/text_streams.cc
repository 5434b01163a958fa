// The text stream and span string visitors.
#include "runtime/document/text_streams.h"

#include <array>
#include <type_traits>

#include <utf8.h>

#include "runtime/document/annotation_printer.h"
#include "runtime/document/token_tests.h"
#include "util/output.h"
#include "util/string_utils.h"
#include "util/utf8.h"

namespace jov {
namespace norvik {

void annotation_stream_info::clear() {
  token_begins.clear();
  token_ends.clear();
  buffer.clear();
}

void stream_collection_type::clear() {
  for (annotation_stream_info& info : *this) info.clear();
}

namespace {

// The converted bytes of every ASCII code point, worked out once per converter: converting
// one code point at a time costs an allocation, and most stream text is ASCII.
template <class Converter>
const std::array<std::string, 0x80>& ascii_conversions() {
  static const std::array<std::string, 0x80> table = [] {
    std::array<std::string, 0x80> t;
    for (unsigned int c = 0; c < 0x80; ++c) {
      for (unsigned int converted : Converter::convert(c)) {
        if (c < 0x7F) {
          t[c].push_back(static_cast<char>(converted));
        } else {
          t[c] += string::from_uint(converted);
        }
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

template <class Info, class Converter>
void push_string(const std::string& text, Info& info) {
  std::vector<char>& out = info.buffer;
  const char* it = text.data();
  const char* const end = it + text.size();
  try {
    while (it != end) {
      const auto byte = static_cast<unsigned char>(*it);
      if constexpr (std::is_same_v<Converter, DefaultCharTraits>) {
        if (byte < 0x80) {
          const char* run = it;
          while (run != end && static_cast<unsigned char>(*run) < 0x80) ++run;
          out.insert(out.end(), it, run);
          it = run;
          continue;
        }
        // A decoded code point re-encodes to the bytes it came from.
        const char* const start = it;
        string::unicode::next(it, end);
        out.insert(out.end(), start, it);
      } else {
        if (byte < 0x80) {
          const std::string& converted = ascii_conversions<Converter>()[byte];
          out.insert(out.end(), converted.begin(), converted.end());
          ++it;
          continue;
        }
        const unsigned int c = string::unicode::next(it, end);
        for (unsigned int converted : Converter::convert(c)) {
          const std::string encoded = string::from_uint(converted);
          out.insert(out.end(), encoded.begin(), encoded.end());
        }
      }
    }
  } catch (const utf8::invalid_code_point&) {
    // Standard output carries results; the warning goes with the other diagnostics.
    output::err() << "Warning utf8::invalid_code_point" << std::endl;
  }
}

template void push_string<annotation_stream_info, DefaultCharTraits>(const std::string&,
                                                                     annotation_stream_info&);
template void push_string<annotation_stream_info, string::ToLowerCharTraits>(
    const std::string&, annotation_stream_info&);
template void push_string<annotation_stream_info, string::NormalizeToLowerCharTraits>(
    const std::string&, annotation_stream_info&);

namespace {

void push_space(annotation_stream_info& info) { info.buffer.push_back(' '); }

void push_bytes(const std::string& text, annotation_stream_info& info) {
  info.buffer.insert(info.buffer.end(), text.begin(), text.end());
}

// One item: begin entry, converted text, end entry (an existing one stays), one space.
template <class Converter>
void push_item(annotation_stream_info& info, int32_t begin, int32_t end,
               const std::string& text) {
  info.token_begins.emplace_hint(info.token_begins.end(), begin, info.buffer.size());
  push_string<annotation_stream_info, Converter>(text, info);
  info.token_ends.emplace_hint(info.token_ends.end(), info.buffer.size(), end);
  push_space(info);
}

// A token without readings in the component and head views: converted text and a space, no
// map entries.
template <class Converter>
void push_unmapped(annotation_stream_info& info, const std::string& text) {
  push_string<annotation_stream_info, Converter>(text, info);
  push_space(info);
}

}  // namespace

// The walk shared by every stream and span class: sentences are entered, the kinds a class
// does not handle are skipped.
template <class Derived>
class stream_visitor : public Visitor<Derived> {
 public:
  explicit stream_visitor(Derived* self) : Visitor<Derived>(self) {}

  using Visitor<Derived>::visit;
  void visit(const Sentence&) {}
  void visit(const Concept&) {}
  void visit(const Token&) {}
  void visit(const EndAnnotation&) {}
  void visit(const EndOfStream&) {}

  // Walks [begin, end) of one list.
  void walk(const AnnotationIterator& begin, const AnnotationIterator& end) {
    for (AnnotationIterator it = begin; it != end; ++it) Visitor<Derived>::visit(*it);
  }
};

template <class Info, class Converter, class TokenPolicy>
class get_literal_stream : public stream_visitor<get_literal_stream<Info, Converter, TokenPolicy>> {
 public:
  explicit get_literal_stream(Info& info)
      : stream_visitor<get_literal_stream>(this), info_(info) {}

  using stream_visitor<get_literal_stream>::visit;
  void visit(const Token& token) {
    if (!TokenPolicy::accept(token)) return;
    push_item<Converter>(info_, token.begin, token.end, token.literal);
  }

 private:
  Info& info_;
};

template <class Info, class Converter, class TokenPolicy>
class get_stem_stream : public stream_visitor<get_stem_stream<Info, Converter, TokenPolicy>> {
 public:
  explicit get_stem_stream(Info& info) : stream_visitor<get_stem_stream>(this), info_(info) {}

  using stream_visitor<get_stem_stream>::visit;
  void visit(const Token& token) {
    if (!TokenPolicy::accept(token)) return;
    if (token.readings.empty()) {
      if constexpr (std::is_same_v<Converter, DefaultCharTraits>) {
        push_bytes(token.literal, info_);
      } else {
        push_string<Info, Converter>(token.literal, info_);
      }
      push_space(info_);
      return;
    }
    const MorphData& first = token.readings.front();
    if (!token.token_flags.test(token_flag::tag)) {
      push_item<Converter>(info_, token.begin, token.end, first.stem);
      return;
    }
    // A tag token reads as the stems of its parts.
    info_.token_begins.emplace_hint(info_.token_begins.end(), token.begin, info_.buffer.size());
    for (const MorphData& part : first.components) {
      push_item<Converter>(info_, token.begin, token.end, part.stem);
    }
  }

 private:
  Info& info_;
};

template <class Info, class Converter>
class get_component_stream : public stream_visitor<get_component_stream<Info, Converter>> {
 public:
  explicit get_component_stream(Info& info)
      : stream_visitor<get_component_stream>(this), info_(info) {}

  using stream_visitor<get_component_stream>::visit;
  void visit(const Token& token) {
    if (token.readings.empty()) {
      push_unmapped<Converter>(info_, token.literal);
      return;
    }
    const MorphData& first = token.readings.front();
    if (first.components.empty()) {
      push_item<Converter>(info_, token.begin, token.end, first.stem);
      return;
    }
    for (const MorphData& part : first.components) {
      push_item<Converter>(info_, token.begin, token.end, part.stem);
    }
  }

 private:
  Info& info_;
};

template <class Info, class Converter>
class get_head_stream : public stream_visitor<get_head_stream<Info, Converter>> {
 public:
  explicit get_head_stream(Info& info) : stream_visitor<get_head_stream>(this), info_(info) {}

  using stream_visitor<get_head_stream>::visit;
  void visit(const Token& token) {
    if (token.readings.empty()) {
      push_unmapped<Converter>(info_, token.literal);
      return;
    }
    const MorphData& first = token.readings.front();
    const std::string& head =
        first.components.empty() ? first.stem : first.components.back().stem;
    push_item<Converter>(info_, token.begin, token.end, head);
  }

 private:
  Info& info_;
};

template <class Info, class Converter>
class get_canonical_stream : public stream_visitor<get_canonical_stream<Info, Converter>> {
 public:
  explicit get_canonical_stream(Info& info)
      : stream_visitor<get_canonical_stream>(this), info_(info) {}

  using stream_visitor<get_canonical_stream>::visit;
  void visit(const Concept& c) {
    if (!c.has_attribute("canonical")) return;
    push_item<Converter>(info_, c.begin, c.end, c.get_attribute("canonical"));
  }

 private:
  Info& info_;
};

template <class String, class Converter, class Spacing>
class visit_literal_string : public stream_visitor<visit_literal_string<String, Converter, Spacing>> {
 public:
  visit_literal_string() : stream_visitor<visit_literal_string>(this) {}

  using stream_visitor<visit_literal_string>::visit;
  void visit(const Token& token) {
    spacing.before(token);
    spacing.out += token.literal;
  }

  Spacing spacing;
};

template <class String, class Converter, class Spacing>
class visit_canonical_string
    : public stream_visitor<visit_canonical_string<String, Converter, Spacing>> {
 public:
  visit_canonical_string() : stream_visitor<visit_canonical_string>(this) {}

  using stream_visitor<visit_canonical_string>::visit;
  void visit(const Token& token) {
    if (!token.literal.empty() && token.literal[0] == '-') return;
    spacing.before(token);
    spacing.out += text(token);
  }

  Spacing spacing;

 private:
  static constexpr uint32_t kProp = 0x04000000u;

  static const std::string& text(const Token& token) {
    if (has_property(token, "guess") || token.readings.empty()) return token.literal;
    const bool named = has_pos(&token, kProp) &&
                       (has_property(token, "gen") || has_property(token, "giv") ||
                        has_property(token, "fam"));
    if (named || has_pos(&token, std::string("Prop-Gen"))) return token.readings.front().stem;
    return token.literal;
  }
};

template <class String, class Converter, class Spacing>
class visit_pos_string : public stream_visitor<visit_pos_string<String, Converter, Spacing>> {
 public:
  visit_pos_string() : stream_visitor<visit_pos_string>(this) {}

  using stream_visitor<visit_pos_string>::visit;
  void visit(const Token& token) {
    if (token.readings.empty()) return;
    const std::string& pos = token.readings.front().pos;
    spacing.before(token);
    spacing.out.append(pos, 0, pos.find('-'));
  }

  Spacing spacing;
};

namespace {

template <class Walker>
annotation_stream_info build(const AnnotationCollection& collection) {
  annotation_stream_info info;
  Walker walker(info);
  walker.visit(collection);
  return info;
}

std::string trim(std::string text) {
  auto blank = [](char c) { return c == ' ' || static_cast<unsigned char>(c) <= 0x0D; };
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// [c, its end marker) as list positions; without an end marker the range runs to the end.
AnnotationIterator range_begin(const Concept* c) {
  return AnnotationIterator(const_cast<Concept*>(c));
}
AnnotationIterator range_end(const Concept* c) { return AnnotationIterator(c->end_annotation); }

}  // namespace

annotation_stream_info get_annotation_buffer(const AnnotationCollection& collection,
                                             const text_stream_type& type) {
  using Info = annotation_stream_info;
  using Lower = string::ToLowerCharTraits;
  using NormalLower = string::NormalizeToLowerCharTraits;
  switch (type) {
    case text_stream_type::literal:
      return build<get_literal_stream<Info, DefaultCharTraits, AllTokens>>(collection);
    case text_stream_type::stem:
      return build<get_stem_stream<Info, DefaultCharTraits, AllTokens>>(collection);
    case text_stream_type::normalized_literal:
      return build<get_literal_stream<Info, NormalLower, NormalizedStreamTokens>>(collection);
    case text_stream_type::normalized_stem:
      return build<get_stem_stream<Info, NormalLower, NormalizedStreamTokens>>(collection);
    case text_stream_type::component:
      return build<get_component_stream<Info, Lower>>(collection);
    case text_stream_type::head:
      return build<get_head_stream<Info, Lower>>(collection);
    case text_stream_type::canonical:
      return build<get_canonical_stream<Info, DefaultCharTraits>>(collection);
    default:
      return annotation_stream_info();
  }
}

std::string get_annotation_string(const AnnotationIterator& begin, const AnnotationIterator& end) {
  visit_literal_string<std::string, DefaultCharTraits, DefaultSpacingPolicy> walker;
  walker.walk(begin, end);
  return trim(std::move(walker.spacing.out));
}

std::string get_annotation_real_string(const AnnotationIterator& begin,
                                       const AnnotationIterator& end) {
  visit_canonical_string<std::string, DefaultCharTraits, RealSpacingPolicy> walker;
  walker.walk(begin, end);
  return trim(std::move(walker.spacing.out));
}

std::string get_canonical(const Concept* c) {
  const std::string& canonical = c->get_attribute("canonical");
  if (!canonical.empty()) return canonical;
  return get_annotation_string(range_begin(c), range_end(c));
}

std::string get_person_canonical(const Concept* c) {
  const std::string& canonical = c->get_attribute("canonical");
  if (!canonical.empty()) return canonical;
  return string::camel_case_word(get_annotation_real_string(range_begin(c), range_end(c)), ' ');
}

std::string get_pos_sequence(const Concept* c) {
  visit_pos_string<std::string, DefaultCharTraits, NoSpacingPolicy> walker;
  walker.walk(range_begin(c), range_end(c));
  return std::move(walker.spacing.out);
}

std::string cleanup_input(const std::string& text) { return string::cleanup_input(text); }

}  // namespace norvik
}  // namespace jov
