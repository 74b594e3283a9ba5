#include "relay/proxy/body_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "common/bytes.h"

namespace tamberlyn::relay::proxy {

namespace {

constexpr std::size_t kFirstCapacity = 4096;

bool large(std::size_t capacity) {
  return detail::kLargeBlocks && capacity >= detail::kLargeBlockBytes;
}

// Large blocks are mapped in whole huge pages: the rest of the last one is used too.
std::size_t rounded(std::size_t capacity) {
  if (!large(capacity)) return capacity;
  const std::size_t unit = detail::kLargeBlockBytes;
  if (capacity > SIZE_MAX - unit) throw std::bad_alloc();
  return (capacity + unit - 1) / unit * unit;
}

std::uint8_t* allocate(std::size_t capacity) {
  if (large(capacity)) return static_cast<std::uint8_t*>(detail::allocate_large_block(capacity));
  return std::allocator<std::uint8_t>{}.allocate(capacity);
}

void release(std::uint8_t* p, std::size_t capacity) noexcept {
  if (p == nullptr) return;
  if (large(capacity)) {
    detail::release_large_block(p, capacity);
  } else {
    std::allocator<std::uint8_t>{}.deallocate(p, capacity);
  }
}

}  // namespace

BodyBuffer::BodyBuffer(BodyBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      touched_(std::exchange(other.touched_, 0)) {}

BodyBuffer& BodyBuffer::operator=(BodyBuffer&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    touched_ = std::exchange(other.touched_, 0);
  }
  return *this;
}

BodyBuffer::~BodyBuffer() { clear(); }

void BodyBuffer::reserve(std::size_t bytes) {
  if (bytes > capacity_) reallocate(bytes);
}

void BodyBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (bytes.size() > capacity_ - size_) {
    if (bytes.size() > SIZE_MAX - size_) throw std::bad_alloc();
    const std::size_t needed = size_ + bytes.size();
    const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
    reallocate(std::max({needed, doubled, kFirstCapacity}));
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  touched_ = std::max(touched_, size_);
}

void BodyBuffer::truncate(std::size_t bytes) noexcept {
  if (bytes >= size_) return;
  secure_wipe(data_ + bytes, size_ - bytes);
  size_ = bytes;
}

void BodyBuffer::clear() noexcept {
  secure_wipe(data_, touched_);
  release(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = touched_ = 0;
}

void BodyBuffer::reallocate(std::size_t capacity) {
  capacity = rounded(capacity);
  std::uint8_t* moved = allocate(capacity);
  if (size_ != 0) std::memcpy(moved, data_, size_);
  secure_wipe(data_, touched_);
  release(data_, capacity_);
  data_ = moved;
  capacity_ = capacity;
  touched_ = size_;
}

}  // namespace tamberlyn::relay::proxy
