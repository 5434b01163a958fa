// The console's inputs: files, folders and wildcard paths, texts and train files into the input
// pool, and the tokenizer files a rebuild works on.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "console_options.h"
#include "util/input_pool.h"
#include "util/regex.h"

namespace app {

// File-name extensions never queued; ".tar.gz" is caught through ".gz".
extern const std::set<std::string> exclude;

// Queues `path` when it names a regular file whose name is not hidden (empty or dot-led: an
// "Ignoring hidden file:" line) and whose extension is not excluded (an "exclude file:" line);
// anything else is skipped silently. Messages go to standard error.
void add_file_rule(const std::string& path, jov::InputPool& pool);

// Fills the pool: input files (folders walked, wildcards matched), then texts, then the paths
// listed in train files. Throws std::runtime_error "could not find train file option." for a
// train file that is no regular file, and std::filesystem::filesystem_error for a folder that
// cannot be listed.
void collect_input_providers(const norvik_console::Options& options, jov::InputPool& pool);

// The regular expression of a wildcard file pattern: "." literal, "?" any character, "*" any
// text.
std::string wildcard_to_regex(const std::string& pattern);

// The tokenizer files of a rebuild: the ".tkz" files of `durpak` when no input file is given,
// otherwise the input files that are regular files; hidden names are skipped with a message.
void rebuild_tokenizer(const norvik_console::Options& options, jov::InputPool& pool);

}  // namespace app

namespace jov {

// Calls fn with the full path of every regular file under `folder`, at any depth, whose path
// after the folder's own text ("/" and the file name) the regex matches whole. Throws
// std::filesystem::filesystem_error when a folder cannot be listed.
void regex_foreach_file(const std::string& folder, const Regex& regex,
                        const std::function<void(const std::string&)>& fn);

}  // namespace jov
