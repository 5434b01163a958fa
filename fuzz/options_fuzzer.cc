// Option text as the exported functions receive it: convert_string_to_api_options never
// throws, keeps exactly what a strict JSON parse keeps, and the set reads and prints back.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "util/options.h"

namespace {

using norvik_fuzz::printable;

// The string readers: a string member reads back as itself, any other member throws type
// error 302, a missing key gives the default.
void check_readers(const jov::Options& options, const nlohmann::json& json) {
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    // Keys holding a NUL cannot be asked for through the C-string readers.
    if (key.find('\0') != std::string::npos) continue;
    FUZZ_CHECK(options.has(key.c_str()), printable(key));
    FUZZ_CHECK(options.get_json(key.c_str()) != nullptr, printable(key));
    if (it->is_string()) {
      FUZZ_CHECK(options.get(key.c_str(), "default") == it->get<std::string>(), printable(key));
      options.get_bool(key.c_str(), false);
    } else {
      try {
        options.get(key.c_str());
        norvik_fuzz::fail("non-string member read as a string", printable(key));
      } catch (const nlohmann::json::type_error& e) {
        FUZZ_CHECK(e.id == 302, e.what());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::shared_ptr<jov::IOptions> converted;
  try {
    converted = jov::convert_string_to_api_options(text);
  } catch (...) {
    norvik_fuzz::fail("convert_string_to_api_options threw", printable(text));
  }
  FUZZ_CHECK(converted != nullptr, printable(text));
  const auto& options = dynamic_cast<const jov::Options&>(*converted);

  nlohmann::json expected;  // null: what bad or empty text gives
  if (!text.empty() && nlohmann::json::accept(text)) expected = nlohmann::json::parse(text);
  FUZZ_CHECK(options.str() == expected.dump(), printable(text) + " gave " + options.str());

  // The printed set is option text again and converts to the same set.
  FUZZ_CHECK(jov::convert_string_to_api_options(options.str())->str() == options.str(),
             printable(text));

  if (expected.is_object()) {
    check_readers(options, expected);
    std::string visited, wanted;
    jov::foreach_option(options, [&visited](std::string key, std::string value) {
      visited += key + '\0' + value + '\0';
    });
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      if (it->is_string()) wanted += it.key() + '\0' + it->get<std::string>() + '\0';
    }
    FUZZ_CHECK(visited == wanted, "foreach_option of " + printable(text));
    FUZZ_CHECK(!options.has("\x01 no such key"), printable(text));
    FUZZ_CHECK(options.get("\x01 no such key", "d") == "d", printable(text));
  }

  // Adding works on null and objects and is type error 311 on anything else.
  std::unique_ptr<jov::Options> copy(options.clone());
  try {
    copy->add("\x01 added", "v");
    FUZZ_CHECK(expected.is_null() || expected.is_object(), printable(text));
    FUZZ_CHECK(copy->get("\x01 added") == "v", printable(text));
    FUZZ_CHECK(options.str() == expected.dump(), "a clone shares its JSON: " + printable(text));
  } catch (const nlohmann::json::type_error& e) {
    FUZZ_CHECK(e.id == 311 && !expected.is_null() && !expected.is_object(), e.what());
  }
  return 0;
}
