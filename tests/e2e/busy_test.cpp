// The link's busy flag in the mailer's outbound, as the run takes, honours
// and releases it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <chrono>

#include "busy/busy_flag.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

constexpr char kBusyLine[] = "   линк занят другой программой, бандлы линка не трогаем.";

class BusyRun : public ::testing::Test {
 protected:
  BusyRun() {
    packet_ = run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
    std::filesystem::create_directories(run_ / "boxes/2.463.52.0");
    std::filesystem::create_directory(run_ / "outb");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  void Config(const std::string& arc_command, const std::string& general = "Outbound=@DIR/outb\n",
              const std::string& link = "FileBox=@DIR/boxes/@LTMAIL\n") {
    run_.Config("[general]\nLogFile=quillox.log\nOutboundZone=2\n" + general +
                "[compress]\nPKZIP=" + arc_command + "\n[2:463/*.*]\nARCsize=1\nMaxAge=1\n" + link);
  }
  ProcessResult Run() { return run_.Run({"00000000.WE0", packet_}, options_); }
  std::string Box(const std::string& name) const { return run_ / ("boxes/2.463.52.0/" + name); }
  // The bundle the archiver was given, without its directory and without the
  // private prefix it is built under.
  std::string ArchiverBundle() const {
    const auto calls = run_.Calls();
    if (calls.empty() || calls.back().size() < 2) return "";
    const std::string& path = calls.back()[calls.back().size() - 2];
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    if (name.rfind(".quillox-", 0) == 0) name = name.substr(name.find('.', 1) + 1);
    return name;
  }
  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = run_.Log();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  RunDir run_;
  std::string packet_;
  RunOptions options_;
  const std::string flag_ = run_ / "outb/01cf0034.bsy";
};

TEST_F(BusyRun, HonoursWhoeverHoldsTheLink) {
  const std::string caller = std::to_string(CurrentProcessId()) + "\n";
  const struct {
    const char* label;
    std::string flag;     // empty: none
    const char* written;  // the flag's time, on the runs' clock; empty: now
    const char* bundle;   // that the archiver gets
    bool purged;          // the aged bundle deleted
    std::string left;     // the flag after the run; empty: none
  } kCases[] = {
      {"free", "", "", "1241FFCC.WE0", true, ""},
      {"held by the tosser that calls", caller, "", "1241FFCC.WE0", true, caller},
      {"held by a mailer", "1\n", "", "1241FFCC.WE1", false, "1\n"},
      // Text that names no process is no caller's, however young.
      {"held by a program that writes its name", "binkd\n", "", "1241FFCC.WE1", false, "binkd\n"},
      {"stale", "1\n", "2000-10-17 23:59:00", "1241FFCC.WE0", true, ""},
  };
  Config(run_.StandIn());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : std::filesystem::directory_iterator(run_ / "boxes/2.463.52.0")) {
      std::filesystem::remove(entry.path());
    }
    WriteFile(Box("1241FFCC.WE0"), "PK");
    WriteFile(Box("1241FFCC.MO0"), "aged");
    run_.Touch(Box("1241FFCC.MO0"), "2000-10-10 12:00:00");
    if (!c.flag.empty()) WriteFile(flag_, c.flag);
    if (*c.written) run_.Touch(flag_, c.written);
    std::filesystem::remove(run_ / "quillox.log");

    EXPECT_EQ(0, Run().exit_code);
    EXPECT_EQ(c.bundle, ArchiverBundle());
    // The stand-in adds a byte to the bundle it is given; a new one leaves the old as it was.
    EXPECT_EQ(std::string(c.bundle) == "1241FFCC.WE0" ? "PKz" : "PK", ReadFile(Box("1241FFCC.WE0")));
    EXPECT_EQ(!c.purged, Exists(Box("1241FFCC.MO0")));
    EXPECT_EQ(!c.left.empty(), Exists(flag_));
    if (!c.left.empty()) {
      EXPECT_EQ(c.left, ReadFile(flag_));
    }
    EXPECT_EQ(!c.purged, Logged(kBusyLine));
    EXPECT_EQ(*c.written != '\0', Logged("   флаг старше 12 ч., снимаем его."));
    std::filesystem::remove(flag_);
  }
}

