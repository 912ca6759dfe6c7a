// Bundles built aside and published whole: what the tosser and the mailer
// see when the archiver fails, lies, or is killed, and while a mailer takes
// bundles as they appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "platform/files.h"
#include "publish/zip_directory.h"
#include "tests/e2e/file_tree.h"
#include "tests/e2e/run_dir.h"
#include "tests/support/zip_writer.h"

namespace quillox::testing {
namespace {

const std::string kBox = "boxes/2.463.52.0";

class PublishRun : public ::testing::Test {
 protected:
  PublishRun() {
    std::filesystem::create_directories(run_ / kBox);
    std::filesystem::create_directory(run_ / "out");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  void Config(const std::string& arc_command, const std::string& link = "") {
    run_.Config(
        "[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n"
        "DefaultRepackFlag=@DIR/repack.flg\n[compress]\nPKZIP=" +
        arc_command + "\n[2:463/*.*]\n" + link);
  }
  std::string Box(const std::string& name = "") const { return run_ / (kBox + "/" + name); }
  std::vector<std::string> Names() const { return testing::BoxNames(Box()); }
  std::vector<std::string> LastLines(size_t count) const {
    const std::vector<std::string> lines = run_.Log();
    return std::vector<std::string>(lines.end() - std::min(count, lines.size()), lines.end());
  }

  RunDir run_;
  RunOptions options_;
};

TEST_F(PublishRun, ArchiversThatSayZeroWithoutTheBundleLeaveEverythingAsItWas) {
  const std::string first = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  const std::string second = run_.Packet("echomail-to-2.463.52.0.pkt", "out/0000bbbb.pkt");
  WriteFile(run_ / "out/two.lst", first + "\r\n" + second + "\r\n");
  const std::string old_bundle = MakeZip({{"0000cccc.pkt", "an earlier packet"}});
  const struct {
    const char* label;
    std::string options;
    bool existing;
    std::string argument2;
    std::vector<std::string> want;  // the last log lines before the closing ones
  } kCases[] = {
      {"nothing written, new bundle",
       "--write-nothing",
       false,
       first,
       {"   архиватор не записал бандл."}},
      {"nothing written, existing bundle",
       "--write-nothing",
       true,
       first,
       {"   в бандле нет пакета " + first, "   бандл не принят."}},
      {"a packet left out",
       "--zip --leave-out 0000bbbb.pkt",
       false,
       "@" + (run_ / "out/two.lst"),
       {"   в бандле нет пакета " + second, "   бандл не принят."}},
      {"a packet left out of an existing bundle",
       "--zip --leave-out 0000aaaa.pkt",
       true,
       first,
       {"   в бандле нет пакета " + first, "   бандл не принят."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Box());
    std::filesystem::create_directory(Box());
    std::filesystem::remove(run_ / "quillox.log");
    if (c.existing) WriteFile(Box("1241FFCC.WE0"), old_bundle);
    Config(run_.StandIn(c.options));
    const auto before = FileTree(run_.path(), {"quillox.log", "words", "quillox"});
    EXPECT_EQ(254, run_.Run({"00000000.WE0", c.argument2}, options_).exit_code);
    // The packets, the bundle and everything else as they were; no flag.
    EXPECT_EQ(before, FileTree(run_.path(), {"quillox.log", "words", "quillox"}));
    std::vector<std::string> want = c.want;
    want.push_back("Aварийное завершение работы.");
    want.push_back("Quillox  v1.3b/w32. Закрытие лога. ");
    want.push_back("");
    EXPECT_EQ(want, LastLines(want.size()));
  }
}

TEST_F(PublishRun, ABundleThatHoldsThePacketsIsPublished) {
  const std::string first = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  const std::string second = run_.Packet("echomail-to-2.463.52.0.pkt", "out/0000bbbb.pkt");
  WriteFile(run_ / "out/two.lst", first + "\r\n" + second + "\r\n");
  Config(run_.StandIn("--zip"));
  EXPECT_EQ(0, run_.Run({"00000000.WE0", "@" + (run_ / "out/two.lst")}, options_).exit_code);
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
  const auto entries = ReadZipDirectory(ReadFile(Box("1241FFCC.WE0")));
  ASSERT_TRUE(entries);
  EXPECT_EQ(2u, entries->size());
  EXPECT_TRUE(Exists(run_ / "repack.flg"));
  // The archiver wrote the private name; the log names the bundle as before.
  ASSERT_EQ(1u, run_.Calls().size());
  EXPECT_EQ(ShortPath(run_ / kBox) + NativePath("/.quillox-PID.XXXXXXXXXXXX/1241FFCC.WE0"),
            run_.Calls()[0][3]);
  const std::vector<std::string> lines = run_.Log();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   "Генерируем имя бандла для 2:463/52.0 -> 1241FFCC.WE0"));
}

// A bundle far larger than the memory a run may have: a sparse file of
// 3 GiB whose one entry is all hole. The run reads its end, copies its data
// and not its holes, and checks what the archiver added by the directory.
TEST_F(PublishRun, ABundleLargerThanTheRunsMemoryIsAddedTo) {
  if (!kPosix) GTEST_SKIP() << "a sparse file, and a memory limit from a POSIX shell's ulimit";
  constexpr uint64_t kBig = uint64_t{3} << 30;
  const std::string bundle = Box("1241FFCC.WE0");
  // Stored, its CRC-32 that of nobody's bytes: the check looks at the packets' own.
  std::string local;
  Put32(&local, 0x04034b50);
  for (uint32_t value : {20u, 0u, 0u, 0u, 0x2921u}) Put16(&local, value);
  for (uint32_t value : {0u, static_cast<uint32_t>(kBig), static_cast<uint32_t>(kBig)}) Put32(&local, value);
  Put16(&local, 7);
  Put16(&local, 0);
  local += "big.dat";
  WriteFile(bundle, local);
  std::filesystem::resize_file(bundle, local.size() + kBig);
  std::string tail = MakeZip({{"big.dat", ""}});
  tail = tail.substr(tail.find("PK\x01\x02"));  // its directory and end record
  for (int k = 0; k < 4; ++k) {
    tail[20 + k] = tail[24 + k] = static_cast<char>(kBig >> (8 * k) & 0xFF);  // sizes
  }
  const uint64_t directory = local.size() + kBig;
  for (int k = 0; k < 4; ++k) tail[tail.size() - 6 + k] = static_cast<char>(directory >> (8 * k) & 0xFF);
  std::ofstream(bundle, std::ios::app | std::ios::binary) << tail;
  const auto size_before = std::filesystem::file_size(bundle);

  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  Config(run_.StandIn("--zip-add"), "ARCsize=10000000\n");
  RunOptions options = options_;
#ifndef QUILLOX_SANITIZED
  options.address_space_kb = 262144;  // a quarter of a GiB, for the run and its archiver
#endif
  ASSERT_EQ(0, run_.Run({"00000000.WE0", packet}, options).exit_code);
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
  EXPECT_GT(std::filesystem::file_size(bundle), size_before);
  // Its holes stay holes.
  EXPECT_LT(AllocatedBytes(bundle), 16 << 20);
  const ProcessResult listing = RunProcess({"7zz", "l", "-ba", bundle}, {"PATH=/usr/bin:/bin"}, "/");
  EXPECT_NE(std::string::npos, listing.output.find("big.dat")) << listing.output;
  EXPECT_NE(std::string::npos, listing.output.find("0000aaaa.pkt")) << listing.output;
}

// A mailer at the other end takes a bundle of the name, size and time of one
// it has for that one: two runs in one second must not both leave one so,
// with the first sent in between.
TEST_F(PublishRun, NoTwoBundlesLeaveUnderOneNameSizeAndSecond) {
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  Config(run_.StandIn("--zip"));
  std::vector<std::filesystem::file_time_type> times;
  for (int run = 0; run < 3; ++run) {
    // Each run starts at the same second of the fake clock.
    ASSERT_EQ(0, run_.Run({"00000000.WE0", packet}, options_).exit_code);
    times.push_back(std::filesystem::last_write_time(Box("1241FFCC.WE0")));
    EXPECT_EQ(ReadFile(Box("1241FFCC.WE0")).size(), MakeZip({{"0000aaaa.pkt", ReadFile(packet)}}).size());
    std::filesystem::remove(Box("1241FFCC.WE0"));  // sent
  }
  using std::chrono::seconds;
  EXPECT_LE(seconds(1), times[1] - times[0]);
  EXPECT_LE(seconds(1), times[2] - times[1]);
}

TEST_F(PublishRun, LeftoversOfADeadRunAreTidiedByTheNext) {
  // A process id beyond the kernel's largest: no process has it.
  WriteFile(Box(".quillox-4000000000.1241FFCC.WE0"), "half a bundle");
  WriteFile(Box("1241FFCC.WE1"), "a bundle it was adding to, published all along");
  WriteFile(Box(".hidden"), "someone else's");
  Config(run_.StandIn(), "ARCsize=100\n");
  EXPECT_EQ(0,
            run_.Run({"00000000.WE0", run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt")},
                     options_)
                .exit_code);
  EXPECT_EQ(std::vector<std::string>({".hidden", "1241FFCC.WE0", "1241FFCC.WE1"}), Names());
  EXPECT_EQ("a bundle it was adding to, published all along", ReadFile(Box("1241FFCC.WE1")));
  const std::vector<std::string> lines = run_.Log();
  for (const char* line : {"   удаляем недописанный бандл .quillox-4000000000.1241FFCC.WE0"}) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
  }
}

TEST_F(PublishRun, ABundleSentWhileARunAddsToItsCopyIsNotSentAgain) {
  std::filesystem::copy_file(HOLDING_ARCHIVER, run_ / Executable("holding"));
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  const std::string kAnew = "   бандл отправлен во время упаковки, упаковываем заново.";
  const struct {
    const char* label;
    std::function<void()> meanwhile;  // while the archiver adds to the copy
    std::string want;                 // the bundle's bytes afterwards
    bool anew;                        // packed anew
  } kCases[] = {
      {"left alone: the copy takes its place", [] {}, "oldz", false},
      {"sent and deleted by a mailer", [this] { TakeAway(Box("1241FFCC.WE0")); }, "z", true},
      {"sent, and another run's bundle published under its name",
       [this] {
         TakeAway(Box("1241FFCC.WE0"));
         WriteFile(Box("1241FFCC.WE0"), "new");
       },
       "newz", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Box());
    std::filesystem::create_directory(Box());
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::remove(run_ / "ready");
    std::filesystem::remove(run_ / "go");
    WriteFile(Box("1241FFCC.WE0"), "old");
    Config(NativePath(run_ / "holding") + " " + NativePath(run_ / "ready") + " " +
           NativePath(run_ / "go"));
    auto result = std::async(std::launch::async, [&] {
      return run_.Run({"00000000.WE0", packet}, options_);
    });
    const bool held = WaitForFile(run_ / "ready");
    if (held) {
      EXPECT_EQ("old", ReadFile(Box("1241FFCC.WE0")));  // published all along
      c.meanwhile();
    }
    WriteFile(run_ / "go", "");
    ASSERT_TRUE(held);
    EXPECT_EQ(0, result.get().exit_code);
    EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), Names());
    EXPECT_EQ(c.want, ReadFile(Box("1241FFCC.WE0")));
    const std::vector<std::string> lines = run_.Log();
    EXPECT_EQ(c.anew ? 1 : 0, std::count(lines.begin(), lines.end(), kAnew));
  }
}

