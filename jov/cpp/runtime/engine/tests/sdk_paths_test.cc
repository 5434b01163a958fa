// Root and data-path resolution over temporary folders and the two environment variables.
#include "runtime/engine/sdk_paths.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/scoped_env.h"
#include "util/options.h"
#include "testing/exception_message.h"
#include "testing/test_folder.h"

// Checks which source decides the SDK root and the data path, using real folders on disk and
// replaced environment variables. The fixture supplies a new base folder with a root inside it,
// and the tests add further folders as they go, so the order of steps within a test matters.
// Scoped objects hold the variables, and their enclosing block bounds a case. The last test
// instead runs this program again from other locations, names an output file to the child through
// the environment, and compares what the child wrote with the expected folder.
extern char** environ;

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;

using test_support::message_of;

class SdkPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = test_support::fresh_test_folder("sdk");
    fs::create_directories(base_ / "root");
  }
  fs::path root() const { return base_ / "root"; }

  // A key given with an empty string is still added to the set, which lets the tests tell an empty
  // option from an absent one.
  std::shared_ptr<jov::IOptions> options(const std::map<std::string, std::string>& values) {
    auto set = std::make_shared<jov::Options>();
    for (const auto& [key, value] : values) set->add(key, value);
    return set;
  }

  fs::path base_;
};

// The root found without option or NORVIK_ROOT: the library is linked statically here, so the
// program's install folder is used.
fs::path program_install_folder() {
  // remove_filename leaves a trailing slash, as in /x/bin/, and the parent_path of that would be
  // just /x/bin. canonical drops the slash first, so the result is /x.
  return fs::canonical(fs::read_symlink("/proc/self/exe").remove_filename()).parent_path();
}

TEST_F(SdkPathsTest, RootSources) {
  // Held unset for the whole test, so that the check for an absent durpak does not depend on the
  // caller's environment.
  test_support::ScopedEnv no_durpak("NORVIK_DURPAK", std::nullopt);
  {
    // The variable names an existing folder other than the option's, so the two sources cannot be
    // confused in the result.
    test_support::ScopedEnv env("NORVIK_ROOT", base_.string());
    auto set = options({{"root_path", root().string()}});
    fill_in_sdk_paths(set);
    EXPECT_EQ(set->get("root_path"), root().string()) << "the option wins";
    EXPECT_FALSE(set->has("durpak")) << "no data folder under or beside the root";
  }
  {
    test_support::ScopedEnv env("NORVIK_ROOT", root().string());
    auto set = options({{"root_path", ""}});
    fill_in_sdk_paths(set);
    EXPECT_EQ(set->get("root_path"), root().string()) << "an empty option counts as absent";
  }
  {
    test_support::ScopedEnv env("NORVIK_ROOT", "");
    auto set = options({});
    fill_in_sdk_paths(set);
    EXPECT_EQ(set->get("root_path"), program_install_folder().string());
  }
  {
    test_support::ScopedEnv env("NORVIK_ROOT", std::nullopt);
    auto set = options({});
    fill_in_sdk_paths(set);
    EXPECT_EQ(set->get("root_path"), program_install_folder().string());
  }
  {
    // The value from the variable is checked as well, and the message calls it an option although
    // none was given.
    const std::string missing = (base_ / "missing").string();
    test_support::ScopedEnv env("NORVIK_ROOT", missing);
    EXPECT_EQ(message_of([&] { fill_in_sdk_paths(options({})); }),
              "qel root path option is not valid path [" + missing + "]");
  }
}

TEST_F(SdkPathsTest, DataPathSources) {
  test_support::ScopedEnv env_root("NORVIK_ROOT", std::nullopt);
  test_support::ScopedEnv env_durpak("NORVIK_DURPAK", std::nullopt);
  const std::string rooted = root().string();

  // The folder beside the root has to be made first and tested alone. Once the one under the root
  // exists too, the second check shows that it is preferred.
  fs::create_directories(base_ / "durpak");
  auto beside = options({{"root_path", rooted}});
  fill_in_sdk_paths(beside);
  EXPECT_EQ(beside->get("durpak"), (root() / ".." / "durpak").string()) << "keeps its ..";

  fs::create_directories(root() / "durpak");
  auto under = options({{"root_path", rooted}});
  fill_in_sdk_paths(under);
  EXPECT_EQ(under->get("durpak"), (root() / "durpak").string());

  {
    // Both default folders exist by now, so this also shows that the variable outranks them.
    test_support::ScopedEnv env("NORVIK_DURPAK", base_.string());
    auto set = options({{"root_path", rooted}});
    fill_in_sdk_paths(set);
    EXPECT_EQ(set->get("durpak"), base_.string());
    auto given = options({{"root_path", rooted}, {"durpak", ""}});
    fill_in_sdk_paths(given);
    EXPECT_EQ(given->get("durpak"), "") << "an empty option counts as present";
  }
}

