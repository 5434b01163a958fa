// File guards, unique temporary names and the temporary sources of a build.
#include "compiler/build/work_copies.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "format/domain_cache.h"
#include "format/domain_file_store.h"
#include "util/base64.h"
#include "util/logger.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;

namespace {

// Destructors call this: a file that cannot be deleted is logged and left.
void remove_quietly(const fs::path& path) {
  std::error_code error;
  // Removing a file that is already gone sets no error, so callers can pass names that may never
  // have been created, such as a journal.
  fs::remove(path, error);
  if (!error) return;
  // Logging itself may throw, and an exception leaving a destructor would end the process, so
  // everything is swallowed here.
  try {
    wlog::log(wlog::kCompilerComponent, wlog::kError, [&](std::ostream& out) {
      out << "Could not delete " << path.string() << ": " << error.message();
    });
  } catch (...) {
  }
}

// A work database and the rollback journal SQLite keeps beside it.
void remove_with_journal(const fs::path& path) {
  remove_quietly(path);
  remove_quietly(path.string() + "-journal");
}

// A name beside `target` that no one else uses.
fs::path sibling_name(const fs::path& target) {
  // Staying in the target's own folder keeps the later rename on one file system. half_saved()
  // recognises leftovers by this exact shape of name, so the two must change together.
  return target.parent_path() / generate_uniq_name(target.filename().string() + ".", ".tmp");
}

}  // namespace

std::string generate_uniq_name(std::string prefix, std::string suffix) {
  // A generator local to the call shares no state between threads, so no lock is needed.
  boost::uuids::random_generator generate;
  return prefix + boost::uuids::to_string(generate()) + suffix;
}

FileGuard::FileGuard(const fs::path& path)
    : dom_(path), dom_inc_(cache_database_name(path.string())) {}

TempFileGuard::TempFileGuard(const fs::path& path, Start start)
    : FileGuard(path),
      work_dom_(fs::temp_directory_path() / generate_uniq_name("mdc-", ".dom")),
      work_dom_inc_(cache_database_name(work_dom_.string())) {
  // The names are already chosen by now, so the destructor covers files the build creates under
  // them later.
  if (start == Start::empty) return;
  try {
    fs::copy_file(dom_, work_dom_, fs::copy_options::overwrite_existing);
    if (fs::exists(dom_inc_)) {
      fs::copy_file(dom_inc_, work_dom_inc_, fs::copy_options::overwrite_existing);
    }
  } catch (...) {
    // No guard exists yet to delete them.
    remove_quietly(work_dom_);
    remove_quietly(work_dom_inc_);
    throw;
  }
}

TempFileGuard::~TempFileGuard() {
  remove_with_journal(work_dom_);
  remove_with_journal(work_dom_inc_);
}

void TempFileGuard::save() {
  // Both locks are held until save() returns, so they cover the copies and the renames alike.
  const domain_file::CopyLock dom_lock(work_dom_.string());
  const domain_file::CopyLock inc_lock(work_dom_inc_.string());
  // Renaming within one folder replaces a file at once: the pair is never half written.
  const fs::path new_dom = sibling_name(dom_);
  const fs::path new_inc = sibling_name(dom_inc_);
  try {
    // Both copies must be complete before the first rename; an error up to that point has touched
    // only the temporary names.
    fs::copy_file(work_dom_, new_dom);
    fs::copy_file(work_dom_inc_, new_inc);
    fs::rename(new_inc, dom_inc_);
    fs::rename(new_dom, dom_);
  } catch (...) {
    // A name that was already renamed no longer exists, so removing it here does nothing to the
    // file now in place.
    remove_quietly(new_dom);
    remove_quietly(new_inc);
    throw;
  }
}

// The base class is built first, so dom_ is ready to copy; the work paths equal the real ones,
// which is why save() has nothing to do.
OriginalFileGuard::OriginalFileGuard(const fs::path& path)
    : FileGuard(path), work_dom_(dom_), work_dom_inc_(cache_database_name(work_dom_.string())) {}

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  // Reading moves the descriptor's offset, so each call rewinds first. A failed seek gives empty
  // text, and a read error gives whatever was read before it.
  if (::lseek(fd, 0, SEEK_SET) != 0) return text;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string error_text(int error) { return std::strerror(error); }

// "<name>.<uuid>.tmp" beside the domain file: a save that was cut off.
bool half_saved(const std::string& file, const std::string& name) {
  // One dot, 36 UUID characters and ".tmp" follow the name: for "a.dom" that is 5 + 1 + 36 + 4 =
  // 46. The UUID part is checked for length only.
  const std::size_t size = name.size() + 1 + 36 + 4;
  return file.size() == size && file.compare(0, name.size() + 1, name + ".") == 0 &&
         file.compare(size - 4, 4, ".tmp") == 0;
}

