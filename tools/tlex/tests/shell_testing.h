// What the shell's tests share: captured standard streams, files in the test folder, runs of
// the program's main and a fixture of one interpreter.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core-tlex/builder.h"
#include "tlex_shell.h"

namespace tlex_testing {

namespace fs = std::filesystem;

// Standard output and error of the process, captured while it lives.
class Capture {
 public:
  Capture() : old_out_(std::cout.rdbuf(out_.rdbuf())), old_err_(std::cerr.rdbuf(err_.rdbuf())) {}
  ~Capture() {
    std::cout.rdbuf(old_out_);
    std::cerr.rdbuf(old_err_);
  }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
  std::streambuf* old_out_;
  std::streambuf* old_err_;
};

inline std::string temp_path(const std::string& name) {
  return (fs::path(NORVIK_TEST_TMP_DIR) / name).string();
}

inline std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// tlex_main with the given arguments and standard input text.
inline Outcome run_main(std::vector<std::string> arguments, const std::string& input = "",
             bool terminal = false) {
  arguments.insert(arguments.begin(), "tlex");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::istringstream in(input);
  Capture capture;
  const int status =
      app::tlex_main(static_cast<int>(argv.size()), argv.data(), in, terminal);
  return {status, capture.out(), capture.err()};
}

// Lines run on one interpreter; the texts of the last line only.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    app::detail::echo_line = 0;
    app::detail::allow_system_commands = false;
    app::detail::line_from_terminal = false;
    app::detail::source_depth = 0;
  }
  void TearDown() override { app::detail::echo_line = 0; }

  int run(const std::string& line) {
    Capture capture;
    const int status = shell << line;
    out = capture.out();
    err = capture.err();
    return status;
  }
  void run_all(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) ASSERT_EQ(run(line), 0) << line << "\n" << out << err;
  }

  app::ProcessCommandLine shell;
  std::string out;
  std::string err;
};

inline const char kHelpNotFoundTail[] =
    "If you are part of the dev team please write up a quick help so we do not get this "
    "message anymore.\n";

inline std::string help_not_found(const std::string& word) {
  return "help not found for the command [" + word + "]\n" + kHelpNotFoundTail;
}

}  // namespace tlex_testing