TEST_F(SdkPathsTest, DataPathEntries) {
  std::ofstream(base_ / "file.txt") << "x";
  const std::string a = root().string();
  const std::string file = (base_ / "file.txt").string();
  const std::string missing = (base_ / "missing").string();
  struct Case {
    std::string durpak;
    std::string error;  // empty: accepted
  };
  // Entries are separated by colons and a plain file is accepted like a folder. An empty entry is
  // refused at the end, at the start or in the middle and is reported as [], while a missing one
  // is reported by its own path without its neighbours.
  const std::vector<Case> cases = {
      {a, ""},
      {a + ":" + file, ""},
      {a + ":", "durpak data path is not valid []"},
      {":" + a, "durpak data path is not valid []"},
      {a + "::" + a, "durpak data path is not valid []"},
      {missing + ":" + a, "durpak data path is not valid [" + missing + "]"},
      {a + ":" + missing, "durpak data path is not valid [" + missing + "]"},
  };
  for (const Case& c : cases) {
    auto set = options({{"root_path", a}, {"durpak", c.durpak}});
    if (c.error.empty()) {
      EXPECT_NO_THROW(fill_in_sdk_paths(set)) << c.durpak;
    } else {
      EXPECT_EQ(message_of([&] { fill_in_sdk_paths(set); }), c.error) << c.durpak;
    }
  }
}

TEST_F(SdkPathsTest, DefaultDurpak) {
  test_support::ScopedEnv env_root("NORVIK_ROOT", root().string());
  test_support::ScopedEnv env_durpak("NORVIK_DURPAK", std::nullopt);
  // No data folder gives an empty string, not an exception. The second call sees a folder made
  // after this one, so the answer cannot be one remembered from here.
  EXPECT_EQ(get_default_durpak(), "");
  fs::create_directories(root() / "durpak");
  EXPECT_EQ(get_default_durpak(), (root() / "durpak").string());
}

TEST(SystemPathTest, LibraryAndProgramFolders) {
  EXPECT_TRUE(jov::system::path::this_function().empty()) << "linked statically";
  EXPECT_EQ(jov::system::path::sdk("./nvk"), program_install_folder());
}

// The program's install folder when its file lies under a path longer than the first read of
// the program link takes, with and without a build folder to strip. The test program is run
// again from a link at that path; the child writes what it finds to the file it is given.
TEST(SystemPathTest, ProgramUnderALongPath) {
  // The child runs this same test, so this branch must come before the rest: without the return it
  // would clear the folder it runs from and spawn again.
  if (const char* out = std::getenv("NORVIK_TEST_SDK_CHILD")) {
    std::ofstream(out) << jov::system::path::sdk("./nvk").string();
    return;
  }
  const fs::path base = fs::path(NORVIK_TEST_TMP_DIR) / "sdk_long";
  fs::remove_all(base);
  fs::create_directories(base);
  // Results are compared as strings, so links in the temporary path are resolved before the
  // expected paths are built. The loop below adds 201 characters a step, in folder names short
  // enough for common file systems.
  fs::path deep = fs::canonical(base);
  while (deep.string().size() < 1500) deep /= std::string(200, 'd');
  const fs::path self = fs::read_symlink("/proc/self/exe");
  struct Case {
    fs::path program;
    fs::path expected;
  };
  // One build folder directly above bin is stripped, whether named release or release-x. In the
  // third case release goes but the outer debug stays.
  const std::vector<Case> cases = {
      {deep / "inst" / "bin" / "engine_tests", deep / "inst"},
      {deep / "inst" / "release-x" / "bin" / "engine_tests", deep / "inst"},
      {deep / "debug" / "release" / "bin" / "engine_tests", deep / "debug"},
  };
  for (const Case& c : cases) {
    fs::create_directories(c.program.parent_path());
    std::error_code linked;
    // A hard link makes /proc/self/exe show the new path, where a symbolic link would resolve to
    // the original. If linking fails, as it does across file systems, the program is copied.
    fs::create_hard_link(self, c.program, linked);
    if (linked) fs::copy_file(self, c.program, fs::copy_options::overwrite_existing);
    const fs::path out = base / "sdk.txt";
    // Without this, a child that wrote nothing would seem to have found the previous case's
    // answer.
    fs::remove(out);
    std::vector<std::string> env = {"NORVIK_TEST_SDK_CHILD=" + out.string()};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    // The pointers refer into the strings of env, so env must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = c.program.string();
    std::string filter = "--gtest_filter=SystemPathTest.ProgramUnderALongPath";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    // The output is read after the child has exited, when its stream has been written out and
    // closed.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program;
    std::ifstream in(out);
    const std::string found((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(found, c.expected.string()) << c.program.lexically_relative(deep);
    fs::remove(c.program);
  }
}

}  // namespace
}  // namespace norvik
}  // namespace jov
