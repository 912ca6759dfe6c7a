#include "platform/posix/ownership.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

TEST(ContainingDirectory, IsThePathUpToItsLastComponent) {
  const struct {
    const char* path;
    const char* want;
  } kCases[] = {
      {"/var/spool/quillox/boxes/2.463.52.0", "/var/spool/quillox/boxes"},
      {"/var/log/quillox/", "/var/log"},
      {"boxes//2.463.52.0", "boxes"},
      {"logs/quillox.log", "logs"},
      {"quillox.log", "."},
      {"/quillox.log", "/"},
      {"//quillox.log", "/"},
      {"/", "/"},
      {"", "."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, ContainingDirectory(c.path));
  }
}

// Another user's directory, as a root run meets the tosser's.
class OwnedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "only a run as root hands files over";
    ASSERT_EQ(0, chown(dir_.path().c_str(), kUser, kUser));
  }
  static uid_t Owner(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }
  static gid_t Group(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
  }

  static constexpr uid_t kUser = 65534;
  testing::TempDir dir_;
};

TEST_F(OwnedDirectory, ADirectoryARootRunCreatesIsTheDirectoryOwners) {
  const std::string box = dir_ / "2.463.52.0";
  ASSERT_EQ(0, mkdir(box.c_str(), 0777));
  EXPECT_TRUE(GiveToDirectoryOwner(box));
  EXPECT_EQ(kUser, Owner(box));
  EXPECT_EQ(kUser, Group(box));
}

TEST_F(OwnedDirectory, ALinkPutWhereANewFileboxWasIsNotHandedOver) {
  const std::string elsewhere = dir_ / "elsewhere";
  ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0777));
  ASSERT_EQ(0, chown(elsewhere.c_str(), 0, 0));
  const std::string box = dir_ / "2.463.52.0";
  ASSERT_EQ(0, symlink(elsewhere.c_str(), box.c_str()));
  EXPECT_FALSE(GiveToDirectoryOwner(box));
  EXPECT_EQ(0u, Owner(elsewhere));
}

}  // namespace
}  // namespace quillox
