// Lexicon change detection: per source file and lexicon group a sum of string hashes over the
// file's lexicon statements, compared with the sums the previous build kept in the cache
// database, so an incremental build rebuilds only the lexicon groups that changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/build/build_sequence.h"
#include "compiler/frontend/source_passes.h"
#include "compiler/frontend/syntax_tree.h"
#include "format/domain_cache.h"

namespace jov {
namespace compiler {

class Blackboard;
class DomainDatabase;

// The group of a lexicon statement: the value of its first "input" attribute without its
// surrounding double quotes, "literal" without one. Not checked against the stream types.
std::string lexicon_group(const ast::node::Lexicon& lexicon);

// The statement's hash sum modulo 2^64: the hashes of its group, its target's URI and
// attribute text, and of every entry's two texts. Entry order does not matter.
std::uint64_t lexicon_hasher(const ast::node::Lexicon& lexicon);

// The "Detect lexicon changes" pass. Reads and writes the "uniq_lexicon_hash" rows of the
// cache database; rows are written only by finalize, and only for files whose sums changed.
// Build thread only.
class LexiconChangeDetector : public DomainBuilderInterface, public ChangedLexicons {
 public:
  // Shares the blackboard's domain database (which may be absent: then nothing is read or
  // stored and every group with lexicons counts as changed).
  explicit LexiconChangeDetector(Blackboard& blackboard);

  // Reads the file's stored sums. A stored row that is not JSON throws the JSON library's
  // parse error.
  void open(const std::string& file) override;
  void collect(const ast::node::Root& root) override;
  // Lists the groups whose sums differ: a changed sum twice, a group that came or went once.
  void close(const std::string& file) override;
  // Stores the sums of every file whose sums changed. The store's errors pass on.
  void finalize() override;
  ~LexiconChangeDetector() override;

  void add_lexicon(const ast::node::Lexicon& lexicon);

  // In the order found, repeats kept.
  std::vector<std::string> changed_groups() const override { return changed_; }
  const HashInfoType& previous() const { return previous_; }
  const HashInfoType& current() const { return current_; }
  const std::vector<std::pair<std::string, HashInfoType>>& pending_rows() const { return pending_; }

 private:
  bool cache_open() const;

  HashInfoType previous_;
  HashInfoType current_;
  std::shared_ptr<DomainDatabase> database_;
  std::vector<std::string> changed_;
  std::vector<std::pair<std::string, HashInfoType>> pending_;
};

// The statement dispatch of collect: lexicons add their hash, every other node nothing.
class LexiconChangeDetectorVisitor {
 public:
  explicit LexiconChangeDetectorVisitor(LexiconChangeDetector& detector) : detector_(detector) {}
  // The entries are already in the statement's hash.
  bool enter(const ast::node::Lexicon& lexicon) const {
    detector_.add_lexicon(lexicon);
    return false;
  }

 private:
  LexiconChangeDetector& detector_;
};

// The build sequence's default "Detect lexicon changes" pass.
std::shared_ptr<DomainBuilderInterface> make_lexicon_change_detector(Blackboard& blackboard);

}  // namespace compiler
}  // namespace jov
