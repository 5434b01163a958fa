// The regex wrapper over Boost.Regex, the bounded process-wide cache and bracket-set rewriting.
#include "util/regex.h"

#include <stdexcept>

#include <boost/regex.hpp>

#include "util/exception.h"
#include "util/logger.h"

namespace jov {

// Constant-initialised: usable from any load-time initialiser, whatever the file order.
std::shared_ptr<RegexFactory> gfactory;
// get_regex holds it while creating gfactory and for the whole lookup, compilation included;
// make_regex takes no lock of its own.
std::mutex regex_factory_mutex;

struct Regex::Compiled {
  boost::regex expression;
};

namespace {

// Matching that gives up (complexity or stack limits) throws a std::runtime_error (a
// boost::regex_error in newer Boost releases); the bool operations treat it as no match.
template <typename Match>
bool give_up_as_no_match(const boost::regex& expression, Match&& match) {
  try {
    return match();
  } catch (const std::runtime_error& error) {
    wlog::log(wlog::kRuntimeComponent, wlog::kWarning, [&](std::ostream& out) {
      out << "Regular expression gave up, taken as no match: " << error.what()
          << " pattern: " << expression.str();
    });
    return false;
  }
}

// Groups go behind what the match already holds, so without a clear() index 0 would still be an
// older whole match. A group that took no part keeps an empty str; only `matched` tells it from
// one that matched empty text.
void append_groups(const boost::cmatch& found, SMatch& match) {
  for (const boost::csub_match& group : found) {
    SubMatch sub;
    sub.matched = group.matched;
    if (group.matched) sub.str = group.str();
    sub.first = group.first;
    sub.second = group.second;
    match.sub_matches.push_back(std::move(sub));
  }
}

bool search(const boost::regex& expression, const char* first, const char* last, SMatch& match,
            boost::match_flag_type flags) {
  // Results land in this local first, so a failed or abandoned search leaves the caller's match as
  // it was.
  boost::cmatch found;
  const bool ok = give_up_as_no_match(
      expression, [&] { return boost::regex_search(first, last, found, expression, flags); });
  if (ok) append_groups(found, match);
  return ok;
}

// Contiguous storage: the character an iterator designates, also for an end iterator.
const char* address_of(std::string::const_iterator it) { return &*it; }

}  // namespace

Regex::Regex(const std::string& pattern, bool case_insensitive) {
  auto compiled = std::make_shared<Compiled>();
  boost::regex::flag_type flags = boost::regex::perl;
  if (case_insensitive) flags |= boost::regex::icase;
  compiled->expression.assign(pattern, flags);
  compiled_ = std::move(compiled);
}

const Regex::Compiled& Regex::compiled() const {
  if (!compiled_) {
    std::ostringstream message;
    message << "Regular expression used before it was compiled";
    throw Exception(message);
  }
  return *compiled_;
}

bool Regex::regex_search(const std::string& text, SMatch& match) const {
  return regex_search(text.begin(), text.end(), match);
}

// The expression sees `first` as the start of the text: ^ matches there even when the range begins
// inside a longer string. The recorded pointers refer to the caller's characters, so that string
// must outlive the match and stay unchanged.
bool Regex::regex_search(std::string::const_iterator first, std::string::const_iterator last,
                         SMatch& match) const {
  const char* begin = address_of(first);
  const char* end = begin + (last - first);
  if (!search(compiled().expression, begin, end, match, boost::match_default)) return false;
  match.subject_begin = begin;
  match.subject_end = end;
  return true;
}

bool Regex::regex_match(const std::string& text, SMatch& match) const {
  const boost::regex& expression = compiled().expression;
  const char* begin = text.data();
  const char* end = begin + text.size();
  boost::cmatch found;
  const bool ok = give_up_as_no_match(
      expression, [&] { return boost::regex_match(begin, end, found, expression); });
  if (ok) append_groups(found, match);
  return ok;
}

bool Regex::regex_match(const std::string& text) const {
  return regex_match(text.data(), text.data() + text.size());
}

bool Regex::regex_match(const char* first, const char* last) const {
  const boost::regex& expression = compiled().expression;
  return give_up_as_no_match(expression,
                             [&] { return boost::regex_match(first, last, expression); });
}

// Runs outside give_up_as_no_match, so a matcher that gives up throws to the caller instead of
// returning the text unreplaced.
std::string RegexReplace(const std::string& text, const Regex& regex,
                         const std::string& format) {
  return boost::regex_replace(text, regex.compiled().expression, format);
}

// The walk keeps its own Regex handle, so the expression outlives both the caller's handle and its
// removal from the cache.
RegexIterator::RegexIterator(const Regex& regex, const char* begin, const char* end)
    : regex_(regex), begin_(begin), position_(begin), end_(end) {}

bool RegexIterator::next() {
  match_.clear();
  if (position_ == end_) return false;
  // The text before the position is context (for ^, \b and look-behind), as in replacement.
  const boost::match_flag_type flags =
      position_ == begin_ ? boost::match_default : boost::match_prev_avail;
  if (!search(regex_.compiled().expression, position_, end_, match_, flags)) {
    // With the position at the end, later calls return false at the check above, also after the
    // matcher gave up.
    position_ = end_;
    return false;
  }
  // The subject starts where this search began, not at begin_: for \d over "a1b2" the second match
  // has its subject_begin at offset 2.
  match_.subject_begin = position_;
  match_.subject_end = end_;
  const SubMatch& whole = match_[0];
  position_ = whole.second;
  if (whole.first == whole.second) {
    // Step over one whole UTF-8 character past an empty match.
    ++position_;
    while (position_ != end_ && (static_cast<unsigned char>(*position_) & 0xC0) == 0x80) {
      ++position_;
    }
  }
  return true;
}

Regex RegexFactory::get_regex(const std::string& pattern, bool case_insensitive) {
  std::lock_guard<std::mutex> lock(regex_factory_mutex);
  if (!gfactory) gfactory = std::make_shared<RegexFactory>();
  return gfactory->make_regex(pattern, case_insensitive);
}

Regex RegexFactory::make_regex(const std::string& pattern, bool case_insensitive) {
  std::string key;
  key.reserve(pattern.size() + 1);
  // The leading byte keeps the two case rules apart: "ab" is stored as "iab" or "sab".
  key.push_back(case_insensitive ? 'i' : 's');
  key += pattern;
  auto found = index_.find(key);
  if (found != index_.end()) {
    // splice relinks the node at the front without moving it, so the iterator held in index_ stays
    // valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->second;
  }
  // Compiled before either container changes, so a throwing pattern leaves the cache untouched.
  // The key is copied into the list first and only then moved into the index.
  Regex regex(pattern, case_insensitive);
  entries_.emplace_front(key, regex);
  index_.emplace(std::move(key), entries_.begin());
  // The index entry goes first because its key is read from the list node being dropped. With
  // capacity 0 even the new entry goes, yet the returned handle still owns its expression.
  while (entries_.size() > capacity_) {
    index_.erase(entries_.back().first);
    entries_.pop_back();
  }
  return regex;
}

Regex nvk_regex(const std::string& pattern) { return RegexFactory::get_regex(pattern, false); }

Regex nvk_regex_case_insenitive(const std::string& pattern) {
  return RegexFactory::get_regex(pattern, true);
}

namespace nvk {

namespace {

// Bytes with a meaning in the expression syntax; as set members they are written escaped so
// that every member stands for itself.
bool is_special(char byte) {
  switch (byte) {
    case '\\':
    case '^':
    case '$':
    case '.':
    case '|':
    case '?':
    case '*':
    case '+':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

std::string literal_member(char byte) {
  std::string text;
  if (is_special(byte)) text.push_back('\\');
  text.push_back(byte);
  return text;
}

}  // namespace

std::string convert_range(const std::string& pattern) {
  std::string out;
  const size_t size = pattern.size();
  size_t i = 0;
  while (i < size) {
    const char c = pattern[i];
    // An escaped byte is copied with its backslash, so "\[" opens no set and "\]" raises no error.
    if (c == '\\') {
      out.append(pattern, i, 2);
      i += 2;
      continue;
    }
    // A "]" that closes a set is consumed by the inner loop, so one seen here has no opening
    // bracket.
    if (c == ']') throw std::runtime_error("invalid expression ] need to be escaped.");
    if (c != '[') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    out += "(?:";
    bool first_member = true;
    auto member = [&](std::string text) {
      if (!first_member) out.push_back('|');
      out += text;
      first_member = false;
    };
    // Gathers members up to the closing bracket. "^" has no negating role: "[^a]" becomes
    // "(?:\^|a)".
    while (i < size) {
      const char m = pattern[i];
      if (m == ']') {
        ++i;
        break;
      }
      // The pair stays together, so "\]" does not close the set and "\d" keeps its meaning; an
      // escape cannot start a range.
      if (m == '\\') {
        member(pattern.substr(i, 2));
        i += 2;
        // "(", ")", "." and "[" never start a range; any byte may end one, "]" included.
      } else if (m != '(' && m != ')' && m != '.' && m != '[' && i + 2 < size &&
                 pattern[i + 1] == '-') {
        // Going through unsigned char orders bytes from 0x80 up above ASCII, and the wider counter
        // lets a range ending at 255 terminate. "[0-2x]" adds 0, 1 and 2, then i moves by 3 to x.
        const unsigned int from = static_cast<unsigned char>(m);
        const unsigned int to = static_cast<unsigned char>(pattern[i + 2]);
        if (to < from) throw std::runtime_error("begin range is bigger then the end range.");
        for (unsigned int byte = from; byte <= to; ++byte) {
          member(literal_member(static_cast<char>(byte)));
        }
        i += 3;
      } else {
        member(literal_member(m));
        ++i;
      }
    }
    out.push_back(')');
  }
  return out;
}

}  // namespace nvk
}  // namespace jov