// The 7-Zip program: Linux's 7zz, or under Wine the Windows 7-Zip that the
// stage fetches (QUILLOX_TEST_7ZIP).
std::string SevenZip() { return kPosix ? "7zz" : NativePath(SEVEN_ZIP_WIN32); }

class SevenZipPublish : public PublishRun {
 protected:
  void SetUp() override {
    if (SevenZip().empty()) GTEST_SKIP() << "no Windows 7-Zip given (QUILLOX_TEST_7ZIP)";
  }
  void Config(const std::string& link) { PublishRun::Config(SevenZip() + " a -tzip -bd -y", link); }
  std::string Unpacked(const std::string& bundle, const std::string& name) {
    std::filesystem::remove_all(run_ / "unpacked");
    RunProcess({SevenZip(), "x", "-y", "-bd", "-o" + (run_ / "unpacked"), bundle},
               {"PATH=/usr/bin:/bin"}, run_.path());
    return ReadFile(run_ / ("unpacked/" + name));
  }
};

TEST_F(SevenZipPublish, TwoPacketsOfOneNameBothArrive) {
  std::filesystem::create_directory(run_ / "out/a");
  std::filesystem::create_directory(run_ / "out/b");
  const std::string first = run_.Packet("netmail-to-2.463.52.0.pkt", "out/a/0000aaaa.pkt");
  const std::string second = run_.Packet("echomail-to-2.463.52.0.pkt", "out/b/0000aaaa.pkt");
  ASSERT_NE(ReadFile(first), ReadFile(second));
  for (const char* link : {"ARCsize=-1\n", "ARCsize=100\n"}) {
    SCOPED_TRACE(link);
    std::filesystem::remove_all(Box());
    Config(link);
    EXPECT_EQ(0, run_.Run({"00000000.WE0", first}, options_).exit_code);
    // The dry run tells why the first letter is passed over.
    const ProcessResult check = run_.Check({second, "00000000.WE0"}, options_);
    EXPECT_NE(std::string::npos,
              check.output.find(
                  ".WE0: " + std::to_string(std::filesystem::file_size(Box("1241FFCC.WE0"))) +
                  " bytes, holds a packet named 0000aaaa.pkt"))
        << check.output;
    EXPECT_NE(std::string::npos, check.output.find("Bundle: 1241FFCC.WE1")) << check.output;
    EXPECT_EQ(0, run_.Run({"00000000.WE0", second}, options_).exit_code);
    EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0", "1241FFCC.WE1"}), Names());
    EXPECT_EQ(ReadFile(first), Unpacked(Box("1241FFCC.WE0"), "0000aaaa.pkt"));
    EXPECT_EQ(ReadFile(second), Unpacked(Box("1241FFCC.WE1"), "0000aaaa.pkt"));
  }
}

