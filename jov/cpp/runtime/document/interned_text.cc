// The process-wide table of interned texts.
#include "runtime/document/interned_text.h"

#include <array>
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

// The table's entry for text, or 0 when the table is full and does not hold it.
uintptr_t table_entry(const std::string& text) {
  Table& t = table();
  {
    std::shared_lock<std::shared_mutex> reading(t.mutex);
    const auto found = t.texts.find(text);
    if (found != t.texts.end()) return reinterpret_cast<uintptr_t>(&*found);
  }
  std::unique_lock<std::shared_mutex> writing(t.mutex);
  if (t.texts.size() >= kMostTexts && t.texts.count(text) == 0) return 0;
  return reinterpret_cast<uintptr_t>(&*t.texts.insert(text).first);
}

}  // namespace

InternedText::InternedText(const std::string& text) {
  if (text.empty()) return;
  // Tokens and readings name the same few texts over and over: a thread's recent entries
  // spare most of them the shared lock, which threads would otherwise contend for.
  struct Recent {
    std::string text;
    uintptr_t entry = 0;
  };
  thread_local std::array<Recent, 64> recent;
  uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  Recent& r = recent[(hash ^ (hash >> 6)) & 63];
  if (r.entry != 0 && r.text == text) {
    bits_ = r.entry;
    return;
  }
  const uintptr_t entry = table_entry(text);
  if (entry == 0) {
    bits_ = own(text);
    return;
  }
  r.text = text;
  r.entry = entry;
  bits_ = entry;
}

std::size_t InternedText::table_size() {
  Table& t = table();
  std::shared_lock<std::shared_mutex> reading(t.mutex);
  return t.texts.size();
}

}  // namespace norvik
}  // namespace jov
