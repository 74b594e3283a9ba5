// Send requests arrive from AI clients: any method, URL, headers and body must end in a verdict
// without a fault; the host found in a URL must itself be a valid host that is found again, and
// a request that passes must have a canonical form that reads back as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ai/operation.h"
#include "ai/request_validation.h"
#include "common/json.h"

using namespace tamberlyn;

namespace {

// Splits on line feeds: method, URL, then header names and values in turn; a last odd piece is
// the body.
ai::SendRequest request_from(std::string_view input) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    pieces.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  ai::SendRequest request;
  if (!pieces.empty()) request.method = pieces[0];
  if (pieces.size() > 1) request.url = pieces[1];
  std::size_t i = 2;
  for (; i + 1 < pieces.size(); i += 2) request.headers.emplace_back(pieces[i], pieces[i + 1]);
  if (i < pieces.size()) request.body = pieces[i];
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto host = ai::https_url_host(input)) {
    if (host->empty() || host->size() > 253 || host->find('.') == std::string::npos) std::abort();
    for (char c : *host) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) {
        std::abort();
      }
    }
    if (ai::https_url_host("https://" + *host + "/") != host) std::abort();
  }

  const ai::SendRequest request = request_from(input);
  if (ai::validate_send_request(request)) return 0;
  const ai::OperationWireInput operation = ai::OperationWireInput::send(request);
  if (!ai::operation_texts_are_valid_utf8(operation)) std::abort();
  json::Writer writer;
  ai::write_operation_wire_input(writer, operation);
  const SecretString text = writer.take();
  if (!json::parse(std::string_view(text.data(), text.size()))) std::abort();
  return 0;
}
