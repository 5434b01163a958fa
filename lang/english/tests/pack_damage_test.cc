// Damaged copies of the built English pack: bytes flipped in each of its files at fixed seeds,
// each copy loaded and run (analysis and language identification) in a child process of its
// own, so that a crash or a hang fails the case and not the whole binary. A damaged file may
// load (the damage changed a reading) or fail, but a failure must name the damaged file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pack_run.h"

namespace jov {
namespace norvik {
namespace english {
namespace {

namespace fs = std::filesystem;

constexpr int kCasesPerFile = 24;
// A child still running after this long is taken as hung.
constexpr unsigned kHangSeconds = 120;
constexpr int kChildren = 3;

const char kText[] =
    "Dr. Smith's dog didn't run 5 km on Tuesday. It cost $20, and \"we\" paid! Where is it?";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// One damaged copy: which file, which bytes.
struct Damage {
  std::string file;
  std::vector<std::pair<std::size_t, unsigned char>> flips;  // offset, xor mask (never 0)

  std::string describe() const {
    std::ostringstream out;
    out << file << " at";
    for (const auto& [offset, mask] : flips) out << " " << offset << "^" << int(mask);
    return out.str();
  }
};

// Half the cases hit the first 256 bytes, where the headers and counts are; most damaged
// copies flip one byte, every fourth a handful.
std::vector<Damage> damages(const std::string& file, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Damage> out;
  for (int i = 0; i < kCasesPerFile; ++i) {
    Damage d{file, {}};
    const int count = i % 4 == 3 ? 6 : 1;
    const std::size_t range = i % 2 == 0 ? std::min<std::size_t>(size, 256) : size;
    for (int k = 0; k < count; ++k) {
      const std::size_t offset = std::uniform_int_distribution<std::size_t>(0, range - 1)(random);
      const auto mask =
          static_cast<unsigned char>(std::uniform_int_distribution<int>(1, 255)(random));
      d.flips.emplace_back(offset, mask);
    }
    out.push_back(d);
  }
  return out;
}

// The child's work: the run's error (empty when it worked) into `outcome`.
[[noreturn]] void run_child(const fs::path& folder, const fs::path& outcome) {
  alarm(kHangSeconds);
  std::string message;
  jov_exception error;
  jov_object* engine = pack_engine(folder, error);
  if (engine == nullptr) {
    message = error.what_;
  } else {
    jov_object* lid = jov_api_get_lid_engine(engine, "{}", 0, &error);
    if (lid == nullptr) {
      message = error.what_;
    } else {
      message = run_pack(engine, lid, kText).error;
      jov_api_dec_ref(lid, nullptr);
    }
    jov_api_dec_ref(engine, nullptr);
  }
  write_file(outcome, "done\n" + message);
  // No exit handlers: the leak check of a child that failed on purpose says nothing useful.
  _exit(0);
}

class PackDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    pack_ = pack_folder();
    if (!has_pack(pack_)) GTEST_SKIP() << "no English pack in " << pack_;
    work_ = fs::path(NORVIK_TEST_TMP_DIR) / "pack_damage";
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const fs::directory_entry& entry : fs::directory_iterator(pack_)) {
      if (!entry.is_regular_file() || entry.file_size() == 0) continue;
      files_[entry.path().filename().string()] = read_file(entry.path());
      times_[entry.path().filename().string()] = entry.last_write_time();
    }
  }

  // A copy of the pack with `damage` applied, in its own folder. The damaged file is made
  // newer than the rest, so that damaged break rules are compiled, not passed over for their
  // cache.
  fs::path prepare(const Damage& damage, int slot) {
    const fs::path folder = work_ / ("copy" + std::to_string(slot));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files_) {
      std::string copy = bytes;
      if (name == damage.file) {
        for (const auto& [offset, mask] : damage.flips) copy[offset] ^= static_cast<char>(mask);
      }
      write_file(folder / name, copy);
      fs::last_write_time(folder / name, times_.at(name) + (name == damage.file
                                                                ? std::chrono::seconds(10)
                                                                : std::chrono::seconds(0)));
    }
    return folder;
  }

  fs::path pack_, work_;
  std::map<std::string, std::string> files_;
  std::map<std::string, fs::file_time_type> times_;
};

TEST_F(PackDamage, FlippedBytesCrashNothingAndErrorsNameTheFile) {
  std::vector<Damage> all;
  unsigned seed = 1;
  for (const auto& [name, bytes] : files_) {
    for (Damage& d : damages(name, bytes.size(), seed++ * 7919u)) all.push_back(std::move(d));
  }
  struct Running {
    pid_t pid;
    std::size_t index;
    int slot;
    fs::path folder;
  };
  std::vector<Running> running;
  std::vector<int> free_slots;
  for (int i = 0; i < kChildren; ++i) free_slots.push_back(i);
  std::map<std::string, int> failed_runs;  // file -> copies that failed with a good message
  auto reap = [&] {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    ASSERT_GT(pid, 0);
    auto it = std::find_if(running.begin(), running.end(),
                           [&](const Running& r) { return r.pid == pid; });
    ASSERT_NE(it, running.end());
    const Damage& damage = all[it->index];
    const fs::path folder = it->folder;
    const std::string outcome = read_file(folder / "outcome");
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << damage.describe() << ": "
                    << (WTERMSIG(status) == SIGALRM ? "hung" : "killed by a signal") << " ("
                    << WTERMSIG(status) << ")";
    } else if (WEXITSTATUS(status) != 0 || outcome.rfind("done\n", 0) != 0) {
      ADD_FAILURE() << damage.describe() << ": crashed (exit status " << WEXITSTATUS(status)
                    << ")";
    } else {
      const std::string message = outcome.substr(5);
      const std::string named = (folder / damage.file).string();
      if (!message.empty()) {
        EXPECT_NE(message.find(named), std::string::npos)
            << damage.describe() << ": the error does not name " << named << ":\n"
            << message;
        ++failed_runs[damage.file];
      }
    }
    free_slots.push_back(it->slot);
    running.erase(it);
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (free_slots.empty()) {
      reap();
      if (HasFatalFailure()) return;
    }
    const int slot = free_slots.back();
    free_slots.pop_back();
    const fs::path folder = prepare(all[i], slot);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) run_child(folder, folder / "outcome");
    running.push_back({pid, i, slot, folder});
  }
  while (!running.empty()) {
    reap();
    if (HasFatalFailure()) return;
  }
  for (const auto& [file, count] : failed_runs) {
    std::cout << file << ": " << count << " of " << kCasesPerFile << " damaged copies refused\n";
  }
}

}  // namespace
}  // namespace english
}  // namespace norvik
}  // namespace jov
