// A private data directory for installs, bridge images made up for the test, and the checks
// the installer tests share.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai_bridge_install/installer.h"
#include "ai_bridge_install/manifest.h"
#include "common/crypto.h"
#include "support/refusals.h"
#include "support/temp_dir.h"
#include "vault/model/error.h"

namespace tamberlyn::test {

using namespace tamberlyn::ai_bridge_install;

// Bytes that differ by seed; longer than one 8 KiB read piece.
inline std::vector<std::uint8_t> image_bytes(std::uint8_t seed, std::size_t size = 20'000) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

inline mode_t mode_of(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Members are public so that tables of set-up steps can reach them.
class BridgeTest : public ::testing::Test {
 public:
  void SetUp() override {
    data_ = tmp_.path() / "data";
    std::filesystem::create_directory(data_);
    std::filesystem::permissions(data_, std::filesystem::perms::owner_all);
  }

  BridgeImage image(std::uint32_t revision = 25) { return BridgeImage{current_, revision}; }
  BridgeImage older_image(std::uint32_t revision = 24) { return BridgeImage{older_, revision}; }

  std::filesystem::path dir() const { return data_ / "ai-bridge"; }
  std::filesystem::path bridge() const { return dir() / "tamberlyn-mcp"; }
  std::filesystem::path manifest_path() const { return dir() / "owner.json"; }

  std::expected<std::filesystem::path, vault::VaultError> install(const BridgeImage& img,
                                                                  const InstallHooks& hooks = {}) {
    return install_ai_bridge_into(data_, img, hooks);
  }

  void make_dir() {
    std::filesystem::create_directories(dir());
    std::filesystem::permissions(dir(), std::filesystem::perms::owner_all);
  }

  void put_manifest(const Manifest& manifest) {
    make_dir();
    ASSERT_TRUE(write_bridge_manifest(manifest_path(), manifest));
  }

  Manifest manifest() {
    auto m = read_bridge_manifest(manifest_path());
    EXPECT_TRUE(m) << (m ? "" : m.error().context);
    return m ? *m : Manifest{};
  }

  test::TempDir tmp_;
  std::filesystem::path data_;
  std::vector<std::uint8_t> current_ = image_bytes(1);
  std::vector<std::uint8_t> older_ = image_bytes(2, 9'000);
};

}  // namespace tamberlyn::test
