// A pipeline description turned into its ready steps for one engine: an analyzer per language
// component and a domain per domain component, in the order of the expansion.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qel/analyzer.h"
#include "qel/callable.h"
#include "qel/domain.h"
#include "qel/engine.h"

namespace qel {
namespace pipeline {

using common::Options;

// Complete once constructed and not changed afterwards; the steps keep their engine alive.
class Pipeline {
 public:
  // Expands `pipeline_descriptor` over `paths` (by default the engine's "durpak" and "."),
  // each folder ending in "durpak" followed by its "norvik" folder, and makes the steps;
  // `options` are the analyzer options of every language. Throws common::JsonException for an
  // expansion error and for a component the library could not resolve (its JSON as the
  // message), the library's errors for a missing "durpak" or a failing load, and the JSON
  // library's type errors for a malformed component; steps made so far are released.
  Pipeline(const engine::Engine& engine, const std::string& pipeline_descriptor,
           const Options& options, std::vector<std::string> paths, bool file_access,
           bool allow_dev_version) {
    if (paths.empty()) {
      // The data path may list many folders: read it whole, not cut at 512 bytes.
      paths.push_back(engine::get_full_engine_property(engine, "durpak"));
      paths.push_back(".");
    }
    std::vector<std::string> norvik_paths;
    for (const std::string& path : paths) {
      static const std::string suffix = "durpak";
      if (path.size() >= suffix.size() &&
          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        norvik_paths.push_back(path + "/norvik");
      }
    }
    paths.insert(paths.end(), norvik_paths.begin(), norvik_paths.end());
    expansion = nlohmann::json::parse(
        engine::expand_pipeline(pipeline_descriptor, paths, file_access, allow_dev_version, ""));
    for (const nlohmann::json& component : expansion) {
      if (component.contains("exception_type")) throw common::JsonException(component.dump());
      if (!component.contains("type")) continue;
      const std::string type = component["type"].get<std::string>();
      // A missing "filename" reads as null and fails as a value of the wrong type.
      const nlohmann::json filename = component.value("filename", nlohmann::json());
      if (type == "language") {
        Options analyzer_options = options;
        analyzer_options["language"] = filename.get<std::string>();
        steps.push_back(std::make_shared<analyzer::Analyzer>(engine, analyzer_options));
      } else if (type == "domain") {
        steps.push_back(std::make_shared<domain::Domain>(
            engine, filename.get<std::string>(), Options()));
      }
    }
  }

  std::vector<std::shared_ptr<common::CallableInterface>> steps;
  nlohmann::json expansion;
};

}  // namespace pipeline
}  // namespace qel
