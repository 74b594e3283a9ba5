// The tunnel client writes its health-url file and serves its metrics page, and the release
// archive comes over the network before its digest is known to match: all three readers must
// take any bytes and keep their bounds. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "chatgpt_tunnel/health.h"
#include "chatgpt_tunnel/zip_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamberlyn::chatgpt_tunnel;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 3) {
    case 0: {
      const auto base = parse_health_url(text);
      if (base && (!base->starts_with("http://127.0.0.1:") || !base->ends_with("/"))) std::abort();
      break;
    }
    case 1: {
      const TunnelHealth health = parse_tunnel_metrics(true, text, 1'800'000'000);
      if (health.cloud_connected && health.cloud_failed) std::abort();
      (void)read_metric_value(text, "m");
      break;
    }
    default: {
      auto zip = ReleaseZip::open(rest);
      if (!zip) break;
      for (const ReleaseZipEntry& entry : zip->entries()) {
        auto read = zip->read(entry.name, 1 << 16);
        if (read && (read->empty() || read->size() > (1u << 16))) std::abort();
      }
      break;
    }
  }
  return 0;
}
