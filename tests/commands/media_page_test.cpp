// The image update, media upload and record icon commands through the dispatcher and the frame
// on a real vault: their argument errors, the plain upload refusals that never reach the
// journal, the vault refusals that do, and one good call of each as the page makes it.
#include "app/core/media_page.h"

#include <string>

#include "commands/vault_commands_fixture.h"

namespace tamberlyn::commands {
namespace {

using namespace test;

std::string media_page_png_base64() {
  return base64_encode(
      test::read_file(std::filesystem::path(TAMBERLYN_FIXTURES_DIR) / "images/formats/rgba.png"),
      Base64Variant::Standard);
}

class MediaPageTest : public VaultCommandsTest {
 protected:
  void SetUp() override {
    VaultCommandsTest::SetUp();
    initialize();
    record_ = ok("add_record", R"({"label":"Gallery","fields":[],"images":[)" +
                                   image_input_json("photo") + "]}")
                  .get<std::string>();
    handle_ = with_vault([](vault::VaultManager& m) {
      return m.session->document.records[0].fields[0].handle.to_string();
    });
  }

  std::size_t journal_size() { return fixture_.journal().size(); }

  std::string record_;
  std::string handle_;
};

TEST_F(MediaPageTest, UpdateImage) {
  EXPECT_EQ(refused("update_image", "{}"),
            "invalid argument `command` for command `update_image`: missing required key");
  EXPECT_TRUE(refused("update_image", R"({"command":{"recordId":")" + record_ +
                                          R"(","handle":")" + handle_ + R"(","label":"p","x":1}})")
                  .starts_with("invalid argument `command` for command `update_image`: unknown "
                               "field `x`"));
  const std::size_t journal = journal_size();
  EXPECT_EQ(refused("update_image", R"({"command":[")" + record_ + R"(",")" + handle_ +
                                        R"(","p","",false,"image/png","not base64"]})"),
            "파일 내용을 읽지 못했습니다");
  EXPECT_EQ(journal_size(), journal);

  EXPECT_TRUE(ok("update_image", R"({"command":{"recordId":")" + record_ + R"(","handle":")" +
                                     handle_ + R"(","label":"Front","mediaType":"image/png",)" +
                                     R"("bytesBase64":")" + media_page_png_base64() + "\"}}")
                  .is_null());
  EXPECT_EQ(audit().back(), "update:" + handle_ + ":ok");

  // A refusal inside the vault: audited, journalled, answered as the error JSON.
  const std::string other = Uuid::v4().to_string();
  const std::string error = refused(
      "update_image", R"({"command":{"recordId":")" + other + R"(","handle":")" + handle_ +
                          R"(","label":"p"}})");
  EXPECT_EQ(error_code(error), "invalid-request");
  EXPECT_EQ(error_message(error), invalid_input_message("이미지를 찾을 수 없습니다"));
  EXPECT_EQ(audit().back(), "denied:" + handle_ + ":failed");
  EXPECT_EQ(journal_count("desktop-command/invalid-request"), 1u);
}

TEST_F(MediaPageTest, AddMediaFromBytes) {
  const std::string upload = R"("kind":"image","label":"scan","description":"",)"
                             R"("mediaType":"image/png","bytesBase64":")" +
                             media_page_png_base64() + "\"";
  EXPECT_EQ(refused("add_media_from_bytes", "{" + upload + "}"),
            "invalid argument `target` for command `add_media_from_bytes`: missing required key");
  EXPECT_TRUE(refused("add_media_from_bytes", "{" + upload + R"(,"target":{"folder":null}})")
                  .starts_with("invalid argument `target` for command `add_media_from_bytes`: "
                               "unknown field `folder`"));
  const std::size_t journal = journal_size();
  const std::string mismatch =
      refused("add_media_from_bytes",
              R"({"kind":"file","label":"clip","description":"","mediaType":"audio/mpeg",)"
              R"("bytesBase64":"AAAA","target":{}})");
  EXPECT_EQ(error_code(mismatch), "invalid-request");
  EXPECT_EQ(error_message(mismatch), invalid_input_message("파일 내용이 선택한 형식과 다릅니다"));
  EXPECT_EQ(journal_size(), journal);

  const json::Value into = ok("add_media_from_bytes", "{" + upload + R"(,"target":{"recordId":")" +
                                                          record_ + R"("},"aiEnabled":true})");
  EXPECT_EQ(into, record_);
  const json::Value made = ok("add_media_from_bytes", "{" + upload + R"(,"target":{}})");
  ASSERT_TRUE(made.is_string());
  EXPECT_NE(made, record_);
  EXPECT_EQ(audit().back(), "create:" + made.get<std::string>() + ":ok");
  with_vault([&](vault::VaultManager& m) {
    const auto& records = m.session->document.records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].fields[1].ai_enabled);
    EXPECT_TRUE(records[1].standalone);
    EXPECT_FALSE(records[1].fields[0].ai_enabled);
  });

  ok("lock_vault");
  EXPECT_EQ(error_code(refused("add_media_from_bytes", "{" + upload + R"(,"target":{}})")),
            "locked");
}

TEST_F(MediaPageTest, SetRecordIconFromBytes) {
  const std::size_t journal = journal_size();
  EXPECT_EQ(refused("set_record_icon_from_bytes", R"({"recordId":")" + record_ +
                                                      R"(","mediaType":"image/png","bytesBase64":"QUI"})"),
            "이미지 내용을 읽지 못했습니다");
  EXPECT_EQ(journal_size(), journal);
  const std::string icon = R"(,"mediaType":"image/png","bytesBase64":")" +
                           media_page_png_base64() + "\"}";
  EXPECT_TRUE(ok("set_record_icon_from_bytes", R"({"recordId":")" + record_ + "\"" + icon)
                  .is_null());
  EXPECT_EQ(audit().back(), "update:" + record_ + ":icon");
  EXPECT_TRUE(with_vault([](vault::VaultManager& m) {
    return m.session->document.records[0].icon.has_value();
  }));
  const std::string missing = Uuid::v4().to_string();
  EXPECT_EQ(error_message(refused("set_record_icon_from_bytes",
                                  R"({"recordId":")" + missing + "\"" + icon)),
            invalid_input_message("레코드를 찾을 수 없습니다"));
  EXPECT_EQ(audit().back(), "denied:" + missing + ":failed");
  EXPECT_EQ(journal_count("desktop-command/invalid-request"), 1u);
}

}  // namespace
}  // namespace tamberlyn::commands
