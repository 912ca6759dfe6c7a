#include "publish/publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "publish/private_name.h"
#include "tests/e2e/file_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"
#include "tests/support/zip_writer.h"

namespace quillox {
namespace {

using testing::MakeZip;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The real file system, with the failures a test asks for.
class FailingFileSystem : public FileSystem {
 public:
  void ListFiles(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                 const std::function<void(const FileInfo&)>& consume) override {
    RealFileSystem().ListFiles(dir, wanted, consume);
  }
  FileStatus StatFile(const std::string& path) override { return RealFileSystem().StatFile(path); }
  bool MakeDirectory(const std::string& path) override {
    return RealFileSystem().MakeDirectory(path);
  }
  bool MakePrivateDirectory(const std::string& path) override {
    return RealFileSystem().MakePrivateDirectory(path);
  }
  bool RemoveFile(const std::string& path) override { return RealFileSystem().RemoveFile(path); }
  bool RemoveTree(const std::string& path) override { return RealFileSystem().RemoveTree(path); }
  bool AppendToFile(const std::string& path, std::string_view bytes,
                    NameRefusal* refusal) override {
    return RealFileSystem().AppendToFile(path, bytes, refusal);
  }
  bool CreateNewFile(const std::string& path, std::string_view bytes, FileLock* lock) override {
    return RealFileSystem().CreateNewFile(path, bytes, lock);
  }
  bool RemoveFileIfSame(const std::string& path, const FileVersion& version) override {
    return RealFileSystem().RemoveFileIfSame(path, version);
  }
  bool SetWriteTime(const std::string& path, int64_t seconds) override {
    return RealFileSystem().SetWriteTime(path, seconds);
  }
  std::optional<int64_t> WriteTime(const std::string& path) override {
    return RealFileSystem().WriteTime(path);
  }
  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    if (fail_renames > 0) {
      --fail_renames;
      return false;
    }
    if (RealFileSystem().RenameNoReplace(from, to)) return true;
    if (take_after_refusal) std::filesystem::remove(to);
    return false;
  }
  bool ReplaceFile(const std::string& from, const std::string& to) override {
    if (fail_replace) return false;
    return RealFileSystem().ReplaceFile(from, to);
  }
  bool ExchangeFiles(const std::string& a, const std::string& b) override {
    if (fail_replace || no_exchange) return false;
    return RealFileSystem().ExchangeFiles(a, b);
  }
  CopyResult CopyFile(const HeldFile& from, const std::string& to) override {
    if (fail_copy) return CopyResult::kFailed;
    if (no_space) return CopyResult::kNoSpace;
    const CopyResult copied = RealFileSystem().CopyFile(from, to);
    if (while_copied) while_copied();
    return copied;
  }

  int fail_renames = 0;
  bool take_after_refusal = false;  // a mailer takes the bundle whose name was refused
  bool fail_copy = false;
  bool no_space = false;
  std::function<void()> while_copied;  // what others do to the bundle during the copy
  bool fail_replace = false;           // Windows: a mailer holds the bundle open
  bool no_exchange = false;            // a system that cannot swap names
};

// The name published; "sent" where the bundle copied went meanwhile; "" where
// nothing was published.
std::string Outcome(const PublishResult& result) {
  if (result.kind == PublishResult::kSent) return "sent";
  return result.kind == PublishResult::kPublished ? result.name : "";
}

class BundleWorkTest : public ::testing::Test {
 protected:
  BundleWorkTest() {
    std::filesystem::create_directory(dir_ / "box");
    box_ = dir_ / "box";
    packet_ = dir_ / "0000aaaa.pkt";
    WriteFile(packet_, "packet bytes");
    packets_ = ReadPacketFacts({packet_});
  }
  std::string Box(const std::string& name) const { return box_ + kDirSeparator + name; }
  // The filebox's names, but the stamp of its new bundles' times.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(box_)) {
      if (entry.path().filename() != kStampName) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::string box_;
  std::string packet_;
  std::vector<PacketFacts> packets_;
  FailingFileSystem fs_;
};

TEST_F(BundleWorkTest, ANewBundleIsWrittenAsideAndPublishedWhole) {
  BundleWork work;
  ASSERT_EQ(BundleStart::kReady, BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work));
  // A directory of its own, which nobody could name first, holds the bundle under its name.
  ASSERT_EQ(0u, work.private_dir.rfind(".quillox-77.", 0)) << work.private_dir;
  EXPECT_EQ(std::string(".quillox-77.").size() + kPrivateNameRandom, work.private_dir.size());
  EXPECT_EQ(work.private_dir + kDirSeparator + "1241FFCC.WE0", work.work);
  EXPECT_FALSE(work.copied);
  EXPECT_EQ(std::vector<std::string>({work.private_dir}), Names());
  if (testing::kPosix) {
    EXPECT_EQ(std::filesystem::perms::owner_all,
              std::filesystem::status(Box(work.private_dir)).permissions());
  }
  WriteFile(Box(work.work), MakeZip({{"0000aaaa.pkt", "packet bytes"}}));
  EXPECT_EQ(BundleVerdict::kWhole, CheckBuiltBundle(work, packets_).kind);
  EXPECT_EQ("1241FFCC.WE0", Outcome(PublishBundle(fs_, work, 'Z', false)));
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
  AbandonBundle(fs_, work);  // as the run's end does: nothing is left to remove
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
}

