#include "broker/client/client.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "broker/platform/line_io.h"
#include "broker/platform/local_socket.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/time.h"

namespace tamberlyn::broker {

namespace {

constexpr std::string_view kSocketName = "broker.sock";
constexpr std::string_view kDescriptorName = "broker.json";
constexpr std::size_t kReplyReadStep = 65'536;
constexpr std::size_t kAgentReadStep = 4'096;
constexpr std::size_t kMinTokenBytes = 43;
constexpr std::size_t kMaxTokenBytes = 128;
constexpr std::size_t kMaxEndpointBytes = 4'096;

IoError denied(std::string_view message) {
  return IoError::make(IoErrorKind::PermissionDenied, message);
}

struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> parts;
  bool operator==(const PathParts&) const = default;
};

PathParts split_path(std::string_view path) {
  PathParts out;
  out.absolute = path.starts_with('/');
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t next = path.find('/', i);
    const std::size_t end = next == std::string_view::npos ? path.size() : next;
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") out.parts.push_back(part);
    i = end + 1;
  }
  return out;
}

// The endpoint must name broker.sock directly inside the runtime directory.
bool endpoint_inside(std::string_view endpoint, const std::filesystem::path& runtime_dir) {
  const std::size_t slash = endpoint.rfind('/');
  if (slash == std::string_view::npos) return false;  // a bare name has no directory
  if (endpoint.substr(slash + 1) != kSocketName) return false;
  std::string_view parent = endpoint.substr(0, slash);
  if (parent.empty()) parent = "/";
  return paths_equal(std::filesystem::path(std::string(parent)), runtime_dir);
}

// Connects and makes sure the other end runs as this user before anything is written to it.
std::expected<fs::UniqueFd, IoError> connect_to_broker(const RuntimeDescriptor& descriptor) {
  auto name = make_endpoint_name(descriptor.endpoint, descriptor.endpoint_kind);
  if (!name) {
    if (name.error().message == kUnsupportedEndpointText) {
      return std::unexpected(IoError::make(IoErrorKind::InvalidData, kUnsupportedEndpointText));
    }
    return std::unexpected(std::move(name).error());
  }
  auto socket = connect_local(*name);
  if (!socket) return socket;
  auto uid = peer_uid(socket->get());
  if (!uid) return std::unexpected(std::move(uid).error());
  if (*uid != ::getuid()) return std::unexpected(denied(kBrokerPeerText));
  return socket;
}

std::expected<void, IoError> send_all_blocking(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return std::unexpected(IoError::make(IoErrorKind::WriteZero, "broker request"));
    } else if (errno != EINTR) {
      return std::unexpected(IoError::from_errno(errno, "broker request"));
    }
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> find_runtime_dir(const platform::DirsEnvironment& env) {
  return platform::runtime_directory(env);
}

std::optional<std::filesystem::path> find_runtime_dir() { return platform::runtime_directory(); }

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return split_path(a.native()) == split_path(b.native());
}

std::expected<RuntimeDescriptor, IoError> load_runtime_descriptor(
    const std::optional<std::filesystem::path>& runtime_dir, std::uint64_t now_ms) {
  if (!runtime_dir) {
    return std::unexpected(IoError::make(IoErrorKind::NotFound, kRuntimeUnavailableText));
  }
  const uid_t uid = ::getuid();
  struct ::stat dir_entry {};
  if (::lstat(runtime_dir->c_str(), &dir_entry) != 0) {
    return std::unexpected(IoError::from_errno(errno, "inspect " + runtime_dir->string()));
  }
  if (!S_ISDIR(dir_entry.st_mode)) return std::unexpected(denied(kUnsafeRuntimeDirectoryText));
  if ((dir_entry.st_mode & 077) != 0 || dir_entry.st_uid != uid) {
    return std::unexpected(denied(kRuntimeDirectoryPermissionsText));
  }
  const std::filesystem::path file = *runtime_dir / kDescriptorName;
  struct ::stat file_entry {};
  if (::lstat(file.c_str(), &file_entry) != 0) {
    return std::unexpected(IoError::from_errno(errno, "inspect " + file.string()));
  }
  if (!S_ISREG(file_entry.st_mode)) return std::unexpected(denied(kUnsafeRuntimeFileText));
  if ((file_entry.st_mode & 077) != 0 || file_entry.st_uid != uid) {
    return std::unexpected(denied(kRuntimeFilePermissionsText));
  }
  struct ::stat followed {};
  if (::stat(file.c_str(), &followed) != 0) {
    return std::unexpected(IoError::from_errno(errno, "inspect " + file.string()));
  }
  if (static_cast<std::uint64_t>(followed.st_size) > kMaxDescriptorBytes) {
    return std::unexpected(denied(kRuntimeSizeText));
  }
  auto dir = fs::open_directory(*runtime_dir);
  if (!dir) return std::unexpected(IoError::from_errno(dir.error().err, dir.error().context));
  auto bytes =
      fs::read_secret_file_at(dir->get(), std::string(kDescriptorName), kMaxDescriptorBytes);
  if (!bytes) return std::unexpected(IoError::from_errno(bytes.error().err, bytes.error().context));
  auto parsed = parse_runtime_descriptor(bytes->span());
  bytes->clear();
  if (!parsed) return std::unexpected(IoError::make(IoErrorKind::InvalidData, kInvalidRuntimeText));

  const RuntimeDescriptor& d = *parsed;
  const bool valid = d.protocol == kDescriptorProtocol && !d.endpoint.empty() &&
                     d.endpoint.size() <= kMaxEndpointBytes &&
                     (d.endpoint_kind == kEndpointKindFilesystem ||
                      d.endpoint_kind == kEndpointKindNamespaced) &&
                     d.session_token.size() >= kMinTokenBytes &&
                     d.session_token.size() <= kMaxTokenBytes && d.expires_at_ms >= now_ms;
  if (!valid) return std::unexpected(denied(kExpiredRuntimeText));
  // Only the socket file of our own directory gets the token: a name in the abstract namespace
  // can be bound by any program of any user.
  if (d.endpoint_kind != kEndpointKindFilesystem || !endpoint_inside(d.endpoint, *runtime_dir)) {
    return std::unexpected(denied(kEndpointOutsideRuntimeText));
  }
  return std::move(*parsed);
}

