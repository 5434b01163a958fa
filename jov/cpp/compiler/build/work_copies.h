// Which files a build writes and how the result reaches the domain file: file guards over the
// domain file and its cache database, the unique names of a build's temporary files, and the
// temporary sources made from source text passed in the options.
#pragma once

#include <filesystem>
#include <set>
#include <string>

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
  // Copies the domain file (which must exist) and, when it exists, its cache database to
  // "mdc-<uuid>.dom" and its "_inc" in the temporary folder. Throws
  // std::filesystem::filesystem_error when a copy fails, after removing what it made.
  explicit TempFileGuard(const std::filesystem::path& path);
  // Deletes the work copies; what cannot be deleted is logged and left.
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