TEST_F(BundleWorkTest, AnExistingBundleStaysPublishedWhileItsCopyGrows) {
  const std::string old_zip = MakeZip({{"0000cccc.pkt", "old"}});
  WriteFile(Box("1241FFCC.WE0"), old_zip);
  BundleWork work;
  ASSERT_EQ(BundleStart::kReady, BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work));
  EXPECT_EQ(std::vector<std::string>({work.private_dir, "1241FFCC.WE0"}), Names());
  EXPECT_EQ(old_zip, ReadFile(Box("1241FFCC.WE0")));
  EXPECT_TRUE(work.copied);
  EXPECT_TRUE(work.before.existed);
  EXPECT_TRUE(work.before.zip);
  EXPECT_EQ(static_cast<int64_t>(old_zip.size()), work.before.size);
  EXPECT_EQ(old_zip, ReadFile(Box(work.work)));

  // An archiver that said 0 and added nothing.
  EXPECT_EQ(BundleVerdict::kMissingPacket, CheckBuiltBundle(work, packets_).kind);
  AbandonBundle(fs_, work);
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
  EXPECT_EQ(old_zip, ReadFile(Box("1241FFCC.WE0")));

  // One that did; a bundle that took the name meanwhile keeps it.
  ASSERT_EQ(BundleStart::kReady, BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work));
  const std::string grown = MakeZip({{"0000cccc.pkt", "old"}, {"0000aaaa.pkt", "packet bytes"}});
  WriteFile(Box(work.work), grown);
  testing::TakeAway(Box("1241FFCC.WE0"));
  WriteFile(Box("1241FFCC.WE0"), "another run's");
  EXPECT_EQ(BundleVerdict::kWhole, CheckBuiltBundle(work, packets_).kind);
  EXPECT_EQ("1241FFCC.WE1", Outcome(PublishBundle(fs_, work, 'Z', true)));
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0", "1241FFCC.WE1"}), Names());
  EXPECT_EQ("another run's", ReadFile(Box("1241FFCC.WE0")));
  EXPECT_EQ(grown, ReadFile(Box("1241FFCC.WE1")));
}

TEST_F(BundleWorkTest, ACopyReplacesOnlyTheBundleItWasMadeOf) {
  const std::string old_zip = MakeZip({{"0000cccc.pkt", "old"}});
  const std::string grown = MakeZip({{"0000cccc.pkt", "old"}, {"0000aaaa.pkt", "packet bytes"}});
  const std::string other = MakeZip({{"0000dddd.pkt", "new"}});
  ASSERT_EQ(old_zip.size(), other.size());
  // A time of whole seconds, which every system sets back exactly.
  const std::string written = "2000-10-18 10:00:00";
  const auto sent = [](const std::string& bundle) { testing::TakeAway(bundle); };
  // The new file may get the removed one's inode and time.
  const auto sent_and_another = [&other](const std::string& bundle) {
    testing::TakeAway(bundle);
    WriteFile(bundle, other);
  };
  const struct {
    const char* label;
    std::function<void(const std::string& bundle)> meanwhile;
    bool fail_replace;
    bool resend;
    std::string want;                                        // Outcome
    std::vector<std::pair<std::string, std::string>> files;  // the filebox afterwards
  } kCases[] = {
      {"left alone: replaced in one step",
       [](const std::string&) {},
       false,
       false,
       "1241FFCC.WE0",
       {{"1241FFCC.WE0", grown}}},
      {"sent and deleted by a mailer", sent, false, false, "sent", {}},
      // Its packets sent once more, rather than the new one lost.
      {"sent and deleted, the copy published all the same",
       sent,
       false,
       true,
       "1241FFCC.WE0",
       {{"1241FFCC.WE0", grown}}},
      {"sent, and another bundle of its size published under its name",
       sent_and_another,
       false,
       false,
       "sent",
       {{"1241FFCC.WE0", other}}},
      {"the same, the copy published all the same",
       sent_and_another,
       false,
       true,
       "1241FFCC.WE1",
       {{"1241FFCC.WE0", other}, {"1241FFCC.WE1", grown}}},
      // Written in place to the same size, its time set back to the unit:
      // what the system keeps of it tells all the same.
      {"written meanwhile, its size and time as they were",
       [&other, &written](const std::string& bundle) {
         std::fstream(bundle, std::ios::in | std::ios::out | std::ios::binary) << other;
         EXPECT_TRUE(testing::SetLastWriteTimeUtc(bundle, written));
       },
       false,
       false,
       "sent",
       {{"1241FFCC.WE0", other}}},
      {"the system refuses to replace it",
       [](const std::string&) {},
       true,
       true,
       "",
       {{"1241FFCC.WE0", old_zip}}},
  };
  for (const bool no_exchange : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(::testing::Message() << c.label << (no_exchange ? ", no swap" : ""));
      std::filesystem::remove_all(box_);
      std::filesystem::create_directory(box_);
      WriteFile(Box("1241FFCC.WE0"), old_zip);
      ASSERT_TRUE(testing::SetLastWriteTimeUtc(Box("1241FFCC.WE0"), written));
      BundleWork work;
      ASSERT_EQ(BundleStart::kReady,
                BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work));
      WriteFile(Box(work.work), grown);
      c.meanwhile(Box("1241FFCC.WE0"));
      fs_.fail_replace = c.fail_replace;
      fs_.no_exchange = no_exchange;
      EXPECT_EQ(c.want, Outcome(PublishBundle(fs_, work, 'Z', c.resend)));
      fs_.fail_replace = false;
      fs_.no_exchange = false;
      AbandonBundle(fs_, work);  // as the run's end does
      std::vector<std::string> names;
      for (const auto& [name, bytes] : c.files) {
        names.push_back(name);
        EXPECT_EQ(bytes, ReadFile(Box(name))) << name;
      }
      EXPECT_EQ(names, Names());
    }
  }
}

