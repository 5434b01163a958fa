// Compiling break rules into their binary image and keeping it in the cache file.
#include "runtime/language/core/tokenizer_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <unicode/parseerr.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/language/core/compiled_rules.h"
#include "runtime/language/core/console_output.h"
#include "runtime/language/core/language_files.h"
#include "runtime/language/core/language_module.h"
#include "util/exception.h"
#include "util/file.h"
#include "util/logger.h"

namespace jov {
namespace norvik {
namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "[Tokenizer] ";

// A damaged image can crash ICU or make its iterator loop, so the image is followed by a
// trailer of its own (magic, length, checksum) that is checked before ICU sees the bytes.
constexpr char kTrailerMagic[8] = {'n', 'v', 'k', 'r', 'b', 'b', 'i', '1'};
constexpr std::size_t kTrailerSize = sizeof kTrailerMagic + 8 + 8;

uint64_t checksum(const uint8_t* bytes, std::size_t length) {
  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

void put_u64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get_u64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

std::string trailer_for(const uint8_t* image, std::size_t length) {
  uint8_t trailer[kTrailerSize];
  std::memcpy(trailer, kTrailerMagic, sizeof kTrailerMagic);
  put_u64(trailer + sizeof kTrailerMagic, length);
  put_u64(trailer + sizeof kTrailerMagic + 8, checksum(image, length));
  return std::string(reinterpret_cast<const char*>(trailer), kTrailerSize);
}

// The image's length when the file's `size` bytes end in a trailer that matches them.
bool trailer_matches(const uint8_t* bytes, std::size_t size, std::size_t& length) {
  if (size <= kTrailerSize) return false;  // an empty image is no image
  const uint8_t* trailer = bytes + size - kTrailerSize;
  if (std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) != 0) return false;
  if (get_u64(trailer + sizeof kTrailerMagic) != size - kTrailerSize) return false;
  length = size - kTrailerSize;
  return get_u64(trailer + sizeof kTrailerMagic + 8) == checksum(bytes, length);
}

template <typename Compose>
void log(unsigned short level, Compose&& compose) {
  jov::wlog::log(jov::wlog::kRuntimeComponent, level, compose);
}

// True when the rule file was changed after the cache was written.
bool older_than_rules(const fs::path& cache, const fs::path& rules) {
  std::error_code rules_error;
  std::error_code cache_error;
  const fs::file_time_type rules_time = fs::last_write_time(rules, rules_error);
  const fs::file_time_type cache_time = fs::last_write_time(cache, cache_error);
  return !rules_error && !cache_error && cache_time < rules_time;
}

void drop_owned_image(LanguageModuleData& data) {
  if (data.owns_tokenizer_rules) delete[] data.tokenizer_rules;
  data.tokenizer_rules = nullptr;
  data.tokenizer_rules_size = 0;
  data.owns_tokenizer_rules = false;
}

// The cache file's image in a new buffer of the data; true when its trailer matches and ICU
// accepts it. A mismatch is logged as a warning naming the file (the cache is then rebuilt).
bool read_cache(const std::string& cache, LanguageModuleData& data) {
  drop_owned_image(data);
  try {
    if (!fs::is_regular_file(cache)) throw std::runtime_error("not a file");
    std::ifstream in(cache, std::ios::binary);
    in.exceptions(std::ios::failbit | std::ios::badbit);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > static_cast<std::streamoff>(INT32_MAX)) throw std::length_error("too long");
    in.seekg(0, std::ios::beg);
    uint8_t* buffer = new uint8_t[static_cast<std::size_t>(size)];
    data.tokenizer_rules = buffer;
    data.tokenizer_rules_size = static_cast<int32_t>(size);
    data.owns_tokenizer_rules = true;
    in.read(reinterpret_cast<char*>(buffer), size);
  } catch (const std::exception&) {
    drop_owned_image(data);
    throw std::runtime_error("can not read tokenizer cache file." + cache);
  }
  std::size_t length = 0;
  if (!trailer_matches(data.tokenizer_rules, static_cast<std::size_t>(data.tokenizer_rules_size),
                       length)) {
    log(jov::wlog::kWarning, [&](std::ostream& out) {
      out << kPrefix << "Damaged cache file, rebuilt from the rules : " << cache;
    });
    drop_owned_image(data);
    return false;
  }
  data.tokenizer_rules_size = static_cast<int32_t>(length);
  UErrorCode status = U_ZERO_ERROR;
  icu::RuleBasedBreakIterator test(data.tokenizer_rules,
                                   static_cast<uint32_t>(data.tokenizer_rules_size), status);
  if (U_SUCCESS(status)) return true;
  drop_owned_image(data);
  return false;
}

bool write_all(int fd, const uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the image to a new file beside the cache and renames it over the cache, so that a
// reader never sees a partial image, whoever else writes the same cache at the same time.
bool write_cache(const std::string& cache, const uint8_t* image, std::size_t length) {
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = cache + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  const std::string trailer = trailer_for(image, length);
  bool written = write_all(fd, image, length) &&
                 write_all(fd, reinterpret_cast<const uint8_t*>(trailer.data()), trailer.size());
  written = (::fsync(fd) == 0) && written;
  written = (::close(fd) == 0) && written;
  if (written && std::rename(temporary.c_str(), cache.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

void check_tokenizer_cache_file(const fs::path& rules, const std::string& name,
                                LanguageModuleData& data) {
  const std::string cache = rules.string() + "_cache";
  if (fs::exists(cache)) {
    log(jov::wlog::kTrace, [&](std::ostream& out) {
      out << kPrefix << "Check : " << rules << ":" << core::modification_seconds(rules)
          << " <= " << cache << ":" << core::modification_seconds(cache);
    });
    if (older_than_rules(cache, rules)) {
      log(jov::wlog::kTrace, [&](std::ostream& out) {
        out << kPrefix << "Rules changed since : " << cache;
      });
    } else {
      log(jov::wlog::kTrace, [&](std::ostream& out) { out << kPrefix << "Read cached : " << cache; });
      if (read_cache(cache, data)) return;
    }
  }
  create_tokenizer_cache_file(rules, name, data);
}

void create_tokenizer_cache_file(const fs::path& rules, const std::string& name,
                                 LanguageModuleData& data) {
  std::string text;
  try {
    text = jov::file::load(rules.c_str());
  } catch (const std::exception&) {
    std::ostringstream message;
    message << "Missing tokenizer file: [" << name << "] " << rules.string();
    throw jov::Exception(message);
  }
  if (text.empty()) {
    // Kept as it was (the tokenizer falls back to its defaults), but not in silence: the
    // analysis differs from the one the language was made for.
    log(jov::wlog::kWarning, [&](std::ostream& out) {
      out << kPrefix << "The tokenizer file " << rules.string() << " of [" << name
          << "] is empty: its rules are not used";
    });
    return;
  }
  // A notice, not a result: standard output may be carrying a JSON document.
  core::write_standard_error("Optimizing the " + name +
                             " tokenizer file, this will take a while ...\n");

  auto compiled = std::make_shared<core::CompiledRules>();
  UParseError parse_error{};
  UErrorCode status = U_ZERO_ERROR;
  compiled->iterator = std::make_unique<icu::RuleBasedBreakIterator>(
      icu::UnicodeString::fromUTF8(text), parse_error, status);
  if (U_FAILURE(status)) {
    std::ostringstream message;
    message << "Loading regex parser :\n - file:" << rules.string()
            << "\n - line:" << parse_error.line << ":" << parse_error.offset;
    throw jov::Exception(message);
  }
  drop_owned_image(data);
  data.tokenizer = compiled;
  uint32_t length = 0;
  data.tokenizer_rules = compiled->iterator->getBinaryRules(length);
  data.tokenizer_rules_size = static_cast<int32_t>(length);

  const std::string cache = rules.string() + "_cache";
  log(jov::wlog::kInfo, [&](std::ostream& out) { out << kPrefix << "Write cached : " << cache; });
  if (!write_cache(cache, data.tokenizer_rules, length)) {
    log(jov::wlog::kWarning, [&](std::ostream& out) {
      out << kPrefix << "Can not write cache file : " << cache;
    });
  }
}

void create_tokenizer_cache_file(const std::string& rules) {
  const fs::path path(rules);
  LanguageModuleData data(path.filename().string());
  check_tokenizer_cache_file(path, path.filename().string(), data);
}

}  // namespace norvik
}  // namespace jov
