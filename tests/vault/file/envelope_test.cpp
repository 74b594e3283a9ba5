#include "vault/file/envelope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/test_helpers.h"
#include "vault/file/attachment.h"
#include "vault/file/file_fixture.h"

namespace tamberlyn::vault {
namespace {

std::string b64_of(std::size_t n, std::uint8_t fill) {
  return encode_vault_base64(std::vector<std::uint8_t>(n, fill));
}

Blob make_blob(std::uint8_t tag, std::uint64_t bytes) {
  Blob b;
  b.id.bytes.fill(tag);
  b.bytes = bytes;
  b.digest.fill(tag);
  return b;
}

VaultEnvelope sample_envelope() {
  VaultEnvelope e;
  e.vault_id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  e.kdf = KdfParams{"argon2id-v19", 19'456, 2, 1};
  e.salt = b64_of(16, 0x11);
  e.wrap_nonce = b64_of(24, 0x22);
  e.wrapped_root_key = b64_of(48, 0x33);
  e.body_nonce = b64_of(24, 0x44);
  e.body_ciphertext = b64_of(20, 0x55);
  return e;
}

std::string sample_text(bool with_blob) {
  VaultEnvelope e = sample_envelope();
  if (with_blob) e.attachments.push_back(make_blob(0xab, 41));
  return *write_vault_envelope_json(e);
}

using file_test::replaced;

std::expected<VaultEnvelope, VaultError> parse_text(std::string_view text) {
  return parse_vault_envelope(as_bytes(text));
}

TEST(VaultEnvelopeWriter, WritesTheCompactFormInTableOrder) {
  VaultEnvelope e = sample_envelope();
  Blob blob = make_blob(0xab, 41);
  blob.digest.fill(0);
  blob.digest[31] = 255;
  e.attachments.push_back(blob);
  std::string digest = "[";
  for (int i = 0; i < 31; ++i) digest += "0,";
  digest += "255]";
  const std::string expected =
      R"({"magic":"TAMBERLYN_VAULT","format_version":1,)"
      R"("vault_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
      R"("kdf":{"algorithm":"argon2id-v19","memory_kib":19456,"iterations":2,"parallelism":1},)"
      R"("salt":"EREREREREREREREREREREQ","wrap_nonce":")" +
      b64_of(24, 0x22) + R"(","wrapped_root_key":")" + b64_of(48, 0x33) + R"(","body_nonce":")" +
      b64_of(24, 0x44) + R"(","body_ciphertext":")" + b64_of(20, 0x55) +
      R"(","attachments":[{"id":"abababab-abab-abab-abab-abababababab","bytes":41,"digest":)" +
      digest + "}]}";
  EXPECT_EQ(*write_vault_envelope_json(e), expected);

  // Without attachments the key is left out, and a reparse gives the same envelope back.
  e.attachments.clear();
  const std::string bare = *write_vault_envelope_json(e);
  EXPECT_EQ(bare.find("attachments"), std::string::npos);
  EXPECT_EQ(bare.back(), '}');
  auto back = parse_text(bare);
  ASSERT_TRUE(back);
  EXPECT_EQ(*write_vault_envelope_json(*back), bare);
}

TEST(VaultEnvelopeWriter, RefusesWhatTheReaderWouldRefuse) {
  VaultEnvelope e = sample_envelope();
  e.salt += "==";
  EXPECT_EQ(write_vault_envelope_json(e).error().kind(), VaultErrorKind::InvalidFormat);

  // A body that decodes within its limit but whose text passes 64 MiB.
  e = sample_envelope();
  e.body_ciphertext.assign(kMaxEnvelopeBytes, 'A');
  EXPECT_EQ(write_vault_envelope_json(e).error().kind(), VaultErrorKind::InvalidFormat);
}

TEST(VaultEnvelopeReader, AcceptsAndRefusesOneChangeAtATime) {
  const std::string base = sample_text(true);
  const std::string bare = sample_text(false);
  const std::string salt = b64_of(16, 0x11);
  const std::string body = b64_of(20, 0x55);
  const std::string blob_id = "abababab-abab-abab-abab-abababababab";
  std::string digest = "[";
  for (int i = 0; i < 32; ++i) digest += i ? ",171" : "171";
  digest += "]";
  std::string deep_ok, deep_bad;  // nesting inside a skipped member: 127 levels in all, then 128
  for (int i = 0; i < 126; ++i) deep_ok += "[";
  for (int i = 0; i < 126; ++i) deep_ok += "]";
  deep_bad = "[" + deep_ok + "]";

  struct Row {
    std::string name;
    std::string text;
    bool ok;
  };
  const std::vector<Row> rows = {
      {"as written", base, true},
      {"salt padded", replaced(base, salt, salt + "=="), false},
      {"salt 15 bytes", replaced(base, salt, b64_of(15, 0x11)), false},
      {"salt 17 bytes", replaced(base, salt, b64_of(17, 0x11)), false},
      {"salt trailing bits", replaced(base, salt, salt.substr(0, 21) + "F"), false},
      {"salt with a blank", replaced(base, salt, salt.substr(0, 10) + " " + salt.substr(10)),
       false},
      {"wrapped with + and /", replaced(base, b64_of(48, 0x33), b64_of(48, 0xfb)), true},
      {"wrapped 47", replaced(base, b64_of(48, 0x33), b64_of(47, 0x33)), false},
      {"wrapped 49", replaced(base, b64_of(48, 0x33), b64_of(49, 0x33)), false},
      {"wrapped url alphabet",
       replaced(base, b64_of(48, 0x33), replaced(b64_of(48, 0xfb), "+", "-")), false},
      {"body 15", replaced(base, body, b64_of(15, 0x55)), false},
      {"body 16", replaced(base, body, b64_of(16, 0x55)), true},
      {"body with a line break", replaced(base, body, body.substr(0, 4) + "\\n" + body.substr(4)),
       false},
      {"body with an escaped letter", replaced(base, body, "\\u0056" + body.substr(1)), true},
      {"magic with an escaped letter", replaced(base, "TAMBERLYN_", "\\u0054AMBERLYN_"), true},
      {"magic lower case", replaced(base, "TAMBERLYN_VAULT", "tamberlyn_vault"), false},
      {"format_version 2", replaced(base, "\"format_version\":1", "\"format_version\":2"), false},
      {"format_version 1.0", replaced(base, "\"format_version\":1", "\"format_version\":1.0"),
       false},
      {"format_version string", replaced(base, "\"format_version\":1", "\"format_version\":\"1\""),
       false},
      {"algorithm argon2id", replaced(base, "argon2id-v19", "argon2id"), false},
      {"memory over 32 bits", replaced(base, "19456", "4294967296"), false},
      {"memory negative", replaced(base, "19456", "-1"), false},
      {"memory at 32 bits", replaced(base, "19456", "4294967295"), true},
      {"kdf unknown key", replaced(base, "\"parallelism\":1", "\"parallelism\":1,\"x\":{}"), true},
      {"kdf repeated key",
       replaced(base, "\"parallelism\":1", "\"parallelism\":1,\"parallelism\":1"), false},
      {"kdf as array",
       replaced(base,
                R"({"algorithm":"argon2id-v19","memory_kib":19456,"iterations":2,"parallelism":1})",
                R"(["argon2id-v19",19456,2,1])"),
       true},
      {"kdf missing member", replaced(base, ",\"parallelism\":1", ""), false},
      {"no attachments key", bare, true},
      {"empty attachments", bare.substr(0, bare.size() - 1) + ",\"attachments\":[]}", true},
      {"null attachments", bare.substr(0, bare.size() - 1) + ",\"attachments\":null}", false},
      {"unknown member", replaced(base, "{\"magic\"", "{\"note\":[1,{\"a\":null}],\"magic\""),
       true},
      {"repeated member", replaced(base, "{\"magic\"", "{\"salt\":\"" + salt + "\",\"magic\""),
       false},
      {"unknown member nested 127",
       replaced(base, "{\"magic\"", "{\"x\":" + deep_ok + ",\"magic\""), true},
      {"unknown member nested 128",
       replaced(base, "{\"magic\"", "{\"x\":" + deep_bad + ",\"magic\""), false},
      {"vault id upper case",
       replaced(base, "0f8fad5b-d9cb-469f-a165-70867728950e",
                "0F8FAD5B-D9CB-469F-A165-70867728950E"),
       true},
      {"vault id braces",
       replaced(base, "\"0f8fad5b-d9cb-469f-a165-70867728950e\"",
                "\"{0f8fad5b-d9cb-469f-a165-70867728950e}\""),
       true},
      {"vault id urn", replaced(base, "\"0f8fad5b", "\"urn:uuid:0f8fad5b"), true},
      {"vault id bad", replaced(base, "0f8fad5b-", "0f8fad5x-"), false},
      {"blob bytes 40", replaced(base, "\"bytes\":41", "\"bytes\":40"), false},
      {"blob bytes max", replaced(base, "\"bytes\":41", "\"bytes\":26214440"), true},
      {"blob bytes over", replaced(base, "\"bytes\":41", "\"bytes\":26214441"), false},
      {"blob nil id", replaced(base, blob_id, "00000000-0000-0000-0000-000000000000"), false},
      {"blob twice",
       replaced(base, "]}",
                "]},{\"id\":\"" + blob_id + "\",\"bytes\":41,\"digest\":" + digest + "}]}"),
       false},
      {"blob repeated key", replaced(base, "\"bytes\":41", "\"bytes\":41,\"bytes\":41"), false},
      {"blob unknown key", replaced(base, "\"bytes\":41", "\"bytes\":41,\"z\":true"), true},
      {"blob as array",
       replaced(base, "{\"id\":\"" + blob_id + "\",\"bytes\":41,\"digest\":" + digest + "}",
                "[\"" + blob_id + "\",41," + digest + "]"),
       true},
      {"blob array too short",
       replaced(base, "{\"id\":\"" + blob_id + "\",\"bytes\":41,\"digest\":" + digest + "}",
                "[\"" + blob_id + "\",41]"),
       false},
      {"digest 31 values", replaced(base, "[171,", "["), false},
      {"line feed after", base + "\n", true},
      {"white space around", " \t\r\n" + base + " \n", true},
      {"second object after", base + base, false},
      {"comma after", base + ",", false},
      {"empty", "", false},
      {"null", "null", false},
      {"string", "\"TAMBERLYN_VAULT\"", false},
  };
  test::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_text(row.text);
    EXPECT_EQ(parsed.has_value(), row.ok);
    // The generic reader alone, and the reader of the file, answer the same.
    const auto generic = parse_vault_envelope_generic(as_bytes(row.text));
    std::ofstream(dir.path() / "vault.tmbl", std::ios::binary | std::ios::trunc) << row.text;
    const auto from_file = read_vault_envelope(dir.path(), dir.path() / "vault.tmbl");
    ASSERT_EQ(generic.has_value(), row.ok);
    ASSERT_EQ(from_file.has_value(), row.ok);
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind(), VaultErrorKind::InvalidFormat);
      EXPECT_EQ(generic.error().kind(), VaultErrorKind::InvalidFormat);
      EXPECT_EQ(from_file.error().kind(), VaultErrorKind::InvalidFormat);
    } else {
      EXPECT_EQ(*write_vault_envelope_json(*generic), *write_vault_envelope_json(*parsed));
      EXPECT_EQ(*write_vault_envelope_json(*from_file), *write_vault_envelope_json(*parsed));
      // Whatever was accepted writes back in the one canonical form, unknown keys gone.
      const auto again = write_vault_envelope_json(*parsed);
      ASSERT_TRUE(again);
      EXPECT_EQ(*write_vault_envelope_json(*parse_text(*again)), *again);
      EXPECT_EQ(again->find("\"note\""), std::string::npos);
      EXPECT_NE(again->find("\"vault_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\""),
                std::string::npos);
    }
  }
}

