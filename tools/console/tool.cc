// The tool table, the engine option map, the progress line and the printed forms.
#include "tool.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "qel/option_keys.h"
#include "shared.h"

namespace app {
namespace tool {

// Members are initialised in declaration order, so pipeline must stay declared after engine and
// engine_options. The parameters hide the members of the same name; this-> hands the pipeline the
// tool's own copies, not the caller's objects. options stays a reference, so the caller's object
// must outlive the tool.
ITool::ITool(const qel::engine::Engine& engine, norvik_console::Options& options,
             const EngineOptions& engine_options)
    : engine(engine),
      options(options),
      engine_options(engine_options),
      pipeline(make_pipeline(this->engine, options, this->engine_options)) {}

// The reason is errno as it stands when the object is built, so build it before another library
// call changes errno. ENOSPC adds ": No space left on device"; 0 adds nothing.
OutputLost::OutputLost()
    : std::runtime_error(std::string("Cannot write the results to standard output") +
                         (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string())) {}

OutOfMemory::OutOfMemory(const std::string& input)
    : std::runtime_error("Out of memory while analysing [" + input + "]") {}

void check_standard_output() {
  // Stream error bits stay set until cleared, so one call after several writes still sees an early
  // failure. Text waiting in the buffer has not failed yet; flush first to learn of it.
  if (!std::cout.good()) throw OutputLost();
}

std::atomic<std::int64_t> total_files{0};
std::atomic<std::int64_t> total_bytes_processed{0};

Kind choose_tool(const norvik_console::Options& o) {
  // Tested before the name, so an expression together with an unknown tool name gives grep and no
  // error.
  if (!o.expression.empty() || !o.raw_expression.empty()) return Kind::kGrep;
  const std::string& name = o.tool;
  if (name == "lid") return Kind::kLid;
  if (name.empty() || name == "raw") return Kind::kRaw;
  if (name == "json") return Kind::kJson;
  if (name == "tagger") return Kind::kTagger;
  if (name == "semantic_tagger" || name == "stagger") return Kind::kSemanticTagger;
  if (name == "profile" || name == "none") return Kind::kProfile;
  if (name == "compiler_profile") return Kind::kCompilerProfile;
  if (name == "grep") return Kind::kGrep;
  throw std::runtime_error("Invalid tool option.");
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kGrep:
      return "grep";
    case Kind::kLid:
      return "lid";
    case Kind::kRaw:
      return "raw";
    case Kind::kJson:
      return "json";
    case Kind::kTagger:
      return "tagger";
    case Kind::kSemanticTagger:
      return "semantic_tagger";
    case Kind::kProfile:
      return "profile";
    case Kind::kCompilerProfile:
      return "compiler_profile";
  }
  // Reached only by a value outside the enumerators. Having no default case lets compilers warn
  // when a new Kind lacks a name.
  return "";
}

std::ostream& operator<<(std::ostream& out, const PrintByteUnits& units) {
  const std::int64_t n = units.bytes;
  if (n < 1000) return out << n << "b";
  // Integer division cuts the rest off: 1999 gives 1kb, 999999 gives 999kb, and 1000000 moves on
  // to 1Mb.
  if (n < 1000000) return out << n / 1000 << "kb";
  // Kept on the stream afterwards, as callers expect.
  out.precision(2);
  if (n <= 999999999) return out << n / 1000000 << "Mb";
  return out << n / 1000000000 << "Gb";
}

void print_info(const std::shared_ptr<jov::InputPool::Entry>& item,
                const norvik_console::Options& options) {
  // Leaving here also skips the counting, so with no_header neither counter moves.
  if (options.no_header || !item) return;
  const std::shared_ptr<jov::IInputProvider>& provider = std::get<1>(*item);
  if (!provider) return;
  const std::int64_t size = provider->size();
  total_bytes_processed.fetch_add(size, std::memory_order_acq_rel);
  total_files.fetch_add(1, std::memory_order_acq_rel);
  // Read back after the add, so it may already include inputs other workers added meanwhile. With
  // one worker, inputs of 1500 and 2500 bytes print (1kb/1kb), then (2kb/4kb): the exact sum is
  // kept and cut only for printing.
  const std::int64_t total = total_bytes_processed.load(std::memory_order_acquire);
  std::cerr << total_files.load(std::memory_order_acquire) << ":Process:" << provider->get_id()
            << " (" << PrintByteUnits{size} << "/" << PrintByteUnits{total} << ")" << std::endl;
}

}  // namespace tool

namespace {

// The engine's data path; empty when it found none (the library reports that as an unknown
// attribute, which names neither the option nor where it looked).
std::string engine_data_path(const qel::engine::Engine& engine) {
  try {
    return qel::engine::get_full_engine_property(engine, qel::analyzer::option::durpak);
  } catch (const qel::common::Exception&) {
    // The empty result lets make_pipeline word the error itself; exceptions of other types pass
    // through.
    return std::string();
  }
}

}  // namespace

qel::pipeline::Pipeline make_pipeline(const qel::engine::Engine& engine,
                                      const norvik_console::Options& options,
                                      const EngineOptions& engine_options) {
  if (engine_data_path(engine).empty()) {
    // Stays empty when the lookup below throws, so that the message about missing data still goes
    // out, with [] as the root.
    std::string root;
    try {
      root = qel::engine::get_engine_property(&engine, qel::analyzer::option::root_path);
    } catch (const qel::common::Exception&) {
    }
    throw std::runtime_error(
        "No language data found: give its folder with --durpak (-d) or NORVIK_DURPAK; there is "
        "no \"durpak\" folder under or beside the install root [" + root + "]");
  }
  return qel::pipeline::Pipeline(engine, options.pipeline, engine_options, {}, true, true);
}

