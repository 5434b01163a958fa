// The compile driver: preparing a build from its options, choosing a full or an incremental
// build, keeping the domain file consistent when a build fails, and the diagnostics text.
#include "compiler/build/compile_driver.h"

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include <memory>

#include "compiler/build/build_sequence.h"
#include "compiler/build/domain_database.h"
#include "compiler/build/known_sources.h"
#include "compiler/build/work_copies.h"
#include "compiler/frontend/build_options.h"
#include "compiler/passes/capture_groups.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/compiler_context.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/reporting.h"
#include "format/domain_cache.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"
#include "util/options.h"
#include "util/output.h"
#include "util/string_utils.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;
namespace option = qel::compiler::option;

namespace {

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  wlog::log(wlog::kCompilerComponent, level, std::forward<Compose>(compose));
}

void log_path(unsigned short level, const char* text, const std::string& path) {
  log(level, [&](std::ostream& out) { out << text << std::quoted(path); });
}

// Binds the thread's grammar context to a build and gives the previous binding back on every
// way out of the build.
class ContextBinding {
 public:
  explicit ContextBinding(Blackboard& blackboard) : previous_(get_ctx().blackboard()) {
    get_ctx().set_blackboard(&blackboard);
  }
  ~ContextBinding() { get_ctx().set_blackboard(previous_); }

  ContextBinding(const ContextBinding&) = delete;
  ContextBinding& operator=(const ContextBinding&) = delete;

 private:
  Blackboard* previous_;
};

// The domain of a build that only checks its sources (no output path): it lives in the
// temporary folder and goes, with its cache database, when the build ends.
class ScratchDomain {
 public:
  explicit ScratchDomain(Blackboard& blackboard) : blackboard_(blackboard) {}
  ~ScratchDomain() {
    if (path_.empty()) return;
    blackboard_.database.reset();
    std::error_code ignored;
    fs::remove(path_, ignored);
    fs::remove(cache_database_name(path_), ignored);
  }

  ScratchDomain(const ScratchDomain&) = delete;
  ScratchDomain& operator=(const ScratchDomain&) = delete;

  const std::string& make() {
    path_ = (fs::temp_directory_path() / generate_uniq_name("mdc-", ".dom")).string();
    return path_;
  }

 private:
  Blackboard& blackboard_;
  std::string path_;
};

// Closes the build's domain database when it leaves the scope, before the files it works on
// go with the guard declared ahead of it.
class DatabaseRelease {
 public:
  explicit DatabaseRelease(Blackboard& blackboard) : blackboard_(blackboard) {}
  ~DatabaseRelease() { blackboard_.database.reset(); }

  DatabaseRelease(const DatabaseRelease&) = delete;
  DatabaseRelease& operator=(const DatabaseRelease&) = delete;

 private:
  Blackboard& blackboard_;
};

// A full build writes new files from nothing and puts them in place of the pair only once
// complete, so a failed or killed build leaves the old domain as it was. With the tests asked
// for, the build sequence saves before running them, so a domain whose only fault is a failed
// test stays.
bool build_anew(Blackboard& blackboard, const PassFactories& passes, const std::string& output,
                BuildLock* lock) {
  TempFileGuard guard(output, TempFileGuard::Start::empty);
  if (lock != nullptr) {
    lock->record(guard.copy_to_work_on());
    lock->record(guard.copy_inc_to_work_on());
  }
  const DatabaseRelease release(blackboard);
  return build_domain_file(blackboard, passes, guard, blackboard.inputs, -1, true);
}

// `announce`: whether the output is worth naming (not for a check of the sources).
const char* full_build(Blackboard& blackboard, const PassFactories& passes,
                       const std::string& output, BuildLock* lock, bool announce) {
  try {
    log_path(wlog::kDebug, "Full build:", output);
    if (build_anew(blackboard, passes, output, lock) && announce && fs::exists(output)) {
      log_path(wlog::kInfo, "Output file:", output);
    }
    return results::to_string(blackboard);
  } catch (const std::runtime_error& e) {
    application_error(e.what());
    return results::to_string(blackboard);
  }
}