TEST(VaultEnvelopeReader, PlainReaderTakesOnlyTheWrittenForm) {
  const std::string base = sample_text(true);
  const auto plain = read_plain_vault_envelope(base);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*write_vault_envelope_json(*plain), base);
  EXPECT_TRUE(read_plain_vault_envelope(" " + base + "\n"));
  // Anything else goes to the generic reader, which decides.
  for (const std::string& text :
       {replaced(base, "{\"magic\"", "{\"note\":1,\"magic\""),
        replaced(base, "TAMBERLYN_", "\\u0054AMBERLYN_"),
        replaced(base, "{\"magic\"", "{\"salt\":\"\",\"magic\""),
        replaced(base, "\"format_version\":1", "\"format_version\":1.0"), std::string("[]")}) {
    EXPECT_FALSE(read_plain_vault_envelope(text)) << text;
  }
}

TEST(VaultEnvelopeReader, ArrayForm) {
  const std::string salt = b64_of(16, 0x11);
  const std::string nine = R"(["TAMBERLYN_VAULT",1,"0f8fad5b-d9cb-469f-a165-70867728950e",)"
                           R"(["argon2id-v19",19456,2,1],")" +
                           salt + "\",\"" + b64_of(24, 0x22) + "\",\"" + b64_of(48, 0x33) +
                           "\",\"" + b64_of(24, 0x44) + "\",\"" + b64_of(20, 0x55) + "\"";
  auto e = parse_text(nine + "]");
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->attachments.empty());
  EXPECT_EQ(*write_vault_envelope_json(*e), sample_text(false));

  std::string blob = R"([["abababab-abab-abab-abab-abababababab",41,[)";
  for (int i = 0; i < 32; ++i) blob += i ? ",171" : "171";
  blob += "]]]";
  e = parse_text(nine + "," + blob + "]");
  ASSERT_TRUE(e);
  EXPECT_EQ(*write_vault_envelope_json(*e), sample_text(true));

  EXPECT_FALSE(parse_text(replaced(nine, ",\"" + b64_of(20, 0x55) + "\"", "") + "]"));  // eight
  EXPECT_FALSE(parse_text(nine + "," + blob + ",[]]"));                                 // eleven
}