TEST_F(BundleWorkTest, BundlesThatMayNotBeAddedTo) {
  WriteFile(Box("1241FFCC.WE0"), MakeZip({{"0000aaaa.pkt", "an older packet of the name"}}));
  WriteFile(Box("1241FFCC.WE1"), MakeZip({{"0000cccc.pkt", "c"}}));
  const auto before = testing::FileTree(box_);
  BundleWork work;
  EXPECT_EQ(BundleStart::kTaken, BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work));
  EXPECT_EQ(BundleStart::kTaken,
            BeginBundle(fs_, box_, "1241FFCC.WE1", 77, false, packets_, &work));
  fs_.fail_copy = true;
  EXPECT_EQ(BundleStart::kFailed,
            BeginBundle(fs_, box_, "1241FFCC.WE1", 77, true, packets_, &work));
  AbandonBundle(fs_, work);
  EXPECT_EQ(before, testing::FileTree(box_));
}

// The name walk opens and reads a bundle to judge it; what it judged is what
// is copied, and only for the bundle of its name.
TEST_F(BundleWorkTest, TheBundleJudgedIsTheOneCopied) {
  const std::string old_zip = MakeZip({{"0000cccc.pkt", "old"}});
  WriteFile(Box("1241FFCC.WE0"), old_zip);
  BundleWork work;
  JudgedBundle judged;
  ASSERT_EQ(HeldFile::kOpened, JudgeBundleAt(Box("1241FFCC.WE0"), packets_, &judged));
  EXPECT_TRUE(judged.zip);
  EXPECT_FALSE(judged.held);
  // Another name: the judged bundle stays for its own.
  ASSERT_EQ(BundleStart::kReady,
            BeginBundle(fs_, box_, "1241FFCC.WE1", 77, true, packets_, &work, &judged));
  EXPECT_FALSE(work.copied);
  EXPECT_TRUE(judged.file.held());
  ASSERT_EQ(BundleStart::kReady,
            BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work, &judged));
  EXPECT_FALSE(judged.file.held());
  EXPECT_EQ(old_zip, ReadFile(Box(work.work)));
  EXPECT_TRUE(work.before.zip);
  AbandonBundle(fs_, work);

  // Another file took the name after it was judged: that one was not judged.
  ASSERT_EQ(HeldFile::kOpened, JudgeBundleAt(Box("1241FFCC.WE0"), packets_, &judged));
  testing::TakeAway(Box("1241FFCC.WE0"));
  WriteFile(Box("1241FFCC.WE0"), MakeZip({{"0000aaaa.pkt", "an older packet of the name"}}));
  const auto before = testing::FileTree(box_);
  EXPECT_EQ(BundleStart::kTryAgain,
            BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work, &judged));
  EXPECT_EQ(before, testing::FileTree(box_));

  // Judged to hold a packet of the call's name already.
  ASSERT_EQ(HeldFile::kOpened, JudgeBundleAt(Box("1241FFCC.WE0"), packets_, &judged));
  EXPECT_EQ(packet_, judged.held);
  EXPECT_EQ(BundleStart::kTaken,
            BeginBundle(fs_, box_, "1241FFCC.WE0", 77, true, packets_, &work, &judged));
  EXPECT_EQ(before, testing::FileTree(box_));
}

