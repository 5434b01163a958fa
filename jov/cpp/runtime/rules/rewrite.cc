// The rewrite function.
#include "runtime/rules/rewrite.h"

#include <nlohmann/json.hpp>

#include "util/output.h"

namespace jov {
namespace norvik {

namespace {

void warn(const char* what, const nlohmann::json& value) {
  output::err() << "Domain:Warning: " << what << value.dump();
}

// find gives end() on a value that is not an object, so the answer is then false and nothing is
// thrown.
bool has_string(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string();
}

// The next token after a in the sentence's list; null at its end.
Token* next_token(const Annotation* a) {
  // The search begins behind `a`; for a concept this gives the first token that follows it in the
  // list, passing over any other annotations between them.
  for (Annotation* x = a->next; x != nullptr; x = x->next) {
    if (x->kind == Annotation::kToken) return static_cast<Token*>(x);
  }
  return nullptr;
}

}  // namespace

void add_morphdata(Readings& readings, const nlohmann::json& morphology) {
  // A value that is not an object gets this warning and the one below, then returns.
  if (!morphology.is_object()) warn("morphology is not an object:", morphology);
  if (!morphology.is_object() || !has_string(morphology, "pos") ||
      !has_string(morphology, "stem")) {
    warn("morphology does not have a pos and stem or are not string objects", morphology);
    return;
  }
  // Cleared only after the checks, so a rejected morphology keeps the old readings.
  readings.clear();
  MorphData& reading = readings.emplace_back(morphology.at("pos").get<std::string>(),
                                             morphology.at("stem").get<std::string>(), 1.0);
  auto components = morphology.find("components");
  if (components == morphology.end()) return;
  reading.components.clear();
  // The new reading is already in place here and stays, without parts.
  if (!components->is_array()) {
    warn("components is not an array:", *components);
    return;
  }
  // A bad part is reported and skipped while the others are kept: of three parts with the second
  // lacking its "stem", two are added.
  for (const nlohmann::json& part : *components) {
    if (!part.is_object()) {
      warn("component is not an array:", part);
    } else if (!has_string(part, "pos") || !has_string(part, "stem")) {
      warn("component does not have a pos and stem:", part);
    } else {
      reading.components.emplace_back(part.at("pos").get<std::string>(),
                                      part.at("stem").get<std::string>(), 1.0);
    }
  }
}

std::string RewriteHandler::operator()(const runtime::Context& context) const {
  Concept* c = context.capture;
  if (c == nullptr) return std::string();
  const std::string& text = c->get_attribute("_tokens");
  // Without a "_tokens" text there is nothing to rewrite: the concept is deleted and the tokens
  // stay as they are.
  if (text.empty()) {
    c->flags.set(concept_flag::deleted);
    return std::string();
  }
  // Parsed before anything is changed, so text that is not JSON throws with the document
  // untouched.
  const nlohmann::json tokens = nlohmann::json::parse(text);
  // A longer array goes on past the concept's span, up to the end of the sentence.
  Token* token = next_token(c);
  if (token == nullptr) return std::string();
  if (!tokens.is_array()) {
    warn("tokens is not an array:", tokens);
    return std::string();
  }
  // Elements and tokens advance together. A return from inside the loop undoes nothing: if element
  // 2 is not an object, the rewrites of elements 0 and 1 remain and so does the concept. A key
  // that is absent leaves that part of the token alone.
  for (size_t i = 0; i < tokens.size(); ++i) {
    const nlohmann::json& element = tokens[i];
    if (!element.is_object()) {
      warn("token is not an object:", tokens);
      return std::string();
    }
    if (auto literal = element.find("literal"); literal != element.end()) {
      if (!literal->is_string()) {
        warn("literal is not a string:", *literal);
        return std::string();
      }
      token->literal = literal->get<std::string>();
    }
    if (auto morphology = element.find("morphology"); morphology != element.end()) {
      add_morphdata(token->readings, *morphology);
    }
    if (auto properties = element.find("properties"); properties != element.end()) {
      token->properties.clear();
      // An array's elements, an object's values, one string, nothing for null.
      for (const nlohmann::json& property : *properties) {
        token->properties.insert(property.get<std::string>());
      }
    }
    // Dropped for each element that gets this far, even an empty object that rewrites nothing
    // else.
    token->ids.clear();
    token = next_token(token);
    // Elements left over at the end of the sentence are ignored, and the concept is still deleted
    // below, as it is for an empty array.
    if (token == nullptr) break;
  }
  c->flags.set(concept_flag::deleted);
  return std::string();
}

}  // namespace norvik
}  // namespace jov
