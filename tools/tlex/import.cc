// The shell's word-list import: on the calling thread in batches ("import"), or dealt over
// eight worker builders that share one pair of read-only tables ("importv2").
#include "import.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include "core-tlex/builder.h"
#include "core-tlex/lexicon_line.h"
#include "tlex_shell.h"

namespace jov {
namespace tlex {

namespace {

// The workers' lines go out whole, whatever stream the host put behind the output.
std::mutex worker_output;

void worker_says(std::ostream& stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(worker_output);
  stream << text << std::endl;
}

}  // namespace

void WorkerThread::operator()() {
  try {
    for (const std::string& line : data->lines) push_network_line(data->builder, line);
    worker_says(output::out(), "thread:ApplyUnion ...");
    if (!data->lines.empty()) data->builder.applyUnion(0);
    worker_says(output::out(), "thread:build ...");
  } catch (const std::exception& error) {
    data->failed = true;
    // One file per worker: failing workers never write the same file.
    std::ofstream dump(data->dump_file, std::ios::trunc);
    for (const std::string& line : data->lines) dump << line << '\n';
    worker_says(output::err(), std::string("ERROR: Cannot import \n") + error.what());
  }
}

int import_dictionary_threads(Builder& builder, const std::string& file_name,
                              const std::string& dump_folder) {
  const std::size_t first = builder.roots.front()->group.size();
  std::cerr << "import dictionary v2 ...(" << first << ")" << std::endl;
  std::cerr << "import dictionary..." << std::endl;

  // Seeded from the builder's own tables, so the networks it already holds keep their labels
  // once these replace its tables.
  auto lower = std::make_shared<fst::SymbolTable>(*builder.lower_table);
  auto upper = std::make_shared<fst::SymbolTable>(*builder.upper_table);
  std::vector<std::shared_ptr<ThreadData>> workers;
  for (int k = 0; k < kImportWorkers; ++k) {
    auto data = std::make_shared<ThreadData>();
    data->dump_file = (std::filesystem::path(dump_folder) /
                       ("dump." + std::to_string(k) + ".txt"))
                          .string();
    workers.push_back(std::move(data));
  }

  std::size_t count = 0;
  {
    std::ifstream file(file_name);
    std::string raw;
    string::unicode::ErrorCode ignored;
    while (std::getline(file, raw)) {
      std::string line = app::detail::trim(raw);
      if (line.empty()) continue;
      const LineTokens tokens =
          line.rfind("regex:", 0) == 0
              ? parseline(std::string_view(line).substr(6), tlex_escape_characters, ignored)
              : parseline_raw(line, tlex_escape_characters, ignored);
      for (const LineToken& token : tokens) {
        if (token.second == "format") continue;
        if (lower->Find(token.first) == fst::kNoSymbol) lower->AddSymbol(token.first);
        if (upper->Find(token.second) == fst::kNoSymbol) upper->AddSymbol(token.second);
      }
      workers[count % kImportWorkers]->lines.push_back(std::move(line));
      ++count;
    }
  }
  print_symbol_table("Lower", *lower);

  for (auto& data : workers) {
    data->builder.set_lower_table(std::make_shared<fst::SymbolTable>(*lower));
    data->builder.set_upper_table(std::make_shared<fst::SymbolTable>(*upper));
    data->builder.set_read_only_tables(true);
  }
  output::out() << "main:starting threads" << std::endl;
  for (auto& data : workers) data->thread = std::thread(WorkerThread{data});
  for (auto& data : workers) data->thread.join();
  output::out() << "main:thread done threads" << std::endl;

  for (int k = 0; k < kImportWorkers; ++k) {
    if (workers[k]->failed) {
      std::cerr << "ERROR: Cannot import file:[" << file_name << "] worker " << k
                << " failed; its lines are in [" << workers[k]->dump_file << "]" << std::endl;
      return 2;  // the builder is left as it was
    }
  }

  builder.set_lower_table(lower);
  builder.set_upper_table(upper);
  for (auto& data : workers) builder.push_network(data->builder.simple_copy());
  output::out() << "main:ApplyUnion (" << first << ")..." << std::endl;
  builder.applyUnion(static_cast<int>(first));
  output::out() << "main::build" << std::endl;
  builder.build(true);
  output::out() << "import done:" << count << " entries merged." << std::endl;
  output::out() << "Done" << std::endl;
  return 0;
}

}  // namespace tlex
}  // namespace jov

namespace app {
namespace detail {
namespace {

using jov::tlex::Builder;

// The checks both imports make; -1 when they pass, else the handler's result. `batch` is the
// second argument when it is the last.
int check_import_arguments(const CommandInfo& info, std::size_t& batch) {
  if (info.arguments.empty()) {
    std::cerr << "error: import filename [nr of items to union]" << std::endl;
    return 1;
  }
  if (info.arguments.size() == 2) {
    const std::string& text = info.arguments[1];
    char* end = nullptr;
    const long long number = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') {
      std::cerr << "argument is not numeric" << std::endl;
      return 1;
    }
    if (number < 1) {
      std::cerr << "argument is not numeric or should be bigger then one" << std::endl;
      return 1;
    }
    batch = static_cast<std::size_t>(number);
  }
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(info.arguments[0], ignored)) {
    std::cerr << "Cannot find input file.[" << info.arguments[0] << "]" << std::endl;
    return 1;
  }
  return -1;
}

void report_import_error(const std::string& name, const std::exception& error) {
  std::cerr << "ERROR: Cannot import file:[" << name << "](opening/reading/closing)" << std::endl
            << error.what() << std::endl;
}

}  // namespace

int import_dictionary_nothreads(Builder& builder, const CommandInfo& info) {
  std::size_t batch = 10000;
  if (const int checked = check_import_arguments(info, batch); checked >= 0) return checked;
  const std::string& name = info.arguments[0];
  try {
    const int first = static_cast<int>(builder.roots.front()->group.size());
    std::cerr << "import dictionary..." << std::endl;
    std::ifstream file(name);
    std::string raw;
    std::size_t count = 0;
    while (std::getline(file, raw)) {
      const std::string line = trim(raw);
      if (line.empty()) continue;
      if ((echo_line & 2) != 0) std::cout << "  [" << count << "]" << line << std::endl;
      jov::tlex::push_network_line(builder, line);
      ++count;
      if (count % batch == 0) {
        std::cout << "   start union:" << count << ":" << line << "... " << std::flush;
        // Only the batch joins the union so far; the one minimisation comes at the end, so the
        // whole import costs in proportion to the list.
        builder.applyUnion(first);
        std::cout << "done" << std::endl;
      }
    }
    if (count > 0) builder.applyUnion(first);
    builder.build(true);
    std::cout << "import done:" << count << " entries merged." << std::endl;
  } catch (const std::exception& error) {
    report_import_error(name, error);
    return 2;
  }
  return 0;
}

int import_dictionary(Builder& builder, const CommandInfo& info) {
  std::size_t batch = 10000;
  if (const int checked = check_import_arguments(info, batch); checked >= 0) return checked;
  const std::string& name = info.arguments[0];
  try {
    return jov::tlex::import_dictionary_threads(builder, name, ".");
  } catch (const std::exception& error) {
    report_import_error(name, error);
    return 2;
  }
}

}  // namespace detail
}  // namespace app
