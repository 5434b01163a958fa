// Input providers, the input pool and attribute texts.
#include "util/input_pool.h"

#include <fstream>
#include <functional>

#include "util/file.h"
#include "util/string_utils.h"

namespace jov {

// Wraps texts and file paths as providers, queues them under one process-wide lock and hands each
// out once; separate helpers split and rejoin attribute texts. A queued file is just a path until
// its data or size is asked for, so a missing file shows up then.
IInputProvider::~IInputProvider() = default;

const std::string StringProvider::object_type = "si";
const std::string FileProvider::object_type = "fi";

std::mutex access;

StringProvider::StringProvider(const std::string& id, const std::string& data)
    : id_(id), data_(data) {}

// Documents with the same text get the same id.
StringProvider::StringProvider(const std::string& data)
    : id_("stream_" + std::to_string(std::hash<std::string>()(data))), data_(data) {}

FileProvider::FileProvider(const std::string& path) : path_(path) {}

std::string FileProvider::get_data() const { return file::load(path_.c_str()); }

long FileProvider::size() const {
  // Opened at its end, the stream's position is the size and nothing is read.
  std::ifstream in(path_, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  return static_cast<long>(in.tellg());
}

void InputPool::add_data(const std::string& id, const std::string& data) {
  std::lock_guard<std::mutex> lock(access);
  queue_.push_back(std::make_shared<StringProvider>(id, data));
}

void InputPool::add_data(const std::string& data) {
  std::lock_guard<std::mutex> lock(access);
  queue_.push_back(std::make_shared<StringProvider>(data));
}

void InputPool::add_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(access);
  queue_.push_back(std::make_shared<FileProvider>(path));
}

std::shared_ptr<InputPool::Entry> InputPool::get() {
  std::lock_guard<std::mutex> lock(access);
  if (queue_.empty()) return nullptr;
  // The provider is moved out before pop_front destroys its slot.
  auto entry = std::make_shared<Entry>(std::string(), std::move(queue_.front()), false);
  queue_.pop_front();
  // Pool and caller share this entry, so what the caller changes in it shows in handed_out().
  handed_out_.push_back(entry);
  return entry;
}

AttributePairs string2attributes(const std::string& text) {
  AttributePairs pairs;
  for (const std::string& part : string::split_vector(text, ';', true)) {
    // The first "=" splits: "a=b=c" gives key "a" and value "b=c".
    const size_t eq = part.find('=');
    if (eq == std::string::npos) continue;
    pairs.emplace_back(part.substr(0, eq), part.substr(eq + 1));
  }
  return pairs;
}

AttributePairs string2attributes(const char* text, int size) {
  // The text needs no terminator, but size must not be negative: the cast would make it huge.
  return string2attributes(std::string(text, static_cast<size_t>(size)));
}

const std::string& get_attribute(const AttributePairs& pairs, const std::string& key) {
  // Static, so the returned reference outlives the call; a missing key reads like an empty value.
  static const std::string empty;
  for (const auto& pair : pairs) {
    if (pair.first == key) return pair.second;
  }
  return empty;
}

std::ostream& operator<<(std::ostream& os, const std::pair<std::string, std::string>& pair) {
  return os << pair.first << '=' << pair.second;
}

std::ostream& operator<<(std::ostream& os, const AttributePairs& pairs) {
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) os << ';';
    os << pairs[i];
  }
  return os;
}

}  // namespace jov
