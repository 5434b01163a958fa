// The queue of input documents (in-memory texts and files) that programs and the compiler
// process, and the attribute text helpers (key=value pairs separated by ";").
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "util/export.h"

namespace jov {

// One input document. Providers are immutable and may be used on any thread.
class NORVIK_EXPORT IInputProvider {
 public:
  // Defined out of line so the vtable is emitted (and exported) from one place.
  virtual ~IInputProvider();
  virtual const std::string& type() const = 0;
  virtual const std::string& get_id() const = 0;
  virtual std::string get_data() const = 0;
  virtual long size() const = 0;
};

class NORVIK_EXPORT StringProvider : public IInputProvider {
 public:
  static const std::string object_type;  // "si"

  StringProvider(const std::string& id, const std::string& data);
  // The identity is "stream_" and the decimal std::hash of the text.
  explicit StringProvider(const std::string& data);

  const std::string& type() const override { return object_type; }
  const std::string& get_id() const override { return id_; }
  std::string get_data() const override { return data_; }
  long size() const override { return static_cast<long>(data_.size()); }

 private:
  std::string id_;
  std::string data_;
};

class NORVIK_EXPORT FileProvider : public IInputProvider {
 public:
  static const std::string object_type;  // "fi"

  explicit FileProvider(const std::string& path);

  const std::string& type() const override { return object_type; }
  const std::string& get_id() const override { return path_; }
  // The file's content; throws std::runtime_error "can not open file <path>".
  std::string get_data() const override;
  // The file's byte size, read anew on every call; -1 when it cannot be opened.
  long size() const override;

 private:
  std::string path_;
};

// The process-wide mutex every pool holds while it adds or hands out a document.
extern NORVIK_EXPORT std::mutex access;

// A queue of input documents handed out in the order they were added, each to exactly one
// caller. add_* and get are thread-safe; queue() is for readers of a pool no thread changes.
class NORVIK_EXPORT InputPool {
 public:
  // (text for the caller's use, provider, flag for the caller's use).
  using Entry = std::tuple<std::string, std::shared_ptr<IInputProvider>, bool>;
  using Queue = std::deque<std::shared_ptr<IInputProvider>>;

  void add_data(const std::string& id, const std::string& data);
  void add_data(const std::string& data);
  // The file is not opened here.
  void add_file(const std::string& path);

  // The oldest document not yet handed out, or an empty pointer when there is none. The pool
  // keeps a reference to every entry it hands out until it is destroyed.
  std::shared_ptr<Entry> get();

  const Queue& queue() const { return queue_; }
  const std::vector<std::shared_ptr<Entry>>& handed_out() const { return handed_out_; }

 private:
  Queue queue_;
  std::vector<std::shared_ptr<Entry>> handed_out_;
};

using AttributePairs = std::vector<std::pair<std::string, std::string>>;

// Splits "k=v;k2=v2" into pairs in order; parts without "=" are dropped, nothing is trimmed,
// keys may repeat.
NORVIK_EXPORT AttributePairs string2attributes(const std::string& text);
NORVIK_EXPORT AttributePairs string2attributes(const char* text, int size);
// The value of the first pair with this key, or a reference to one shared empty string.
NORVIK_EXPORT const std::string& get_attribute(const AttributePairs& pairs,
                                               const std::string& key);

// key=value, and pairs joined by ";" (the attribute text again).
NORVIK_EXPORT std::ostream& operator<<(std::ostream& os,
                                       const std::pair<std::string, std::string>& pair);
NORVIK_EXPORT std::ostream& operator<<(std::ostream& os, const AttributePairs& pairs);

}  // namespace jov