TEST(VaultEnvelopeValidation, AttachmentListLimits) {
  auto check = [](std::vector<Blob> blobs) {
    VaultEnvelope e = sample_envelope();
    e.attachments = std::move(blobs);
    return validate_vault_envelope(e).has_value();
  };
  auto distinct = [](std::size_t n, std::uint64_t bytes) {
    std::vector<Blob> blobs(n);
    for (std::size_t i = 0; i < n; ++i) {
      blobs[i].id = Uuid::v4();
      blobs[i].bytes = bytes;
    }
    return blobs;
  };
  EXPECT_TRUE(check(distinct(16'384, 41)));
  EXPECT_FALSE(check(distinct(16'385, 41)));

  // 79 files at the largest size and one that brings the sum to exactly its limit.
  auto at_limit = distinct(80, kMaxBlobBytes);
  at_limit.back().bytes = kMaxTotalBlobBytes - 512 * 80 - 79 * kMaxBlobBytes;
  ASSERT_GE(at_limit.back().bytes, kMinBlobBytes);
  EXPECT_TRUE(check(at_limit));
  at_limit.back().bytes += 1;
  EXPECT_FALSE(check(at_limit));

  // A sum that would wrap a 64-bit counter never wraps into acceptance.
  auto huge = distinct(2, kMaxBlobBytes);
  huge[1].bytes = UINT64_MAX;
  EXPECT_FALSE(check(huge));
}

TEST(VaultBase64, LengthCheckAgreesWithTheDecoder) {
  std::vector<std::uint8_t> bytes(200);
  crypto::random_bytes(bytes);
  const std::string_view replacements = "A/+=-_ \n\x80";
  // Every short length, and texts around and past the 64-character blocks of the scan.
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  sizes.insert(sizes.end(), {47, 48, 49, 95, 96, 97, 200});
  for (const std::size_t n : sizes) {
    const std::span<const std::uint8_t> data(bytes.data(), n);
    const std::string text = encode_vault_base64(data);
    ASSERT_EQ(text.find('='), std::string::npos);
    ASSERT_EQ(vault_base64_decoded_length(text), n);
    ASSERT_EQ(*decode_vault_base64(text), std::vector<std::uint8_t>(data.begin(), data.end()));
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (const char c : replacements) {
        std::string t = text;
        t[at] = c;
        const auto decoded = decode_vault_base64(t);
        const auto length = vault_base64_decoded_length(t);
        ASSERT_EQ(decoded.has_value(), length.has_value()) << t;
        if (decoded) {
          ASSERT_EQ(decoded->size(), *length);
        }
      }
    }
    // Truncated by one character: only lengths that leave a full byte decode.
    if (!text.empty()) {
      const std::string cut = text.substr(0, text.size() - 1);
      ASSERT_EQ(decode_vault_base64(cut).has_value(), vault_base64_decoded_length(cut).has_value());
    }
  }
  EXPECT_EQ(decode_base64_16(b64_of(16, 1)).value()[15], 1);
  EXPECT_EQ(decode_base64_16(b64_of(17, 1)).error().kind(), VaultErrorKind::InvalidFormat);
  EXPECT_EQ(decode_base64_24(b64_of(24, 1) + "==").error().kind(), VaultErrorKind::InvalidFormat);
}

class VaultFileRead : public testing::Test {
 protected:
  void write_file(const std::string& name, std::string_view content) {
    std::ofstream(dir_.path() / name, std::ios::binary) << content;
  }
  std::expected<VaultEnvelope, VaultError> read(const std::string& name = "vault.tmbl") {
    return read_vault_envelope(dir_.path(), dir_.path() / name);
  }
  test::TempDir dir_;
};

TEST_F(VaultFileRead, SetsBlobLocationsBesideTheFile) {
  write_file("vault.tmbl", sample_text(true));
  auto e = read();
  ASSERT_TRUE(e) << debug_vault_error(e.error());
  ASSERT_EQ(e->attachments.size(), 1u);
  ASSERT_TRUE(e->attachments[0].location);
  EXPECT_EQ(*e->attachments[0].location,
            dir_.path() / "attachments" / "abababababababababababababababab.bin");
}

TEST_F(VaultFileRead, RefusesFilesThatAreNotAPlainVaultFile) {
  write_file("real.tmbl", sample_text(false));
  std::filesystem::create_symlink(dir_.path() / "real.tmbl", dir_.path() / "link.tmbl");
  write_file("empty.tmbl", "");
  std::filesystem::create_directory(dir_.path() / "dir.tmbl");
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo.tmbl").c_str(), 0600), 0);
  {
    // Sparse: one byte over the limit costs no disk space.
    const int fd = ::open((dir_.path() / "big.tmbl").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxEnvelopeBytes + 1)), 0);
    ::close(fd);
  }
  write_file("garbage.tmbl", "not json");

  EXPECT_TRUE(read("real.tmbl"));
  EXPECT_EQ(read("link.tmbl").error().kind(), VaultErrorKind::UnsafePath);
  EXPECT_EQ(read("empty.tmbl").error().kind(), VaultErrorKind::InvalidFormat);
  EXPECT_EQ(read("dir.tmbl").error().kind(), VaultErrorKind::InvalidFormat);
  EXPECT_EQ(read("fifo.tmbl").error().kind(), VaultErrorKind::InvalidFormat);  // never blocks
  EXPECT_EQ(read("big.tmbl").error().kind(), VaultErrorKind::InvalidFormat);
  EXPECT_EQ(read("garbage.tmbl").error().kind(), VaultErrorKind::InvalidFormat);
  const auto missing = read("missing.tmbl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), VaultErrorKind::Storage);
  ASSERT_NE(vault_error_source(missing.error()), nullptr);
  EXPECT_EQ(vault_error_source(missing.error())->code.value(), ENOENT);
}

}  // namespace
}  // namespace tamberlyn::vault
