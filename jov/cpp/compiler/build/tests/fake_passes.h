// Stand-ins for the passes a build runs (result store, lexicon change detector, in-source
// tests), steered by a script: each records its calls and, on demand, writes a row, records a
// diagnostic or throws. Also the compiler's log lines, captured by one logger per binary.
#pragma once

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler/build/build_sequence.h"
#include "compiler/build/domain_database.h"
#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/reporting.h"
#include "core-tlex/transducer_store.h"
#include "util/exception.h"
#include "util/logger.h"

namespace jov {
namespace compiler {
namespace testing {

// The compiler's log lines since the last clear().
struct LogLines {
  std::mutex mutex;
  std::vector<std::pair<unsigned short, std::string>> lines;

  static LogLines& get() {
    static LogLines* log = [] {
      auto* created = new LogLines;
      wlog::add_logger({wlog::kCompilerComponent, wlog::kTrace,
                        [created](unsigned short level, const char* text) {
                          std::lock_guard<std::mutex> lock(created->mutex);
                          created->lines.emplace_back(level, text);
                        }});
      return created;
    }();
    return *log;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    lines.clear();
  }
  bool has(unsigned short level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(lines.begin(), lines.end(), std::make_pair(level, text)) != lines.end();
  }
  // The texts that begin with `prefix`, in order.
  std::vector<std::string> starting_with(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    for (const auto& line : lines) {
      if (line.second.compare(0, prefix.size(), prefix) == 0) found.push_back(line.second);
    }
    return found;
  }
};

// What a fake pass does at one of its operations.
struct Action {
  enum Kind {
    kNothing,
    kWriteRow,         // a row named `text` in the open domain database
    kError,            // an error `text` under the current source
    kWarning,          // a warning `text` with `code`
    kRuntimeError,     // std::runtime_error(text)
    kLibraryError,     // jov::Exception(text)
    kFatal,            // jov::FatalException(text)
    kTypeError,        // the JSON library's type error (no std::runtime_error)
    kKill,             // the process ends at once, as by kill -9
  };
  Kind kind = kNothing;
  std::string text;
  long code = 0;
  // How many times it happens; later calls do nothing. -1: every time.
  int times = -1;
};

// Shared by the fakes of one test: what each does and what each was handed.
struct Script {
  // Pass name ("builder", "detector", "tests") + ":" + operation ("collect", "finalize").
  std::map<std::string, std::vector<Action>> actions;
  // What the detector lists as changed lexicon groups.
  std::vector<std::string> changed;
  // "<pass>:<operation>[:<file name>]" in call order.
  std::vector<std::string> calls;

  void on(const std::string& pass_operation, Action action) {
    actions[pass_operation].push_back(std::move(action));
  }
  std::vector<std::string> calls_of(const std::string& pass) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      if (call.compare(0, pass.size() + 1, pass + ":") == 0) found.push_back(call);
    }
    return found;
  }
};

class FakePass : public DomainBuilderInterface, public ChangedLexicons {
 public:
  FakePass(std::string name, Blackboard& blackboard, std::shared_ptr<Script> script)
      : name_(std::move(name)), blackboard_(blackboard), script_(std::move(script)) {}

  void open(const std::string& file) override {
    script_->calls.push_back(name_ + ":open:" + std::filesystem::path(file).filename().string());
  }
  void collect(const ast::node::Root&) override { act("collect"); }
  void close(const std::string&) override {}
  void finalize() override { act("finalize"); }
  std::vector<std::string> changed_groups() const override { return script_->changed; }

 private:
  void act(const std::string& operation) {
    script_->calls.push_back(name_ + ":" + operation);
    for (Action& action : script_->actions[name_ + ":" + operation]) {
      if (action.times == 0) continue;
      if (action.times > 0) --action.times;
      run(action);
    }
  }
  void run(const Action& action) {
    switch (action.kind) {
      case Action::kNothing:
        return;
      case Action::kWriteRow:
        tlex::serialization::store_binary_data(blackboard_.database->db.get(), action.text, "",
                                               action.text.data(), action.text.size());
        return;
      case Action::kError:
        compiler_error(action.text, 1, 0, "", 0);
        return;
      case Action::kWarning:
        compiler_warning(action.text, 1, 0, action.code);
        return;
      case Action::kRuntimeError:
        throw std::runtime_error(action.text);
      case Action::kLibraryError: {
        std::ostringstream message;
        message << action.text;
        throw Exception(message);
      }
      case Action::kFatal: {
        std::ostringstream message;
        message << action.text;
        throw FatalException(message);
      }
      case Action::kTypeError:
        nlohmann::json(1).get<std::string>();
        return;
      case Action::kKill:
        ::raise(SIGKILL);
        return;
    }
  }

  std::string name_;
  Blackboard& blackboard_;
  std::shared_ptr<Script> script_;
};

// The fakes as the passes of a build, the test pass included.
class FakeFactories {
 public:
  explicit FakeFactories(std::shared_ptr<Script> script)
      : passes{make("builder", script), make("detector", script), make("tests", script)} {}

  // The fakes without client objects.
  BuildServices services() const { return BuildServices{nullptr, passes}; }

  PassFactories passes;

 private:
  static PassFactory make(const std::string& name, const std::shared_ptr<Script>& script) {
    return [name, script](Blackboard& blackboard) {
      return std::make_shared<FakePass>(name, blackboard, script);
    };
  }
};

}  // namespace testing
}  // namespace compiler
}  // namespace jov
