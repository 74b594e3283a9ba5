// A started application over a vault whose fields cover every kind the reveal and copy commands
// meet: text (plain and empty), a PNG image kept as an encrypted attachment file, an image and
// a text both marked as not secret, and an audio file. Opened with the manual clock; readers
// for audit entries, access counts and command replies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_fixture.h"
#include "common/json.h"
#include "vault/manager/vault_fixture.h"
#include "vault/model/audit.h"

namespace tamberlyn::test {

inline std::vector<std::uint8_t> field_values_png() {
  return test::read_file(std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "images" / "formats" /
                         "rgba.png");
}

// The start of an MP3 file: enough for its type to be recognised, not an image.
inline std::vector<std::uint8_t> field_values_mp3() {
  std::vector<std::uint8_t> bytes = {'I', 'D', '3'};
  bytes.resize(64, 7);
  return bytes;
}

class FieldValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.start();
    if (HasFatalFailure()) return;
    vault::VaultDocument document = test::sample_document();
    vault::VaultRecord& record = document.records.front();
    token_ = record.fields[1].handle;  // "s3cr3t-token"
    record.fields.push_back(test::text_field("empty", ""));
    empty_ = record.fields.back().handle;
    const std::vector<std::uint8_t> png = field_values_png();
    vault::SecretField shot = test::image_field("shot", 1, 0);
    shot.value.assign(png.begin(), png.end());
    image_ = shot.handle;
    record.fields.push_back(shot);
    vault::SecretField logo = test::image_field("logo", 1, 0);
    logo.value.assign(png.begin(), png.end());
    logo.ai_value_shared = true;
    shared_image_ = logo.handle;
    record.fields.push_back(logo);
    vault::SecretField note = test::text_field("note", "not secret");
    note.ai_value_shared = true;
    shared_text_ = note.handle;
    record.fields.push_back(note);
    vault::SecretField voice = test::image_field("voice", 1, 0);
    const std::vector<std::uint8_t> mp3 = field_values_mp3();
    voice.value.assign(mp3.begin(), mp3.end());
    voice.kind = vault::FieldKind::File;
    voice.media_type = "audio/mpeg";
    file_ = voice.handle;
    record.fields.push_back(voice);
    test::number_slots(document);
    fixture_.with_vault(
        [&](vault::VaultManager& manager) { test::create_vault(manager, std::move(document)); });
    if (HasFatalFailure()) return;
    fixture_.unlock();
    fixture_.log().clear();
  }

  CommandReply invoke(std::string_view name, std::string_view arguments = "{}") {
    return fixture_.invoke(name, arguments);
  }
  static std::string handle_args(const Uuid& handle) {
    return "{\"handle\":\"" + handle.to_string() + "\"}";
  }
  static std::string grant_args(const Uuid& handle, std::string_view grant) {
    return "{\"handle\":\"" + handle.to_string() + "\",\"grant\":\"" + std::string(grant) + "\"}";
  }
  // The JSON string a reply holds; fails the test on an error or another value.
  static std::string reply_string(const CommandReply& reply) {
    EXPECT_TRUE(reply) << reply_text(reply);
    if (!reply) return "";
    auto value = json::parse(std::string_view(reply->data(), reply->size()));
    EXPECT_TRUE(value && value->is_string()) << reply_text(reply);
    if (!value || !value->is_string()) return "";
    const auto& text = value->get_ref<const SecretString&>();
    return std::string(text.data(), text.size());
  }
  // The message of a vault error's JSON text, or the plain error text.
  static std::string error_message(const CommandReply& reply) {
    EXPECT_FALSE(reply) << "succeeded: " << reply_text(reply);
    if (reply) return "";
    auto value = json::parse(reply.error());
    if (!value || !value->is_object() || !value->contains("message")) return reply.error();
    return (*value)["message"].get<std::string>();
  }
  static std::string invalid_input(std::string_view detail) {
    return std::string(vault::kInvalidInputPrefix) + std::string(detail);
  }

  // The open session's audit entries as "action:target:result".
  std::vector<std::string> audit() {
    return fixture_.with_vault([](vault::VaultManager& manager) {
      std::vector<std::string> out;
      if (!manager.session) return out;
      for (const vault::AuditEvent& event : manager.session->document.audit) {
        out.push_back(std::string(vault::audit_action_name(event.action)) + ":" +
                      event.target_handle + ":" + event.result);
      }
      return out;
    });
  }
  std::string last_audit() {
    auto entries = audit();
    return entries.empty() ? "" : entries.back();
  }
  std::uint64_t access_count(const Uuid& handle) {
    return fixture_.with_vault([&](vault::VaultManager& manager) -> std::uint64_t {
      for (const auto& record : manager.session->document.records) {
        for (const auto& field : record.fields) {
          if (field.handle == handle) return field.access_count;
        }
      }
      return 0;
    });
  }
  // Changes the open session's copy of a field in memory only (states no save would accept).
  template <class F>
  void poke_field(const Uuid& handle, F&& change) {
    fixture_.with_vault([&](vault::VaultManager& manager) {
      for (auto& record : manager.session->document.records) {
        for (auto& field : record.fields) {
          if (field.handle == handle) change(field);
        }
      }
    });
  }

  AppFixture fixture_;
  Uuid token_;
  Uuid empty_;
  Uuid image_;
  Uuid shared_image_;
  Uuid shared_text_;
  Uuid file_;
};

}  // namespace tamberlyn::test
