// The help, usage and version pages of an argument set: sections with bold titles, paragraphs
// word-wrapped to a page width derived from the terminal's.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "klim/context.h"
#include "klim/core.h"
#include "klim/custom.h"
#include "klim/group.h"
#include "klim/handler.h"
#include "klim/handlers.h"
#include "klim/positional.h"
#include "klim/text.h"
#include "klim/visitors.h"

namespace klim {
namespace core {
namespace terminal {

// The column count of the terminal on standard output: none when standard output is not a
// terminal, 0 when the terminal does not tell its size.
inline optional<std::uint32_t> columns() {
  if (::isatty(STDOUT_FILENO) == 0) return std::nullopt;
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0u;
  return static_cast<std::uint32_t>(size.ws_col);
}

}  // namespace terminal
}  // namespace core

namespace formatter {

// Two thirds of the requested width, or of the terminal's when none was requested, never below 80
// columns; 80 when standard output is not a terminal.
inline std::uint32_t page_width(std::uint32_t requested,
                                const core::optional<std::uint32_t>& terminal_columns) {
  double x = 0;
  if (requested != 0) {
    x = requested * 0.66;
  } else if (terminal_columns) {
    x = *terminal_columns != 0 ? *terminal_columns * 0.66 : 52.8;
  } else {
    return 80;
  }
  return x > 80 ? static_cast<std::uint32_t>(x) : 80;
}

// Formats the pages of an argument set from a parse context. One formatter is used by one thread
// at a time; the formatting operations change the formatter's text although they are const.
class Interface {
 public:
  virtual ~Interface() = default;
  // 0 asks for the terminal's width.
  virtual void set_width(std::uint32_t width) { requested_width = width; }
  // The page width in columns.
  virtual std::uint32_t width() const = 0;
  virtual std::string format_error(const core::Context& context,
                                   const std::string& message) const = 0;
  virtual std::string format_usage(const core::Context& context) const = 0;
  virtual std::string format_help(const core::Context& context) const = 0;
  virtual std::string format_version(const core::Context& context) const = 0;
  virtual std::unique_ptr<Interface> clone() const = 0;

 protected:
  std::uint32_t requested_width = 0;
};

class Default : public Interface {
 public:
  std::uint32_t width() const override {
    return page_width(requested_width, core::terminal::columns());
  }

  std::string format_error(const core::Context&, const std::string& message) const override {
    return message;
  }

  std::string format_usage(const core::Context& context) const override {
    clear_();
    section_usage_(context);
    return text_.str();
  }

  std::string format_help(const core::Context& context) const override {
    clear_();
    section_heading_(context);
    section_usage_(context);
    section_description_(context);
    section_extra_(context);
    section_copyright_(context);
    text_ << "\n";
    return text_.str();
  }

  // The title line, when there is a title, then the release text; no final newline.
  std::string format_version(const core::Context& context) const override {
    clear_();
    const std::string& title = context.configuration.info.name.title;
    if (!title.empty()) text_ << title << "\n";
    text_ << version_info_(context);
    return text_.str();
  }

  // A new formatter; the requested width is not carried over.
  std::unique_ptr<Interface> clone() const override { return std::make_unique<Default>(); }

 protected:
  using Color = core::string::Text::Color;

  // The centred heading, NAME and VERSION; nothing when there is neither title nor name.
  virtual void section_heading_(const core::Context& context) const {
    const program::Info& info = context.configuration.info;
    const std::string& heading = info.name.title.empty() ? info.name.name : info.name.title;
    if (heading.empty()) return;
    const std::size_t page = width();
    const std::size_t length = columns_(heading);
    if (length < page && (page - length) / 2 >= 1) {
      text_ << std::string((page - length) / 2, ' ') << heading << "\n";
    }
    if (!info.name.name.empty()) {
      format_title_("NAME");
      push_indent_();
      format_content_(info.name.name);
      if (!info.description.brief.empty()) format_content_(info.description.brief);
      pop_indent_();
    }
    const program::Version& version = info.version;
    if (version.major != 0 || version.minor != 0 || version.patch != 0) {
      format_title_("VERSION");
      push_indent_();
      format_content_(version_info_(context));
      pop_indent_();
    }
  }

  virtual void section_usage_(const core::Context& context) const {
    format_title_("USAGE");
    push_indent_();
    const std::string& usage = context.configuration.info.description.usage;
    format_content_(usage.empty() ? generate_usage_(context) : usage);
    text_ << "\n";
    core::string::Text note;
    note << Color::underline << "Note:" << Color::normal << "\n"
         << "Groups are indicated with {}\n"
         << "Optional groups and arguments are indicated with ()\n"
         << "Values are indicated with <x> where x is a cardinality marker\n"
         << "Positional arguments are labeled in the corresponding cardinality marker";
    format_content_(note.str());
    pop_indent_();
  }

