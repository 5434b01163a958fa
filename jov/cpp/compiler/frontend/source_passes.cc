// The source visitor, the checks over all sources, source collection and the pass order.
#include "compiler/frontend/source_passes.h"

#include <ostream>
#include <utility>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/define_parser.h"
#include "compiler/frontend/input_stream.h"
#include "compiler/frontend/parser.h"
#include "compiler/frontend/reporting.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/utf8.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;

namespace {

// Sources go through these functions as a pool: they are checked, their define variables gathered,
// and each is then parsed into a tree that SourceVisitor hands to a pass and keeps. Replays walk
// the kept trees again without reading text, and alter them in place. The blackboard is the shared
// state: its current file name decides where diagnostics are filed, so each loop that can report
// sets it before working on a source. The variables must be in the blackboard before a parse pass,
// since substitution reads them there.
template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  wlog::log(wlog::kCompilerComponent, level, std::forward<Compose>(compose));
}

std::string canonical_name(const IInputProvider& input) {
  // An absolute path with links resolved, so different spellings of one file share a name; throws
  // when the file does not exist.
  return fs::canonical(input.get_id()).string();
}

}  // namespace

// Trees are appended to those already kept, so a second call on the same visitor adds to what
// visit_ast replays. Finalising the builder is left to the caller.
void SourceVisitor::parse(const InputPool& pool, std::shared_ptr<DomainBuilderInterface> builder,
                          const std::string& label, unsigned short level) {
  for (const std::shared_ptr<IInputProvider>& input : pool.queue()) {
    const std::string name = canonical_name(*input);
    blackboard_.set_source_filename(name);
    get_ctx().set_blackboard(&blackboard_);
    const std::int64_t source_time = file::modification_seconds(input->get_id());
    log(level, [&](std::ostream& out) { out << label << ": " << name; });
    // A source written in the same second as the domain file may be newer than it: only an
    // older one is skipped.
    if (source_time < timestamp_) {
      log(wlog::kTrace, [&](std::ostream& out) {
        out << "  -- Skipping time stemps [" << name << "] file ts:" << source_time
            << " < domain ts: " << timestamp_;
      });
      continue;
    }
    std::string text = input->get_data();
    get_ctx().reset(pos_iterator_type(text.data()), &blackboard_, nullptr);
    ast::node::ResolveLocationResult resolved = resolve_variables(text, blackboard_.variables);
    // Ends the whole pass, not just this source; trees kept from earlier sources stay available to
    // replays.
    if (!resolved.complete) return;
    // Without references the text is parsed just as it was read.
    if (resolved.count != 0) {
      text = std::move(resolved.text);
      log(wlog::kTrace, [&](std::ostream& out) { out << "Resolved Data [" << text << "]"; });
    }
    ParserResultType result =
        parse_norvik_source(blackboard_, text, name, blackboard_.options);
    // Returning before open() means the builder never sees a source that failed to parse.
    if (!result.success) return;
    log(wlog::kTrace, [&](std::ostream& out) { out << label << " ok: [" << name << "]"; });
    builder->open(name);
    builder->collect(result.root);
    builder->close(name);
    // The tree is moved out of the result here, so collect() has to come first.
    roots_.push_back(ASTRootDescrption{input, std::move(result.root)});
  }
}

int SourceVisitor::visit_ast(std::shared_ptr<DomainBuilderInterface> builder,
                             const std::string& label, bool info_log, bool stem_check) {
  get_ctx().set_blackboard(&blackboard_);
  // Taken by non-const reference because the steps below change the kept tree; a later replay
  // starts from those changes.
  for (ASTRootDescrption& source : roots_) {
    // Resolved again on every replay, so a source deleted since its parse makes this throw.
    const std::string name = canonical_name(*source.input);
    blackboard_.set_source_filename(name);
    log(info_log ? wlog::kInfo : wlog::kTrace,
        [&](std::ostream& out) { out << label << " [" << name << "]"; });
    builder->open(name);
    // The order matters: stream types are decided first, the stem check then sees entries before
    // this replay normalises them, and the builder collects the normalised tree.
    input_stream::visit(blackboard_, source.root);
    if (stem_check && blackboard_.stem_check != nullptr) {
      blackboard_.stem_check(blackboard_, source.root);
    }
    input_stream::apply(blackboard_, source.root);
    builder->collect(source.root);
    builder->close(name);
  }
  return static_cast<int>(roots_.size());
}

