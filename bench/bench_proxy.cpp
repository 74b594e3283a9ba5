// Throughput of the run proxy: curl downloads 64 MiB from a loopback HTTPS upstream through a
// run proxy, as a proxied program would, and straight from the same upstream, the two in turn.
// The upstream (OpenSSL on a thread of this process, blocking writes of the whole body) answers
// GET /bytes/N with N bytes of printable pseudo-random text, with a Content-Length or, for
// /bytes/N?chunked, in chunks of 1 MiB without one. The proxy runs in this process with a
// binding whose host is "api.echo.test"; "other.echo.test" has none, so its answers stream.
//
// Each figure is curl's own time_total for the transfer (the process start is left out on both
// sides); `ratio` is direct time over proxied time, that is proxied throughput over direct
// throughput, pair by pair; min and median over the pairs.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/test_helpers.h"
#include "relay/proxy/loopback_upstream.h"
#include "relay/proxy/run_proxy.h"
#include "relay/send/echo_server.h"

namespace tamberlyn::relay::proxy {
namespace {

constexpr std::size_t kBodyBytes = std::size_t{64} << 20;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::string_view kToken = "tmbl_0123456789abcdef0123456789abcdef";
constexpr std::string_view kValue = "sk_live_51Hb7xQ2eZvKYlo2CfR8p+Value/42";

int pairs() {
  const char* n = std::getenv("TMBL_BENCH_PROXY_PAIRS");
  return n != nullptr ? std::max(1, std::atoi(n)) : 10;
}

// The loopback upstream. One thread per connection; connections are kept alive.
class Upstream {
 public:
  explicit Upstream(const std::filesystem::path& certs) : body_(kBodyBytes, '\0') {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    static constexpr std::string_view kAlphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.:;-_/+=\n";
    for (char& c : body_) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = kAlphabet[x % kAlphabet.size()];
    }
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr ||
        SSL_CTX_use_certificate_chain_file(context_, (certs / "server.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, (certs / "server.key").c_str(), SSL_FILETYPE_PEM) !=
            1) {
      std::abort();
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      while (true) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  ~Upstream() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      const std::lock_guard lock(mutex_);
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
    SSL_CTX_free(context_);
  }
  std::uint16_t port() const { return port_; }

 private:
  bool write_all(SSL* ssl, const char* data, std::size_t n) {
    while (n > 0) {
      const int step = static_cast<int>(std::min<std::size_t>(n, 1 << 24));
      const int written = SSL_write(ssl, data, step);
      if (written <= 0) return false;
      data += written;
      n -= static_cast<std::size_t>(written);
    }
    return true;
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    std::string in;
    if (SSL_accept(ssl) == 1) {
      char buffer[16384];
      while (true) {
        const std::size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos) {
          const int n = SSL_read(ssl, buffer, sizeof(buffer));
          if (n <= 0) break;
          in.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        const std::string line = in.substr(0, in.find("\r\n"));
        in.erase(0, end + 4);
        const std::size_t at = line.find("/bytes/");
        const std::size_t n =
            at == std::string::npos
                ? 0
                : std::min<std::size_t>(std::stoull(line.substr(at + 7)), kBodyBytes);
        if (line.find("?chunked") != std::string::npos) {
          if (!write_chunked(ssl, n)) break;
        } else {
          const std::string head =
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
              std::to_string(n) + "\r\n\r\n";
          if (!write_all(ssl, head.data(), head.size()) || !write_all(ssl, body_.data(), n)) break;
        }
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }

  bool write_chunked(SSL* ssl, std::size_t n) {
    static constexpr std::string_view kHead =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    if (!write_all(ssl, kHead.data(), kHead.size())) return false;
    char size_line[32];
    for (std::size_t done = 0; done < n; done += kChunkBytes) {
      const std::size_t piece = std::min(kChunkBytes, n - done);
      const int length = std::snprintf(size_line, sizeof(size_line), "%zx\r\n", piece);
      if (!write_all(ssl, size_line, static_cast<std::size_t>(length)) ||
          !write_all(ssl, body_.data() + done, piece) || !write_all(ssl, "\r\n", 2)) {
        return false;
      }
    }
    return write_all(ssl, "0\r\n\r\n", 5);
  }

  std::string body_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

// User and system time of this process and of its children that have been waited for.
double cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

class Env {
 public:
  static Env& get() {
    static Env env;
    return env;
  }

  struct Transfer {
    double seconds = 0;      // the whole transfer
    double first_byte = 0;   // until the first byte of the answer
    double cpu_seconds = 0;  // of this process (upstream and proxy) and of curl, together
  };

  // curl's own times of the transfer; aborts unless the whole body arrived.
  Transfer download(const std::string& host, bool chunked, bool proxied) {
    std::string url = "https://" + host;
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-sS",
                                     "--max-time",
                                     "120",
                                     "-o",
                                     "/dev/null",
                                     "-w",
                                     "%{time_total} %{time_starttransfer} %{size_download}"};
    test::ChildOptions options{.unset = {"ALL_PROXY", "all_proxy", "SSL_CERT_FILE"}};
    if (proxied) {
      const std::string proxy = "http://tmbl:" + std::string(proxy_->password()) +
                                "@127.0.0.1:" + std::to_string(proxy_->port());
      options.set = {"HTTPS_PROXY=" + proxy, "https_proxy=" + proxy,
                     "CURL_CA_BUNDLE=" + run_ca_.string(), "NO_PROXY=", "no_proxy="};
    } else {
      const std::string port = std::to_string(upstream_->port());
      argv.insert(argv.end(), {"--cacert", (certs_.path() / "ca.pem").string(), "--resolve",
                               host + ":" + port + ":127.0.0.1"});
      url += ":" + port;
      options.unset.insert(options.unset.end(), {"HTTPS_PROXY", "https_proxy"});
    }
    url += "/bytes/" + std::to_string(kBodyBytes) + (chunked ? "?chunked" : "");
    argv.push_back(url);
    const double cpu_before = cpu_seconds();
    const auto run = test::run_child(argv, "", options);
    Transfer t;
    t.cpu_seconds = cpu_seconds() - cpu_before;
    std::size_t bytes = 0;
    if (run.exit_code != 0 ||
        std::sscanf(run.out.c_str(), "%lf %lf %zu", &t.seconds, &t.first_byte, &bytes) != 3 ||
        bytes != kBodyBytes) {
      std::fprintf(stderr, "download failed: %s\n", run.out.c_str());
      std::abort();
    }
    return t;
  }

 private:
  Env() {
    if (!send_test::make_test_certs(certs_.path(), {"api.echo.test", "other.echo.test"})) {
      std::abort();
    }
    upstream_ = std::make_unique<Upstream>(certs_.path());
    RunProxyOptions options;
    options.upstream.resolver = std::make_shared<proxy_test::PinnedResolver>(upstream_->port());
    options.upstream.policy = &loopback_;
    options.upstream.trust = TrustStore::from_pem(send_test::read_file(certs_.path() / "ca.pem"));
    std::vector<ProxyBinding> bindings;
    bindings.push_back(
        {SecretBytes(as_bytes(kToken)), SecretBytes(as_bytes(kValue)), {"api.echo.test"}});
    auto started = start_run_proxy("127.0.0.1", std::move(bindings), std::move(options));
    if (!started) std::abort();
    proxy_ = std::move(*started);
    std::ofstream(run_ca_) << proxy_->ca_certificate_pem();
  }

  test::TempDir certs_;
  test::TempDir dir_;
  std::filesystem::path run_ca_ = dir_.path() / "tmbl-ca.pem";
  proxy_test::LoopbackAllowed loopback_;
  std::unique_ptr<Upstream> upstream_;
  std::unique_ptr<RunProxy> proxy_;
};

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[(xs.size() - 1) / 2];
}

void BM_ProxyDownload(benchmark::State& state, std::string host, bool chunked) {
  Env& env = Env::get();
  std::vector<double> proxied, direct, ratios, first_bytes, cpu_ratios;
  for (auto _ : state) {
    (void)env.download(host, chunked, true);  // a warm-up of the proxy's upstream client
    for (int i = 0; i < pairs(); ++i) {
      Env::Transfer p, d;
      if (i % 2 == 0) {
        d = env.download(host, chunked, false);
        p = env.download(host, chunked, true);
      } else {
        p = env.download(host, chunked, true);
        d = env.download(host, chunked, false);
      }
      proxied.push_back(p.seconds);
      direct.push_back(d.seconds);
      ratios.push_back(d.seconds / p.seconds);
      first_bytes.push_back(p.first_byte);
      cpu_ratios.push_back(p.cpu_seconds / d.cpu_seconds);
    }
  }
  const double mb = static_cast<double>(kBodyBytes) / 1e6;
  state.counters["proxied_MBps"] = mb / median(proxied);
  state.counters["direct_MBps"] = mb / median(direct);
  // Where a value applies, the first byte leaves once the whole body is in and masked.
  state.counters["proxied_first_byte_ms"] = 1e3 * median(first_bytes);
  state.counters["proxied_ms"] = 1e3 * median(proxied);
  state.counters["direct_ms"] = 1e3 * median(direct);
  // What the proxied download costs in processor time over the direct one, all parties counted:
  // on a machine without idle cores, time follows it.
  state.counters["cpu_ratio"] = median(cpu_ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = median(ratios);
  state.counters["pairs"] = static_cast<double>(ratios.size());
}

// The held body's own cost on the exchange's thread: 64 MiB of the upstream's text appended to
// the mask in the client's 16 KiB pieces (the search of every form as it comes) and finished,
// against a plain copy of the same pieces into a buffer of the same size.
void BM_MaskHeldBody(benchmark::State& state) {
  std::vector<ProxyBinding> bindings;
  bindings.push_back(
      {SecretBytes(as_bytes(kToken)), SecretBytes(as_bytes(kValue)), {"api.echo.test"}});
  const auto applicable = applicable_bindings("api.echo.test", bindings);
  std::string body(kBodyBytes, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : body) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(' ' + x % 94);
  }
  constexpr std::size_t kPiece = 16'384;
  std::vector<double> masked, copied;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      ReflectedValueMask mask(applicable);
      mask.reserve(body.size());
      for (std::size_t at = 0; at < body.size(); at += kPiece) {
        mask.append(as_bytes(std::string_view(body).substr(at, kPiece)));
      }
      benchmark::DoNotOptimize(mask.finish().data());
    }
    masked.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    start = std::chrono::steady_clock::now();
    {
      BodyBuffer copy;
      copy.reserve(body.size());
      for (std::size_t at = 0; at < body.size(); at += kPiece) {
        copy.append(as_bytes(std::string_view(body).substr(at, kPiece)));
      }
      benchmark::DoNotOptimize(copy.data());
    }
    copied.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["mask_ms"] = median(masked);
  state.counters["copy_ms"] = median(copied);
  state.counters["ratio"] = median(masked) / median(copied);
}

BENCHMARK(BM_MaskHeldBody)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_CAPTURE(BM_ProxyDownload, binding, std::string("api.echo.test"), false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProxyDownload, binding_no_length, std::string("api.echo.test"), true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProxyDownload, no_binding, std::string("other.echo.test"), false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProxyDownload, no_binding_no_length, std::string("other.echo.test"), true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tamberlyn::relay::proxy

BENCHMARK_MAIN();
