#include "config/settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::NativePath;
using testing::TempDir;
using testing::WriteFile;

const std::string kProgramDir = NativePath("/prog/");

class SettingsTest : public ::testing::Test {
 protected:
  GeneralSettings ReadGeneral(const std::string& text) {
    WriteFile(dir_ / "Quillox.cfg", text);
    config_ = std::make_unique<ConfigFile>(dir_ / "Quillox.cfg");
    GeneralSettings general;
    ReadLogSettings(*config_, kProgramDir, &general);
    ReadGeneralSettings(*config_, kProgramDir, &general);
    return general;
  }
  TempDir dir_;
  std::unique_ptr<ConfigFile> config_;
};

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  ConfigFile config(dir_ / "missing.cfg");
  GeneralSettings general;
  ReadLogSettings(config, kProgramDir, &general);
  ReadGeneralSettings(config, kProgramDir, &general);
  EXPECT_EQ("no log", general.log_file);
  EXPECT_EQ("no log", general.delete_log_file);
  EXPECT_EQ(kProgramDir + "@LTMAIL", general.default_filebox);
  EXPECT_EQ("PKZIP", general.default_arc);
  EXPECT_EQ("pkzip.exe -ao -ex -)", general.default_arc_command);
  EXPECT_EQ("no flag", general.default_repack_flag);
  EXPECT_EQ(-1, general.default_arc_size);
  EXPECT_EQ("0-9&A-Z", general.arc_extension);
  EXPECT_EQ("", general.outbound);
  EXPECT_EQ(0, general.outbound_zone);
  EXPECT_EQ(12, general.busy_timeout);

  const LinkSettings link = ReadLinkSettings(config, "GENERAL", general);
  EXPECT_EQ(kProgramDir + "@LTMAIL", link.filebox);
  EXPECT_EQ("pkzip.exe -ao -ex -)", link.arc_command);
  EXPECT_EQ("no flag", link.repack_flag);
  EXPECT_EQ(-1, link.arc_size);
  EXPECT_EQ(0, link.max_age);
  EXPECT_EQ(0u, link.arc_timeout);
}

