// The information displays: the language list, the engine information, the expanded pipeline
// and each domain of the pipeline, printed as indented lines. Each makes its own engine from
// empty options. A member the library's JSON lacks prints as empty text.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "console_options.h"

namespace app {

// The engine's language list as the library gives it, on standard output.
void languages(const norvik_console::Options& options);
// "Engine Info:" with the engine's domains, options and other members; with `verbose` also
// its whole JSON. Throws std::runtime_error when the library's text is no JSON.
void engine_info(const norvik_console::Options& options);
// The expansion of `pipeline` over `durpak` as JSON on standard output; the heading on
// standard error. Throws the client layer's errors.
void pipeline_info(const norvik_console::Options& options);
// Each component of `pipeline`, expanded over `durpak` and every folder below it: a domain
// with its information, another component or a reported problem on one line. Throws
// std::runtime_error naming the domain whose information is no JSON, and the client layer's
// errors (a domain that does not load).
void display(const norvik_console::Options& options);

// The printers of engine information, on `out`.
void print_domains(const nlohmann::json& info, std::ostream& out);
void print_options(const nlohmann::json& info, std::ostream& out);
void print_others(const nlohmann::json& info, std::ostream& out);

// The printers of domain information, on `out`.
void print_config(const nlohmann::json& info, std::ostream& out);
void print_concepts(const nlohmann::json& x, std::ostream& out);
void print_examples(const nlohmann::json& x, std::ostream& out);
void print_rules(const nlohmann::json& info, std::ostream& out);
void print_lexicon(const nlohmann::json& info, std::ostream& out);
void print_language(const nlohmann::json& info, std::ostream& out);
void print_run_order(const nlohmann::json& info, std::ostream& out);
// The five above in display order.
void print_domain_info(const nlohmann::json& info, std::ostream& out);

}  // namespace app

namespace jov {

// Calls fn with the path of every folder below `folder`, at any depth, each before its own
// sub-folders, in listing order. Throws std::filesystem::filesystem_error when a folder cannot
// be listed.
void foreach_folder(const std::string& folder, const std::function<void(const std::string&)>& fn);

}  // namespace jov
