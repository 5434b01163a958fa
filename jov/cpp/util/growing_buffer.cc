// A byte buffer over its own pages, grown by remapping them.
#include "util/growing_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace jov {
namespace {

// The first mapping: a short document's text fits it, and one mapping costs two system calls.
constexpr std::size_t kFirstRoom = 64 << 10;

std::size_t page_rounded(std::size_t n) {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// The largest mapping kept for the thread's next buffer. A document's text is let go as the
// next one is written: mapped anew each time, its pages were cleared by the system again for
// every document (most of a corpus run's page faults).
constexpr std::size_t kMostKept = 64 << 20;

// The mapping a buffer of this thread let go, for the next one the thread grows; unmapped when
// the thread ends.
struct KeptMapping {
  char* bytes = nullptr;
  std::size_t capacity = 0;
  ~KeptMapping() {
    if (bytes != nullptr) munmap(bytes, capacity);
  }
};
thread_local KeptMapping kept;

}  // namespace

GrowingBuffer::GrowingBuffer(GrowingBuffer&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

GrowingBuffer& GrowingBuffer::operator=(GrowingBuffer&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

GrowingBuffer::~GrowingBuffer() { release(); }

void GrowingBuffer::release() {
  if (bytes_ != nullptr) {
    // The larger of the two mappings is kept, up to a limit.
    if (capacity_ <= kMostKept && capacity_ > kept.capacity) {
      std::swap(bytes_, kept.bytes);
      std::swap(capacity_, kept.capacity);
    }
    if (bytes_ != nullptr) munmap(bytes_, capacity_);
  }
  bytes_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void GrowingBuffer::clear() {
  size_ = 0;
  if (bytes_ != nullptr) bytes_[0] = '\0';
}

GrowingBuffer& GrowingBuffer::assign(std::string_view text) {
  clear();
  append(text.data(), text.size());
  return *this;
}

void GrowingBuffer::append(const char* text, std::size_t n) {
  if (n == 0) return;
  reserve_more(n);
  std::memcpy(free_room(), text, n);
  commit(n);
}

void GrowingBuffer::reserve_more(std::size_t n) {
  if (n <= room_left()) return;
  if (bytes_ == nullptr && kept.bytes != nullptr) {
    bytes_ = std::exchange(kept.bytes, nullptr);
    capacity_ = std::exchange(kept.capacity, 0);
    bytes_[0] = '\0';
    if (n <= room_left()) return;
  }
  // Doubling: the mapping is virtual until written, and a remap moves its pages without a copy.
  const std::size_t wanted = page_rounded(std::max({size_ + n + 1, 2 * capacity_, kFirstRoom}));
  void* bytes = bytes_ == nullptr
                    ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                           -1, 0)
                    : mremap(bytes_, capacity_, wanted, MREMAP_MAYMOVE);
  if (bytes == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<char*>(bytes);
  capacity_ = wanted;
}

void GrowingBuffer::commit(std::size_t n) {
  size_ += n;
  bytes_[size_] = '\0';
}

}  // namespace jov