TEST_F(SevenZipPublish, ARunThatFindsTheFileboxLockedAddsToNoBundle) {
  const std::string first = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  const std::string second = run_.Packet("echomail-to-2.463.52.0.pkt", "out/0000bbbb.pkt");
  const std::string third = run_.HeaderPacket("out/0000cccc.pkt", 2, 463, 52, 0);
  const std::string kBusyLine = "Файлбокс занят другой копией программы, создаем новый бандл.";
  const struct {
    const char* link;
    const char* added_to;  // by a run after the lock is free
  } kCases[] = {{"ARCsize=-1\n", "1241FFCC.WE0"}, {"ARCsize=100\n", "1241FFCC.WE1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    std::filesystem::remove_all(Box());
    std::filesystem::create_directory(Box());
    std::filesystem::remove(run_ / "quillox.log");
    Config(c.link);
    EXPECT_EQ(0, run_.Run({"00000000.WE0", first}, options_).exit_code);
    const std::string old_bundle = ReadFile(Box("1241FFCC.WE0"));
    if (std::string(c.link) == "ARCsize=-1\n") {
      // The dry run says so.
      const std::string check = run_.Check({second, "00000000.WE0"}, options_).output;
      for (const char* said :
           {"Lock: the run takes the filebox's lock before it names the bundle",
            "where another run holds it, the run adds to no bundle and makes a new one",
            "a copy of 1241FFCC.WE0, which stays published meanwhile",
            "replaces 1241FFCC.WE0 in one step where that is still the bundle copied"}) {
        EXPECT_NE(std::string::npos, check.find(said)) << said << "\n" << check;
      }
    }
    {
      // Another run, adding to the filebox's bundles.
      FileboxLock other;
      ASSERT_EQ(FileboxLock::kLocked, other.TryLock(Box()));
      EXPECT_EQ(0, run_.Run({"00000000.WE0", second}, options_).exit_code);
    }
    EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0", "1241FFCC.WE1"}), Names());
    EXPECT_EQ(old_bundle, ReadFile(Box("1241FFCC.WE0")));
    EXPECT_EQ(ReadFile(second), Unpacked(Box("1241FFCC.WE1"), "0000bbbb.pkt"));
    std::vector<std::string> lines = run_.Log();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), kBusyLine));

    // Once it is free, runs add to bundles again.
    EXPECT_EQ(0, run_.Run({"00000000.WE0", third}, options_).exit_code);
    EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0", "1241FFCC.WE1"}), Names());
    EXPECT_EQ(ReadFile(third), Unpacked(Box(c.added_to), "0000cccc.pkt"));
    lines = run_.Log();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), kBusyLine));
  }
}