void remove_half_saved(const fs::path& domain_file) {
  const std::string dom = domain_file.filename().string();
  const std::string inc = fs::path(cache_database_name(domain_file.string())).filename().string();
  std::error_code error;
  // A bare file name has an empty parent path, which cannot be iterated, so the current folder
  // stands in for it.
  const fs::path folder =
      domain_file.parent_path().empty() ? fs::path(".") : domain_file.parent_path();
  // The error_code overloads keep this cleanup from throwing: an unreadable folder just ends the
  // scan, and the build goes on.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (half_saved(file, dom) || half_saved(file, inc)) remove_quietly(it->path());
  }
}

}  // namespace

fs::path BuildLock::lock_name(const fs::path& domain_file) {
  return domain_file.string() + ".lock";
}

BuildLock::BuildLock(const fs::path& domain_file) : lock_(lock_name(domain_file)) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // There is no O_TRUNC because the text of an earlier holder is still needed below. O_CLOEXEC
    // keeps a program started by the build from inheriting the descriptor and holding the lock on.
    const int fd = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      throw std::runtime_error("Cannot make the lock file [" + lock_.string() + "]: " +
                               error_text(errno));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      throw std::runtime_error("The lock file [" + lock_.string() + "] is not a regular file");
    }
    // LOCK_NB makes a second build fail at once instead of waiting for the first to finish.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved now, since reading the holder's text and closing the descriptor can both overwrite
      // errno.
      const int error = errno;
      std::string holder = read_all(fd);
      ::close(fd);
      if (error != EWOULDBLOCK) {
        throw std::runtime_error("Cannot lock [" + lock_.string() + "]: " + error_text(error));
      }
      // Drops the list of work files: "pid 12 on h\nwork /tmp/a.dom\n" becomes "pid 12 on h". With
      // no such line, find() gives npos and the whole text stays.
      holder = holder.substr(0, holder.find("\nwork "));
      for (char& c : holder) {
        if (c == '\n') c = ' ';
      }
      while (!holder.empty() && holder.back() == ' ') holder.pop_back();
      if (holder.empty()) holder = "unnamed";
      throw std::runtime_error("The domain file [" + domain_file.string() +
                               "] is being built by another build (" + holder +
                               "); lock file [" + lock_.string() + "]");
    }
    // The holder before us may have removed the file between our open and our lock.
    struct stat named {};
    // A lock on an unlinked or replaced file excludes nobody, because the next build opens
    // whatever the name points to now. Device and inode together show whether it is still the same
    // file.
    if (::stat(lock_.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
        named.st_dev != opened.st_dev) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    break;
  }
  // Reached when all eight attempts locked a file that was no longer the one under the name.
  if (fd_ < 0) throw std::runtime_error("Cannot lock [" + lock_.string() + "]");

  // Text left behind: its build was killed. Its work files are ours to remove.
  std::istringstream stale(read_all(fd_));
  for (std::string line; std::getline(stale, line);) {
    if (line.rfind("work ", 0) == 0) remove_with_journal(line.substr(5));
  }
  remove_half_saved(domain_file);
  // This must come after the stale text has been read, because it truncates the file.
  write_holder();
}

BuildLock::~BuildLock() {
  if (fd_ < 0) return;
  // Removed while still locked, so no one takes over a lock that is going.
  std::error_code ignored;
  fs::remove(lock_, ignored);
  ::close(fd_);
}

void BuildLock::record(const fs::path& work_file) {
  // The path joins the list first because write_holder() rewrites the whole text from it.
  recorded_.push_back(work_file);
  write_holder();
}

void BuildLock::write_holder() {
  std::ostringstream text;
  char host[256] = {};
  // The last byte is never offered to gethostname(), so even a truncated name ends in a zero.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  text << "pid " << ::getpid() << " on " << host << '\n';
  for (const fs::path& file : recorded_) text << "work " << file.string() << '\n';
  const std::string bytes = text.str();
  // Best effort: the lock itself is the flock, the text only helps people and later builds.
  if (::ftruncate(fd_, 0) != 0) return;
  // Writing at offset 0 explicitly matters because read_all() has left the descriptor's offset
  // elsewhere.
  if (::pwrite(fd_, bytes.data(), bytes.size(), 0) < 0) return;
}

NvkCachFiles::~NvkCachFiles() {
  for (const fs::path& file : files_) remove_quietly(file);
}

fs::path NvkCachFiles::add_nvk(const std::string& source) {
  const fs::path path = fs::temp_directory_path() / generate_uniq_name("tmp-nvk-", ".nvk");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out << source << '\n';
    // Buffered text may reach the disk only here, so flushing before the check lets a full disk
    // show up as an error.
    out.flush();
  }
  if (!out) {
    const int error = errno;
    out.close();
    remove_quietly(path);
    throw std::runtime_error("Could not write the temporary source file " + path.string() +
                             ": " + (error != 0 ? std::strerror(error) : "write failed"));
  }
  // Registered only once written; the failure path above deletes its own file.
  files_.insert(path);
  return path;
}

fs::path NvkCachFiles::add_base64(const std::string& text) {
  // Decoding finishes before add_nvk() runs, so invalid text throws with no file created.
  return add_nvk(string::base64::decode(text));
}

}  // namespace compiler
}  // namespace jov