TEST_F(SettingsTest, CompletesLogPathsWithoutADirectory) {
  const struct {
    const char* value;
    const char* want;
  } kCases[] = {
      {"quillox.log", "/prog/quillox.log"},
      {"No Log", "/prog/No Log"},
      {"", "/prog/"},
      {"logs/quillox.log", "logs/quillox.log"},
      {"/var/log/quillox.log", "/var/log/quillox.log"},
      {"no log", "no log"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    const std::string value = NativePath(c.value);
    const GeneralSettings general =
        ReadGeneral("[general]\nLogFile=" + value + "\nDeleteLogFile=" + value + "\n");
    EXPECT_EQ(NativePath(c.want), general.log_file);
    EXPECT_EQ(NativePath(c.want), general.delete_log_file);
  }
}

TEST_F(SettingsTest, ReadsLinkSettingsWithGeneralFallbacks) {
  const GeneralSettings general = ReadGeneral(
      "[general]\n"
      "DefaultFileBox=/boxes/@LTMAIL\n"
      "DefaultARC=ZIP\n"
      "DefaultRepackFlag=/flags/repack\n"
      "DefaultARCsize=$100\n"
      "ARCextension=0-9&a-z\n"
      "[compress]\n"
      "ZIP=zip -9\n"
      "7Z=7zz a\n"
      "[2:463/*.*]\n"
      "MaxAge=3\n"
      "[2:463/52.0]\n"
      "FileBox=/box52\n"
      "arc=7z\n"
      "repackflag=no flag\n"
      "ARCsize=0x10\n"
      "[2:463/53.0]\n"
      "arc=RAR\n");
  EXPECT_EQ("ZIP", general.default_arc);
  EXPECT_EQ("zip -9", general.default_arc_command);
  EXPECT_EQ(256, general.default_arc_size);
  EXPECT_EQ("0-9&A-Z", general.arc_extension);

  const LinkSettings only_max_age = ReadLinkSettings(*config_, "2:463/*.*", general);
  EXPECT_EQ("/boxes/@LTMAIL", only_max_age.filebox);
  EXPECT_EQ("zip -9", only_max_age.arc_command);
  EXPECT_EQ("/flags/repack", only_max_age.repack_flag);
  EXPECT_EQ(256, only_max_age.arc_size);
  EXPECT_EQ(3, only_max_age.max_age);

  const LinkSettings own = ReadLinkSettings(*config_, "2:463/52.0", general);
  EXPECT_EQ("/box52", own.filebox);
  EXPECT_EQ("7zz a", own.arc_command);
  EXPECT_EQ("no flag", own.repack_flag);
  EXPECT_EQ(16, own.arc_size);
  EXPECT_EQ(0, own.max_age);

  // An archiver that [compress] does not list gets the default command, not an empty one.
  EXPECT_EQ("zip -9", ReadLinkSettings(*config_, "2:463/53.0", general).arc_command);
}

TEST_F(SettingsTest, ReadsTheOutboundAndItsBusyFlags) {
  const GeneralSettings general = ReadGeneral(
      "[general]\n"
      "Outbound=/var/spool/ftn/outb\n"
      "OutboundZone=2\n"
      "BusyTimeout=$18\n");
  EXPECT_EQ("/var/spool/ftn/outb", general.outbound);
  EXPECT_EQ(2, general.outbound_zone);
  EXPECT_EQ(24, general.busy_timeout);
  EXPECT_EQ(12, ReadGeneral("[general]\nBusyTimeout=12h\n").busy_timeout);
}

TEST_F(SettingsTest, ArcTimeoutFallsBackOnGeneral) {
  const struct {
    const char* text;
    uint32_t want;
  } kCases[] = {
      {"[2:463/*.*]\nMaxAge=1\n", 0},
      {"[general]\nArcTimeout=600\n[2:463/*.*]\nMaxAge=1\n", 600},
      {"[general]\nArcTimeout=600\n[2:463/*.*]\nArcTimeout=30\n", 30},
      {"[general]\nArcTimeout=600\n[2:463/*.*]\nArcTimeout=0\n", 0},
      {"[general]\nArcTimeout=600\n[2:463/*.*]\nArcTimeout=1h\n", 600},  // no number: the fallback
      {"[general]\nArcTimeout=600\n[2:463/*.*]\nArcTimeout=-1\n", 0},   // below 0: no limit
      {"[general]\nArcTimeout=-5\n[2:463/*.*]\nMaxAge=1\n", 0},
      {"[2:463/*.*]\nArcTimeout=$10\n", 16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const GeneralSettings general = ReadGeneral(c.text);
    EXPECT_EQ(c.want, ReadLinkSettings(*config_, "2:463/*.*", general).arc_timeout);
  }
}

TEST_F(SettingsTest, ReadsTheQueueHorizonOfGeneral) {
  const struct {
    const char* text;
    int32_t want;
  } kCases[] = {
      {"[general]\nLogFile=no log\n", 2},
      {"[general]\nQueueHorizon=3\n", 3},
      {"[general]\nqueuehorizon=$A\n", 10},
      {"[general]\nQueueHorizon=2d\n", 2},  // no number: the default
      {"[general]\nQueueHorizon=0\n", 1},   // no days would warn too late
      {"[general]\nQueueHorizon=-4\n", 1},
      {"[general]\nQueueHorizon=366\n", 366},
      {"[general]\nQueueHorizon=2147483647\n", 366},
      {"[2:463/*.*]\nQueueHorizon=5\n", 2},  // read in [general] only
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ReadGeneral(c.text);
    EXPECT_EQ(c.want, ReadQueueHorizon(*config_));
  }
}

}  // namespace
}  // namespace quillox
