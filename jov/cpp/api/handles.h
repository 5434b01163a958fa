// The handle classes of the exported interface: each holds the runtime object its handle
// stands for. A class is completed, with its constructor, by the exported function that
// creates it.
#pragma once

#include <memory>
#include <string>

#include "api/interfaces.h"
#include "api/object.h"

namespace jov {
namespace norvik {
class Analyzer;
class Blackboard;
class Domain;
class Engine;
class EngineInterface;
}  // namespace norvik

class IOptions;

namespace api {

// What a concept added through the exported interface or by a plugin is handed to the
// document's concept adder with, besides its span and uri (and no parent concept).
struct MatchInfo {
  std::string attribute_text;
  std::string rule;
};
// The empty attribute text and the match information "api".
extern const MatchInfo APIMatchInfo;

// Made by jov_api_get_engine (still to come).
class Engine : public Object {
 public:
  std::shared_ptr<norvik::Engine> engine;
};

// Made by jov_api_get_analyzer (still to come).
class Analyzer : public Object, public AnalyzerInterface {
 public:
  std::shared_ptr<norvik::Analyzer> analyzer;
};

// A result: one analysed document. Made by jov_api_analyze_document (still to come).
class Blackboard : public Object, public BlackboardInterface {
 public:
  std::shared_ptr<norvik::Blackboard> blackboard;
};

// A loaded domain. Made by jov_api_load_domain; keeps the runtime domain, which keeps the
// facades of its collection but not the engine.
class Domain : public Object, public DomainInterface {
 public:
  Domain() = default;
  // The runtime domain of `name` from the engine's store (loaded or compiled as needed).
  // Throws as the runtime domain's constructor.
  Domain(std::shared_ptr<norvik::EngineInterface> engine, const char* name,
         const std::shared_ptr<IOptions>& options);

  std::shared_ptr<norvik::Domain> domain;
};

}  // namespace api

namespace norvik {

// The per-section language JSON of one text; made by jov_api_language_identification_section.
class LidResult : public jov::api::Object {
 public:
  std::string text;
};

}  // namespace norvik
}  // namespace jov
