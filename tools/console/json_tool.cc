// The json tool's run.
#include "json_tool.h"

#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "shared.h"

namespace app {
namespace tool {
namespace json {

bool Tool::operator()(jov::InputPool& pool, norvik_console::Options& options,
                      const EngineOptions& engine_options) {
  while (const std::shared_ptr<jov::InputPool::Entry> item = pool.get()) {
    const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
    if (!provider) break;
    print_info(item, options);
    EngineOptions input_options = engine_options;
    input_options["id"] = convert_windows_paths(provider->get_id());
    std::string text;
    try {
      const qel::analyzer::Results results =
          process_pipline(*this, input_options, provider->get_data());
      text = results.to_json();
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(provider->get_id());
    }
    if (text.empty()) continue;
    try {
      // Checked before anything of it is written.
      [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      std::cerr << "ERROR Invalid json [" << e.what() << "]" << std::endl;
      std::cerr << text << std::endl;
      std::exit(255);
    }
    if (!options.silent) {
      std::cout << text << std::endl;
      check_standard_output();
    }
  }
  return true;
}

}  // namespace json
}  // namespace tool
}  // namespace app
