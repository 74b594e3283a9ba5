// The received snapshot: what the offering side's writer produces is read back with its
// attachments verified into a private directory that lives as long as the received vault; a
// bare envelope passes without attachments; and every archive that strays from that layout
// is refused with nothing left behind.
#include "pair/received_snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/backup/backup.h"
#include "vault/backup/storage_fixture.h"
#include "vault/backup/zip.h"

namespace tamberlyn::pair {
namespace {

using vault::storage_test::envelope_text;
using vault::storage_test::sample_document;
using Entries = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;

class ReceivedSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_and_open(sample_document(2));
    ASSERT_FALSE(HasFatalFailure());
  }

  const vault::VaultEnvelope& envelope() { return *vault_.manager().envelope; }

  std::vector<std::uint8_t> blob_file(std::size_t i) {
    return tamberlyn::test::read_file(vault_.attachments_dir() /
                                      vault::attachment_file_name(envelope().attachments[i].id));
  }
  std::string blob_entry(std::size_t i) {
    return vault::format_attachment_entry_name(envelope().attachments[i]);
  }
  std::vector<std::uint8_t> envelope_bytes() {
    const std::string text = envelope_text(envelope());
    return {text.begin(), text.end()};
  }
  // The archive the offering side writes: the vault file, then each attachment in order.
  Entries faithful_entries() {
    return {{"vault.tmbl", envelope_bytes()},
            {blob_entry(0), blob_file(0)},
            {blob_entry(1), blob_file(1)}};
  }

  // A new store file holding `bytes`.
  fs::UniqueFd store_with(std::span<const std::uint8_t> bytes) {
    const auto path = scratch_.path() / ("store-" + std::to_string(++stores_));
    fs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_TRUE(fs::write_all(fd.get(), bytes));
    return fd;
  }
  fs::UniqueFd store_of(const Entries& entries) {
    const auto path = scratch_.path() / ("store-" + std::to_string(++stores_));
    fs::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    vault::ZipWriter writer(fd.get(), 1'700'000'000'000ULL);
    for (const auto& [name, data] : entries) EXPECT_TRUE(writer.add_bytes(name, data));
    EXPECT_TRUE(writer.finish());
    return fd;
  }
  std::vector<std::uint8_t> bytes_of_store(const fs::UniqueFd& fd) {
    auto size = fs::seek(fd.get(), 0, SEEK_END);
    std::vector<std::uint8_t> out(*size);
    EXPECT_TRUE(fs::read_exact_at(fd.get(), out, 0));
    return out;
  }

  bool temp_is_empty() { return std::filesystem::is_empty(temp_.path()); }

  tamberlyn::test::VaultFixture vault_;
  tamberlyn::test::TempDir scratch_;
  tamberlyn::test::TempDir temp_;
  int stores_ = 0;
};

