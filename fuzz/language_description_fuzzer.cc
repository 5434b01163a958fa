// Language descriptions from arbitrary bytes, in a folder that holds a small language's files:
// loading gives the language data, a jov::Exception or (for a value of the wrong type) the JSON
// library's type error naming the description, never a crash, an endless read or another
// exception.
#include <fst/vector-fst.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "core-tlex/tlex.h"
#include "fuzz_check.h"
#include "runtime/language/core/language_loader.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"

namespace {

namespace core = jov::norvik::core;
namespace fs = std::filesystem;
using norvik_fuzz::printable;

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The folder of this process with the files a description may name.
const fs::path& folder() {
  static const fs::path path = [] {
    static const norvik_fuzz::ScratchFolder scratch("norvik_language_fuzz_");
    const fs::path at = scratch.path();
    write(at / "fuzz.abbrev", "Mr\\.\nDr\\.\n");
    write(at / "fuzz.apostrophe", "([A-Za-z]+s)'\n");
    write(at / "fuzz.measure", "([0-9]+)(km|kg)?\n");
    write(at / "fuzz.rules", "$Letter = [\\p{L}];\n!!forward;\n$Letter+ {200};\n[^\\p{L}] {100};\n");
    jov::tlex::Builder builder;
    for (const char* line : {"walk:walk[+V]", "work:work[+N]"}) {
      builder.open_rule();
      jov::tlex::push_arcs_line(builder, line);
      builder.close_rule();
    }
    builder.applyUnion(0);
    builder.build(true);
    builder.simple_copy()->Write((at / "fuzz.morph").string());
    return at;
  }();
  return path;
}

class Engine : public core::LanguageEngineInterface {
 public:
  std::shared_ptr<jov::tlex::TLex> get_tlex(const std::string& path) const override {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
      std::ostringstream message;
      message << "morph file not found :(get_tlex)[" << path << "]";
      throw jov::Exception(message);
    }
    std::shared_ptr<jov::tlex::TLex> lexicon = jov::tlex::TLex::read(path);
    if (lexicon == nullptr) {
      std::ostringstream message;
      message << "Invalid/Corrupt morph file:(get_fst)[" << path << "]";
      throw jov::Exception(message);
    }
    return lexicon;
  }
  core::TokenMap init_token_map() const override { return {{200, "word"}}; }
  std::vector<std::shared_ptr<jov::norvik::LookupConditionInterface>> make_conditions(
      const nlohmann::json&) const override {
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const fs::path description = folder() / "fuzz.language";
  write(description, text);
  const Engine engine;
  try {
    const std::shared_ptr<jov::norvik::LanguageModuleData> module =
        core::load_language_data(engine, description, "fuzz", {folder()});
    FUZZ_CHECK(module != nullptr, "no data and no error for " + printable(text));
  } catch (const jov::Exception&) {
  } catch (const nlohmann::json::type_error& e) {
    // A value of the wrong type (documented), named after the description.
    FUZZ_CHECK(std::string(e.what()).find(description.string()) != std::string::npos,
               std::string("type error without the file: ") + e.what());
  }
  return 0;
}
