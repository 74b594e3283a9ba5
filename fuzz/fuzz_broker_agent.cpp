// What bridges and the application read from each other besides the execution records: agent
// requests and receipts, broker.json, and the line framing itself. Any input must end in a
// record or a reader error; an accepted record must write text that reads back and writes the
// same text again; the line reader returns a whole line or nothing.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "broker/agent.h"
#include "broker/descriptor.h"
#include "broker/platform/line_io.h"
#include "common/json.h"

using namespace tamberlyn;

namespace {

std::string_view view(const SecretString& s) { return {s.data(), s.size()}; }

template <class T, class Write, class Parse>
void check_fixed_point(const T& record, Write write, Parse parse) {
  json::Writer first;
  write(first, record);
  const SecretString text = first.take();
  auto again = parse(view(text));
  if (!again) std::abort();
  json::Writer second;
  write(second, *again);
  if (view(second.take()) != view(text)) std::abort();
}

void check_line_reader(const std::uint8_t* data, std::size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fds[1], data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  auto line = broker::read_request_line(fds[0], std::chrono::milliseconds(10), nullptr);
  ::close(fds[0]);
  ::close(fds[1]);
  if (!line) return;
  const std::string_view got = line->view();
  if (got.empty() || got.back() != '\n' || got.size() > broker::kMaxLineBytes) std::abort();
  if (got.find('\n') != got.size() - 1) std::abort();
  if (got.size() > done || std::memcmp(got.data(), data, got.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto request = broker::parse_broker_request(text)) {
    check_fixed_point(*request, broker::write_broker_request, broker::parse_broker_request);
  }
  if (auto receipt = broker::parse_agent_receipt(text)) {
    check_fixed_point(*receipt, broker::write_agent_receipt, broker::parse_agent_receipt);
    json::Writer out;
    broker::write_agent_receipt(out, *receipt);
    auto back = broker::parse_agent_receipt(view(out.take()));
    if (!back || !(*back == *receipt)) std::abort();
  }
  if (auto descriptor = broker::parse_runtime_descriptor({data, size})) {
    check_fixed_point(*descriptor, broker::write_runtime_descriptor,
                      [](std::string_view t) { return broker::parse_runtime_descriptor(as_bytes(t)); });
  }
  check_line_reader(data, size);
  return 0;
}
