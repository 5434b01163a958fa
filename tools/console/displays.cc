// The information displays and their printers.
#include "displays.h"

#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "qel/domain.h"
#include "qel/engine.h"

namespace app {
namespace {

using nlohmann::json;

// Prints what the engine reports about its languages, itself and the components of an expanded
// pipeline. Apart from the language list, which is printed as received, the library's text goes
// through parse_information and is then read with member, text and the two for_each helpers, so a
// missing member leads to empty text or no lines instead of an exception. display first gathers
// the data folder and the folders below it through jov::foreach_folder, expands the pipeline over
// them, then opens each domain component in turn and hands its information to print_domain_info.
const char kRule[] = "------------------------------------------";

// The member `key` of an object, or null when `x` is no object or lacks it.
const json* member(const json& x, const char* key) {
  // The returned pointer refers into `x`, so it is good only while `x` lives unchanged. A member
  // that is present with the value null still gives a pointer, and text prints it as null; only a
  // missing one prints as nothing.
  if (!x.is_object()) return nullptr;
  const auto found = x.find(key);
  return found == x.end() ? nullptr : &*found;
}

// Compact JSON, keys in order; a missing value is the empty text. Bad UTF-8 never throws.
std::string text(const json* value) {
  if (value == nullptr) return std::string();
  // The result is JSON, so strings keep their quotes: the value en prints as "en". The replace
  // handler puts a replacement character where a byte is not valid UTF-8.
  return value->dump(-1, ' ', false, json::error_handler_t::replace);
}
std::string text(const json& value) { return text(&value); }

// The elements of an array (the value itself for a scalar); none for a missing value.
template <class Fn>
void for_each_element(const json* value, Fn fn) {
  // A JSON null has no elements either, and an object hands over its member values without their
  // keys.
  if (value == nullptr) return;
  for (const json& element : *value) fn(element);
}

// The members of an object in key order; none for anything else.
template <class Fn>
void for_each_member(const json* value, Fn fn) {
  // The object test is needed because items() also walks arrays, with the index as key: ["a"]
  // would otherwise print as a member named 0.
  if (value == nullptr || !value->is_object()) return;
  for (const auto& item : value->items()) fn(item.key(), item.value());
}

json parse_information(const std::string& information, const std::string& whose) {
  try {
    return json::parse(information);
  } catch (const json::exception& e) {
    // The parser's message does not say which text was bad, so the owner's name is put in front.
    // Empty text is no JSON and ends here as well.
    throw std::runtime_error("Invalid information of " + whose + ": " + e.what());
  }
}

// Engines and domains in this code are built from these, so settings from the command line do not
// reach them this way.
const qel::common::Options kNoOptions;

}  // namespace

void print_domains(const json& info, std::ostream& out) {
  out << " - domains:\n";
  for_each_element(member(info, "domains"),
                   [&](const json& e) { out << "  |- " << text(e) << '\n'; });
}

void print_options(const json& info, std::ostream& out) {
  const json* options = member(info, "options");
  // Returning before the heading leaves the whole section out, whereas print_domains writes its
  // heading even when there is nothing to list.
  if (options == nullptr) return;
  out << " - options:\n";
  for_each_member(options, [&](const std::string& k, const json& v) {
    out << "  |- " << k << " : " << text(v) << '\n';
  });
}

void print_others(const json& info, std::ostream& out) {
  for_each_member(&info, [&](const std::string& k, const json& v) {
    // These two have printers of their own and would appear twice in engine_info.
    if (k != "options" && k != "domains") out << "  |- " << k << " : " << text(v) << '\n';
  });
}

// Takes the object that holds "concepts", not the list itself, so the same printer serves both
// dom_info and dom.
void print_concepts(const json& x, std::ostream& out) {
  out << "   - annotations:\n";
  for_each_element(member(x, "concepts"),
                   [&](const json& e) { out << "    |- " << text(e) << '\n'; });
}

void print_examples(const json& x, std::ostream& out) {
  out << "   - examples:\n";
  for_each_element(member(x, "examples"), [&](const json& e) {
    out << "    |- " << text(member(e, "concept"));
    // Description and sample are optional and add their punctuation only when present: concept
    // City, desc a town and sample Ghent give "City": "a town" (ex): "Ghent".
    if (const json* desc = member(e, "desc")) out << ": " << text(desc);
    if (const json* sample = member(e, "sample")) out << " (ex): " << text(sample);
    out << '\n';
  });
}

void print_config(const json& info, std::ostream& out) {
  out << " - dom_info:\n";
  const json* dom_info = member(info, "dom_info");
  for_each_member(dom_info, [&](const std::string& k, const json& v) {
    if (k == "concepts") {
      // The enclosing object is passed, not `v`, because the printer looks the member up itself.
      // The pointer cannot be null here: for_each_member calls back only for an existing object.
      print_concepts(*dom_info, out);
    } else if (k == "examples") {
      print_examples(*dom_info, out);
    } else {
      out << "  - " << k << " : " << text(v) << '\n';
    }
  });
  out << " - dom:\n";
  const json* dom = member(info, "dom");
  for_each_member(dom, [&](const std::string& k, const json& v) {
    if (k == "concepts") {
      print_concepts(*dom, out);
    } else {
      out << "  - " << k << " : " << text(v) << '\n';
    }
  });
}

void print_rules(const json& info, std::ostream& out) {
  const json* dom = member(info, "dom");
  // Both branches give a pointer, so a missing dom or rules reaches the pointer overload of text
  // and leaves the line with its label only.
  out << "   - rules:" << text(dom == nullptr ? nullptr : member(*dom, "rules")) << '\n';
}

void print_lexicon(const json& info, std::ostream& out) {
  out << " - lexicons:\n";
  for_each_member(member(info, "lexicons"), [&](const std::string& k, const json& v) {
    out << "  |- " << k << " : " << text(v) << '\n';
  });
}

void print_language(const json& info, std::ostream& out) {
  if (const json* language = member(info, "language")) {
    out << " - language:" << text(language) << '\n';
  }
}

void print_run_order(const json& info, std::ostream& out) {
  const json* dom = member(info, "dom");
  const json* run_order = dom == nullptr ? nullptr : member(*dom, "run_order");
  if (run_order == nullptr) return;
  out << " - run_order:\n";
  for_each_element(run_order, [&](const json& e) { out << "  |- " << text(e) << '\n'; });
}

void print_domain_info(const json& info, std::ostream& out) {
  print_config(info, out);
  print_rules(info, out);
  print_lexicon(info, out);
  print_language(info, out);
  print_run_order(info, out);
}

void languages(const norvik_console::Options&) {
  const qel::engine::Engine engine(kNoOptions);
  std::cout << engine.languages() << std::endl;
}

void engine_info(const norvik_console::Options& options) {
  const qel::engine::Engine engine(kNoOptions);
  std::cout << kRule << '\n' << "Engine Info:\n";
  const json info = parse_information(engine.info(), "the engine");
  print_domains(info, std::cout);
  print_options(info, std::cout);
  print_others(info, std::cout);
  // verbose is a string, so any value that is not empty turns this on, even "0".
  if (!options.verbose.empty()) std::cout << "JSON:" << text(info) << '\n';
  std::cout << std::flush;
}

void pipeline_info(const norvik_console::Options& options) {
  const qel::engine::Engine engine(kNoOptions);
  // With the heading on standard error, standard output carries only the JSON and can be piped to
  // another program.
  std::cerr << kRule << '\n' << "Pipeline Info:" << std::endl;
  const std::string expansion =
      qel::engine::expand_pipeline(options.pipeline, {options.durpak}, true, false, "");
  // Parsing and dumping again puts the expansion on one line and turns text that is no JSON into
  // an error naming the pipeline.
  std::cout << text(parse_information(expansion, "the pipeline " + options.pipeline))
            << std::endl;
}

void display(const norvik_console::Options& options) {
  std::cout << "Domain info tool:" << std::endl;
  const qel::engine::Engine engine(kNoOptions);
  std::cerr << kRule << '\n' << "Pipeline Info:" << std::endl;
  std::vector<std::string> paths = {options.durpak};
  // The data folder itself comes first, then its sub-folders in walk order. It must be a folder
  // that can be listed, or the walk throws.
  jov::foreach_folder(options.durpak, [&paths](const std::string& path) { paths.push_back(path); });
  const json expansion =
      parse_information(qel::engine::expand_pipeline(options.pipeline, paths, true, true, ""),
                        "the pipeline " + options.pipeline);
  for_each_element(&expansion, [&](const json& c) {
    // The expansion reports a problem as an element of its own. The return leaves only this
    // callback, so the components after it are still shown.
    if (member(c, "exception_type") != nullptr) {
      std::cout << "Exception:" << text(c) << '\n';
      return;
    }
    const json* type = member(c, "type");
    if (type == nullptr || *type != "domain") {
      std::cout << "Component:" << text(c) << '\n';
      return;
    }
    const json* filename = member(c, "filename");
    if (filename == nullptr || !filename->is_string()) {
      // Unlike a reported problem, this ends the whole display. A filename of 7 is described as
      // number, a missing one as null.
      throw std::runtime_error("The domain component " + text(c) +
                               " has no file name: type must be string, but is " +
                               (filename == nullptr ? "null" : filename->type_name()));
    }
    const std::string name = filename->get<std::string>();
    const qel::domain::Domain domain(engine, name, kNoOptions);
    const char* information = domain.info();
    // A std::string must not be built from a null pointer. The empty text used instead fails to
    // parse, which gives an error naming the domain.
    const json info =
        parse_information(information == nullptr ? "" : information, "the domain " + name);
    print_domain_info(info, std::cout);
    if (!options.verbose.empty()) std::cout << "JSON:" << text(info) << '\n';
    // Flushed per domain, so what was printed is out before a later domain can throw.
    std::cout << std::flush;
  });
  std::cout << std::flush;
}

}  // namespace app

