// Escape-aware reading and the input clean-ups. The first byte picks the escape set; the rest
// is the text. Only the documented errors may leave the functions, and what they return is
// valid UTF-8; numeric escapes of every code point decode back to the text.
#include <utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "util/escapes.h"
#include "util/exception.h"

namespace {

namespace unicode = jov::string::unicode;
using norvik_fuzz::printable;
using norvik_fuzz::valid_utf8;

const std::set<char>& escape_set(std::uint8_t selector) {
  switch (selector % 4) {
    case 0: return unicode::default_valid_escape_characters;
    case 1: return unicode::token_valid_escape_characters;
    case 2: return unicode::lexicon_valid_escape_characters;
    default: return unicode::no_special_escape_characters;
  }
}

// Runs `body`; the escape readers may only fail with the UTF-8 library's errors, a malformed
// numeric escape (jov::Exception) or a \U value beyond int (std::out_of_range from stoi).
template <typename Body>
bool documented(const std::string& text, Body body) {
  try {
    body();
    return true;
  } catch (const utf8::exception&) {
  } catch (const jov::Exception& e) {
    FUZZ_CHECK(std::string(e.what()).find("Invalid unicode escape sequence") == 0,
               e.what() + (" for " + printable(text)));
  } catch (const std::out_of_range&) {
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), printable(text));
  }
  return false;
}

void check_reading(const std::string& text, const std::set<char>& valid) {
  const char* it = text.data();
  const char* end = it + text.size();
  unicode::ErrorCode error;
  documented(text, [&] {
    while (it != end) {
      const char* before = it;
      unicode::next_parse_error_code(it, end, valid, &error);
      // The longest step is a \U escape: ten bytes.
      FUZZ_CHECK(it > before && it <= end && it - before <= 10, printable(text));
    }
  });
  FUZZ_CHECK(error.error == 0 || error.error == 1, printable(text));
  FUZZ_CHECK((error.error == 1) == !error.text.empty(), printable(text));
}

void check_decode(const std::string& text, const std::set<char>& valid) {
  unicode::ErrorCode error;
  std::string decoded;
  const bool ok = documented(text, [&] {
    decoded = unicode::detail::decode(text.data(), text.data() + text.size(), valid, &error);
  });
  if (text.find('\\') == std::string::npos) {
    // Nothing to decode: the text comes back as it is, when it is UTF-8.
    FUZZ_CHECK(ok == valid_utf8(text), printable(text));
    if (ok) FUZZ_CHECK(decoded == text && error.error == 0, printable(text));
  }
  if (ok) FUZZ_CHECK(valid_utf8(decoded), printable(text) + " decoded to " + printable(decoded));

  std::string trimmed = text;
  unicode::ErrorCode trim_error;
  if (documented(text, [&] { jov::string::clean_and_trim(trimmed, valid, &trim_error); })) {
    FUZZ_CHECK(valid_utf8(trimmed), printable(text) + " trimmed to " + printable(trimmed));
  }
}

// Every code point written as \u or \U decodes back, whatever the set.
void check_numeric_round_trip(const std::string& text, const std::set<char>& valid) {
  std::string escaped;
  for (unsigned int c : norvik_fuzz::code_points(text)) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, c <= 0xFFFF ? "\\u%04x" : "\\U%08X", c);
    escaped += buffer;
  }
  unicode::ErrorCode error;
  std::string decoded;
  try {
    decoded = unicode::detail::decode(escaped.data(), escaped.data() + escaped.size(), valid,
                                      &error);
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), printable(escaped));
  }
  FUZZ_CHECK(decoded == text && error.error == 0, printable(escaped) + " gave " + printable(decoded));
}

void check_cleanups(const std::string& text) {
  const auto& table = jov::string::jov_input_converter;
  std::string cleaned, data, normalized;
  int status = 0;
  try {
    cleaned = jov::string::cleanup_input(text);
    data = jov::string::cleanup_input_data(text);
    normalized = jov::string::cleanup_normalized_entry(text, status);
  } catch (const std::exception& e) {
    norvik_fuzz::fail(e.what(), "clean-up of " + printable(text));
  }
  // One code point in, one out: the table's value or the code point itself.
  const auto in = norvik_fuzz::code_points(text);
  FUZZ_CHECK(valid_utf8(cleaned) && valid_utf8(data), printable(text));
  const auto out = norvik_fuzz::code_points(cleaned);
  const auto out_data = norvik_fuzz::code_points(data);
  FUZZ_CHECK(out.size() == in.size() && out_data.size() == in.size(), printable(text));
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto row = table.find(in[i]);
    const unsigned int want = in[i] >= 0x80 && row != table.end() ? row->second : in[i];
    FUZZ_CHECK(out[i] == want, "cleanup_input of " + printable(text));
    const unsigned int want_data = in[i] == 0x2018 || in[i] == 0x2019 ? 0x27 : in[i];
    FUZZ_CHECK(out_data[i] == want_data, "cleanup_input_data of " + printable(text));
  }
  FUZZ_CHECK(valid_utf8(normalized), printable(text) + " normalised to " + printable(normalized));
  FUZZ_CHECK(status == 0 || status == 1 || status == 2, printable(text));
  if (status == 0) FUZZ_CHECK(normalized == text || normalized.find_first_of("-_") !=
                                  std::string::npos, printable(text));
}

// Text that is not UTF-8 makes the clean-ups throw the UTF-8 library's errors, nothing else.
void check_cleanups_invalid(const std::string& text) {
  int status = 0;
  for (int which = 0; which < 3; ++which) {
    try {
      if (which == 0) jov::string::cleanup_input(text);
      if (which == 1) jov::string::cleanup_input_data(text);
      if (which == 2) jov::string::cleanup_normalized_entry(text, status);
    } catch (const utf8::exception&) {
    } catch (const std::exception& e) {
      norvik_fuzz::fail(e.what(), "clean-up " + std::to_string(which) + " of " + printable(text));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::set<char>& valid = escape_set(data[0]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_reading(text, valid);
  check_decode(text, valid);
  if (valid_utf8(text)) {
    // A decoded backslash takes the character after it as it stands, so only texts without
    // one round-trip.
    if (text.find('\\') == std::string::npos) check_numeric_round_trip(text, valid);
    check_cleanups(text);
  } else {
    check_cleanups_invalid(text);
  }
  return 0;
}
