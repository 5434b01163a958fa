// Lexicon change detection over the parsed sources of a build.
#include "compiler/build/lexicon_change_detector.h"

#include <functional>
#include <sstream>

#include "compiler/build/domain_database.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/visitor.h"
#include "core-tlex/transducer_store.h"
#include "util/input_pool.h"

namespace jov {
namespace compiler {

namespace {

// The sums built from these values stay in the cache database, so after a change of hash function
// the stored sums no longer match and their groups count as changed.
std::uint64_t hash_text(const std::string& text) { return std::hash<std::string>{}(text); }

std::string attribute_text(const ast::node::PairList& pairs) {
  std::ostringstream out;
  jov::operator<<(out, pairs);
  return out.str();
}

}  // namespace

std::string lexicon_group(const ast::node::Lexicon& lexicon) {
  for (const auto& [key, value] : lexicon.attributes) {
    if (key != "input") continue;
    // Only the opening quote is tested, and the last character is dropped with it: "abc" in quotes
    // has size 5 and yields substr(1, 3). A lone quote yields an empty group, so that size - 2
    // cannot wrap round.
    if (!value.empty() && value.front() == '"') {
      return value.size() < 2 ? std::string() : value.substr(1, value.size() - 2);
    }
    return value;
  }
  return "literal";
}

std::uint64_t lexicon_hasher(const ast::node::Lexicon& lexicon) {
  // Unsigned arithmetic: the sum wraps modulo 2^64.
  std::uint64_t sum = hash_text(lexicon_group(lexicon));
  sum += hash_text(lexicon.annotation.uri());
  sum += hash_text(attribute_text(lexicon.annotation.attributes()));
  for (const ast::node::LexiconEntry& entry : lexicon.entries) {
    sum += hash_text(entry.text) + hash_text(entry.colon_text);
  }
  return sum;
}

LexiconChangeDetector::LexiconChangeDetector(Blackboard& blackboard)
    : database_(blackboard.database) {}

LexiconChangeDetector::~LexiconChangeDetector() = default;

bool LexiconChangeDetector::cache_open() const { return database_ && database_->db_inc; }

void LexiconChangeDetector::open(const std::string& file) {
  current_.clear();
  if (!cache_open()) return;
  previous_ = domain_file::Reader(database_->db_inc).object<HashInfoType>(lexicon_hash_uri(file));
}

void LexiconChangeDetector::collect(const ast::node::Root& root) {
  const ast::Visitor<LexiconChangeDetectorVisitor> visitor{LexiconChangeDetectorVisitor(*this)};
  visitor(root);
}

void LexiconChangeDetector::add_lexicon(const ast::node::Lexicon& lexicon) {
  // A new group starts from 0, so several statements of one group in a file add up to one sum,
  // whatever their order.
  current_[lexicon_group(lexicon)] += lexicon_hasher(lexicon);
}

void LexiconChangeDetector::close(const std::string& file) {
  const auto differs = [](const HashInfoType& from, const HashInfoType& in,
                          std::vector<std::string>& out) {
    for (const auto& [group, sum] : from) {
      const auto found = in.find(group);
      if (found == in.end() || found->second != sum) out.push_back(group);
    }
  };
  // Both directions are needed: the first call finds new groups, the second those whose last
  // statement is gone.
  differs(current_, previous_, changed_);
  differs(previous_, current_, changed_);
  // The sums wait for finalize, so a build that stops earlier finds the same differences next
  // time. A file that lost its last lexicon queues an empty map.
  if (current_ != previous_) pending_.emplace_back(lexicon_hash_uri(file), current_);
}

void LexiconChangeDetector::finalize() {
  if (!cache_open()) return;
  for (const auto& [key, hashes] : pending_) {
    database_->cache().put_object(key, hashes);
  }
}

std::shared_ptr<DomainBuilderInterface> make_lexicon_change_detector(Blackboard& blackboard) {
  return std::make_shared<LexiconChangeDetector>(blackboard);
}

}  // namespace compiler
}  // namespace jov
