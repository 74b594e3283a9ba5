// The download and installation of the pinned tunnel client: one GET of the release archive
// (HTTPS only, no proxy, redirects only to the code host or its release-assets host, at most
// two), the archive's digest, the client executable and its licence files taken out of it, the
// executable's digest, and the four files written privately into the runtime directory. An
// installed executable whose digest matches makes the whole operation a local check.
//
// Blocking (network and files); holds no lock of the application. Two at once may both
// download: every file is replaced atomically and the executable is checked again before it is
// replaced. The archive and what is taken out of it live only in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "chatgpt_tunnel/messages.h"
#include "chatgpt_tunnel/release.h"

namespace tamberlyn::chatgpt_tunnel {

inline constexpr std::uint64_t kMaxTunnelArchiveBytes = 12'582'912;
inline constexpr std::uint64_t kMaxTunnelLicenceBytes = 131'072;

struct RedirectAttempt {
  std::size_t urls_requested = 0;  // in this download, the first request included
  std::string target;              // the absolute URL the redirect points to
};

enum class RedirectDecision { Follow, Stop };

// Follow only while fewer than three URLs were requested, and only to an https URL whose host
// is exactly the release's code host or its asset host.
[[nodiscard]] RedirectDecision tunnel_download_redirect_policy(const RedirectAttempt& attempt,
                                                              const TunnelRelease& release);

// Success once the installed executable matches the release; otherwise one of the messages
// above, kTunnelFilesText or kTunnelUnavailableText (no release pinned).
[[nodiscard]] std::expected<void, Refusal> ensure_tunnel_runtime(
    const TunnelEnvironment& environment);

}  // namespace tamberlyn::chatgpt_tunnel
