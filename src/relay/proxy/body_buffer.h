// A buffer for the bytes of a response body that the run proxy holds: its storage is taken once
// (when the length is known beforehand) or grows by doubling, and only the bytes written into it
// are ever copied or wiped, so the part it holds in reserve is never touched. Large blocks come
// from the zeroizing allocator's own mappings (huge pages where the system gives them).
//
// Everything written is wiped when the buffer is released; truncate() wipes what it drops, while
// reuse() keeps the old bytes until the release, for buffers that carry no value (a streamed
// body). Move-only; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tamberlyn::relay::proxy {

class BodyBuffer {
 public:
  BodyBuffer() = default;
  BodyBuffer(BodyBuffer&& other) noexcept;
  BodyBuffer& operator=(BodyBuffer&& other) noexcept;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  ~BodyBuffer();

  // Room for at least `bytes` bytes in all; throws std::bad_alloc when there is no memory.
  void reserve(std::size_t bytes);
  // Appends, doubling the storage when it is full.
  void append(std::span<const std::uint8_t> bytes);
  // Keeps the first `bytes` bytes (no more than it holds) and wipes the rest.
  void truncate(std::size_t bytes) noexcept;
  // Empty again with its storage kept; the old bytes are wiped at the release.
  void reuse() noexcept { size_ = 0; }
  // Wipes and releases the storage now.
  void clear() noexcept;

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<const std::uint8_t> span() const noexcept { return {data_, size_}; }
  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  void reallocate(std::size_t capacity);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t touched_ = 0;  // bytes ever written, from the front: what the release wipes
};

}  // namespace tamberlyn::relay::proxy