TEST_F(BusyRun, HoldsTheFlagWhileTheArchiverRuns) {
  // It adds to the bundle too: a run whose archiver writes none ends with 254.
  Config(run_.StandIn("--copy " + flag_ + " " + (run_ / "seen")));
  EXPECT_EQ(0, Run().exit_code);
  const std::string seen = ReadFile(run_ / "seen");
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(BusyFlagText(CurrentProcessId()), seen);
  EXPECT_TRUE(IsOwnFlagText(seen)) << seen;
  EXPECT_FALSE(Exists(flag_));
}

TEST_F(BusyRun, ReleasesTheFlagOnEveryWayOut) {
  const struct {
    const char* label;
    std::string arc_command;
    std::string link;
    int exit_code;
  } kCases[] = {
      {"success", run_.StandIn(), "FileBox=@DIR/boxes/@LTMAIL\n", 0},
      {"the archiver fails", run_.StandIn("--exit 3"), "FileBox=@DIR/boxes/@LTMAIL\n", 3},
      {"the archiver cannot start", run_ / "missing-archiver", "FileBox=@DIR/boxes/@LTMAIL\n", 255},
      {"an unexpected failure", run_.StandIn(), "FileBox=\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Config(c.arc_command, "Outbound=@DIR/outb\n", c.link);
    EXPECT_EQ(c.exit_code, Run().exit_code);
    EXPECT_FALSE(Exists(flag_));
    EXPECT_TRUE(Logged("Снимаем флаг занятости линка."));
  }
}

TEST_F(BusyRun, AMissingOutboundChangesNoBundle) {
  Config(run_.StandIn(), "Outbound=@DIR/no-outbound\n");
  WriteFile(Box("1241FFCC.WE0"), "PK");
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ("1241FFCC.WE1", ArchiverBundle());
  EXPECT_FALSE(Exists(run_ / "no-outbound"));
  EXPECT_TRUE(Logged("   ошибка создания флага, бандлы линка не трогаем."));
}

// A run killed outright leaves its flag, naming its dead process: nobody
// holds its lock, and the next run takes it over at once, with the dead run's
// private directory.
TEST_F(BusyRun, ADeadRunsFlagIsTakenOverAtOnce) {
  Config(run_.StandIn("--pids " + (run_ / "pids") + " --sleep 60"));
  WriteFile(Box("1241FFCC.WE0"), "PK");
  auto killed = std::async(std::launch::async, [this] { return Run(); });
  const bool started = WaitForFile(run_ / "pids");
  if (started) SendSignal(NumberIn(run_ / "pids", 1), 9);
  EXPECT_EQ(128 + 9, killed.get().exit_code);
  ASSERT_TRUE(started);
  ASSERT_TRUE(Exists(flag_));
  EXPECT_TRUE(IsOwnFlagText(ReadFile(flag_)));
  // What it left: its flag and its private directory, while its archiver went with it.
  for (int waited = 0; waited < 5000 && !ProcessGone(NumberIn(run_ / "pids")); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ProcessGone(NumberIn(run_ / "pids")));
  const std::vector<std::string> left = BoxNames(run_ / "boxes/2.463.52.0");
  ASSERT_EQ(2u, left.size());
  EXPECT_EQ(0u, left[0].rfind(".quillox-", 0));

  std::filesystem::remove(run_ / "quillox.log");
  Config(run_.StandIn());
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_TRUE(Logged("   флаг оставлен завершившейся копией программы, снимаем его."));
  EXPECT_TRUE(Logged("   удаляем недописанный бандл " + left[0]));
  EXPECT_FALSE(Logged(kBusyLine));
  EXPECT_EQ(std::vector<std::string>({left[1]}), BoxNames(run_ / "boxes/2.463.52.0"));
  EXPECT_EQ("PKz", ReadFile(Box(left[1])));  // added to
  EXPECT_FALSE(Exists(flag_));
}

TEST_F(BusyRun, NamesThatAreTakenPassTheLetterOnOrEndTheRun) {
  // A directory counts as a full bundle.
  Config(run_.StandIn());
  std::filesystem::create_directory(Box("1241FFCC.WE0"));
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ("1241FFCC.WE1", ArchiverBundle());
  EXPECT_TRUE(std::filesystem::is_directory(Box("1241FFCC.WE0")));

  // While a mailer holds the link, every letter up to the last is taken: the
  // run says so, starts no archiver, and the tosser keeps its packets.
  std::filesystem::remove(run_ / "words");
  WriteFile(flag_, "1\n");
  run_.Config("[general]\nLogFile=quillox.log\nOutbound=@DIR/outb\nOutboundZone=2\nARCextension=1\n"
              "[compress]\nPKZIP=" + run_.StandIn() +
              "\n[2:463/*.*]\nARCsize=1\nFileBox=@DIR/boxes/@LTMAIL\n");
  EXPECT_EQ(254, Run().exit_code);
  EXPECT_TRUE(run_.Calls().empty());
  EXPECT_TRUE(Logged("   нет свободного имени для бандла."));
  EXPECT_FALSE(Logged("   ошибка копирования бандла."));
}

// crashmail runs its packer through the shell: the tosser is the caller's
// caller, and its flag, named or empty, is still the caller's.
TEST_F(BusyRun, TheTossersFlagPastTheShellIsTheCallers) {
  if (!kPosix) GTEST_SKIP() << "a POSIX shell between the tosser and the run";
  const std::string tosser = std::to_string(CurrentProcessId()) + "\n";
  options_.fake_time.clear();
  Config(run_.StandIn());
  ASSERT_EQ(0, Run().exit_code);  // today's bundle, to be added to
  const std::vector<std::string> names = BoxNames(run_ / "boxes/2.463.52.0");
  ASSERT_EQ(1u, names.size());
  for (const std::string& flag : {tosser, std::string()}) {
    SCOPED_TRACE(flag.empty() ? "empty" : "naming the tosser");
    const std::string before = ReadFile(Box(names[0]));
    WriteFile(flag_, flag);
    std::filesystem::remove(run_ / "quillox.log");
    // Not exec'd: the shell waits for quillox, as system() does.
    const ProcessResult result =
        RunProcess({"sh", "-c", "./quillox 00000000.WE0 \"$0\"; exit $?", packet_},
                   {"PATH=/usr/bin:/bin", "LC_ALL=C"}, run_.path());
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(before + "z", ReadFile(Box(names[0])));
    EXPECT_TRUE(Logged("   линк занят вызвавшей программой, продолжаем."));
    EXPECT_EQ(flag, ReadFile(flag_));
  }
}

// A caller that ignores SIGHUP (nohup) keeps the run from ending by it.
TEST_F(BusyRun, ASignalTheCallerIgnoredStaysIgnored) {
  if (!kPosix) GTEST_SKIP() << "signals are a POSIX thing";
  options_.fake_time.clear();
  Config(run_.StandIn("--pids " + (run_ / "pids") + " --sleep 2"), "");
  auto run = std::async(std::launch::async, [this] {
    return RunProcess({"sh", "-c", "trap '' HUP; exec ./quillox 00000000.WE0 \"$0\"", packet_},
                      {"PATH=/usr/bin:/bin", "LC_ALL=C"}, run_.path());
  });
  const bool started = WaitForFile(run_ / "pids");
  if (started) SendSignal(NumberIn(run_ / "pids", 1), 1);
  EXPECT_EQ(0, run.get().exit_code);
  ASSERT_TRUE(started);
  EXPECT_FALSE(Logged("   получен сигнал 1, архиватор остановлен."));
}

TEST_F(BusyRun, WithoutAnOutboundAddsAsBefore) {
  Config(run_.StandIn(), "");
  WriteFile(Box("1241FFCC.WE0"), "PK");
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ("1241FFCC.WE0", ArchiverBundle());
  EXPECT_TRUE(std::filesystem::is_empty(run_ / "outb"));
}

// The entry names of a whole ZIP file: its end record at the very end, a
// central directory that ends where that record begins, and every entry's
// local header and data before the directory. Nothing for anything else.
std::optional<std::vector<std::string>> WholeZipNames(const std::string& bytes) {
  const auto u16 = [&bytes](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 22) return std::nullopt;
  const size_t end = bytes.size() - 22;
  if (bytes.compare(end, 4, "PK\x05\x06") != 0) return std::nullopt;
  const size_t count = u16(end + 10);
  const size_t directory = u32(end + 16);
  if (directory > end || directory + u32(end + 12) != end) return std::nullopt;
  std::vector<std::string> names;
  for (size_t at = directory; names.size() < count;) {
    if (at + 46 > end || bytes.compare(at, 4, "PK\x01\x02") != 0) return std::nullopt;
    const size_t name_length = u16(at + 28);
    const size_t local = u32(at + 42);
    if (at + 46 + name_length > end || local + 30 > directory ||
        bytes.compare(local, 4, "PK\x03\x04") != 0 ||
        local + 30 + u16(local + 26) + u16(local + 28) + u32(at + 20) > directory) {
      return std::nullopt;
    }
    names.push_back(bytes.substr(at + 46, name_length));
    at += 46 + name_length + u16(at + 30) + u16(at + 32);
  }
  return names;
}

// A mailer as binkd is one: it takes the link's busy flag for a session, sends
// every file of the filebox whose name does not begin with a dot, deletes
// each once sent, and lets the flag go. A file it cannot open it leaves for a
// later session, as mailers do: on Windows, a program that renames a file
// holds it for a moment in a way that refuses a reader not sharing its
// deletion. What it sent it records.
class FakeMailer {
 public:
  FakeMailer(const std::string& flag, const std::string& filebox)
      : flag_(flag), filebox_(filebox) {}

  // Sessions until Stop(), then more until one has sent all it found.
  void Run() {
    int waits_after_stop = 0;
    for (bool last = false; !last; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
      last = stop_;
      // Its own process id, as binkd writes it; 1 stands for a process that called no run.
      if (!RealFileSystem().CreateNewFile(flag_, "1\n")) {
        // Once every run has ended, the flag and the files are free within
        // moments, or never.
        if (last && ++waits_after_stop > 5000) {
          partial_.push_back("the busy flag never came free");
          return;
        }
        last = false;
        continue;
      }
      ++sessions_;
      const bool sent_all = Session();
      std::error_code error;
      std::filesystem::remove(flag_, error);
      if (!sent_all) {
        if (last && ++waits_after_stop > 5000) {
          partial_.push_back("a file that never came free to be sent");
          return;
        }
        last = false;
      }
    }
  }
  void Stop() { stop_ = true; }

  const std::map<std::string, int>& received() const { return received_; }
  const std::vector<std::string>& partial() const { return partial_; }
  int sessions() const { return sessions_; }

 private:
  // One session: false where a file was left unsent.
  bool Session() {
    bool sent_all = true;
    // Runs create and rename private files in the box meanwhile: an entry
    // may be gone by the time it is looked at.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(filebox_, error)) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.' || !entry.is_regular_file(error)) continue;
      const std::optional<std::string> bytes = ReadAsAMailer(entry.path().string());
      if (!bytes) {
        sent_all = false;
        continue;
      }
      // Windows refuses to open a file deleted while another process held
      // it, until that one lets go; Wine opens it: it is not sent twice.
      const Sent sent{name, bytes->size(), entry.last_write_time(error)};
      if (std::find(deleted_.begin(), deleted_.end(), sent) != deleted_.end()) continue;
      const std::optional<std::vector<std::string>> packets = WholeZipNames(*bytes);
      if (!packets) partial_.push_back(name);
      for (const std::string& packet : packets.value_or(std::vector<std::string>()))
        ++received_[packet];
      std::filesystem::remove(entry.path(), error);
      if (std::filesystem::exists(entry.path(), error)) deleted_.push_back(sent);
    }
    return sent_all;
  }

  struct Sent {
    std::string name;
    size_t size;
    std::filesystem::file_time_type written;
    bool operator==(const Sent& other) const {
      return name == other.name && size == other.size && written == other.written;
    }
  };

  const std::string flag_;
  const std::string filebox_;
  std::atomic<bool> stop_{false};
  std::map<std::string, int> received_;
  std::vector<std::string> partial_;
  std::vector<Sent> deleted_;  // sent and deleted, but still at its name
  int sessions_ = 0;
};

