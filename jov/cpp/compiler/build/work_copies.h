// Which files a build writes and how the result reaches the domain file: file guards over the
// domain file and its cache database, the unique names of a build's temporary files, and the
// temporary sources made from source text passed in the options.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace jov {
namespace compiler {

// prefix + a new random version-4 UUID (36 lower-case characters, 8-4-4-4-12) + suffix.
// Thread-safe.
std::string generate_uniq_name(std::string prefix, std::string suffix);

// The domain file a build produces, the files it writes and how they become the domain file.
// Guards belong to the build's thread.
class FileGuard {
 public:
  // `dom` = path, `dom_inc` = path + "_inc".
  explicit FileGuard(const std::filesystem::path& path);

  // Makes what the build wrote visible at dom() and its cache database.
  virtual void save() = 0;
  virtual std::filesystem::path dom() const { return dom_; }
  // The domain file the build opens, and its cache database.
  virtual std::filesystem::path copy_to_work_on() const = 0;
  virtual std::filesystem::path copy_inc_to_work_on() const = 0;
  virtual ~FileGuard() = default;

  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 protected:
  std::filesystem::path dom_;
  std::filesystem::path dom_inc_;
};

// Work copies in the temporary folder: the build writes the copies and save() puts them in
// place of the pair; the copies go with the guard, so a build that never saves leaves the pair
// as it was.
class TempFileGuard : public FileGuard {
 public:
  // How the work copies start: as copies of the pair, or absent (a full build writes them
  // from nothing, and the pair stays as it was until save()).
  enum class Start { copy, empty };

  // With Start::copy, copies the domain file (which must exist) and, when it exists, its
  // cache database to "mdc-<uuid>.dom" and its "_inc" in the temporary folder. Throws
  // std::filesystem::filesystem_error when a copy fails, after removing what it made.
  explicit TempFileGuard(const std::filesystem::path& path, Start start = Start::copy);
  // Deletes the work copies and their journals; what cannot be deleted is logged and left.
  ~TempFileGuard() override;

  // Copies both work copies to temporary names beside the pair, then renames them into place,
  // cache first. A failed copy leaves the pair untouched and throws
  // std::filesystem::filesystem_error. Call it with no write transaction open on the copies:
  // a copy taken meanwhile could be cut; an open one throws std::runtime_error.
  void save() override;
  std::filesystem::path copy_to_work_on() const override { return work_dom_; }
  std::filesystem::path copy_inc_to_work_on() const override { return work_dom_inc_; }

 private:
  std::filesystem::path work_dom_;
  std::filesystem::path work_dom_inc_;
};

// The build writes the pair in place; nothing is copied, saved or deleted.
class OriginalFileGuard : public FileGuard {
 public:
  explicit OriginalFileGuard(const std::filesystem::path& path);

  void save() override {}
  std::filesystem::path copy_to_work_on() const override { return work_dom_; }
  std::filesystem::path copy_inc_to_work_on() const override { return work_dom_inc_; }

 private:
  std::filesystem::path work_dom_;
  std::filesystem::path work_dom_inc_;
};

// Keeps two builds from writing one domain file at once: an exclusive lock on "<domain>.lock"
// beside it, held for the life of the object, whose text names the holder and the work files
// it made. A lock left by a build that no longer runs is taken over, and the work files it
// lists, with any half-saved copies beside the domain file, are removed first.
class BuildLock {
 public:
  // Throws std::runtime_error naming the domain file, the holder and the lock file when a
  // running build holds the lock, or naming the lock file when it cannot be made.
  explicit BuildLock(const std::filesystem::path& domain_file);
  // Removes the lock file. Never throws.
  ~BuildLock();

  BuildLock(const BuildLock&) = delete;
  BuildLock& operator=(const BuildLock&) = delete;

  // Notes a work file (and so its journal) for whoever finds this lock stale.
  void record(const std::filesystem::path& work_file);
  static std::filesystem::path lock_name(const std::filesystem::path& domain_file);

 private:
  void write_holder();

  std::filesystem::path lock_;
  std::vector<std::filesystem::path> recorded_;
  int fd_ = -1;
};

// The temporary source files of one build; deletes them when it goes. Not thread-safe.
class NvkCachFiles {
 public:
  NvkCachFiles() = default;
  // Deletes every file still there; what cannot be deleted is logged and left.
  ~NvkCachFiles();

  NvkCachFiles(const NvkCachFiles&) = delete;
  NvkCachFiles& operator=(const NvkCachFiles&) = delete;

  // Writes the text and one line end to a new "tmp-nvk-<uuid>.nvk" in the temporary folder and
  // returns its path. Throws std::runtime_error naming the path and the reason when the file
  // cannot be written (nothing is left behind), and std::filesystem::filesystem_error when
  // there is no temporary folder.
  std::filesystem::path add_nvk(const std::string& source);
  // The same for Base64 text; throws the decoder's exception for invalid text (no file made).
  std::filesystem::path add_base64(const std::string& text);

  const std::set<std::filesystem::path>& files() const { return files_; }

 private:
  std::set<std::filesystem::path> files_;
};

}  // namespace compiler
}  // namespace jov