std::expected<RuntimeDescriptor, IoError> load_runtime_descriptor() {
  return load_runtime_descriptor(find_runtime_dir(), now_ms());
}

std::expected<ExecutionReceipt, IoError> exchange_execution_request(
    const RuntimeDescriptor& descriptor, const ExecutionRequest& request,
    const ExchangeLimits& limits) {
  auto socket = connect_to_broker(descriptor);
  if (!socket) return std::unexpected(std::move(socket).error());

  // Holds the session token and the connection's credential; wiped over its capacity.
  SecretString text;
  text.reserve(128);
  json::Writer writer(text);
  write_execution_request(writer, request);
  if (text.size() > kMaxEncodedRequestBytes) {
    return std::unexpected(IoError::make(IoErrorKind::InvalidInput, kRequestTooLargeText));
  }
  if (auto nonblocking = set_nonblocking(socket->get()); !nonblocking) {
    return std::unexpected(std::move(nonblocking).error());
  }
  text.push_back('\n');
  if (auto written = write_response_line(socket->get(), as_bytes({text.data(), text.size()}),
                                         limits.write_timeout);
      !written) {
    return std::unexpected(std::move(written).error());
  }
  secure_wipe(text.data(), text.capacity());

  auto line = read_request_line(socket->get(), limits.read_timeout, nullptr,
                                LineLimits{limits.max_reply_bytes, kReplyReadStep});
  if (!line) {
    return std::unexpected(line.error() == LineReadError::TimedOut
                               ? IoError::make(IoErrorKind::TimedOut, kExecutionTimeoutText)
                               : IoError::make(IoErrorKind::InvalidData, kExecutionUnreadableText));
  }
  auto receipt = parse_execution_receipt(line->view());
  line->clear();
  socket->reset();
  if (!receipt) return std::unexpected(IoError::make(IoErrorKind::InvalidData, kInvalidReceiptText));
  if (receipt->protocol != kExecutionProtocol || receipt->request_id != request.request_id) {
    return std::unexpected(IoError::make(IoErrorKind::InvalidData, kExecutionMismatchText));
  }
  return std::move(*receipt);
}

std::expected<AgentReceipt, IoError> exchange_agent_request(
    const RuntimeDescriptor& descriptor, const BrokerRequest& request,
    std::optional<std::chrono::nanoseconds> timeout) {
  if (descriptor.endpoint_kind != kEndpointKindFilesystem &&
      descriptor.endpoint_kind != kEndpointKindNamespaced) {
    return std::unexpected(IoError::make(IoErrorKind::InvalidData, kUnsupportedEndpointText));
  }
  auto socket = connect_to_broker(descriptor);
  if (!socket) return std::unexpected(std::move(socket).error());
  const int fd = socket->get();

  SecretString text;
  text.reserve(128);
  json::Writer writer(text);
  write_broker_request(writer, request);
  if (text.size() > kMaxEncodedRequestBytes) {
    return std::unexpected(IoError::make(IoErrorKind::InvalidInput, kRequestTooLargeText));
  }
  text.push_back('\n');

  SecretBytes reply;
  SecretBytes area(kAgentReadStep);  // wiped when released, like the reply
  if (!timeout) {
    if (auto sent = send_all_blocking(fd, as_bytes({text.data(), text.size()})); !sent) {
      return std::unexpected(std::move(sent).error());
    }
    secure_wipe(text.data(), text.capacity());
    // To the end of the stream; a longer reply is cut at the cap and then fails to parse.
    while (reply.size() < kMaxReplyBytes) {
      const std::size_t want = std::min(area.size(), kMaxReplyBytes - reply.size());
      const ssize_t n = ::recv(fd, area.data(), want, 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(IoError::from_errno(errno, "broker reply"));
      }
      reply.append(std::span<const std::uint8_t>(area.data(), static_cast<std::size_t>(n)));
    }
  } else {
    if (auto nonblocking = set_nonblocking(fd); !nonblocking) {
      return std::unexpected(std::move(nonblocking).error());
    }
    if (auto written = write_response_line(fd, as_bytes({text.data(), text.size()}), *timeout);
        !written) {
      return std::unexpected(std::move(written).error());
    }
    secure_wipe(text.data(), text.capacity());
    const auto deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(IoError::make(IoErrorKind::TimedOut, kAgentTimeoutText));
      }
      const ssize_t n = ::recv(fd, area.data(), area.size(), 0);
      if (n == 0) break;
      if (n > 0) {
        if (reply.size() + static_cast<std::size_t>(n) > kMaxReplyBytes) {
          return std::unexpected(IoError::make(IoErrorKind::InvalidData, kAgentTooLargeText));
        }
        reply.append(std::span<const std::uint8_t>(area.data(), static_cast<std::size_t>(n)));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_step(fd, false);
        continue;
      }
      return std::unexpected(IoError::from_errno(errno, "broker reply"));
    }
  }
  socket->reset();
  auto receipt = parse_agent_receipt(reply.view());
  if (!receipt) return std::unexpected(IoError::make(IoErrorKind::InvalidData, kInvalidReceiptText));
  return std::move(*receipt);
}

}  // namespace tamberlyn::broker