// A mailer that takes every bundle it finds: it takes the file under a
// dot-name of its own (as a careful mailer does before it sends: one that
// deletes by name after sending can still lose what a run added meanwhile,
// which only the link's busy flag prevents), checks that it is a whole ZIP,
// counts its entries and deletes it.
class FakeMailer {
 public:
  explicit FakeMailer(std::string box) : box_(std::move(box)), thread_([this] { Loop(); }) {}
  ~FakeMailer() { Stop(); }

  // The entries received, by name, once the mailer has taken what is left.
  std::map<std::string, int> Stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return received_;
  }
  const std::vector<std::string>& partial() const { return partial_; }
  int taken() const { return taken_; }

 private:
  void Loop() {
    for (;;) {
      const bool last = stop_;
      Sweep();
      if (last) return;
      // Long enough for runs to find a bundle and add to it.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }
  void Sweep() {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(box_, error)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.' && entry.is_regular_file(error)) names.push_back(name);
    }
    for (const std::string& name : names) {
      const std::string sending = box_ + "/.sending-" + std::to_string(taken_);
      std::filesystem::rename(box_ + "/" + name, sending, error);
      if (error) continue;
      ++taken_;
      const auto entries = ReadZipDirectory(ReadAsAMailer(sending).value_or(""));
      if (!entries) partial_.push_back(name);
      for (const ZipEntry& entry : entries.value_or(std::vector<ZipEntry>()))
        ++received_[entry.name];
      std::filesystem::remove(sending, error);
    }
  }

  std::string box_;
  std::atomic<bool> stop_{false};
  std::map<std::string, int> received_;
  std::vector<std::string> partial_;
  int taken_ = 0;
  std::thread thread_;
};