  // The description, then every handler with its tags and help, by kind.
  virtual void section_description_(const core::Context& context) const {
    using namespace core::handler::visitor;
    const program::Description& description = context.configuration.info.description;
    format_title_("DESCRIPTION");
    push_indent_();
    if (!description.details.empty()) {
      format_content_(description.details);
      text_ << "\n";
    } else if (!description.brief.empty()) {
      format_content_(description.brief);
      text_ << "\n";
    }
    const core::Handlers& handlers = *context.handlers;
    const core::AlwaysTrueOrFalse<true> all;
    bool named_header = false;
    const auto named = [&] {
      if (named_header) return;
      named_header = true;
      text_ << "\n";
      format_content_("The named arguments are as follows:");
      text_ << "\n";
    };

    bool groups_header = false;
    foreach<collector::Recursive<handler::group::Interface>>(
        handlers,
        [&](const handler::group::Interface& group, std::uint32_t) {
          if (!groups_header) {
            groups_header = true;
            format_content_("The groups are as follows:");
            text_ << "\n";
          }
          std::vector<std::string> tags{group.type()};
          if (group.required) tags.push_back("Required");
          format_item_(group.name(), tags);
          if (!group.help_text.empty()) format_content_(group.help_text);
          push_indent_();
          for (const auto& element : group.elements) format_content_(element->name());
          pop_indent_();
          return true;
        },
        all);
    foreach<collector::Recursive<handler::Flag>>(
        handlers,
        [&](const handler::Flag& flag, std::uint32_t) {
          named();
          std::vector<std::string> tags{flag.type()};
          if (flag.required) tags.push_back("Required");
          item_with_help_(flag.name(), tags, flag.help);
          return true;
        },
        all);
    foreach<collector::Recursive<handler::Toggle>>(
        handlers,
        [&](const handler::Toggle& toggle, std::uint32_t) {
          named();
          std::vector<std::string> tags{toggle.type()};
          if (toggle.required) tags.push_back("Required");
          if (toggle.getter) tags.push_back(std::string("Default: ") +
                                            (toggle.getter() ? "true" : "false"));
          item_with_help_(toggle.name(), tags, toggle.help);
          if (!toggle.negation_longhand.empty()) {
            item_with_help_(toggle.negation_longhand, {toggle.type()},
                            "Negation of " + core::handler::name_of(toggle) + ".");
          }
          return true;
        },
        all);
    foreach<collector::Recursive<handler::Option>>(
        handlers,
        [&](const handler::Option& option, std::uint32_t) {
          named();
          std::vector<std::string> tags{option.type()};
          if (option.required) tags.push_back("Required");
          tags.push_back(option.cardinality->description());
          item_with_help_(option.name(), tags, option.help);
          return true;
        },
        all);
    foreach<collector::Recursive<handler::Interface>>(
        handlers,
        [&](const handler::Interface& custom, std::uint32_t) {
          named();
          item_with_help_(custom.name(), {custom.type()}, custom.help());
          return true;
        },
        all);
    bool positional_header = false;
    foreach<collector::Recursive<handler::Positional>>(
        handlers,
        [&](const handler::Positional& positional, std::uint32_t) {
          if (!positional_header) {
            positional_header = true;
            text_ << "\n";
            format_content_("The positional arguments are as follows:");
            text_ << "\n";
          }
          std::vector<std::string> tags{positional.type()};
          if (positional.required) tags.push_back("Required");
          tags.push_back(positional.cardinality->description());
          item_with_help_(positional.name(), tags, positional.help);
          return true;
        },
        all);
    pop_indent_();
  }

  // A place for a derived formatter's own section.
  virtual void section_extra_(const core::Context&) const {}

  virtual void section_copyright_(const core::Context& context) const {
    const std::string& copyright = context.configuration.info.copyright;
    if (copyright.empty()) return;
    const auto first = copyright.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) return;
    const auto last = copyright.find_last_not_of(" \t\n\v\f\r");
    format_title_("COPYRIGHT");
    push_indent_();
    format_content_(copyright.substr(first, last - first + 1));
    pop_indent_();
  }

  std::uint32_t indent_() const { return indents_.empty() ? 0 : indents_.back(); }
  void push_indent_() const { indents_.push_back(indent_() + 2); }
  void pop_indent_() const {
    if (!indents_.empty()) indents_.pop_back();
  }

  // "Release:  3.1.0", and "Revision: <revision>" on a second line when there is one.
  std::string version_info_(const core::Context& context) const {
    const program::Version& version = context.configuration.info.version;
    std::string text = "Release:  " + std::to_string(version.major) + "." +
                       std::to_string(version.minor) + "." + std::to_string(version.patch);
    if (!version.revision.empty()) text += "\nRevision: " + version.revision;
    return text;
  }

  // An empty line, the bold title and another empty line.
  void format_title_(const std::string& title) const {
    text_ << "\n" << Color::bold << title << Color::normal << "\n\n";
  }

