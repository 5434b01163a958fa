// The install root and data folders of an option set, and where the library and program live.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "runtime/engine/sdk_paths.h"

#include <dlfcn.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <link.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "util/exception.h"
#include "util/logger.h"
#include "util/string_utils.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;

// These keys name the options read and completed below; "durpak" is also the folder name that is
// looked for under the root and beside it.
constexpr const char kRootPath[] = "root_path";
constexpr const char kDurpak[] = "durpak";

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, std::forward<Compose>(compose));
}

// Neither "not found" nor "none"; other status errors (permission denied) are thrown.
bool path_exists(const fs::path& path) { return fs::exists(fs::status(path)); }

// Null means the variable is not set. A variable set to an empty text gives a non-null pointer,
// and the callers test for null alone, so an empty value still counts as found at that step.
const char* environment(const char* name) { return std::getenv(name); }

// The parent of the folder holding `file`, made absolute and canonical.
fs::path parent_of_folder(fs::path file) {
  // Dropping the file name leaves a trailing separator, and canonical() takes it away, so that
  // parent_path() really climbs one level: "/opt/x/lib/libnorvik.so" becomes "/opt/x/lib/", then
  // "/opt/x/lib", then "/opt/x". canonical() throws when the folder does not exist.
  file.remove_filename();
  return fs::canonical(fs::absolute(file)).parent_path();
}

// `what` ends with an opening bracket; the closing one is added here.
[[noreturn]] void fail(const char* what, const std::string& value) {
  std::ostringstream message;
  message << what << value << "]";
  throw jov::Exception(message);
}

}  // namespace

void fill_in_sdk_paths(const std::shared_ptr<jov::IOptions>& options) {
  log(jov::wlog::kTrace, [&](std::ostream& out) {
    out << "Engine Options check_sdk_filesystem [" << options->str() << "]";
  });
  // An empty root counts as no root. The test is repeated after the first lookup, because that
  // step may add nothing or, with an empty NORVIK_ROOT, an empty value.
  auto has_root = [&] { return options->has(kRootPath) && !options->get(kRootPath).empty(); };
  if (!has_root()) {
    log(jov::wlog::kTrace,
        [](std::ostream& out) { out << "No root_path option, looking for NORVIK_ROOT ... "; });
    if (const char* root = environment("NORVIK_ROOT")) {
      options->add(kRootPath, root);
    } else {
      fs::path candidate;
      fs::path library = jov::system::path::this_function();
      if (!library.empty()) candidate = parent_of_folder(library);
      log(jov::wlog::kDebug, [&](std::ostream& out) { out << "Using:" << candidate.string(); });
      log(jov::wlog::kDebug,
          [&](std::ostream& out) { out << "Engine options" << options->str(); });
      // In a static link the library folder is empty, so the candidate stays empty too, is
      // reported as not existing, and the next step takes over.
      if (path_exists(candidate)) options->add(kRootPath, candidate.string());
    }
  }
  if (!has_root()) {
    log(jov::wlog::kTrace,
        [](std::ostream& out) { out << "Still no root_path option, looking for ./nvk... "; });
    options->add(kRootPath, jov::system::path::sdk("./nvk").string());
  }
  const std::string root = options->get(kRootPath);
  log(jov::wlog::kInfo, [&](std::ostream& out) { out << "NORVIK_ROOT : [" << root << "]"; });
  // The check covers every source of the root, a value given by the caller included.
  if (!path_exists(root)) fail("qel root path option is not valid path [", root);

  // Unlike the root, a "durpak" that is present but empty is accepted as given, and no default
  // folder is looked for.
  if (!options->has(kDurpak)) {
    if (const char* durpak = environment("NORVIK_DURPAK")) {
      options->add(kDurpak, durpak);
    } else {
      const fs::path first = fs::path(root) / kDurpak;
      if (path_exists(first)) {
        options->add(kDurpak, first.string());
      } else {
        log(jov::wlog::kWarning, [&](std::ostream& out) {
          out << "Could not find durpak in default location [" << first.string() << "]";
        });
        // This is the folder beside the root, in unresolved form: root "/opt/nvk" gives
        // "/opt/nvk/../durpak".
        const fs::path second = fs::path(root) / ".." / kDurpak;
        if (path_exists(second)) options->add(kDurpak, second.string());
      }
    }
    log(jov::wlog::kTrace, [&](std::ostream& out) {
      out << "The '" << kDurpak << "' option not set/found using default ["
          << options->get(kDurpak) << "]";
    });
  }
  const std::string durpak = options->get(kDurpak);
  std::vector<std::string> entries;
  // An empty value is not split, so having no data folder leaves nothing to check and is no error.
  if (!durpak.empty()) entries = jov::string::split_vector(durpak, ":", false);
  log(jov::wlog::kInfo, [&](std::ostream& out) { out << "DURPAK_ROOT : [" << durpak << "]"; });
  // The first entry that does not exist throws; what was added to the options before that stays in
  // them.
  for (const std::string& entry : entries) {
    log(jov::wlog::kTrace, [&](std::ostream& out) { out << " DURPAK_PATH : [" << entry << "]"; });
    // An empty entry is no path: std::filesystem reports it as not found.
    if (!path_exists(entry)) fail("durpak data path is not valid [", entry);
  }
}