void check_sources(Blackboard& blackboard, const InputPool& pool) {
  get_ctx().set_blackboard(&blackboard);
  for (const std::shared_ptr<IInputProvider>& input : pool.queue()) {
    // Uses the input's id as given, whereas SourceVisitor files diagnostics under the canonical
    // path.
    blackboard.set_source_filename(input->get_id());
    const std::string bytes = file::load(input->get_id().c_str());
    // The validation never throws, so a sequence cut short at the end reads as invalid too.
    if (!string::unicode::is_utf8(bytes)) {
      const std::pair<int, int> at = first_invalid_utf8(bytes);
      // Recorded without stopping, so one run covers all sources, and a file with both faults gets
      // both errors. The caller has to look at the recorded diagnostics before it parses.
      compiler_error("Invalid utf8 character in nvk file, ", at.first, at.second, "", 0);
    }
    // Texts travel as C strings further on: a NUL would cut a literal short without a word.
    const std::size_t nul = bytes.find('\0');
    // Only the first NUL of a source is reported.
    if (nul != std::string::npos) {
      const std::pair<int, int> at = position_of_byte(bytes, nul);
      compiler_error("A NUL byte cannot stand in an nvk file", at.first, at.second, "", 0);
    }
  }
}

void collect_variables(Blackboard& blackboard, const InputPool& pool,
                       std::map<std::string, ast::node::VariableDefinition>& variables) {
  for (const std::shared_ptr<IInputProvider>& input : pool.queue()) {
    blackboard.set_source_filename(input->get_id());
    const std::string text = file::load(input->get_id().c_str());
    // The same table is passed for each source, which is how a second definition in another file
    // is noticed.
    parse_define_data(blackboard, text, variables, input->get_id());
  }
}

void collect_source_files(const fs::path& folder, const std::string& extension,
                          Blackboard& blackboard) {
  // The standard leaves the listing order open, so the order of inputs, and with it the parse
  // order, can differ between systems.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const fs::path file_name = entry.path().filename();
    // The extension includes its dot: ".nvk" matches "a.b.nvk", while "nvk" matches nothing.
    if (!extension.empty() && file_name.extension().string() != extension) continue;
    // Resource-fork companions ("._name") that some file systems leave beside each file.
    if (file_name.string().compare(0, 2, "._") == 0) continue;
    blackboard.inputs.add_file((folder / file_name).string());
  }
}

bool detect_changes(const fs::path& domain, const InputPool& pool) {
  const std::int64_t domain_time = file::modification_seconds(domain);
  for (const std::shared_ptr<IInputProvider>& input : pool.queue()) {
    const std::int64_t source_time = file::modification_seconds(input->get_id());
    log(wlog::kDebug,
        [&](std::ostream& out) { out << " check:" << input->get_id() << ":" << source_time; });
    // The counterpart of the skip in SourceVisitor::parse: with the domain file at 100, a source
    // at 100 counts as changed and one at 99 does not. A negative time marks a missing source,
    // which is passed over. An empty pool gives false.
    if (source_time >= 0 && domain_time <= source_time) return true;
  }
  return false;
}

std::shared_ptr<DomainBuilderInterface> get_visitor_syntax(const Blackboard& /*blackboard*/) {
  // The returned pass ignores what it is handed; it exists because SourceVisitor::parse needs a
  // builder to call.
  return std::make_shared<DomainParserChecker>();
}

// Each row gives label, kind, log level and stem check. A replay depends on trees kept by a parse,
// so it must stay behind one. The finalisation's null label must not reach parse or visit_ast,
// which take a std::string.
const std::vector<PassStep> pass_order = {
    {pass_labels::compiling, PassStep::kParse, wlog::kInfo, false},
    {pass_labels::detect_lexicon_changes, PassStep::kReplay, wlog::kTrace, false},
    {pass_labels::parse, PassStep::kParse, wlog::kDebug, false},
    {pass_labels::build, PassStep::kReplay, wlog::kTrace, true},
    {nullptr, PassStep::kFinalize, 0, false},
    {pass_labels::syntax, PassStep::kParse, wlog::kInfo, false},
    {pass_labels::test, PassStep::kParse, wlog::kInfo, false},
};

}  // namespace compiler
}  // namespace jov