  // Appends the input word-wrapped to the page width at the current indentation. Every line
  // starts with the indentation and holds at most the page width in columns; escape sequences
  // take no column; a word longer than a line is split.
  void format_content_(const std::string& input) const {
    const std::size_t page = width();
    const std::size_t indent = indent_();
    const std::size_t n = input.size();
    constexpr std::size_t kNone = std::string::npos;
    std::string out;
    std::size_t i = 0;
    std::size_t segment = 0;  // start of the input not yet copied; also where the line began
    std::size_t blank = kNone;
    std::size_t column = 0;
    bool look_for_escape = true;
    while (i < n) {
      if (look_for_escape && escape_at_(input, i)) {
        i = after_escape_(input, i);
        look_for_escape = false;
        continue;
      }
      look_for_escape = true;
      if (column == 0) {
        out.append(indent, ' ');
        column = indent + 1;
        continue;
      }
      if (column > page) {
        if (blank == kNone && i == segment) {
          // Not even one character fits beside the indentation: take one anyway, so the
          // wrapping ends.
          if (std::isspace(static_cast<unsigned char>(input[i]))) blank = i;
          ++column;
          i = next_character_(input, i);
          continue;
        }
        const std::size_t cut = blank != kNone ? blank : i;
        out.append(input, segment, cut - segment);
        out += '\n';
        std::size_t next = cut;
        while (next < n && std::isspace(static_cast<unsigned char>(input[next]))) ++next;
        segment = i = next;
        column = 0;
        blank = kNone;
        continue;
      }
      if (input[i] == '\n') {
        out.append(input, segment, i - segment);
        out += '\n';
        column = 0;
        blank = kNone;
        segment = ++i;
        continue;
      }
      if (std::isspace(static_cast<unsigned char>(input[i]))) blank = i;
      ++column;
      i = next_character_(input, i);
    }
    if (segment < n) out.append(input, segment, n - segment);
    if (input.empty() || input.back() != '\n') out += '\n';
    text_ << out;
  }

  // The bold name at the current indentation, then the tags in brackets, right-aligned to the
  // page width when they fit.
  void format_item_(const std::string& name, const std::vector<std::string>& tags) const {
    std::string right;
    for (const std::string& tag : tags) right += core::string::surround(tag, "[");
    const long field = static_cast<long>(width()) - static_cast<long>(columns_(name)) -
                       static_cast<long>(indent_());
    const long padding = field - static_cast<long>(right.size());
    text_ << std::string(indent_(), ' ') << Color::bold << name << Color::normal
          << std::string(padding > 0 ? static_cast<std::size_t>(padding) : 0, ' ') << right
          << "\n";
  }

  // The program name and every top-level handler but the custom ones, by kind: flags, toggles,
  // options, groups, positional arguments; optional ones in parentheses.
  std::string generate_usage_(const core::Context& context) const {
    using namespace core::handler::visitor;
    using core::string::surround;
    const std::string& name = context.configuration.info.name.name;
    std::vector<std::string> words{name.empty() ? "<app>" : name};
    const auto optional = [](const std::string& word, bool required) {
      return required ? word : surround(word, "(");
    };
    const core::Handlers& handlers = *context.handlers;
    for (const auto* flag : collect_<collector::NonRecursive<handler::Flag>>(handlers)) {
      words.push_back(optional(flag->name(), flag->required));
    }
    for (const auto* toggle : collect_<collector::NonRecursive<handler::Toggle>>(handlers)) {
      words.push_back(optional(toggle->name(), toggle->required));
    }
    for (const auto* option : collect_<collector::NonRecursive<handler::Option>>(handlers)) {
      words.push_back(optional(option->name(), option->required));
      words.push_back(surround(option->cardinality->symbol(), "<"));
    }
    for (const auto* group :
         collect_<collector::NonRecursive<handler::group::Interface>>(handlers)) {
      words.push_back(optional(surround(group->name(), "{"), group->required));
    }
    for (const auto* positional :
         collect_<collector::NonRecursive<handler::Positional>>(handlers)) {
      words.push_back(optional(
          surround(positional->name() + ":" + positional->cardinality->symbol(), "<"),
          positional->required));
    }
    return core::string::join(" ", words.begin(), words.end());
  }

  mutable std::deque<std::uint32_t> indents_;
  mutable core::string::Text text_;

 private:
  void clear_() const {
    text_.str(std::string());
    text_.clear();
    indents_.clear();
  }

  void item_with_help_(const std::string& name, const std::vector<std::string>& tags,
                       const std::string& help) const {
    format_item_(name, tags);
    push_indent_();
    if (!help.empty()) format_content_(help);
    pop_indent_();
  }

  template <class Collector>
  static decltype(Collector::handlers) collect_(const core::Handlers& handlers) {
    Collector collector;
    for (const auto& handler : handlers.handlers) {
      if (!handler->accept(collector)) break;
    }
    return collector.handlers;
  }

  static bool escape_at_(const std::string& text, std::size_t at) {
    return at + 1 < text.size() && text[at] == '\x1b' && text[at + 1] == '[';
  }

  // Behind the "m" that ends the sequence; the end of the text when none does.
  static std::size_t after_escape_(const std::string& text, std::size_t at) {
    const auto m = text.find('m', at + 2);
    return m == std::string::npos ? text.size() : m + 1;
  }

  // UTF-8 continuation bytes belong to the character before them.
  static std::size_t next_character_(const std::string& text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
  }

  static std::size_t columns_(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
  }
};

}  // namespace formatter
}  // namespace klim
