#include "mcp/stdio.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tamberlyn::mcp {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

void drop_carriage_return(std::string& frame) {
  if (!frame.empty() && frame.back() == '\r') frame.pop_back();
}

}  // namespace

FrameReader::Status FrameReader::next(std::string& frame) {
  for (;;) {
    const std::size_t available = buffer_.size() - start_;
    if (skipping_) {
      const char* base = buffer_.data() + start_;
      const void* lf = std::memchr(base, '\n', available);
      if (lf != nullptr) {
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
        keep_tail(base, length);
        skipped_ += length;
        start_ += length + 1;
        skipping_ = false;
        return Status::TooLong;
      }
      keep_tail(base, available);
      skipped_ += available;
      start_ = buffer_.size();
      if (at_end_) {
        skipping_ = false;
        return Status::TooLong;
      }
    } else {
      // Never look past the limit plus one byte: a line feed there would end a frame too long.
      const std::size_t window = std::min(available, limit_ + 1);
      if (searched_ < window) {
        const char* base = buffer_.data() + start_;
        const void* lf = std::memchr(base + searched_, '\n', window - searched_);
        if (lf != nullptr) {
          const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
          frame.assign(base, length);
          drop_carriage_return(frame);
          start_ += length + 1;
          searched_ = 0;
          return Status::Frame;
        }
        searched_ = window;
      }
      if (available > limit_) {
        // Too long already: the rest of the line is dropped as it comes, never held.
        skipping_ = true;
        skipped_ = 0;
        searched_ = 0;
        head_.assign(buffer_, start_, kKeptBytes);
        tail_.clear();
        continue;
      }
      if (at_end_) {
        frame.assign(buffer_, start_, std::string::npos);
        buffer_.clear();
        start_ = searched_ = 0;
        drop_carriage_return(frame);
        if (!frame.empty()) return Status::Frame;
        return Status::End;
      }
    }
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + kReadChunk);
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data() + old_size, kReadChunk);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(old_size + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) at_end_ = true;
  }
}

void FrameReader::keep_tail(const char* bytes, std::size_t n) {
  if (n >= kKeptBytes) {
    tail_.assign(bytes + (n - kKeptBytes), kKeptBytes);
    return;
  }
  tail_.append(bytes, n);
  if (tail_.size() > kKeptBytes) tail_.erase(0, tail_.size() - kKeptBytes);
}

bool LineWriter::write_line(std::string_view json) {
  static constexpr char kNewline = '\n';
  std::lock_guard lock(mutex_);
  iovec parts[2] = {{const_cast<char*>(json.data()), json.size()},
                    {const_cast<char*>(&kNewline), 1}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t n = ::writev(fd_, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<std::size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace tamberlyn::mcp
