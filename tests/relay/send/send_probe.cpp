// Runs sends with the product's own resolver, address policy and trust store, for the test that
// puts it in a private network namespace. Reads a JSON array of cases on standard input
// ({"url","method","headers":[[n,v]...],"body","hosts","value"}) and writes a JSON array of
// outcomes ({"word","claimed","status","content_type","body","truncated","value_in_response"}).
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "relay/execution/send.h"

using namespace tamberlyn;
using namespace tamberlyn::relay;

int main() {
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  const nlohmann::json cases = nlohmann::json::parse(input);
  nlohmann::json out = nlohmann::json::array();
  const execution::SendEnvironment environment;  // the product's defaults
  for (const auto& c : cases) {
    ai::SendRequest request;
    request.method = c.value("method", "GET");
    request.url = c["url"].get<std::string>();
    for (const auto& h : c.value("headers", nlohmann::json::array())) {
      request.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    }
    if (c.contains("body")) request.body = c["body"].get<std::string>();
    const std::string value = c["value"].get<std::string>();
    const auto hosts = c["hosts"].get<std::vector<std::string>>();
    const auto claim = [&] {
      return std::optional<DispatchClaim>(DispatchClaim{
          SecretBytes(as_bytes(value)), vault::OperationScope::send(vault::OriginScope{hosts}),
          ai::OperationWireInput::send(request)});
    };
    const auto sent = execution::execute_send(
        request, std::nullopt, claim, [] { return execution::SendAuthorisation::Authorised; },
        environment);
    nlohmann::json result = {{"word", sent.word()}, {"claimed", sent.claimed}};
    if (sent.result) {
      result["status"] = sent.result->status;
      result["content_type"] = sent.result->content_type
                                   ? nlohmann::json(*sent.result->content_type)
                                   : nlohmann::json(nullptr);
      result["body"] = sent.result->body;
      result["truncated"] = sent.result->truncated;
      result["value_in_response"] = sent.result->value_in_response;
    }
    out.push_back(result);
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
