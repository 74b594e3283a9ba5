// The line framing of MCP over standard input and output. Input: a frame is the bytes before a
// line feed, one carriage return before it dropped, at most 65,536 bytes (that carriage return
// counted); a longer line is skipped to its line feed without being held (but for its first and
// last few KB, where its id may be); what is left at the
// end of the input is a last frame unless it is empty or a lone carriage return. Output: one
// compact JSON message and a line feed per write, whole lines under one lock, so replies written
// from several threads never interleave.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tamberlyn::mcp {

inline constexpr std::size_t kMaxFrameBytes = 65'536;

// Reads frames from a blocking file descriptor (not owned). Used by one thread.
class FrameReader {
 public:
  enum class Status {
    Frame,    // `frame` holds the next frame
    TooLong,  // a line over the limit, skipped up to its line feed (or the end of input);
              // skipped_bytes() tells its length
    End,      // end of input (a read error counts as one)
  };

  explicit FrameReader(int fd, std::size_t limit = kMaxFrameBytes) : fd_(fd), limit_(limit) {}

  Status next(std::string& frame);
  // The length of the last line skipped as too long, its line feed not counted.
  [[nodiscard]] std::size_t skipped_bytes() const noexcept { return skipped_; }
  // Its first and last kKeptBytes bytes (the only ones held), where its id may be found.
  [[nodiscard]] std::string_view skipped_head() const noexcept { return head_; }
  [[nodiscard]] std::string_view skipped_tail() const noexcept { return tail_; }

  static constexpr std::size_t kKeptBytes = 4'096;

 private:
  int fd_;
  std::size_t limit_;
  std::string buffer_;
  std::size_t start_ = 0;     // the unread part of buffer_ begins here
  std::size_t searched_ = 0;  // bytes after start_ already searched for a line feed
  bool at_end_ = false;
  bool skipping_ = false;  // inside a line over the limit: its bytes are dropped as read
  std::size_t skipped_ = 0;
  std::string head_;
  std::string tail_;
  void keep_tail(const char* bytes, std::size_t n);
};

// Writes whole lines to a file descriptor (not owned). Thread-safe.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  // `json` and one line feed, written completely before any other line; false when the write
  // failed (the peer is gone).
  bool write_line(std::string_view json);

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace tamberlyn::mcp
