// The libcurl set-up that the client's download and the health check share: one GET of `url`,
// no redirect followed, no proxy, no signals, only the one scheme.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tamberlyn::chatgpt_tunnel {

using CurlEasy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle set up for the GET (the library started once per process), or null when it cannot
// be made or an option is refused.
[[nodiscard]] CurlEasy plain_get_handle(const std::string& url, const char* scheme,
                                        long connect_timeout_ms, long total_timeout_ms);

}  // namespace tamberlyn::chatgpt_tunnel
