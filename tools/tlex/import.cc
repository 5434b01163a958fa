// The shell's word-list import: on the calling thread in batches ("import"), or dealt over
// eight worker builders that share one pair of read-only tables ("importv2").
#include "import.h"

#include <fst/symbol-table.h>
#include <fst/vector-fst.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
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

constexpr std::size_t kImportRun = 10000;

// The workers' lines go out whole, whatever stream the host put behind the output.
std::mutex worker_output;

void worker_says(std::ostream& stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(worker_output);
  stream << text << std::endl;
}

}  // namespace

void LabelWorker::operator()() {
  try {
    string::unicode::ErrorCode ignored;
    std::unordered_map<std::string, LabelPlace> lower;
    std::unordered_map<std::string, LabelPlace> upper;
    for (std::size_t j = 0; j < data->lines.size(); ++j) {
      const std::string& line = data->lines[j];
      const std::size_t number = j * kImportWorkers + data->index;
      // Pattern lines may print complaints: they are tokenised on the main thread.
      if (line.rfind("regex:", 0) == 0) {
        data->pattern_lines.push_back(number);
        continue;
      }
      const LineTokens tokens = parseline_raw(line, tlex_escape_characters, ignored);
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (tokens[t].second == "format") continue;
        lower.try_emplace(tokens[t].first, number, t);
        upper.try_emplace(tokens[t].second, number, t);
      }
    }
    data->lower_labels.assign(lower.begin(), lower.end());
    data->upper_labels.assign(upper.begin(), upper.end());
  } catch (const std::exception& error) {
    data->label_error = error.what();
  }
}

void RuleCollector::take(Builder& builder, std::size_t first) {
  auto& group = builder.roots.front()->group;
  for (std::size_t i = first; i < group.size(); ++i) {
    const NetworkPtr& network = group[i]->network;
    if (network->NumStates() <= 1) continue;  // adds nothing, as in a union
    pending_.begins.push_back(pending_.symbols.size());
    if (!ops::chain_pairs(*network, pending_.symbols)) {
      pending_.begins.pop_back();
      general_.push_back(network);
    }
  }
  if (first < group.size()) group.erase(group.begin() + first, group.end());
  builder.current = group.empty() ? builder.roots.front().get() : group.back().get();
}

void RuleCollector::end_run() {
  if (pending_.begins.empty()) return;
  // The order string_set_network takes them in, so that it merges the runs later.
  std::vector<std::uint32_t> order;
  fst::StdVectorFst scratch;
  ops::string_set_network(pending_, scratch, &order);
  sorted_.runs.push_back(sorted_.begins.size());
  for (std::uint32_t i : order) {
    const std::size_t begin = pending_.begins[i];
    const std::size_t end =
        i + 1 < pending_.begins.size() ? pending_.begins[i + 1] : pending_.symbols.size();
    sorted_.begins.push_back(sorted_.symbols.size());
    sorted_.symbols.insert(sorted_.symbols.end(), pending_.symbols.begin() + begin,
                           pending_.symbols.begin() + end);
  }
  pending_ = ops::PairStrings();
}

void RuleCollector::append(RuleCollector& other) {
  other.end_run();
  const std::size_t strings = sorted_.begins.size();
  const std::size_t symbols = sorted_.symbols.size();
  for (std::size_t run : other.sorted_.runs) sorted_.runs.push_back(run + strings);
  for (std::size_t begin : other.sorted_.begins) sorted_.begins.push_back(begin + symbols);
  sorted_.symbols.insert(sorted_.symbols.end(), other.sorted_.symbols.begin(),
                         other.sorted_.symbols.end());
  general_.insert(general_.end(), other.general_.begin(), other.general_.end());
  other.sorted_ = ops::PairStrings();
  other.general_.clear();
}

bool RuleCollector::push_into(Builder& builder) {
  end_run();
  NetworkPtr united = builder.newNetwork();
  if (sorted_.begins.empty()) {
    united->SetStart(united->AddState());
  } else {
    ops::string_set_network(sorted_, *united);
  }
  sorted_ = ops::PairStrings();
  builder.push_network(united);
  const bool general = !general_.empty();
  for (const NetworkPtr& network : general_) builder.push_network(network);
  general_.clear();
  return general;
}

void WorkerThread::operator()() {
  try {
    // The worker takes each rule as soon as it is made, so that a share never holds a network
    // per line; the main thread merges the eight sorted runs into the minimal network.
    std::size_t taken = 0;
    for (const std::string& line : data->lines) {
      push_network_line(data->builder, line);
      data->rules.take(data->builder, 0);
      // Runs of the size the single-thread import sorts: small sorts stay in the cache.
      if (++taken % kImportRun == 0) data->rules.end_run();
    }
    worker_says(output::out(), "thread:ApplyUnion ...");
    data->rules.end_run();
    worker_says(output::out(), "thread:build ...");
  } catch (const std::exception& error) {
    data->failed = true;
    // One file per worker: failing workers never write the same file.
    std::ofstream dump(data->dump_file, std::ios::trunc);
    for (const std::string& line : data->lines) dump << line << '\n';
    worker_says(output::err(), std::string("ERROR: Cannot import \n") + error.what());
  }
}

namespace {

// Adds the labels to the table in the order of their first place, as one pass over the lines
// would have met them.
void add_labels(fst::SymbolTable& table,
                std::map<std::string, LabelPlace>& first_places) {
  std::vector<std::pair<LabelPlace, const std::string*>> ordered;
  ordered.reserve(first_places.size());
  for (const auto& [label, place] : first_places) ordered.emplace_back(place, &label);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& entry : ordered) {
    if (table.Find(*entry.second) == fst::kNoSymbol) table.AddSymbol(*entry.second);
  }
}

