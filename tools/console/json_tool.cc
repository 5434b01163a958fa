// The json tool's run.
#include "json_tool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "qel/option_keys.h"
#include "shared.h"

namespace app {
namespace tool {
namespace json {
namespace {

// Whether the text is JSON, building nothing. The client's quick scanner says yes only for
// valid JSON (and stops at a NUL, so a text holding one is left to the JSON library's check).
bool valid_json(const char* text, std::size_t length) {
  if (std::memchr(text, '\0', length) == nullptr && qel::common::detail::quick_json_check(text)) {
    return true;
  }
  return nlohmann::json::accept(text, text + length);
}

}  // namespace

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  while (const std::shared_ptr<jov::InputPool::Entry> item = pool.get()) {
    const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
    if (!provider) break;
    print_info(item, options);
    EngineOptions input_options = engine_options;
    input_options[qel::analyzer::option::document_id] = convert_windows_paths(provider->get_id());
    try {
      // The input goes before the result text is printed: the document holds its own copy, and
      // a large input's bytes would otherwise stay beside the document and the text.
      const qel::analyzer::Results results = [&] {
        const std::string input = input_text(*provider);
        return process_pipline(*this, input_options, input);
      }();
      // The library's own buffer, checked and written as it is: no copy, and no value built.
      // Taken: nothing else of the document is read, so its sentences go as the text grows.
      const char* text = nullptr;
      size_t length = 0;
      if (results.ptr_ != nullptr) {
        jov_exception ex_info;
        text = jov_api_take_result_json_buffer(results.ptr_, &length, &ex_info);
        qel::common::handle_exception(ex_info);
      }
      if (text == nullptr || length == 0) continue;
      if (!valid_json(text, length)) {
        // Parsed again only to word the error.
        try {
          [[maybe_unused]] const nlohmann::json parsed =
              nlohmann::json::parse(text, text + length);
        } catch (const nlohmann::json::parse_error& e) {
          std::cerr << "ERROR Invalid json [" << e.what() << "]" << std::endl;
          std::cerr.write(text, static_cast<std::streamsize>(length)) << std::endl;
          std::exit(255);
        }
      }
      if (!options.silent) {
        std::cout.write(text, static_cast<std::streamsize>(length)) << std::endl;
        check_standard_output();
      }
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(provider->get_id());
    }
  }
  return true;
}

}  // namespace json
}  // namespace tool
}  // namespace app
