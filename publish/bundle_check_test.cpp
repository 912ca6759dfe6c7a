#include "publish/bundle_check.h"

#include <gtest/gtest.h>

#include "tests/support/zip_writer.h"

namespace quillox {
namespace {

using testing::MakeZip;

PacketFacts Facts(const std::string& path, const std::string& bytes) {
  return {path, true, bytes.size(), Crc32(bytes)};
}

const std::string kSep(1, kDirSeparator);

TEST(JudgeBundle, AZipBundleHoldsEveryPacketWithItsSizeAndCrc) {
  const std::vector<PacketFacts> packets = {Facts("out" + kSep + "0000aaaa.pkt", "first"),
                                            Facts("0000bbbb.pkt", "second")};
  const std::string both = MakeZip({{"0000aaaa.pkt", "first"}, {"0000bbbb.pkt", "second"}});
  const BundleBefore fresh;
  const BundleBefore old_zip{true, 100, true};
  const struct {
    const char* label;
    std::string bytes;
    BundleBefore before;
    BundleVerdict::Kind want;
    std::string packet;
  } kCases[] = {
      {"both", both, fresh, BundleVerdict::kWhole, ""},
      {"both among others",
       MakeZip({{"x.pkt", "x"}, {"0000bbbb.pkt", "second"}, {"0000aaaa.pkt", "first"}}), old_zip,
       BundleVerdict::kWhole, ""},
      {"stored with a directory",
       MakeZip({{"tmp/0000aaaa.pkt", "first"}, {"0000bbbb.pkt", "second"}}), fresh,
       BundleVerdict::kWhole, ""},
      {"one left out", MakeZip({{"0000aaaa.pkt", "first"}}), fresh, BundleVerdict::kMissingPacket,
       "0000bbbb.pkt"},
      {"another packet's bytes", MakeZip({{"0000aaaa.pkt", "firsT"}, {"0000bbbb.pkt", "second"}}),
       fresh, BundleVerdict::kMissingPacket, "out" + kSep + "0000aaaa.pkt"},
      {"cut short", MakeZip({{"0000aaaa.pkt", "firs"}, {"0000bbbb.pkt", "second"}}), fresh,
       BundleVerdict::kMissingPacket, "out" + kSep + "0000aaaa.pkt"},
      {"empty zip", MakeZip({}), fresh, BundleVerdict::kMissingPacket,
       "out" + kSep + "0000aaaa.pkt"},
      {"half written", both.substr(0, both.size() - 10), fresh, BundleVerdict::kUnreadableZip, ""},
      {"a zip that became something else", "garbage written over it", old_zip,
       BundleVerdict::kUnreadableZip, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const FileStatus status{FileStatus::kRegular, static_cast<int64_t>(c.bytes.size())};
    const BundleVerdict verdict =
        JudgeBundle(status, MemoryBytes(c.bytes), c.before, packets, false);
    EXPECT_EQ(c.want, verdict.kind);
    EXPECT_EQ(c.packet, verdict.packet);
  }
  // A name that differs in case counts only where the file system ignores case.
  const std::string upper = MakeZip({{"0000AAAA.PKT", "first"}, {"0000BBBB.PKT", "second"}});
  const FileStatus status{FileStatus::kRegular, static_cast<int64_t>(upper.size())};
  EXPECT_EQ(BundleVerdict::kWhole,
            JudgeBundle(status, MemoryBytes(upper), fresh, packets, true).kind);
  EXPECT_EQ(BundleVerdict::kMissingPacket,
            JudgeBundle(status, MemoryBytes(upper), fresh, packets, false).kind);
  // A packet that could not be read is never found.
  const std::vector<PacketFacts> unreadable = {{"0000aaaa.pkt", false, 0, 0}};
  const std::string empty_entry = MakeZip({{"0000aaaa.pkt", ""}});
  EXPECT_EQ(
      BundleVerdict::kMissingPacket,
      JudgeBundle({FileStatus::kRegular, 1}, MemoryBytes(empty_entry), fresh, unreadable, false)
          .kind);
}

TEST(JudgeBundle, AnyOtherFormatMustHaveGrown) {
  const std::vector<PacketFacts> packets = {Facts("0000aaaa.pkt", "first")};
  const struct {
    const char* label;
    FileStatus after;
    BundleBefore before;
    BundleVerdict::Kind want;
  } kCases[] = {
      {"new and written", {FileStatus::kRegular, 10}, {}, BundleVerdict::kWhole},
      {"new and empty", {FileStatus::kRegular, 0}, {}, BundleVerdict::kNotLarger},
      {"nothing written", {FileStatus::kAbsent, 0}, {}, BundleVerdict::kNoFile},
      {"no regular file", {FileStatus::kOther, 0}, {}, BundleVerdict::kNoFile},
      {"grown", {FileStatus::kRegular, 101}, {true, 100, false}, BundleVerdict::kWhole},
      {"as it was", {FileStatus::kRegular, 100}, {true, 100, false}, BundleVerdict::kNotLarger},
      {"shrunk", {FileStatus::kRegular, 99}, {true, 100, false}, BundleVerdict::kNotLarger},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string bytes(static_cast<size_t>(c.after.size), 'r');
    EXPECT_EQ(c.want, JudgeBundle(c.after, MemoryBytes(bytes), c.before, packets, false).kind);
  }
}

TEST(PacketHeldBy, NamesThePacketThatAddingWouldReplace) {
  const std::vector<PacketFacts> packets = {Facts("out" + kSep + "0000aaaa.pkt", "new"),
                                            Facts("0000bbbb.pkt", "new")};
  const struct {
    const char* label;
    std::string bytes;
    bool ignore_case;
    std::optional<std::string> want;
  } kCases[] = {
      {"other packets", MakeZip({{"0000cccc.pkt", "c"}}), false, std::nullopt},
      {"the second's name", MakeZip({{"0000cccc.pkt", "c"}, {"0000bbbb.pkt", "old"}}), false,
       std::string("0000bbbb.pkt")},
      {"the first's, in a directory", MakeZip({{"x/0000aaaa.pkt", "old"}}), false,
       "out" + kSep + "0000aaaa.pkt"},
      {"in another case", MakeZip({{"0000BBBB.PKT", "old"}}), false, std::nullopt},
      {"in another case, ignored", MakeZip({{"0000BBBB.PKT", "old"}}), true,
       std::string("0000bbbb.pkt")},
      {"an unreadable zip", MakeZip({{"0000cccc.pkt", "c"}}).substr(0, 40), false, std::string()},
      {"no zip", "an arc bundle", false, std::nullopt},
      {"empty", "", false, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.want, PacketHeldBy(MemoryBytes(c.bytes), packets, c.ignore_case));
  }
}

}  // namespace
}  // namespace quillox