TEST_F(SevenZipPublish, AMailerSeesOnlyWholeBundlesAndEveryPacketArrivesOnce) {
  constexpr int kRuns = 36;
  constexpr int kAtOnce = 6;
  options_.fake_time.clear();
  for (const char* link : {"ARCsize=-1\n", "ARCsize=1\n"}) {
    SCOPED_TRACE(link);
    std::filesystem::remove_all(Box());
    std::filesystem::create_directory(Box());
    Config(link);
    std::vector<std::string> packets;
    for (int k = 0; k < kRuns; ++k) {
      packets.push_back(
          run_.HeaderPacket("out/" + std::to_string(10000000 + k) + ".pkt", 2, 463, 52, 0));
    }
    FakeMailer mailer(Box());
    // Workers that each make their share of the runs one after another, so
    // that runs begin while others are adding to the bundle.
    std::vector<int> exit_codes(kRuns, -1);
    std::vector<std::future<void>> workers;
    for (int worker = 0; worker < kAtOnce; ++worker) {
      workers.push_back(std::async(std::launch::async, [this, &packets, &exit_codes, worker] {
        for (int k = worker; k < kRuns; k += kAtOnce) {
          exit_codes[k] = run_.Run({"00000000.WE0", packets[k]}, options_).exit_code;
        }
      }));
    }
    for (auto& worker : workers) worker.get();
    const std::map<std::string, int> received = mailer.Stop();
    EXPECT_TRUE(mailer.partial().empty()) << mailer.partial().front();
    EXPECT_GT(mailer.taken(), 0);
    for (int k = 0; k < kRuns; ++k) {
      SCOPED_TRACE(packets[k]);
      EXPECT_EQ(0, exit_codes[k]);
      const auto found = received.find(std::filesystem::path(packets[k]).filename().string());
      EXPECT_EQ(exit_codes[k] == 0 ? 1 : 0, found == received.end() ? 0 : found->second);
    }
    EXPECT_EQ(static_cast<size_t>(kRuns), received.size());
    EXPECT_TRUE(Names().empty()) << Names().front();
  }
}

