// The console's whole-run tests: a program started as a child with its standard input from
// /dev/null and its output streams in files, and what it left when it ended.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace console_test {

struct Outcome {
  int status = -1;  // -1: the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts `words` (the program first) with its streams in `out` and `err`, in `folder` when one
// is given, with `envp` as its environment (null: this process's). Both files are emptied
// before the child starts, so a caller polling them never reads the run before. The process id.
inline pid_t start_child(std::vector<std::string> words, const std::filesystem::path& out,
                         const std::filesystem::path& err, char* const* envp = nullptr,
                         const std::filesystem::path& folder = std::filesystem::path()) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::ofstream(out, std::ios::trunc).close();
  std::ofstream(err, std::ios::trunc).close();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    if (envp != nullptr) {
      execve(argv[0], argv.data(), envp);
    } else {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  return pid;
}

// Waits for the child and reads what it wrote.
inline Outcome finish_child(pid_t pid, const std::filesystem::path& out,
                            const std::filesystem::path& err) {
  Outcome run;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return run;
  run.status = WEXITSTATUS(status);
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

}  // namespace console_test
