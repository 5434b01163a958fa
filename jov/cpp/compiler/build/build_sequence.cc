// The build sequence, the in-source test trigger and the standard passes.
#include "compiler/build/build_sequence.h"

#include <filesystem>
#include <ostream>
#include <utility>

#include "compiler/build/domain_database.h"
#include "compiler/build/lexicon_change_detector.h"
#include "compiler/build/result_store.h"
#include "compiler/build/work_copies.h"
#include "compiler/frontend/build_options.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/reporting.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/options.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;
namespace option = qel::compiler::option;

namespace {

void log(unsigned short level, const char* text) {
  wlog::log(wlog::kCompilerComponent, level, [text](std::ostream& out) { out << text; });
}

std::shared_ptr<DomainBuilderInterface> make_pass(const PassFactory& factory,
                                                  Blackboard& blackboard) {
  if (!factory) return std::make_shared<DomainParserChecker>();
  return factory(blackboard);
}

// Without options the answer is false whatever `default_value` says; the default counts only when
// options exist but lack the key.
bool option_on(const Blackboard& blackboard, const char* key, bool default_value) {
  return blackboard.options && blackboard.options->get_bool(key, default_value);
}

// This looks at the errors recorded so far, not at one parse, so callers stop on earlier errors
// before they start parsing.
bool syntax_failed() {
  if (!results::has_errors()) return false;
  log(wlog::kDebug, "Error's in syntax ...");
  return true;
}

// {"names", "cities"} becomes "names;cities", and an empty list an empty string.
std::string join_groups(const std::vector<std::string>& groups) {
  std::string joined;
  for (const std::string& group : groups) {
    if (!joined.empty()) joined += ';';
    joined += group;
  }
  return joined;
}

}  // namespace

PassFactories standard_pass_factories() {
  return PassFactories{&make_result_store, &make_lexicon_change_detector, {}};
}

std::shared_ptr<DomainBuilderInterface> get_visitor_builder(const PassFactories& passes,
                                                            Blackboard& blackboard) {
  return make_pass(passes.builder, blackboard);
}

std::shared_ptr<DomainBuilderInterface> get_visitor_detect_incremental_changes(
    const PassFactories& passes, Blackboard& blackboard) {
  return make_pass(passes.detect_incremental_changes, blackboard);
}

// The result can be null, so has_test_pass() must be asked before the pass is used, as
// unitest_module() does.
std::shared_ptr<DomainBuilderInterface> get_visitor_statement_decorator(
    const PassFactories& passes, Blackboard& blackboard) {
  return passes.statement_decorator ? passes.statement_decorator(blackboard) : nullptr;
}

bool has_test_pass(const Blackboard& blackboard, const PassFactories& passes) {
  if (passes.statement_decorator || !can_execute_unit_test(blackboard)) return true;
  application_error(std::string("The build was asked for in-source tests (option \"") +
                    option::unit_test + "\") but was given no test pass");
  return false;
}

bool build_domain_file(Blackboard& blackboard, const PassFactories& passes, FileGuard& guard,
                       const InputPool& pool, long timestamp, bool full) {
  BuildProgress progress;
  return build_domain_file(blackboard, passes, guard, pool, timestamp, full, progress);
}