void keep_first(std::map<std::string, LabelPlace>& places, const std::string& label,
                const LabelPlace& place) {
  auto [it, added] = places.emplace(label, place);
  if (!added && place < it->second) it->second = place;
}

template <class Work>
void run_workers(std::vector<std::shared_ptr<ThreadData>>& workers) {
  for (auto& data : workers) data->thread = std::thread(Work{data});
  for (auto& data : workers) data->thread.join();
}

}  // namespace

int import_dictionary_threads(Builder& builder, const std::string& file_name,
                              const std::string& dump_folder) {
  const std::size_t first = builder.roots.front()->group.size();
  std::cerr << "import dictionary v2 ...(" << first << ")" << std::endl;
  std::cerr << "import dictionary..." << std::endl;

  std::vector<std::shared_ptr<ThreadData>> workers;
  for (int k = 0; k < kImportWorkers; ++k) {
    auto data = std::make_shared<ThreadData>();
    data->index = static_cast<std::size_t>(k);
    data->dump_file = (std::filesystem::path(dump_folder) /
                       ("dump." + std::to_string(k) + ".txt"))
                          .string();
    workers.push_back(std::move(data));
  }
  std::size_t count = 0;
  {
    std::ifstream file(file_name);
    std::string raw;
    while (std::getline(file, raw)) {
      std::string line = app::detail::trim(raw);
      if (line.empty()) continue;
      workers[count % kImportWorkers]->lines.push_back(std::move(line));
      ++count;
    }
  }

  // The tables, seeded from the builder's own so that the networks it already holds keep
  // their labels once these replace its tables; new labels in the order of the list.
  run_workers<LabelWorker>(workers);
  std::map<std::string, LabelPlace> lower_places;
  std::map<std::string, LabelPlace> upper_places;
  string::unicode::ErrorCode ignored;
  for (auto& data : workers) {
    if (!data->label_error.empty()) throw std::runtime_error(data->label_error);
    for (const auto& [label, place] : data->lower_labels) keep_first(lower_places, label, place);
    for (const auto& [label, place] : data->upper_labels) keep_first(upper_places, label, place);
    for (std::size_t number : data->pattern_lines) {
      const std::string& line = data->lines[number / kImportWorkers];
      const LineTokens tokens =
          parseline(std::string_view(line).substr(6), tlex_escape_characters, ignored);
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (tokens[t].second == "format") continue;
        keep_first(lower_places, tokens[t].first, {number, t});
        keep_first(upper_places, tokens[t].second, {number, t});
      }
    }
  }
  auto lower = std::make_shared<fst::SymbolTable>(*builder.lower_table);
  auto upper = std::make_shared<fst::SymbolTable>(*builder.upper_table);
  add_labels(*lower, lower_places);
  add_labels(*upper, upper_places);
  print_symbol_table("Lower", *lower);

  for (auto& data : workers) {
    data->builder.set_lower_table(std::make_shared<fst::SymbolTable>(*lower));
    data->builder.set_upper_table(std::make_shared<fst::SymbolTable>(*upper));
    data->builder.set_read_only_tables(true);
  }
  output::out() << "main:starting threads" << std::endl;
  run_workers<WorkerThread>(workers);
  output::out() << "main:thread done threads" << std::endl;

  for (int k = 0; k < kImportWorkers; ++k) {
    if (workers[k]->failed) {
      std::cerr << "ERROR: Cannot import file:[" << file_name << "] worker " << k
                << " failed; its lines are in [" << workers[k]->dump_file << "]" << std::endl;
      return 2;  // the builder is left as it was
    }
  }

  RuleCollector rules;
  for (auto& data : workers) rules.append(data->rules);
  builder.set_lower_table(lower);
  builder.set_upper_table(upper);
  const bool general = rules.push_into(builder);
  output::out() << "main:ApplyUnion (" << first << ")..." << std::endl;
  if (general) builder.applyUnion(static_cast<int>(first));
  output::out() << "main::build" << std::endl;
  // The strings' network is minimal already; only other rules need the optimisation.
  if (general) {
    builder.build(true);
  } else {
    builder.setProperties();
  }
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
    const std::size_t first = builder.roots.front()->group.size();
    jov::tlex::RuleCollector rules;
    std::cerr << "import dictionary..." << std::endl;
    std::ifstream file(name);
    std::string raw;
    std::size_t count = 0;
    while (std::getline(file, raw)) {
      const std::string line = trim(raw);
      if (line.empty()) continue;
      if ((echo_line & 2) != 0) std::cout << "  [" << count << "]" << line << std::endl;
      jov::tlex::push_network_line(builder, line);
      rules.take(builder, first);
      ++count;
      if (count % batch == 0) {
        std::cout << "   start union:" << count << ":" << line << "... " << std::flush;
        // The batch is put in order on its own and the runs merge once at the end: the whole
        // import costs in proportion to the list, not to the list times the batches.
        rules.end_run();
        std::cout << "done" << std::endl;
      }
    }
    if (count > 0) {
      // The strings' network is minimal already; only other rules need a union and the
      // optimisation.
      if (rules.push_into(builder)) {
        builder.applyUnion(static_cast<int>(first));
        builder.build(true);
      } else {
        builder.setProperties();
      }
    } else {
      builder.build(true);
    }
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
