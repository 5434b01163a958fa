// The language-identification handle of the exported interface: one identifier made from an
// engine's word transducer and an option set.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "api/object.h"

namespace jov {
class IOptions;
namespace lid {
class LIDStoreInterface;
}  // namespace lid

namespace norvik {

class EngineInterface;

// Thread-safe: the store gives every call its own lookup state, so threads may share a handle.
class Lid : public jov::api::Object {
 public:
  // Throws what the store's construction throws (no transducer, bad options), and
  // jov::FatalException "Lid engine not initialized." when no store is made.
  Lid(EngineInterface* engine, const std::shared_ptr<jov::IOptions>& options);
  ~Lid() override;

  // The language of the UTF-8 text (a code, or a long name when the store uses them).
  virtual std::string lid(const char* text, size_t length) const;
  // The JSON array of the text's sections with their languages.
  virtual std::string language_sections(const char* text, size_t length) const;

  const std::shared_ptr<jov::IOptions>& options() const { return options_; }
  const std::shared_ptr<jov::lid::LIDStoreInterface>& store() const { return store_; }

 private:
  // The store; throws jov::FatalException when there is none.
  jov::lid::LIDStoreInterface& checked_store() const;

  std::shared_ptr<jov::IOptions> options_;
  std::shared_ptr<jov::lid::LIDStoreInterface> store_;
};

}  // namespace norvik
}  // namespace jov