bool build_domain_file(Blackboard& blackboard, const PassFactories& passes, FileGuard& guard,
                       const InputPool& pool, long timestamp, bool full,
                       BuildProgress& progress) {
  // A struct reused from an earlier attempt must not report that attempt's progress if this one
  // stops early.
  progress = BuildProgress{};
  const fs::path work_path = guard.copy_to_work_on();

  check_sources(blackboard, pool);
  if (results::has_errors()) return false;
  collect_variables(blackboard, pool, blackboard.variables);
  if (results::has_errors()) return false;

  const std::string work_file = fs::absolute(work_path).string();
  blackboard.current_domain_file = work_file;
  blackboard.error_info->reset();

  const bool parse_only = option_on(blackboard, option::parse_only, false);
  // `force` and `full` are separate: the driver can ask for a full build with `force` off, for
  // example when the domain file is missing, and lexicon detection still runs then.
  const bool force = option_on(blackboard, option::force, option::force_default);

  auto visitor = std::make_shared<SourceVisitor>(blackboard, timestamp);
  const std::shared_ptr<DomainBuilderInterface> syntax = get_visitor_syntax(blackboard);
  log(wlog::kDebug, "Checking syntax ...");
  // The syntax check comes before the database is opened, so a syntax error ends the attempt
  // before a full build clears anything. The visitor keeps what it parsed for the replays below.
  visitor->parse(pool, syntax, pass_labels::compiling, wlog::kInfo);
  if (syntax_failed()) return false;

  blackboard.database =
      std::make_shared<DomainDatabase>(blackboard, work_file, timestamp, full);
  // Set only after the constructor returns; if opening throws, the flag stays false.
  progress.database_opened = true;

  std::shared_ptr<DomainBuilderInterface> detector;
  if (!force) {
    detector = get_visitor_detect_incremental_changes(passes, blackboard);
    visitor->visit_ast(detector, pass_labels::detect_lexicon_changes, false, false);
    std::vector<std::string> changed;
    // The cast gives null for a pass that does not implement ChangedLexicons, which is a different
    // case from a detector that found no change.
    const auto* lexicons = dynamic_cast<const ChangedLexicons*>(detector.get());
    if (lexicons != nullptr) changed = lexicons->changed_groups();
    if (lexicons == nullptr && full) {
      // A pass that cannot tell which lexicons changed: a full build has every source, so
      // every group is built; an incremental one keeps the rows it has.
    } else if (!changed.empty()) {
      log(wlog::kDebug, "Full rebuild lexicon changes detected !");
      for (const std::string& group : changed) {
        wlog::log(wlog::kCompilerComponent, wlog::kTrace,
                  [&](std::ostream& out) { out << "detected changes in !" << group; });
      }
      blackboard.options->add(option::update_lexicons, join_groups(changed));
      // A changed group may have entries in sources that the timestamp left out, so everything is
      // parsed again with -1. The new visitor replaces the old one, and the build replay below
      // therefore covers all sources.
      visitor = std::make_shared<SourceVisitor>(blackboard, -1);
      visitor->parse(pool, syntax, pass_labels::parse, wlog::kDebug);
      if (syntax_failed()) return false;
    } else {
      blackboard.options->add(option::update_lexicons, "none");
      log(wlog::kDebug, "No need to rebuild lexicon no changes detected !");
    }
  }

  if (!parse_only) {
    // The binding is not undone here. When build_domain_() runs the sequence, its ContextBinding
    // restores the previous one.
    get_ctx().set_blackboard(&blackboard);
    const std::shared_ptr<DomainBuilderInterface> store = get_visitor_builder(passes, blackboard);
    const int replayed = visitor->visit_ast(store, pass_labels::build, false, true);
    if (results::has_errors()) return false;
    // With no source replayed there are no new rows, so neither pass is finalized and the work
    // copy is not saved.
    if (replayed == 0) {
      log(wlog::kDebug, "Nothing to update");
    } else {
      store->finalize();
      // The detector is null in a forced build. It is finalized after the store and before the
      // error check, so an error from either one prevents the save.
      if (detector) detector->finalize();
      if (results::has_errors()) return false;
      // The rows become durable together, before the work copy is saved.
      blackboard.database->commit();
      if (fs::exists(work_path)) guard.save();
    }
  }
  // This commit serves the paths that skipped the one above: a parse-only run and a build with
  // nothing to update.
  blackboard.database->commit();

  const fs::path dom = guard.dom();
  // Only parsed: nothing was built, so nothing is saved, and the domain stays as it was.
  if (parse_only && guard.dom() != work_path) return true;
  if (!fs::exists(dom)) {
    // Nothing else would tell the caller why the build produced nothing.
    application_error("The domain file [" + dom.string() + "] does not exist after the build.");
    return false;
  }
  // Set before the tests run, so a failed test makes the function return false with `built` still
  // true, and the driver can tell it from a failed build.
  progress.built = true;
  return run_unit_test_if_requested(blackboard, passes, guard, pool);
}

bool run_unit_test_if_requested(Blackboard& blackboard, const PassFactories& passes,
                                FileGuard& /*guard*/, const InputPool& pool) {
  if (!can_execute_unit_test(blackboard)) return true;
  if (!has_test_pass(blackboard, passes)) return false;
  // From here on the blackboard names the saved domain instead of the work copy, and the test pass
  // loads that file when it is made.
  blackboard.current_domain_file = blackboard.domain_file;
  const std::int64_t timestamp = option_on(blackboard, option::force, option::force_default)
                                     ? -1
                                     : file::modification_seconds(blackboard.domain_file);
  // This visitor serves the syntax check only; unitest_module() parses the sources again with one
  // of its own.
  SourceVisitor visitor(blackboard, timestamp);
  visitor.parse(pool, get_visitor_syntax(blackboard), pass_labels::syntax, wlog::kInfo);
  if (syntax_failed()) return false;
  std::shared_ptr<SourceVisitor> unused;
  unitest_module(blackboard, passes, pool, unused);
  return !results::has_errors();
}

void unitest_module(Blackboard& blackboard, const PassFactories& passes, const InputPool& pool) {
  if (!can_execute_unit_test(blackboard)) return;
  // Reading the options needs no null check here, because can_execute_unit_test() is false without
  // options.
  blackboard.current_domain_file = blackboard.options->get(option::output_file);
  std::shared_ptr<SourceVisitor> unused;
  unitest_module(blackboard, passes, pool, unused);
}

void unitest_module(Blackboard& blackboard, const PassFactories& passes, const InputPool& pool,
                    std::shared_ptr<SourceVisitor>& /*visitor*/) {
  if (!can_execute_unit_test(blackboard)) return;
  if (!has_test_pass(blackboard, passes)) return;
  // The -1 takes in unchanged sources too: their tests must also hold against the new domain.
  SourceVisitor visitor(blackboard, -1);
  // The pass is made only after the callers have set current_domain_file, since its constructor
  // may already load that domain.
  const std::shared_ptr<DomainBuilderInterface> tests =
      get_visitor_statement_decorator(passes, blackboard);
  visitor.parse(pool, tests, pass_labels::test, wlog::kInfo);
  tests->finalize();
}

bool can_execute_unit_test(const Blackboard& blackboard) {
  return option_on(blackboard, option::unit_test, option::unit_test_default);
}

// With code 512, an option set to false gives 512 and one set to true gives 0. Missing options
// count as on here, whereas option_on() treats them as off.
unsigned long add_error_code(const Blackboard& blackboard, const char* key,
                             const unsigned long& code) {
  // An absent option counts as on.
  const bool on = !blackboard.options || blackboard.options->get_bool(key, true);
  return on ? 0 : code;
}

}  // namespace compiler
}  // namespace jov