TEST_F(BundleWorkTest, PublishingFailsWhereEveryLetterIsTaken) {
  BundleWork work;
  ASSERT_EQ(BundleStart::kReady,
            BeginBundle(fs_, box_, "1241FFCC.WEY", 77, false, packets_, &work));
  WriteFile(Box(work.work), "built");
  WriteFile(Box("1241FFCC.WEY"), "y");
  WriteFile(Box("1241FFCC.WEZ"), "z");
  EXPECT_EQ(PublishResult::kNoName, PublishBundle(fs_, work, 'Z', true).kind);
  EXPECT_EQ("built", ReadFile(Box(work.work)));
  AbandonBundle(fs_, work);
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WEY", "1241FFCC.WEZ"}), Names());
}

TEST_F(BundleWorkTest, ANameFreedJustAfterItWasRefusedIsTakenAgain) {
  BundleWork work;
  ASSERT_EQ(BundleStart::kReady,
            BeginBundle(fs_, box_, "1241FFCC.WE0", 77, false, packets_, &work));
  WriteFile(Box(work.work), "built");
  WriteFile(Box("1241FFCC.WE0"), "sent meanwhile");
  fs_.take_after_refusal = true;
  EXPECT_EQ("1241FFCC.WE0", Outcome(PublishBundle(fs_, work, 'Z', true)));
  EXPECT_EQ("built", ReadFile(Box("1241FFCC.WE0")));

  // A rename the system refuses for good: nothing published, the work kept.
  ASSERT_EQ(BundleStart::kReady,
            BeginBundle(fs_, box_, "1241FFCC.WE1", 77, false, packets_, &work));
  WriteFile(Box(work.work), "built again");
  fs_.fail_renames = 100;
  EXPECT_EQ("", Outcome(PublishBundle(fs_, work, 'Z', true)));
  EXPECT_EQ("built again", ReadFile(Box(work.work)));
  AbandonBundle(fs_, work);
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
}

TEST_F(BundleWorkTest, LeftoversOfEndedRunsGo) {
  // A process id that no process has: beyond the kernel's largest.
  const uint32_t dead = 4000000000u;
  const uint32_t alive = CurrentProcessId();
  const std::string dead_dir = PrivateDirectoryName(dead, "k3j5h2g8a9q1");
  std::filesystem::create_directory(Box(dead_dir));
  WriteFile(Box(dead_dir) + kDirSeparator + "1241FFCC.WE0", "half");
  WriteFile(Box(dead_dir) + kDirSeparator + "1241FFCC.WE0.tmp", "half");
  // An older version's private file of a dead run.
  WriteFile(Box(".quillox-4000000000.1241FFCC.WE1"), "half");
  WriteFile(Box("1241FFCC.WE2"), "a published bundle");
  const std::string live_dir = PrivateDirectoryName(alive, "abcdefghijkl");
  std::filesystem::create_directory(Box(live_dir));
  WriteFile(Box(live_dir) + kDirSeparator + "1241FFCC.WE5", "another run's");
  WriteFile(Box(".hidden"), "not ours");
  testing::LogCapture capture;
  TidyFilebox(fs_, box_, alive + 1, capture.log);
  EXPECT_EQ(std::vector<std::string>({".hidden", live_dir, "1241FFCC.WE2"}), Names());
  EXPECT_EQ("a published bundle", ReadFile(Box("1241FFCC.WE2")));
  EXPECT_EQ("another run's", ReadFile(Box(live_dir) + kDirSeparator + "1241FFCC.WE5"));
  std::vector<std::string> lines = capture.Texts();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(
      std::vector<std::string>({"   удаляем недописанный бандл .quillox-4000000000.1241FFCC.WE1",
                                "   удаляем недописанный бандл " + dead_dir}),
      lines);
}

TEST(PacketsOfCall, ThePacketOrEachLineOfTheList) {
  TempDir dir;
  WriteFile(dir / "list.lst",
            "a.pkt\r\nb b.pkt\n\n\rc.pkt\x1a"
            "d.pkt\r\n");
  EXPECT_EQ(std::vector<std::string>({"a.pkt", "b b.pkt", "c.pkt"}),
            PacketsOfCall("@" + (dir / "list.lst")));
  EXPECT_EQ(std::vector<std::string>({"x.pkt"}), PacketsOfCall("x.pkt"));
  EXPECT_TRUE(PacketsOfCall("@" + (dir / "missing.lst")).empty());
}

}  // namespace
}  // namespace quillox
