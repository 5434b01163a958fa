// A printed document held in fixed blocks until it goes out whole, or sent out block by block.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

namespace app {
namespace tool {

// A stream buffer that appends to a list of blocks: a long printout never moves or copies what
// it holds while it grows, and goes out block by block, so a document's printed text is in
// memory once (a string stream holds up to twice its size while it grows, and its str() is one
// more copy). With a sink, each block goes to the sink as it fills and is reused, so only the
// last block is held. Not thread-safe.
class ChunkedOutput : public std::streambuf {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  using Sink = std::function<void(const char*, std::size_t)>;

  ChunkedOutput() = default;
  ChunkedOutput(const ChunkedOutput&) = delete;
  ChunkedOutput& operator=(const ChunkedOutput&) = delete;

  // From now on every full block goes to `sink` instead of being kept.
  void set_sink(Sink sink) { sink_ = std::move(sink); }
  // The bytes already given to the sink: they can no longer be taken back.
  std::size_t sent() const { return sent_; }
  // The bytes written so far, sent ones included.
  std::size_t size() const {
    return sent_ + (blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlock +
                                              static_cast<std::size_t>(pptr() - pbase()));
  }
  // Keeps the first n bytes (n at most size()) and frees the blocks past them; bytes already
  // sent stay sent, so n below sent() keeps sent() bytes.
  void truncate(std::size_t n) {
    if (n >= size()) return;
    n = n > sent_ ? n - sent_ : 0;
    const std::size_t keep = n == 0 ? 0 : (n - 1) / kBlock + 1;
    blocks_.resize(keep);
    if (keep == 0) {
      setp(nullptr, nullptr);
      return;
    }
    char* last = blocks_.back().get();
    setp(last, last + kBlock);
    pbump(static_cast<int>(n - (keep - 1) * kBlock));
  }
  // Writes every byte held to `out`, in order, leaving out the first `skip` of them.
  void write_to(std::ostream& out, std::size_t skip = 0) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      std::size_t n = b + 1 < blocks_.size() ? kBlock : static_cast<std::size_t>(pptr() - pbase());
      const std::size_t left_out = skip < n ? skip : n;
      skip -= left_out;
      n -= left_out;
      if (n != 0) out.write(blocks_[b].get() + left_out, static_cast<std::streamsize>(n));
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (pptr() == epptr()) add_block();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize written = 0;
    while (written < n) {
      if (pptr() == epptr()) add_block();
      const std::streamsize room = epptr() - pptr();
      const std::streamsize step = room < n - written ? room : n - written;
      traits_type::copy(pptr(), s + written, static_cast<std::size_t>(step));
      pbump(static_cast<int>(step));
      written += step;
    }
    return written;
  }

 private:
  void add_block() {
    if (sink_ && !blocks_.empty()) {
      // Only called on a full block: it goes out and is written over.
      sink_(blocks_.back().get(), kBlock);
      sent_ += kBlock;
      char* block = blocks_.back().get();
      setp(block, block + kBlock);
      return;
    }
    blocks_.emplace_back(new char[kBlock]);
    char* block = blocks_.back().get();
    setp(block, block + kBlock);
  }
  std::vector<std::unique_ptr<char[]>> blocks_;
  Sink sink_;
  std::size_t sent_ = 0;
};

}  // namespace tool
}  // namespace app
