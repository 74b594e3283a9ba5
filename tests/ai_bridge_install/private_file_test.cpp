#include "ai_bridge_install/private_file.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "ai_bridge_install/bridge_fixture.h"

namespace tamberlyn::ai_bridge_install {
namespace {

using test::mode_of;
using test::read_bytes;
namespace fsys = std::filesystem;

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t m) : old_(::umask(m)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateFile, ReplacesWholeWithAPrivateMode) {
  test::TempDir tmp;
  const fsys::path target = tmp.path() / "config.json";
  ScopedUmask open_umask(0);
  ASSERT_TRUE(write_private_file(target, as_bytes("one"), FileMode::Private));
  EXPECT_EQ(mode_of(target), 0600u);
  // Replacing a more open file leaves it private too.
  fsys::permissions(target, static_cast<fsys::perms>(0644));
  ASSERT_TRUE(write_private_file(target, as_bytes("two"), FileMode::Private));
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(read_bytes(target), (std::vector<std::uint8_t>{'t', 'w', 'o'}));

  ASSERT_TRUE(write_private_file(tmp.path() / "prog", as_bytes("#!"), FileMode::Executable));
  EXPECT_EQ(mode_of(tmp.path() / "prog"), 0700u);
  // Nothing but the targets is left behind.
  std::size_t entries = 0;
  for (const auto& e : fsys::directory_iterator(tmp.path())) entries += e.exists() ? 1 : 0;
  EXPECT_EQ(entries, 2u);
}

TEST(PrivateFile, FollowsNoLink) {
  test::TempDir tmp;
  const fsys::path real = tmp.path() / "real";
  fsys::create_directory(real);
  test::write_bytes(real / "kept", as_bytes("kept"), 0600);
  fsys::create_symlink(real / "kept", tmp.path() / "link");
  ASSERT_TRUE(write_private_file(tmp.path() / "link", as_bytes("new"), FileMode::Private));
  EXPECT_FALSE(fsys::is_symlink(tmp.path() / "link"));
  EXPECT_EQ(read_bytes(real / "kept"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));

  fsys::create_directory_symlink(real, tmp.path() / "dir-link");
  EXPECT_FALSE(write_private_file(tmp.path() / "dir-link" / "x", as_bytes("x"), FileMode::Private));
  EXPECT_FALSE(fsys::exists(real / "x"));
}

TEST(PrivateFile, APathWithoutADirectoryIsDenied) {
  for (const char* path : {"relative", "/"}) {
    SCOPED_TRACE(path);
    auto refused = write_private_file(path, as_bytes("x"), FileMode::Private);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().err, EACCES);
  }
}

}  // namespace
}  // namespace tamberlyn::ai_bridge_install