std::string get_default_durpak() {
  std::shared_ptr<jov::IOptions> options = std::make_shared<jov::Options>();
  // The root is resolved and checked first, so a NORVIK_ROOT that does not exist throws here even
  // when NORVIK_DURPAK is set.
  fill_in_sdk_paths(options);
  return options->get(kDurpak);
}

}  // namespace norvik

namespace system {
namespace path {

std::filesystem::path this_function() {
  static const char kLibrary[] = "libnorvik.so";
  // The function's own address serves as the probe: the loader is asked which loaded object
  // contains it.
  void* self = reinterpret_cast<void*>(&this_function);
#if defined(__APPLE__)
  Dl_info info;
  if (dladdr(self, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name = info.dli_fname;
  // In a static link the containing object is the program itself, whose name normally lacks this
  // text, and the result is empty.
  if (name.find("libnorvik") == std::string::npos) return {};
  std::filesystem::path file(name);
  file.remove_filename();
  return std::filesystem::canonical(std::filesystem::absolute(file)) / "";
#else
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(self, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The walk goes from the containing object onward through the loader's list.
  for (; map != nullptr; map = map->l_next) {
    if (map->l_name == nullptr) continue;
    const std::string name = map->l_name;
    // The name is searched for, not compared, so a version suffix does no harm:
    // "/opt/x/lib/libnorvik.so.3" gives "/opt/x/lib/".
    const std::size_t at = name.find(kLibrary);
    if (at != std::string::npos) return std::filesystem::path(name.substr(0, at));
  }
  return {};
#endif
}

namespace {

// The running program's file; empty when it cannot be read. No length limit.
std::string program_file() {
#if defined(__APPLE__)
  uint32_t size = 0;
  // Called without room, the function fails but stores the size it needs.
  _NSGetExecutablePath(nullptr, &size);
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  // The size counts the terminating NUL, so the text is cut at the first one.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
#else
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // readlink cuts a long path silently and adds no NUL. A completely filled buffer may therefore
    // hold a cut path, and it is doubled until at least one byte stays free.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
#endif
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::filesystem::path sdk(const char* fallback) {
  namespace fs = std::filesystem;
  const std::string program = program_file();
  // The file may be gone while the program runs; then the fallback is used.
  if (!program.empty() && fs::exists(fs::status(program))) {
    fs::path folder(program);
    folder.remove_filename();
    fs::path result = fs::canonical(fs::absolute(folder)).parent_path();
    const std::string last = result.filename().string();
    // Build trees have one more level: "/w/release/bin/prog" gives "/w/release" and then "/w". A
    // prefix is enough, so "debug-x" is climbed over as well.
    if (starts_with(last, "debug") || starts_with(last, "release")) result = result.parent_path();
    return result;
  }
  // The fallback is treated like a program file: its last part is dropped and the parent taken.
  // With "/w/build" as current folder, "./nvk" gives "/w".
  fs::path folder(fallback ? fallback : "");
  folder.remove_filename();
  return fs::canonical(fs::absolute(folder)).parent_path();
}

}  // namespace path
}  // namespace system
}  // namespace jov
