// The line framing of MCP over standard input and output. Input: a frame is the bytes before a
// line feed, one carriage return before it dropped, at most 65,536 bytes (that carriage return
// counted); what is left at the end of the input is a last frame unless it is empty or a lone
// carriage return. Output: one compact JSON message and a line feed per write, whole lines
// under one lock, so replies written from several threads never interleave.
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
    TooLong,  // more than the limit before a line feed: the input ends here
    End,      // end of input (a read error counts as one)
  };

  explicit FrameReader(int fd, std::size_t limit = kMaxFrameBytes) : fd_(fd), limit_(limit) {}

  Status next(std::string& frame);

 private:
  int fd_;
  std::size_t limit_;
  std::string buffer_;
  std::size_t start_ = 0;     // the unread part of buffer_ begins here
  std::size_t searched_ = 0;  // bytes after start_ already searched for a line feed
  bool at_end_ = false;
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