TEST_F(SevenZipPublish, KilledRunsPublishNoPartialBundleAndLoseNone) {
  options_.fake_time.clear();
  std::mt19937 random(18);
  // About as long as a whole run takes: under Wine a run starts and ends slower.
  std::uniform_int_distribution<long> delay_us(0, kPosix ? 40000 : 400000);
  int number = 20000000;
  // New bundles only, and every run adding to the one bundle.
  for (const char* link : {"ARCsize=-1\n", "ARCsize=100\n"}) {
    SCOPED_TRACE(link);
    std::filesystem::remove_all(Box());
    std::filesystem::create_directory(Box());
    Config(link);
    // Every packet a run reported as packed, which must be in a published
    // bundle at once: a killed run leaves nothing for a later run to bring back.
    std::vector<std::string> packed;
    const auto check_published = [&](const std::string& when) {
      SCOPED_TRACE(when);
      std::map<std::string, int> held;
      for (const std::string& name : Names()) {
        if (name[0] == '.') continue;
        const auto entries = ReadZipDirectory(ReadFile(Box(name)));
        EXPECT_TRUE(entries) << "a partial bundle published: " << name;
        for (const ZipEntry& entry : entries.value_or(std::vector<ZipEntry>())) ++held[entry.name];
      }
      for (const std::string& packet : packed) {
        EXPECT_NE(0, held[std::filesystem::path(packet).filename().string()]) << packet << " lost";
      }
    };
    const auto run_killed = [&] {
      const std::string killed =
          run_.HeaderPacket("out/" + std::to_string(number++) + ".pkt", 2, 463, 52, 0);
      RunOptions killing = options_;
      killing.kill_after_us = delay_us(random);
      SCOPED_TRACE(::testing::Message() << "killed after " << killing.kill_after_us << " us");
      if (run_.Run({"00000000.WE0", killed}, killing).exit_code == 0) packed.push_back(killed);
      check_published("after the killed run");
    };
    for (int k = 0; k < 16; ++k) {
      run_killed();
      const std::string next =
          run_.HeaderPacket("out/" + std::to_string(number++) + ".pkt", 2, 463, 52, 0);
      EXPECT_EQ(0, run_.Run({"00000000.WE0", next}, options_).exit_code);
      packed.push_back(next);
      check_published("after the next run");
      for (const std::string& name : Names())
        EXPECT_NE(0u, name.rfind(".quillox-", 0)) << name << " left";
    }
    // Killed runs one after another, none finishing between them.
    for (int k = 0; k < 16; ++k) run_killed();
  }
}

}  // namespace
}  // namespace quillox::testing
