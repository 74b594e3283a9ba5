// The vault commands through the dispatcher on a real vault directory: a started application
// (AppFixture), a vault created by initialize_vault with a password that passes the strength
// rule, and readers for the replies and the vault's state.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "common/base64.h"
#include "common/json.h"
#include "vault/file/storage.h"
#include "vault/manager/manager.h"

namespace tamberlyn::test {

using namespace tamberlyn::commands;

inline constexpr std::string_view kStrongPassword = "tidal-otter-57-brass";
inline constexpr std::string_view kOtherPassword = "quiet lantern 4 ferns";

// A JSON string literal of the text.
inline std::string json_text(std::string_view text) {
  SecretString out;
  json::append_string_literal(out, text);
  return std::string(out.data(), out.size());
}

// An ImageInput object for add_record's `images`: a small PNG of the image fixtures.
inline std::string image_input_json(std::string_view label, bool ai_enabled = false) {
  const auto png = test::read_file(std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "images" /
                                   "formats" / "rgba.png");
  return "{\"label\":" + json_text(label) + ",\"description\":\"\",\"mediaType\":\"image/png\"," +
         "\"bytesBase64\":\"" + base64_encode(png, Base64Variant::Standard) + "\",\"aiEnabled\":" +
         (ai_enabled ? "true" : "false") + "}";
}

// A FieldInput object for add_record's `fields`.
inline std::string field_input_json(std::string_view label, std::string_view value,
                                    bool ai_enabled = false) {
  return "{\"label\":" + json_text(label) + ",\"value\":" + json_text(value) +
         ",\"aiEnabled\":" + (ai_enabled ? "true" : "false") + "}";
}

class VaultCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.start(); }

  CommandReply invoke(std::string_view name, std::string_view arguments = "{}") {
    return fixture_.invoke(name, arguments);
  }

  // The reply's JSON value; fails the test on an error.
  json::Value ok(std::string_view name, std::string_view arguments = "{}") {
    CommandReply reply = invoke(name, arguments);
    EXPECT_TRUE(reply) << name << ": " << (reply ? "" : reply.error());
    if (!reply) return json::Value();
    auto value = json::parse(std::string_view(reply->data(), reply->size()));
    EXPECT_TRUE(value) << std::string_view(reply->data(), reply->size());
    return value ? std::move(*value) : json::Value();
  }

  // The error string; fails the test on a success.
  std::string refused(std::string_view name, std::string_view arguments = "{}") {
    CommandReply reply = invoke(name, arguments);
    EXPECT_FALSE(reply) << name << " succeeded: " << reply_text(reply);
    return reply ? std::string() : reply.error();
  }

  // The members of a vault error's JSON text ("" when absent).
  static std::string error_code(const std::string& error) { return member(error, "code"); }
  static std::string error_message(const std::string& error) { return member(error, "message"); }
  static std::string member(const std::string& error, const char* key) {
    auto value = json::parse(error);
    if (!value || !value->is_object() || !value->contains(key)) return "";
    const json::Value& m = (*value)[key];
    if (m.is_string()) return m.get<std::string>();
    const auto dumped = m.dump();
    return std::string(dumped.data(), dumped.size());
  }
  static std::string invalid_input_message(std::string_view detail) {
    return std::string(vault::kInvalidInputPrefix) + std::string(detail);
  }

  static std::string password_args(std::string_view password) {
    return "{\"password\":" + json_text(password) + "}";
  }

  // initialize_vault with the strong password; the vault is open afterwards.
  json::Value initialize(std::string_view display_name = "내 금고",
                         std::string_view password = kStrongPassword) {
    return ok("initialize_vault", "{\"password\":" + json_text(password) +
                                      ",\"displayName\":" + json_text(display_name) + "}");
  }

  json::Value status() { return ok("vault_status"); }
  std::string vault_id() { return std::string((status())["vault_id"].get<std::string>()); }

  std::filesystem::path vault_file() { return fixture_.vault_dir() / vault::kVaultFileName; }
  std::vector<std::uint8_t> vault_bytes() { return test::read_file(vault_file()); }

  template <class F>
  auto with_vault(F&& f) {
    return fixture_.with_vault(std::forward<F>(f));
  }

  // The audit entries of the open session as "action:target:result".
  std::vector<std::string> audit() {
    return with_vault([](vault::VaultManager& manager) {
      std::vector<std::string> out;
      if (!manager.session) return out;
      for (const vault::AuditEvent& event : manager.session->document.audit) {
        out.push_back(std::string(vault::audit_action_name(event.action)) + ":" +
                      event.target_handle + ":" + event.result);
      }
      return out;
    });
  }

  std::size_t journal_count(const std::string& entry) {
    const auto events = fixture_.journal();
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), entry));
  }

  AppFixture fixture_;
};

}  // namespace tamberlyn::test
