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
  if (bytes_ != nullptr) munmap(bytes_, capacity_);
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