TEST_F(ReceivedSnapshotTest, WhatTheOfferWritesIsReadWithVerifiedAttachments) {
  auto store = store_with({});
  ASSERT_TRUE(vault::write_vault_snapshot_zip(envelope(), store.get()));
  std::filesystem::path dir;
  {
    auto received = read_received_snapshot(store.get(), temp_.path());
    ASSERT_TRUE(received) << received.error();
    EXPECT_EQ(received->envelope.vault_id, envelope().vault_id);
    ASSERT_EQ(received->envelope.attachments.size(), 2u);
    ASSERT_NE(received->directory, nullptr);
    dir = received->directory->path();
    EXPECT_EQ(dir.parent_path(), temp_.path());
    EXPECT_TRUE(dir.filename().string().starts_with("tamberlyn-encrypted-"));
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    for (std::size_t i = 0; i < 2; ++i) {
      const vault::Blob& blob = received->envelope.attachments[i];
      ASSERT_NE(blob.location, nullptr);
      EXPECT_EQ(blob.location->parent_path(), dir);
      EXPECT_EQ(blob.location->filename(), vault::attachment_file_name(blob.id));
      EXPECT_EQ(tamberlyn::test::read_file(*blob.location), blob_file(i));
      struct stat st {};
      ASSERT_EQ(::stat(blob.location->c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // A copy of a blob keeps the directory after the received vault is gone.
    vault::Blob kept = received->envelope.attachments[0];
    received = pair_failure("dropped");
    EXPECT_TRUE(std::filesystem::exists(*kept.location));
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(ReceivedSnapshotTest, BareEnvelopeOnlyWithoutAttachments) {
  tamberlyn::test::VaultFixture plain;
  plain.create_and_open(sample_document(0));
  const std::string text = envelope_text(*plain.manager().envelope);
  auto bare = store_with(as_bytes(text));
  auto received = read_received_snapshot(bare.get(), temp_.path());
  ASSERT_TRUE(received) << received.error();
  EXPECT_EQ(received->directory, nullptr);
  EXPECT_TRUE(received->envelope.attachments.empty());

  auto listing = store_with(envelope_bytes());  // lists two attachments
  EXPECT_EQ(read_received_snapshot(listing.get(), temp_.path()).error(), kReceivedUnreadableText);
  auto empty = store_with({});
  EXPECT_EQ(read_received_snapshot(empty.get(), temp_.path()).error(), kReceivedUnreadableText);
}

TEST_F(ReceivedSnapshotTest, ArchivesOffTheLayoutAreRefusedLeavingNothing) {
  struct Case {
    const char* name;
    std::function<Entries(Entries)> change;
  };
  const std::vector<Case> cases = {
      {"VaultNameInCapitals",
       [](Entries e) {
         e[0].first = "Vault.tmbl";
         return e;
       }},
      {"VaultNameInAFolder",
       [](Entries e) {
         e[0].first = "x/vault.tmbl";
         return e;
       }},
      {"ExtraEntry",
       [](Entries e) {
         e.emplace_back("extra", std::vector<std::uint8_t>{1, 2, 3});
         return e;
       }},
      {"MissingAttachment",
       [](Entries e) {
         e.pop_back();
         return e;
       }},
      {"AttachmentsSwapped",
       [](Entries e) {
         std::swap(e[1], e[2]);
         return e;
       }},
      {"WrongDigestSameSize",
       [](Entries e) {
         e[2].second[50] ^= 0x01;
         return e;
       }},
      {"AttachmentCut",
       [](Entries e) {
         e[2].second.pop_back();
         return e;
       }},
      {"VaultNotFirst",
       [](Entries e) {
         std::swap(e[0], e[1]);
         return e;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = store_of(c.change(faithful_entries()));
    auto received = read_received_snapshot(store.get(), temp_.path());
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error(), kReceivedUnreadableText);
    EXPECT_TRUE(temp_is_empty());
  }
  auto faithful = store_of(faithful_entries());
  EXPECT_TRUE(read_received_snapshot(faithful.get(), temp_.path()));
}

TEST_F(ReceivedSnapshotTest, EndRecordAndEntryFieldsAreChecked) {
  const std::vector<std::uint8_t> good = bytes_of_store(store_of(faithful_entries()));
  const std::size_t end = good.size() - 22;
  struct Patch {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
  };
  const std::vector<Patch> patches = {
      {"Comment",
       [&](std::vector<std::uint8_t>& b) {
         b[end + 20] = 3;
         b.insert(b.end(), {'a', 'b', 'c'});
       }},
      {"MultiDisk", [&](std::vector<std::uint8_t>& b) { b[end + 4] = 1; }},
      {"EntriesDisagree", [&](std::vector<std::uint8_t>& b) { b[end + 8] = 2; }},
      {"DirectoryNotBeforeEnd", [&](std::vector<std::uint8_t>& b) {
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), 0);
       }},
      {"Deflated", [&](std::vector<std::uint8_t>& b) {
         // The method of the first entry, in its local header and in the central directory.
         b[8] = 8;
         const std::size_t directory = b[end + 16] | (b[end + 17] << 8) | (b[end + 18] << 16);
         b[directory + 10] = 8;
       }},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    std::vector<std::uint8_t> bytes = good;
    p.apply(bytes);
    auto store = store_with(bytes);
    EXPECT_EQ(read_received_snapshot(store.get(), temp_.path()).error(), kReceivedUnreadableText);
    EXPECT_TRUE(temp_is_empty());
  }
}

}  // namespace
}  // namespace tamberlyn::pair
