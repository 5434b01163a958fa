// Growth of time and memory with the input on adversarial texts: each shape (runs of one
// character, a word without spaces, e-mail-like runs, combining marks, NULs, commas, prose) is
// analysed with the English pack (split, tokenise, morphology, tagging) at 1, 2, 4 and 8 MB,
// and a rule with 16k to 128k alternatives is parsed. Prints per shape the CPU seconds (and
// the kernel's share of them), the time ratio per doubling (linear work gives 2; the target is at most 2.2), the peak resident
// growth per input byte and per token, and the same run's bare ICU word iteration over the text
// (the plainest tokenising pass) as the floor. Each run is a child process of its own, so the
// peak resident size is that run's. A plain program:
//   growth_bench [--shapes a,b,...] [--sizes 1,2,4,8 | 64k,128k] [--timeout SECONDS] [--rounds N]
// (each size's fastest of N rounds, the sizes taking turns: on a loaded machine one run's time
// swings too much for a ratio).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "compiler/frontend/compiler_blackboard.h"
#include "compiler/frontend/parser.h"
#include "lang/english/tests/english_pack.h"
#include "util/options.h"

namespace {

namespace fs = std::filesystem;
using jov::norvik::english::PackDocument;

constexpr std::size_t kKilobyte = 1 << 10;

// One run's figures, sent from the child to the parent.
struct Figures {
  double seconds = -1;       // CPU seconds of the analysis (or the parse)
  double system_seconds = 0; // of them, in the kernel (page faults on fresh memory, mostly)
  double floor_seconds = -1; // CPU seconds of the bare ICU word iteration over the same text
  double grown_bytes = 0;    // peak resident size during the work over the size before it
  double input_bytes = 0;
  double tokens = 0;
  bool ok = false;
};

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The kernel's share of cpu_seconds: on a virtual machine, memory it never used before costs
// the host's faults too, which can make one size's run slower than its work.
double system_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

// A "Vm...:" line of /proc/self/status, in bytes.
double status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, length, key) == 0) return std::atof(line.c_str() + length) * 1024.0;
  }
  return 0;
}

// Makes the peak resident size the current one, so that the next peak is the work's.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

std::string repeat_to(const std::string& unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

std::string fortunes() {
  std::string out;
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/games/fortunes", error)) {
    const fs::path& p = entry.path();
    const std::string name = p.filename().string();
    if (p.extension() == ".u8" && name != "art.u8" && name != "ascii-art.u8") files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out += content.str();
    out += '\n';
  }
  return out;
}

std::string combining_marks(std::size_t size) {
  std::string unit = "a";
  for (int i = 0; i < 4000; ++i) unit += "\xCC\x81";  // U+0301
  return repeat_to(unit, size);
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> text;  // null for the rule shape
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> table = {
      {"prose", [](std::size_t n) { static const std::string f = fortunes();
                                    return f.empty() ? std::string() : repeat_to(f, n); }},
      {"hyphens", [](std::size_t n) { return std::string(n, '-'); }},
      {"underscores", [](std::size_t n) { return std::string(n, '_'); }},
      {"a-a-a", [](std::size_t n) { return repeat_to("a-", n); }},
      {"e-mail", [](std::size_t n) { return repeat_to("ab.cd@ef.gh", n); }},
      {"name@", [](std::size_t n) { return repeat_to("name@", n); }},
      {"one-word", [](std::size_t n) { return std::string(n, 'x'); }},
      {"number", [](std::size_t n) { return std::string(n, '7'); }},
      {"combining", combining_marks},
      {"nul", [](std::size_t n) { return std::string(n, '\0'); }},
      {"commas", [](std::size_t n) { return std::string(n, ','); }},
      {"a.B-", [](std::size_t n) { return repeat_to("a.B-", n); }},
      {"rule", nullptr},
  };
  return table;
}

