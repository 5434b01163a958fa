// Reading a domain information file: the bytes become "x.dom_info" in a private folder and go
// through both readers and the concept list. Each either succeeds or raises its own message
// (or the JSON library's type error for a name that is not a string); never anything else.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "runtime/engine/domain/info_file.h"
#include "util/exception.h"

namespace {

namespace core = jov::norvik::core;
namespace fs = std::filesystem;
using nlohmann::json;
using norvik_fuzz::printable;

const fs::path& folder() {
  static const fs::path path = [] {
    static const norvik_fuzz::ScratchFolder scratch("dom_info_fuzz.");
    fs::path made = scratch.path();
    return made;
  }();
  return path;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string dom = (folder() / "x.dom").string();
  const std::string info = (folder() / "x.dom_info").string();
  {
    std::ofstream out(info, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  try {
    const auto document = core::load_dom_info(dom);
    FUZZ_CHECK(document != nullptr, printable(text) + ": an existing file read as none");
    core::get_dom_info_concepts(dom);
  } catch (const json::type_error& e) {
    FUZZ_CHECK(e.id == 302, printable(text) + ": type error " + e.what());
  } catch (const jov::Exception& e) {
    FUZZ_CHECK(starts_with(e.what(), "Invalid json config file :"),
               printable(text) + ": " + printable(e.what()));
  }
  json record;
  try {
    core::add_dom_info_from_file(info, record);
    FUZZ_CHECK(record["dom"]["dom_info_filename"] == info, printable(text) + ": file not named");
    FUZZ_CHECK(record["dom"]["dom_filename"] == dom, printable(text) + ": domain not named");
    core::get_dom_info_concepts(std::make_shared<json>(record));
  } catch (const json::type_error& e) {
    FUZZ_CHECK(e.id == 302, printable(text) + ": type error " + e.what());
  } catch (const jov::Exception& e) {
    FUZZ_CHECK(starts_with(e.what(), ("Invalid dom_info file." + info + ", invalid json:").c_str()),
               printable(text) + ": " + printable(e.what()));
  }
  return 0;
}
