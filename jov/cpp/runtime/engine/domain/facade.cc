// The domain facade's accessors and the loading of its lexicons.
#include "runtime/engine/domain/facade.h"

#include <fst/vector-fst.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "runtime/language/core/lexicon_facade.h"

namespace jov {
namespace norvik {

DomainFacade::DomainFacade(const std::string& name) : name_(name) {}

const fst::StdFst* DomainFacade::get_encoder_network() const {
  return token_encoder != nullptr ? token_encoder->fst.get() : nullptr;
}

void DomainFacade::touch() { last_access_.store(static_cast<long>(std::time(nullptr))); }

void load_lexicons(DomainFacade& domain, std::shared_ptr<sqlite3> db) {
  load_lexicons(domain.lexicons, db);
}

void load_lexicon_info(DomainFacade& domain, std::shared_ptr<sqlite3> db) {
  if (domain.dom_info) {
    load_lexicon_info(*domain.dom_info, db);
    return;
  }
  // Without the row the facade stays without information.
  auto info = std::make_shared<nlohmann::json>();
  load_lexicon_info(*info, db);
  if (!info->is_null()) domain.dom_info = std::move(info);
}

}  // namespace norvik
}  // namespace jov
