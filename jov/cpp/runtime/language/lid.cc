// The language-identification handle over a store.
#include "runtime/language/lid.h"

#include <sstream>

#include "runtime/language/lid_store.h"
#include "util/exception.h"

namespace jov {
namespace norvik {

// The discarded result of checked_store() is deliberate: the call is there for its throw, so no
// handle is left holding a null store.
Lid::Lid(EngineInterface* engine, const std::shared_ptr<jov::IOptions>& options)
    : options_(options), store_(jov::lid::createStore(engine, options)) {
  checked_store();
}

Lid::~Lid() = default;

jov::lid::LIDStoreInterface& Lid::checked_store() const {
  if (!store_) {
    std::ostringstream message;
    message << "Lid engine not initialized.";
    throw jov::FatalException(message);
  }
  return *store_;
}

// Malformed UTF-8 does not throw here: LIDStore catches the decoding error and returns "invalid
// utf8" in place of a language.
std::string Lid::lid(const char* text, size_t length) const {
  return checked_store().identify_language(text, length).language;
}

std::string Lid::language_sections(const char* text, size_t length) const {
  return checked_store().identify_language_sections(text, length);
}

}  // namespace norvik
}  // namespace jov
