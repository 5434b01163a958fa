// The domain facade's accessors.
#include "runtime/engine/domain_facade.h"

#include <ctime>

namespace jov {
namespace norvik {

DomainFacade::DomainFacade(const std::string& name) : name_(name) {}

void DomainFacade::touch() { last_access_.store(static_cast<long>(std::time(nullptr))); }

}  // namespace norvik
}  // namespace jov
