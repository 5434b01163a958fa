// A plugin host for tests: it records every call with its arguments and the thread's match
// context, and answers canned texts or throws.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/document/plugin_calls.h"
#include "runtime/document/tests/fake_engine.h"

namespace jov {
namespace norvik {
namespace testing {

class FakePluginHost : public plugins::Host {
 public:
  struct Call {
    std::string kind;  // "call", "trigger", "property" or "release"
    std::string uri;   // the key for "property"
    std::vector<std::string> arguments;  // the texts of do_char_ptr arguments; the value for
                                         // "property"
    const EngineInterface* engine;
    runtime::Context context;  // the thread's match context at the call
  };

  std::string call(const EngineInterface* engine, const std::string& uri,
                   const plugins::Arguments& arguments) override {
    return answer(record("call", engine, uri, arguments));
  }
  std::string trigger(const EngineInterface* engine, const std::string& uri,
                      const plugins::Arguments& arguments) override {
    return answer(record("trigger", engine, uri, arguments));
  }
  void set_document_property(const EngineInterface* engine, const std::string& key,
                             const std::string& value) override {
    calls.push_back(Call{"property", key, {value}, engine, plugins::get_match_context()});
    answer(key);
  }
  void release_document(const EngineInterface* engine) override {
    calls.push_back(Call{"release", "", {}, engine, plugins::get_match_context()});
  }

  // The uris of the calls, in order.
  std::vector<std::string> uris() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.uri);
    return out;
  }

  std::map<std::string, std::string> answers;   // uri -> text; "" for others
  std::map<std::string, std::string> failures;  // uri -> message of a std::runtime_error
  std::vector<Call> calls;

 private:
  const std::string& record(const char* kind, const EngineInterface* engine,
                            const std::string& uri, const plugins::Arguments& arguments) {
    Call c{kind, uri, {}, engine, plugins::get_match_context()};
    for (const plugins::DataObject& a : arguments) {
      if (a.type == plugins::do_char_ptr) c.arguments.emplace_back(static_cast<const char*>(a.data));
    }
    calls.push_back(std::move(c));
    return uri;
  }
  std::string answer(const std::string& uri) {
    auto failure = failures.find(uri);
    if (failure != failures.end()) throw std::runtime_error(failure->second);
    auto found = answers.find(uri);
    return found != answers.end() ? found->second : std::string();
  }
};

// A fake engine with a fresh fake host; `->` reaches the host.
struct HostedEngine {
  HostedEngine() { engine->host = host; }
  FakePluginHost* operator->() const { return host.get(); }

  std::shared_ptr<FakePluginHost> host = std::make_shared<FakePluginHost>();
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
};

}  // namespace testing
}  // namespace norvik
}  // namespace jov
