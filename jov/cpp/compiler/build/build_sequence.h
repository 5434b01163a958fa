// One attempt at building a domain file: the source checks, the parses, the domain database,
// the lexicon change detection, the result store, the save of the work copy and the in-source
// tests; and the factories through which the sequence gets the passes that do the work.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/frontend/source_passes.h"
#include "util/input_pool.h"

namespace jov {
namespace compiler {

class Blackboard;
class FileGuard;

// What a lexicon change detector tells the sequence after its replay: the lexicon groups whose
// entries changed, in the detector's order. A detector pass implements it beside
// DomainBuilderInterface; a pass without it lists no change.
class ChangedLexicons {
 public:
  virtual std::vector<std::string> changed_groups() const = 0;
  virtual ~ChangedLexicons() = default;
};

// Makes a new pass for one build attempt.
using PassFactory = std::function<std::shared_ptr<DomainBuilderInterface>(Blackboard&)>;

// The passes the sequence runs besides the syntax checks. An empty entry makes a pass that
// does nothing.
struct PassFactories {
  // The result store ("Build").
  PassFactory builder;
  // The lexicon change detector ("Detect lexicon changes"); see ChangedLexicons.
  PassFactory detect_incremental_changes;
  // The in-source tests ("test").
  PassFactory statement_decorator;
};

// The table builds use from now on; returns the one it replaces. Thread-safe, but meant for
// set-up: a build running meanwhile may get passes from either table.
PassFactories set_pass_factories(PassFactories factories);
PassFactories get_pass_factories();

std::shared_ptr<DomainBuilderInterface> get_visitor_builder(Blackboard& blackboard);
std::shared_ptr<DomainBuilderInterface> get_visitor_detect_incremental_changes(
    Blackboard& blackboard);
std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(Blackboard& blackboard);

// How far an attempt got, for the driver to tell a domain file worth keeping from a half
// written one.
struct BuildProgress {
  // The domain database was opened on the file to write: a full build has cleared it.
  bool database_opened = false;
  // Every build step passed and the domain file exists; only the tests were left.
  bool built = false;
};

// One attempt on the file `guard` offers: sources not older than `timestamp` (-1: all) are
// parsed; `full` clears the domain database when it is opened. True when every step passed,
// the domain file exists and the requested tests passed; every false answer follows a recorded
// error. Whatever the steps throw (file-system, database, pass errors) passes on.
bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const InputPool& pool,
                       long timestamp, bool full);
bool build_domain_file(Blackboard& blackboard, FileGuard& guard, const InputPool& pool,
                       long timestamp, bool full, BuildProgress& progress);

// True at once without "unit_test"; otherwise checks the syntax of the sources newer than the
// domain file and runs the tests against the domain file. True when no error was recorded.
bool run_unit_test_if_requested(Blackboard& blackboard, FileGuard& guard, const InputPool& pool);

// Runs the in-source tests of every source with "unit_test" on, the test summary last. The
// first form tests the domain named by "output_file"; the second leaves current_domain_file as
// it is and does not use `visitor`.
void unitest_module(Blackboard& blackboard, const InputPool& pool);
void unitest_module(Blackboard& blackboard, const InputPool& pool,
                    std::shared_ptr<SourceVisitor>& visitor);

// The option "unit_test" (default false).
bool can_execute_unit_test(const Blackboard& blackboard);

// 0 when the boolean option `key` is on or absent, else `code`.
unsigned long add_error_code(const Blackboard& blackboard, const char* key,
                             const unsigned long& code);

}  // namespace compiler
}  // namespace jov
