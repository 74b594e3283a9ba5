#include "mcp/server_info.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/base64.h"
#include "common/json.h"
#include "mcp/json_access.h"

namespace tamberlyn::mcp {

namespace {

// Kept as a document of its own so the text can be edited as the assistant reads it.
constexpr std::string_view kInstructionsDocument =
    R"json({"instructions":"Use Tamberlyn for secrets without reading them. Never read vaults, keyrings, .env or secret logs. status then fields returns labels only; read values only if explicitly shared as non-secret. Use send for server API secrets, run proxy for compatible CLIs and file for SSH keys. Follow tool descriptions and the tmbl skill.\nConnection permission comes from the person's Settings > AI toggle, not metadata calls.\nAPPROVAL_REQUIRED: wait for the human card decision, then retry the same request_id. Local calls may wait 45 seconds and return ACCEPTED directly after a human click; do not infer automatic approval. ACCEPTED: use request_id as result's attempt_id. CHECK_REQUIRED: uncertain outcome; check the existing receipt, never replay automatically. Tamberlyn operation DENIED: stop.\nHost safety-check rejection is not Tamberlyn DENIED: stop and report the non-secret error; never bypass it by changing IDs, permissions, connections or risk hints. Without a receipt, do not claim local execution or denial.\nMissing/outdated tools: refresh the intended host. For ChatGPT, keep Tamberlyn unlocked: web Settings > Plugins > this connection > Manage app > Refresh tools; verify tools, then start a new chat (labels vary). Otherwise restart/new chat only if reloading fails. Tamberlyn Refresh status checks the PC only. Neither refresh grants permission or lifts a safety rejection.\nProject access requires separate human permission. Commands run with OS-user rights, not a folder sandbox; never read secret files. Project contents/results reach the AI."})json";

[[noreturn]] void stop(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void write_server_members(json::Writer& w) {
  w.key("capabilities");
  w.begin_object();
  w.key("tools");
  w.begin_object();
  w.end_object();
  w.end_object();
  w.key("serverInfo");
  w.begin_object();
  w.key("name");
  w.string(kServerName);
  w.key("title");
  w.string(kServerTitle);
  w.key("version");
  w.string(kServerVersion);
  w.key("icons");
  w.begin_array();
  w.begin_object();
  w.key("src");
  w.string("data:image/png;base64," + base64_encode(server_icon_png(), Base64Variant::Standard));
  w.key("mimeType");
  w.string("image/png");
  w.key("sizes");
  w.begin_array();
  w.string("32x32");
  w.end_array();
  w.end_object();
  w.end_array();
  w.end_object();
  w.key("instructions");
  w.string(server_instructions());
}

using json_access::take;

}  // namespace

bool is_known_protocol_version(std::string_view version) noexcept {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) !=
         kProtocolVersions.end();
}

std::string_view agree_protocol_version(std::string_view requested) noexcept {
  if (requested < kMetadataProtocolVersion && is_known_protocol_version(requested)) {
    return *std::find(kProtocolVersions.begin(), kProtocolVersions.end(), requested);
  }
  return kServerProtocolVersion;
}

std::string server_instructions() {
  const auto document = json::parse(kInstructionsDocument);
  if (!document || !document->is_object()) stop("valid bundled instructions");
  const auto& object = document->get_ref<const json::Object&>();
  const auto it = object.find(json::Object::key_type("instructions"));
  if (it == object.end() || !it->second.is_string()) stop("bundled instructions");
  const auto& text = it->second.get_ref<const json::Value::string_t&>();
  return std::string(text.data(), text.size());
}

std::string build_server_info(std::string_view protocol_version) {
  json::Writer w;
  w.begin_object();
  w.key("protocolVersion");
  w.string(protocol_version);
  write_server_members(w);
  w.end_object();
  return take(w);
}

std::string build_discover_result() {
  json::Writer w;
  w.begin_object();
  w.key("supportedVersions");
  w.begin_array();
  for (std::string_view v : kProtocolVersions) w.string(v);
  w.end_array();
  write_server_members(w);
  w.end_object();
  return take(w);
}

}  // namespace tamberlyn::mcp