namespace jov {
namespace {

// `seen` is shared by the whole recursion and holds canonical paths, which is what lets the walk
// recognise a folder reached by another route.
void walk_folders(const std::filesystem::path& folder,
                  const std::function<void(const std::string&)>& fn,
                  std::set<std::filesystem::path>& seen) {
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    // This follows links, so a linked folder is walked too. An entry that cannot be examined
    // counts as no folder and is skipped.
    if (!entry.is_directory(error)) continue;
    // A link back up the tree is walked once, not forever.
    const std::filesystem::path canonical = std::filesystem::canonical(entry.path(), error);
    // insert reports false for a folder already seen: of two links to one folder only the first
    // reached is passed on, under the path it was reached by.
    if (error || !seen.insert(canonical).second) continue;
    fn(entry.path().string());
    walk_folders(entry.path(), fn, seen);
  }
}

}  // namespace

void foreach_folder(const std::string& folder,
                    const std::function<void(const std::string&)>& fn) {
  std::set<std::filesystem::path> seen;
  std::error_code error;
  const std::filesystem::path root = std::filesystem::canonical(folder, error);
  // The root goes in first, so that a link below it pointing back to it is not reported as a
  // sub-folder. If it cannot be resolved, the listing that follows decides whether to throw.
  if (!error) seen.insert(root);
  walk_folders(folder, fn, seen);
}

}  // namespace jov