const char kNoPipelineSteps[] =
    "No components in pipeline, note that .app are not allowed in the native cpp sdk.";

qel::analyzer::Results process_pipline(const tool::ITool& tool, const EngineOptions& options,
                                       const std::string& text) {
  const auto& steps = tool.pipeline.steps;
  // Must come before front(), which is undefined on an empty list.
  if (steps.empty()) throw std::runtime_error(kNoPipelineSteps);
  qel::analyzer::Results results = (*steps.front())(text, options);
  // Only the first step gets the text and the options. With three steps the calls are s0(text,
  // options), s1(r0) and s2(r1), and the last result is returned, so the order of steps decides
  // what each one receives.
  for (std::size_t i = 1; i < steps.size(); ++i) results = (*steps[i])(results);
  return results;
}

namespace {

std::runtime_error too_large(const jov::IInputProvider& provider, std::int64_t size) {
  return std::runtime_error("The input " + provider.get_id() + " holds " + std::to_string(size) +
                            " bytes, more than the limit of " + std::to_string(kMaxInputBytes) +
                            " bytes.");
}

}  // namespace

std::string input_text(const jov::IInputProvider& provider) {
  // Asked first so that an oversized file is not read at all.
  const std::int64_t size = provider.size();
  // The limit itself is allowed: 128000000 bytes pass, 128000001 do not.
  if (size > kMaxInputBytes) throw too_large(provider, size);
  std::string text = provider.get_data();
  // size() and the read are separate calls, so a file that grows in between is caught here by the
  // bytes actually read.
  if (static_cast<std::int64_t>(text.size()) > kMaxInputBytes) {
    throw too_large(provider, static_cast<std::int64_t>(text.size()));
  }
  return text;
}

void ADD_JOV_PATH_OPTION(EngineOptions& map, const std::string& key, const std::string& path) {
  if (path.empty()) return;
  map[key] = convert_windows_paths(path);
}

EngineOptions collect_norvik_options(const norvik_console::Options& o) {
  namespace option = qel::analyzer::option;
  EngineOptions map;
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  // An unset text leaves its key out of the map instead of storing an empty value.
  const auto text = [&map](const char* key, const std::string& value) {
    if (!value.empty()) map[key] = value;
  };
  map[option::disambiguate] = flag(o.disambiguate);
  map[option::unicode_offset] = flag(o.unicode_offset);
  map[option::hmm] = flag(o.hmm);
  if (!o.detect_headers) map[option::detect_headers] = "false";
  map[option::initial_lower_casing] = flag(o.initial_lower_casing);
  map[option::resolve_hyphen] = flag(o.resolve_hyphen);
  map[option::profiler] = flag(o.profiler);
  map[option::unknown_things] = flag(o.unknown_things);
  map[option::guesser] = flag(o.guesser);
  map[option::anaphora] = flag(o.anaphora);
  text(option::annotation_filter, o.annotation_filter);
  text(option::multiline, o.multiline);
  text(option::input_type, o.input_type);
  ADD_JOV_PATH_OPTION(map, option::root_path, o.root_path);
  ADD_JOV_PATH_OPTION(map, option::durpak, o.durpak);
  text(option::instance_module, o.instance_module);
  text(option::instances, o.instances);
  text(option::dbg, o.dbg);
  text(option::cleanup, o.cleanup);
  text(option::pipeline, o.pipeline);
  ADD_JOV_PATH_OPTION(map, option::project_path, o.project_path);
  text(option::open_document, o.open_document);
  text(option::close_document, o.close_document);
  text(option::sentyziser, o.sentyziser);
  if (!o.document_options.empty()) {
    try {
      // Parse errors and wrong member types both throw classes derived from
      // nlohmann::json::exception, so the one catch below covers both.
      const nlohmann::json document = nlohmann::json::parse(o.document_options);
      if (document.is_object()) {
        for (const char* key :
             {option::document_date, option::document_date_format, option::date_order,
              option::initial_date, option::document_id}) {
          auto member = document.find(key);
          // get<std::string>() does not convert: a member holding 5 throws. An empty string is
          // stored, unlike in the text helper above.
          if (member != document.end()) map[key] = member->get<std::string>();
        }
      }
    } catch (const nlohmann::json::exception& e) {
      throw std::runtime_error("Invalid document_options [" + o.document_options + "]: " +
                               e.what());
    }
  }
  return map;
}

}  // namespace app

namespace jov {

// The whole seconds must fit std::uint32_t, otherwise the cast is undefined. 3725.9 becomes 3725:
// 3725 / 3600 is 1, r is 125, 125 / 60 is 2 and rest is 5, printed as 01:02:05.
void print_hhmmss_time(std::ostream& out, double seconds) {
  const auto s = static_cast<std::uint32_t>(seconds);
  if (s < 3600) {
    out << "00";
  } else if (s < 36000) {
    out << "0" << s / 3600;
  } else {
    // Hours are not wrapped into days: 360000 seconds print 100:00:00.
    out << s / 3600;
  }
  out << ":";
  const std::uint32_t r = s % 3600;
  if (r < 60) {
    out << "00";
  } else if (r < 600) {
    out << "0" << r / 60;
  } else {
    out << r / 60;
  }
  out << ":";
  const std::uint32_t rest = r % 60;
  if (rest == 0) {
    out << "00";
  } else if (rest < 10) {
    out << "0" << rest;
  } else {
    out << rest;
  }
}

}  // namespace jov