std::string SevenZip() { return kPosix ? "7zz" : NativePath(SEVEN_ZIP_WIN32); }

TEST_F(BusyRun, AMailerSendingWhileRunsAddGetsEveryPacketOnceAndWhole) {
  if (SevenZip().empty()) GTEST_SKIP() << "no Windows 7-Zip given (QUILLOX_TEST_7ZIP)";

  run_.Config(
      "[general]\nLogFile=quillox.log\nOutbound=@DIR/outb\nOutboundZone=2\n[compress]\nPKZIP=" +
      SevenZip() + " a -tzip -bd -y\n[2:463/*.*]\nFileBox=@DIR/boxes/@LTMAIL\nARCsize=2\n");
  constexpr int kTossers = 4;
  constexpr int kPacketsEach = 12;
  std::vector<std::string> packets;
  for (int i = 0; i < kTossers * kPacketsEach; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", 0xa0000000u + i);
    run_.HeaderPacket(name, 2, 463, 52, 0);
    packets.push_back(name);
  }
  FakeMailer mailer(flag_, Box(""));
  std::vector<std::future<std::string>> tossers;
  {
    auto mailing = std::async(std::launch::async, [&mailer] { mailer.Run(); });
    for (int t = 0; t < kTossers; ++t) {
      tossers.push_back(std::async(std::launch::async, [&, t]() -> std::string {
        for (int k = 0; k < kPacketsEach; ++k) {
          const std::string packet = run_ / packets[t * kPacketsEach + k];
          // As a tosser does: a packet whose run failed is packed again.
          int exit_code = -1;
          for (int tries = 0; exit_code != 0 && tries < 10; ++tries) {
            exit_code = run_.Run({"00000000.WE0", packet}).exit_code;
          }
          if (exit_code != 0)
            return packets[t * kPacketsEach + k] + ": exit code " + std::to_string(exit_code);
        }
        return "";
      }));
    }
    for (auto& tosser : tossers) tosser.wait();
    mailer.Stop();
  }
  for (auto& tosser : tossers) EXPECT_EQ("", tosser.get());

  EXPECT_EQ(std::vector<std::string>(), mailer.partial());
  // Each packet named with the times it arrived, where that is not once.
  std::vector<std::string> miscounted;
  for (const std::string& packet : packets) {
    const auto found = mailer.received().find(packet);
    const int times = found == mailer.received().end() ? 0 : found->second;
    if (times != 1) miscounted.push_back(packet + " x" + std::to_string(times));
  }
  EXPECT_EQ(std::vector<std::string>(), miscounted);
  EXPECT_EQ(packets.size(), mailer.received().size());
  EXPECT_GT(mailer.sessions(), 1);
}

}  // namespace
}  // namespace quillox::testing