std::shared_ptr<jov::norvik::LanguageModule> load_english() {
  const char* env = std::getenv("NORVIK_ENGLISH_PACK");
  const fs::path folder = env && *env ? env : NORVIK_ENGLISH_PACK_DIR;
  if (!fs::is_directory(folder)) {
    std::cerr << "no English pack in " << folder
              << ": run scripts/build-english-pack on this build tree (or set NORVIK_ENGLISH_PACK)\n";
    std::exit(1);
  }
  return jov::norvik::english::load_pack(folder);
}

// The bare ICU word iterator over `text`: the tokens it makes.
double icu_tokens(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale("en"), status));
  if (U_FAILURE(status)) return -1;
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  words->setText(unicode);
  double tokens = 0;
  for (int32_t at = words->first(); at != icu::BreakIterator::DONE; at = words->next()) ++tokens;
  return tokens;
}

// `rule:{ (<'a'> | <'a'> | ...) } = Xy;` with `alternatives` alternatives.
std::string rule_with(std::size_t alternatives) {
  std::string text = "rule:{ (<'a'>";
  for (std::size_t i = 1; i < alternatives; ++i) text += " | <'a'>";
  text += ") } = Xy;\n";
  return text;
}

// `kilobytes` of the text shapes map to 16 alternatives each (1 MB: 16k alternatives).
Figures run_rule(std::size_t kilobytes) {
  Figures out;
  const std::string text = rule_with(kilobytes * 16);
  jov::compiler::Blackboard blackboard(std::make_shared<jov::Options>());
  blackboard.set_source_filename("growth.nvk");
  out.input_bytes = static_cast<double>(text.size());
  out.tokens = static_cast<double>(kilobytes * 16);
  const double before = status_bytes("VmRSS:");
  reset_peak();
  const double start = cpu_seconds();
  const double kernel = system_seconds();
  const auto result =
      jov::compiler::parse_norvik_source(blackboard, text, "growth.nvk", blackboard.options);
  out.seconds = cpu_seconds() - start;
  out.system_seconds = system_seconds() - kernel;
  out.grown_bytes = status_bytes("VmHWM:") - before;
  out.ok = result.success;
  return out;
}

Figures run_text(const Shape& shape, std::size_t kilobytes) {
  Figures out;
  const std::shared_ptr<jov::norvik::LanguageModule> module = load_english();
  std::string text = shape.text(kilobytes * kKilobyte);
  if (text.empty()) return out;
  // Cut to the size, at a character boundary.
  std::size_t cut = kilobytes * kKilobyte;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  out.input_bytes = static_cast<double>(text.size());
  {
    const double start = cpu_seconds();
    icu_tokens(text);
    out.floor_seconds = cpu_seconds() - start;
  }
  auto document = std::make_unique<PackDocument>(module);
  const double before = status_bytes("VmRSS:");
  reset_peak();
  const double start = cpu_seconds();
  const double kernel = system_seconds();
  std::vector<jov::norvik::Sentence*> sentences;
  try {
    sentences = document->analyse_text(text);
    out.ok = true;
  } catch (const std::exception& e) {
    std::cerr << shape.name << ": " << e.what() << "\n";
  }
  out.seconds = cpu_seconds() - start;
  out.system_seconds = system_seconds() - kernel;
  out.grown_bytes = status_bytes("VmHWM:") - before;
  for (jov::norvik::Sentence* s : sentences) {
    for (const jov::norvik::Annotation* a : s->collection) {
      out.tokens += a->kind == jov::norvik::Annotation::kToken ? 1 : 0;
    }
  }
  return out;
}

// Runs one shape at one size in kilobytes in a child; killed after `timeout` seconds of wall
// time (seconds -1 then; -2 when the child ended without its figures).
Figures in_child(const Shape& shape, std::size_t size, int timeout) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    const Figures figures = shape.text ? run_text(shape, size) : run_rule(size);
    if (write(pipe_ends[1], &figures, sizeof figures) != sizeof figures) _exit(2);
    _exit(0);
  }
  close(pipe_ends[1]);
  Figures figures;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      close(pipe_ends[0]);
      figures.seconds = -1;
      return figures;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (read(pipe_ends[0], &figures, sizeof figures) != sizeof figures) {
    figures = Figures();
    figures.seconds = -2;  // the child ended without its figures
  }
  close(pipe_ends[0]);
  return figures;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

