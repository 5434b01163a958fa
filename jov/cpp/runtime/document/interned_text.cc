// The process-wide table of interned texts.
#include "runtime/document/interned_text.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace jov {
namespace norvik {
namespace {

// Far above the tags of any language pack and rule set; past it texts are owned.
constexpr std::size_t kMostTexts = 1 << 16;

struct Table {
  std::shared_mutex mutex;
  std::unordered_set<std::string> texts;  // nodes: an entry never moves
};

Table& table() {
  static Table* shared = new Table();  // never destroyed: texts may outlive static objects
  return *shared;
}

}  // namespace

InternedText::InternedText(const std::string& text) {
  if (text.empty()) return;
  Table& t = table();
  {
    std::shared_lock<std::shared_mutex> reading(t.mutex);
    const auto found = t.texts.find(text);
    if (found != t.texts.end()) {
      bits_ = reinterpret_cast<uintptr_t>(&*found);
      return;
    }
  }
  std::unique_lock<std::shared_mutex> writing(t.mutex);
  if (t.texts.size() >= kMostTexts && t.texts.count(text) == 0) {
    bits_ = own(text);
    return;
  }
  bits_ = reinterpret_cast<uintptr_t>(&*t.texts.insert(text).first);
}

std::size_t InternedText::table_size() {
  Table& t = table();
  std::shared_lock<std::shared_mutex> reading(t.mutex);
  return t.texts.size();
}

}  // namespace norvik
}  // namespace jov
