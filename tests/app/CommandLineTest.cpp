// The command line: switches, the file name, print-to devices and the splash flag.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/CommandLineParser.h"

namespace {

struct Case {
  const char* line;
  int32_t shell;
  const char* file;
  int32_t splash, embedding, automation;
  const char* printer = "";
};

TEST(CommandLineTest, TableOfLines) {
  const std::vector<Case> cases = {
      {nullptr, kShellNone, "", 1, 0, 0},
      {"", kShellNone, "", 1, 0, 0},
      {"scene.ztx", kShellOpen, "scene.ztx", 1, 0, 0},
      // A path with blanks is one file name.
      {"my scenes/big scene.ztx", kShellOpen, "my scenes/big scene.ztx", 1, 0, 0},
      {"-p scene.ztx", kShellPrint, "scene.ztx", 1, 0, 0},
      {"/p scene.ztx", kShellPrint, "scene.ztx", 1, 0, 0},
      // Print-to stops the parse: no file is taken.
      {"-pt LaserJet", kShellPrintTo, "", 1, 0, 0},
      {"-dde", kShellDde, "", 1, 0, 0},
      {"-dde scene.ztx", kShellDde, "scene.ztx", 1, 0, 0},
      {"-Embedding", kShellNone, "", 0, 1, 0},
      {"-Embedding scene.ztx", kShellOpen, "scene.ztx", 0, 1, 0},
      {"-Automation", kShellNone, "", 0, 0, 1},
      // The last parameter decides the splash again.
      {"-turnkey Deutsch", kShellTurnkey, "Deutsch", 1, 0, 0},
      {"-turnkey", kShellTurnkey, "", 0, 0, 0},
      {"-override x.ztx", kShellOverride, "x.ztx", 1, 0, 0},
      // Switches are case-sensitive; unknown ones are ignored.
      {"-P scene.ztx", kShellOpen, "scene.ztx", 1, 0, 0},
      // A switch that ends the line leaves the splash as the switch left it.
      {"-embedding", kShellNone, "", 1, 0, 0},
      {"-slave", kShellNone, "", 1, 0, 0},
      {"  lead.ztx", kShellOpen, "lead.ztx", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line == nullptr ? "(null)" : c.line);
    CommandLineParser parser;
    parser.ParseCommandLine(c.line);
    EXPECT_EQ(parser.shellCommand, c.shell);
    EXPECT_EQ(std::string(parser.fileName), c.file);
    EXPECT_EQ(parser.showSplash, c.splash);
    EXPECT_EQ(parser.embedding, c.embedding);
    EXPECT_EQ(parser.automation, c.automation);
    EXPECT_EQ(std::string(parser.printerName), c.printer);
    char buffer[kCommandFileSize];
    EXPECT_EQ(parser.GetCommandLineFile(buffer), c.file[0] != 0);
    EXPECT_EQ(std::string(buffer), c.file);
  }
}

// Absolute paths begin with "/", as a switch does: they are documents to open.
TEST(CommandLineTest, PathsThatBeginLikeSwitchesAreFiles) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("zentora_cmdline_" + std::to_string(::getpid()));
  fs::create_directories(folder / "my scenes");
  const std::string scene = (folder / "scene.ztx").string();
  const std::string blanks = (folder / "my scenes" / "big scene.ztx").string();
  for (const std::string& file : {scene, blanks}) std::ofstream(file) << "x";
  const std::string missing = (folder / "gone" / "scene.ztx").string();
  struct PathCase {
    std::string line;
    int32_t shell;
    std::string file;
  };
  const std::vector<PathCase> cases = {
      {scene, kShellOpen, scene},
      {blanks, kShellOpen, blanks},
      {"-p " + scene, kShellPrint, scene},
      {"/p " + scene, kShellPrint, scene},
      {"-Embedding " + scene, kShellOpen, scene},
      // A path to a missing file is still a file: opening it reports it.
      {missing, kShellOpen, missing},
      // Plain switches stay switches.
      {"/p", kShellPrint, ""},
      {"/dde", kShellDde, ""},
      {"/unknown", kShellNone, ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.line);
    CommandLineParser parser;
    parser.ParseCommandLine(c.line.c_str());
    EXPECT_EQ(parser.shellCommand, c.shell);
    EXPECT_EQ(std::string(parser.fileName), c.file);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

TEST(CommandLineTest, PrintToTakesDevicesAfterTheFile) {
  CommandLineParser parser;
  parser.ParseParam("pt", true, false);
  parser.ParseParam("scene.ztx", false, false);
  parser.ParseParam("LaserJet", false, false);
  parser.ParseParam("PCL", false, false);
  parser.ParseParam("LPT1", false, true);
  EXPECT_EQ(parser.shellCommand, kShellPrintTo);
  EXPECT_STREQ(parser.fileName, "scene.ztx");
  EXPECT_STREQ(parser.printerName, "LaserJet");
  EXPECT_STREQ(parser.driverName, "PCL");
  EXPECT_STREQ(parser.portName, "LPT1");
}

TEST(CommandLineTest, LongFileNameIsCut) {
  CommandLineParser parser;
  const std::string longName(400, 'a');
  parser.ParseCommandLine(longName.c_str());
  EXPECT_EQ(std::string(parser.fileName), std::string(kCommandFileSize - 1, 'a'));
}

}  // namespace