int growth_main(int argc, char** argv) {
  std::vector<std::string> wanted;
  std::vector<std::size_t> sizes = {1024, 2048, 4096, 8192};  // kilobytes
  int timeout = 300;
  int rounds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 < argc && arg == "--shapes") {
      wanted = split_list(argv[++i]);
    } else if (i + 1 < argc && arg == "--sizes") {
      sizes.clear();
      // Megabytes, or kilobytes with a "k".
      for (const std::string& s : split_list(argv[++i])) {
        sizes.push_back(std::stoul(s) * (s.back() == 'k' ? 1 : 1024));
      }
    } else if (i + 1 < argc && arg == "--timeout") {
      timeout = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--rounds") {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::cerr << "usage: growth_bench [--shapes a,b,...] [--sizes 1,2,4,8 | 64k,128k] "
                   "[--timeout S] [--rounds N]\n";
      return 2;
    }
  }
  std::printf("%-12s %6s %9s %7s %7s %9s %9s %8s  (best of %d)\n", "shape", "size", "cpu_s",
              "sys_s", "ratio", "x_icu", "B/byte", "B/token", rounds);
  bool within = true;
  for (const Shape& shape : shapes()) {
    if (!wanted.empty() &&
        std::find(wanted.begin(), wanted.end(), shape.name) == wanted.end()) {
      continue;
    }
    // The sizes take turns within a round, so that a change in the machine's load falls on all
    // of them; each keeps its fastest run. A size that timed out is not run again, nor any above.
    std::vector<Figures> best(sizes.size());
    std::size_t reached = sizes.size();
    Figures stop;  // the first run without figures
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < reached; ++i) {
        const Figures f = in_child(shape, sizes[i], timeout);
        if (f.seconds < 0) {
          if (round == 0) {
            reached = i;
            stop = f;
          }
          break;
        }
        if (round == 0 || f.seconds < best[i].seconds) best[i] = f;
      }
    }
    double previous = -1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const std::size_t size = sizes[i];
      const std::string label =
          shape.text ? (size % 1024 ? std::to_string(size) + "kB" : std::to_string(size / 1024) + "MB")
                     : std::to_string(size * 16 / 1024) + "k";
      if (i >= reached) {
        if (stop.seconds == -1) {
          std::printf("%-12s %6s   timeout after %d s\n", shape.name, label.c_str(), timeout);
        } else {
          std::printf("%-12s %6s   ended without figures\n", shape.name, label.c_str());
        }
        within = false;
        break;
      }
      const Figures& f = best[i];
      char ratio[32] = "-";
      if (previous > 0) std::snprintf(ratio, sizeof ratio, "%.2f", f.seconds / previous);
      char floor[32] = "-";
      if (f.floor_seconds > 0) std::snprintf(floor, sizeof floor, "%.1f", f.seconds / f.floor_seconds);
      std::printf("%-12s %6s %9.3f %7.3f %7s %9s %9.1f %8.1f%s\n", shape.name, label.c_str(),
                  f.seconds, f.system_seconds, ratio, floor, f.grown_bytes / f.input_bytes,
                  f.tokens > 0 ? f.grown_bytes / f.tokens : 0.0, f.ok ? "" : "  (failed)");
      // Below a tenth of a second the ratio is noise.
      if (previous > 0.1 && f.seconds / previous > 2.2) within = false;
      previous = f.seconds;
    }
    std::fflush(stdout);
  }
  std::printf("%s\n", within ? "every doubling within 2.2" : "some doubling above 2.2");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return growth_main(argc, argv); }
