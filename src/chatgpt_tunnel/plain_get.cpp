#include "chatgpt_tunnel/plain_get.h"

namespace tamberlyn::chatgpt_tunnel {

CurlEasy plain_get_handle(const std::string& url, const char* scheme, long connect_timeout_ms,
                          long total_timeout_ms) {
  static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)started;
  CurlEasy easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return easy;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    if (curl_easy_setopt(easy.get(), option, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, scheme);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  set(CURLOPT_TIMEOUT_MS, total_timeout_ms);
  if (!ok) easy.reset();
  return easy;
}

}  // namespace tamberlyn::chatgpt_tunnel
