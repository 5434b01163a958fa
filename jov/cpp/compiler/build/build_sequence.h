// One attempt at building a domain file: the source checks, the parses, the domain database,
// the lexicon change detection, the result store, the save of the work copy and the in-source
// tests, with the passes that do the work made by the factories the build was handed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/build/build_services.h"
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

// The passes `passes` makes; a pass that does nothing for an empty entry. The test pass is
// null for an empty entry (see has_test_pass).
std::shared_ptr<DomainBuilderInterface> get_visitor_builder(const PassFactories& passes,
                                                            Blackboard& blackboard);
std::shared_ptr<DomainBuilderInterface> get_visitor_detect_incremental_changes(
    const PassFactories& passes, Blackboard& blackboard);
std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(
    const PassFactories& passes, Blackboard& blackboard);

// False, with an error naming the option recorded, when the build is asked for in-source tests
// ("unit_test") and `passes` has no test pass; true otherwise.
bool has_test_pass(const Blackboard& blackboard, const PassFactories& passes);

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
bool build_domain_file(Blackboard& blackboard, const PassFactories& passes, FileGuard& guard,
                       const InputPool& pool, long timestamp, bool full);
bool build_domain_file(Blackboard& blackboard, const PassFactories& passes, FileGuard& guard,
                       const InputPool& pool, long timestamp, bool full,
                       BuildProgress& progress);

// True at once without "unit_test"; otherwise checks the syntax of the sources newer than the
// domain file and runs the tests against the domain file. True when no error was recorded.
bool run_unit_test_if_requested(Blackboard& blackboard, const PassFactories& passes,
                                FileGuard& guard, const InputPool& pool);

// Runs the in-source tests of every source with "unit_test" on, the test summary last. The
// first form tests the domain named by "output_file"; the second leaves current_domain_file as
// it is and does not use `visitor`. Without a test pass they record has_test_pass's error.
void unitest_module(Blackboard& blackboard, const PassFactories& passes, const InputPool& pool);
void unitest_module(Blackboard& blackboard, const PassFactories& passes, const InputPool& pool,
                    std::shared_ptr<SourceVisitor>& visitor);

// The option "unit_test" (default false).
bool can_execute_unit_test(const Blackboard& blackboard);

// 0 when the boolean option `key` is on or absent, else `code`.
unsigned long add_error_code(const Blackboard& blackboard, const char* key,
                             const unsigned long& code);

}  // namespace compiler
}  // namespace jov