const char* retried_full_build(Blackboard& blackboard, const PassFactories& passes,
                               const std::string& output, BuildLock* lock) {
  try {
    if (build_anew(blackboard, passes, output, lock) && fs::exists(output)) {
      log_path(wlog::kInfo, "Output file:", output);
    }
    return results::to_string(blackboard);
  } catch (const std::runtime_error& e) {
    log(wlog::kError, [&](std::ostream& out) { out << "(level 2)" << e.what(); });
    std::ostringstream message;
    message << e.what();
    throw Exception(message);
  }
}

const char* incremental_build(Blackboard& blackboard, const PassFactories& passes,
                              const std::string& output, BuildLock* lock) {
  try {
    log_path(wlog::kDebug, "Incremental build:", output);
    TempFileGuard guard(output);
    if (lock != nullptr) {
      lock->record(guard.copy_to_work_on());
      lock->record(guard.copy_inc_to_work_on());
    }
    const DatabaseRelease release(blackboard);
    const std::int64_t timestamp = file::modification_seconds(output);
    log(wlog::kTrace, [&](std::ostream& out) { out << "timestamp:" << output << " " << timestamp; });
    if (build_domain_file(blackboard, passes, guard, blackboard.inputs, timestamp, false)) {
      log_path(wlog::kInfo, "Output file:", output);
    }
    return results::to_string(blackboard);
  } catch (const FatalException& e) {
    log(wlog::kError, [&](std::ostream& out) { out << e.what(); });
    std::ostringstream message;
    message << e.what();
    throw FatalException(message);
  } catch (const std::runtime_error& e) {
    if (!blackboard.options || blackboard.options->get(option::retry) != "true") throw;
    log(wlog::kWarning, [&](std::ostream& out) { out << e.what(); });
    log(wlog::kWarning, [](std::ostream& out) { out << "Switching off incremental build :"; });
  }
  return retried_full_build(blackboard, passes, output, lock);
}

// Why the build must not write at `output`, or empty. The pair is replaced by renaming, which
// must only ever replace a domain: anything else there, or one of the build's own sources, is
// refused before anything is touched.
std::string refuse_output(const std::string& output, const InputPool& inputs) {
  for (const std::string& path : {output, cache_database_name(output)}) {
    std::error_code error;
    const fs::file_status link = fs::symlink_status(path, error);
    if (error || link.type() == fs::file_type::not_found) continue;
    const fs::file_status target = fs::status(path, error);
    if (fs::is_symlink(link) && (error || target.type() == fs::file_type::not_found)) {
      return "Output file [" + path + "] is a symbolic link to nothing";
    }
    if (!fs::is_regular_file(target)) {
      return "Output file [" + path + "] exists and is not a regular file";
    }
    for (const std::shared_ptr<IInputProvider>& input : inputs.queue()) {
      std::error_code ignored;
      if (fs::equivalent(path, input->get_id(), ignored)) {
        return "Output file [" + path + "] is one of the build's inputs";
      }
    }
  }
  return std::string();
}

// A link to a domain stays a link: the build writes beside the file it names.
std::string resolved_output(const std::string& output) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(output, error))) return output;
  const fs::path real = fs::canonical(output, error);
  return error ? output : real.string();
}

