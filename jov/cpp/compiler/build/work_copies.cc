// File guards, unique temporary names and the temporary sources of a build.
#include "compiler/build/work_copies.h"

#include <sqlite3.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "format/domain_cache.h"
#include "util/base64.h"
#include "util/logger.h"

namespace jov {
namespace compiler {

namespace fs = std::filesystem;

namespace {

// Destructors call this: a file that cannot be deleted is logged and left.
void remove_quietly(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (!error) return;
  try {
    wlog::log(wlog::kCompilerComponent, wlog::kError, [&](std::ostream& out) {
      out << "Could not delete " << path.string() << ": " << error.message();
    });
  } catch (...) {
  }
}

// Holds the write lock of a database file while it is copied, so no write of the build can
// be half done in the copy. Files that are no database are copied as they are.
class CopyLock {
 public:
  explicit CopyLock(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      // The copy itself reports a missing file.
      sqlite3_close_v2(db_);
      db_ = nullptr;
      return;
    }
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw std::runtime_error("Cannot save " + path.string() +
                               " while a write transaction is open on it");
    }
  }
  ~CopyLock() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }

  CopyLock(const CopyLock&) = delete;
  CopyLock& operator=(const CopyLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// A name beside `target` that no one else uses.
fs::path sibling_name(const fs::path& target) {
  return target.parent_path() / generate_uniq_name(target.filename().string() + ".", ".tmp");
}

}  // namespace

std::string generate_uniq_name(std::string prefix, std::string suffix) {
  boost::uuids::random_generator generate;
  return prefix + boost::uuids::to_string(generate()) + suffix;
}

FileGuard::FileGuard(const fs::path& path)
    : dom_(path), dom_inc_(cache_database_name(path.string())) {}

TempFileGuard::TempFileGuard(const fs::path& path)
    : FileGuard(path),
      work_dom_(fs::temp_directory_path() / generate_uniq_name("mdc-", ".dom")),
      work_dom_inc_(cache_database_name(work_dom_.string())) {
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
  remove_quietly(work_dom_);
  remove_quietly(work_dom_inc_);
}

void TempFileGuard::save() {
  const CopyLock dom_lock(work_dom_);
  const CopyLock inc_lock(work_dom_inc_);
  // Renaming within one folder replaces a file at once: the pair is never half written.
  const fs::path new_dom = sibling_name(dom_);
  const fs::path new_inc = sibling_name(dom_inc_);
  try {
    fs::copy_file(work_dom_, new_dom);
    fs::copy_file(work_dom_inc_, new_inc);
    fs::rename(new_inc, dom_inc_);
    fs::rename(new_dom, dom_);
  } catch (...) {
    remove_quietly(new_dom);
    remove_quietly(new_inc);
    throw;
  }
}

OriginalFileGuard::OriginalFileGuard(const fs::path& path)
    : FileGuard(path), work_dom_(dom_), work_dom_inc_(cache_database_name(work_dom_.string())) {}

NvkCachFiles::~NvkCachFiles() {
  for (const fs::path& file : files_) remove_quietly(file);
}

fs::path NvkCachFiles::add_nvk(const std::string& source) {
  const fs::path path = fs::temp_directory_path() / generate_uniq_name("tmp-nvk-", ".nvk");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out << source << '\n';
    out.flush();
  }
  if (!out) {
    const int error = errno;
    out.close();
    remove_quietly(path);
    throw std::runtime_error("Could not write the temporary source file " + path.string() +
                             ": " + (error != 0 ? std::strerror(error) : "write failed"));
  }
  files_.insert(path);
  return path;
}

fs::path NvkCachFiles::add_base64(const std::string& text) {
  return add_nvk(string::base64::decode(text));
}

}  // namespace compiler
}  // namespace jov
