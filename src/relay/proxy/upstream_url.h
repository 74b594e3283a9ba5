// The one URL check that every outgoing request passes after a value was put into it: an
// "https" URL for exactly the expected host on port 443 with no user information, rewritten in
// the standard URL form (characters a URL may not carry percent-encoded, dot segments
// resolved), so that an inserted value can change neither where the request goes nor how the
// request line reads.
//
// Stricter than a browser: no user information at all, no IP literal in brackets, no
// percent-encoded or non-ASCII host, no empty authority.
//
// Pure functions; thread-safe.
#pragma once

#include <expected>
#include <string_view>

#include "common/bytes.h"

namespace tamberlyn::relay::proxy {

enum class UrlError { Invalid };

// A target beginning with "/" is joined as "https://" + host + target; any other target must
// begin with "https://". The URL must name the host (compared in lower case, trailing dots
// ignored), port 443 written or implied, no user name and no password. Returns the URL in its
// standard form, with the host as written in lower case and the default port left out.
[[nodiscard]] std::expected<SecretString, UrlError> build_upstream_url(std::string_view host,
                                                                       std::string_view target);

}  // namespace tamberlyn::relay::proxy
