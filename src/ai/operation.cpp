#include "ai/operation.h"

#include "ai/operation_json.h"
#include "common/json.h"
#include "common/result.h"
#include "common/unicode.h"
#include "vault/model/scopes_json.h"

namespace tamberlyn::ai {

namespace {

using json::Presence;

constexpr std::string_view kInputNames[] = {"run", "send"};

// A header is the pair [name, value].
void write_header(json::Writer& out, const std::pair<std::string, std::string>& header) {
  out.begin_array();
  out.string(header.first);
  out.string(header.second);
  out.end_array();
}

json::ReadResult<std::pair<std::string, std::string>> read_header(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type_error(v, json::kPairExpectation));
  const auto& pair = v.get_ref<const json::Array&>();
  if (pair.size() != 2) {
    return std::unexpected(json::invalid_length_error(pair.size(), json::kPairExpectation));
  }
  std::string name = TMBL_TRY(json::read_text(pair[0]));
  std::string value = TMBL_TRY(json::read_text(pair[1]));
  return std::pair{std::move(name), std::move(value)};
}

constexpr json::Member<SendRequest> kSendRequestMembers[] = {
    json::field<&SendRequest::method>("method", json::text),
    json::field<&SendRequest::url>("url", json::text),
    json::field<&SendRequest::headers>(
        "headers", json::list(json::custom<write_header, read_header>), Presence::Defaulted),
    json::field<&SendRequest::body>("body", json::nullable(json::text), Presence::Defaulted)};

constexpr json::Member<RunInput> kRunInputMembers[] = {
    json::field<&RunInput::args>("args", json::text_list, Presence::Defaulted),
    json::field<&RunInput::session>("session", json::boolean, Presence::Defaulted)};

}  // namespace

constexpr json::Record<SendRequest> kSendRequestRecord{"struct SendRequest", kSendRequestMembers};
constexpr json::Record<RunInput> kRunInputRecord{"struct variant OperationWireInput::Run",
                                                 kRunInputMembers};
constexpr json::Member<SendInput> kSendInputMembers[] = {
    json::field<&SendInput::request>("request", json::record<kSendRequestRecord>)};
constexpr json::Record<SendInput> kSendInputRecord{"struct variant OperationWireInput::Send",
                                                   kSendInputMembers};
constexpr json::EnumWords kBrokerStatusCodeWords{kBrokerStatusCodeNames, "enum BrokerStatusCode"};
constexpr json::EnumWords kDenialReasonWords{kDenialReasonNames, "enum DenialReason"};
constexpr json::EnumWords kApprovalStatusWords{kApprovalStatusNames, "enum ApprovalStatus"};
constexpr json::VariantTag kOperationInputTag{"operation", kInputNames, json::TagForm::WordOrIndex,
                                              "internally tagged enum OperationWireInput"};

void write_carrier_name(json::Writer& out, vault::Carrier carrier) {
  out.string(vault::carrier_name(carrier));
}

json::ReadResult<vault::Carrier> read_carrier_name(const json::Value& value) {
  auto carrier = vault::read_carrier_from_content(value);
  if (!carrier) return std::unexpected(json::ReadError{std::move(carrier).error().message});
  return *carrier;
}

bool operation_matches_scope_kind(const OperationWireInput& input,
                                  const vault::OperationScope& scope) noexcept {
  return input.is_run() == scope.is_run();
}

bool operation_texts_are_valid_utf8(const OperationWireInput& input) noexcept {
  if (input.is_run()) {
    for (const std::string& arg : input.run_input().args) {
      if (!unicode::is_valid_utf8(arg)) return false;
    }
    return true;
  }
  const SendRequest& request = input.send_input().request;
  if (!unicode::is_valid_utf8(request.method) || !unicode::is_valid_utf8(request.url)) {
    return false;
  }
  for (const auto& [name, value] : request.headers) {
    if (!unicode::is_valid_utf8(name) || !unicode::is_valid_utf8(value)) return false;
  }
  return !request.body || unicode::is_valid_utf8(*request.body);
}

void write_operation_wire_input(json::Writer& out, const OperationWireInput& input) {
  json::write_variant(out, input.value, kOperationInputTag, kRunInputRecord, kSendInputRecord);
}

}  // namespace tamberlyn::ai