// Whether the domain file holds the row its build writes last; an unreadable file counts as
// unmarked (a full build then replaces it).
bool marked_complete(const std::string& domain_file) {
  try {
    const tlex::serialization::Database db =
        tlex::serialization::open_shared_db(domain_file, SQLITE_OPEN_READONLY);
    return db && tlex::serialization::has_binary_data(db.get(), kCompleteRow);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void set_error_code(Blackboard& blackboard) {
  blackboard.error_code_mask = ~std::uint64_t{0};
  if (!blackboard.options || !blackboard.options->has(option::ignore_codes)) return;
  const std::string text = blackboard.options->get(option::ignore_codes, "0");
  try {
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long codes = hex ? std::stol(text.substr(2), nullptr, 16) : std::stol(text);
    blackboard.error_code_mask = ~static_cast<std::uint64_t>(codes);
  } catch (const std::logic_error& e) {
    // No number, or one too large to be a mask: the build goes on with every code.
    output::err() << e.what() << "cannot convert error-code " << text << '\n';
  }
}

void set_options(Blackboard& blackboard) { set_error_code(blackboard); }

const char* build_domain_(const std::shared_ptr<IOptions>& given,
                          const BuildServices& services) {
  const std::shared_ptr<IOptions> options = given ? given : std::make_shared<Options>();
  Blackboard blackboard(options, services.clients);
  const ContextBinding binding(blackboard);
  NvkCachFiles temporary_sources;
  ScratchDomain scratch(blackboard);
  blackboard.function_attribute_check = &check_function_attributes;

  set_options(blackboard);
  bool full = options->get_bool(option::force, option::force_default);
  blackboard.disable_plugin_calls =
      options->get_bool(option::disable_plugin_calls, option::disable_plugin_calls_default);

  if (!options->has(option::domains) && !options->has(option::input_files) &&
      !options->has(option::nvk_base64)) {
    application_error("No domain/input directory or input-files given.");
    return results::to_string(blackboard);
  }
  // Refused before anything is written: the tests could not run after the build.
  if (!has_test_pass(blackboard, services.passes)) return results::to_string(blackboard);

  std::string output;
  if (options->has(option::domains)) {
    const std::string folder = options->get(option::domains);
    if (!fs::exists(folder)) {
      application_error("Domain directory or config file [" + folder + "] does not exists");
      return results::to_string(blackboard);
    }
    if (fs::is_directory(folder)) {
      output = fs::absolute(fs::path(folder) / "domain.dom").string();
      collect_source_files(folder, ".nvk", blackboard);
    }
  }

  if (options->has(option::input_files)) {
    for (const std::string& part : string::split_vector(options->get(option::input_files), ',', true)) {
      if (!fs::is_regular_file(part)) {
        application_error("Could not find input nvk file:[" + part + "]");
        return results::to_string(blackboard);
      }
      blackboard.inputs.add_file(part);
    }
  }

  if (options->has(option::output_file)) {
    const std::string given_output = options->get(option::output_file);
    output = given_output.empty() ? std::string() : fs::absolute(given_output).string();
  } else {
    options->add(option::output_file, output);
  }
  // Nowhere to write: a check of the sources, which must not leave a domain in the working
  // folder.
  const bool check_only = output.empty();
  if (check_only) output = scratch.make();

  if (!check_only) {
    const std::string refusal = refuse_output(output, blackboard.inputs);
    if (!refusal.empty()) {
      application_error(refusal);
      return results::to_string(blackboard);
    }
    output = resolved_output(output);
  }

  if (options->has(option::nvk_base64)) {
    const fs::path source = temporary_sources.add_base64(options->get(option::nvk_base64));
    blackboard.inputs.add_file(source.string());
    full = true;
  }

  std::unique_ptr<BuildLock> lock;
  if (!check_only) {
    try {
      lock = std::make_unique<BuildLock>(output);
    } catch (const std::runtime_error& e) {
      application_error(e.what());
      return results::to_string(blackboard);
    }
  }

  if (blackboard.inputs.queue().empty()) {
    application_error("No nvk files to compile or data to compile.");
  }
  if (!fs::exists(output)) {
    log_path(wlog::kDebug, "output file does not exists :", output);
    full = true;
  }
  if (!full && !marked_complete(output)) {
    log(wlog::kInfo, [](std::ostream& out) {
      out << "Switching to a full build: the domain file has no completion mark";
    });
    full = true;
  }
  if (!full) {
    const std::string reason = full_build_reason(blackboard.inputs, output);
    if (!reason.empty()) {
      log(wlog::kInfo, [&](std::ostream& out) { out << "Switching to a full build: " << reason; });
      full = true;
    }
  }
  blackboard.domain_file = output;

  return full ? full_build(blackboard, services.passes, output, lock.get(), !check_only)
              : incremental_build(blackboard, services.passes, output, lock.get());
}

const char* build_domain(const std::string& options) {
  return build_domain(options, BuildServices{});
}

const char* build_domain(const std::string& options, const BuildServices& services) {
  const std::shared_ptr<IOptions> set = convert_string_to_api_options(options);
  try {
    return build_domain_(set, services);
  } catch (const FatalException& e) {
    std::ostringstream message;
    message << e.what();
    throw FatalException(message);
  }
}

Linker::~Linker() = default;

}  // namespace compiler
}  // namespace jov
