// The recent-file list: newest first without repeats, capped, kept in the profile,
// shown in the File menu above Exit, and a file that is gone refused with a message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/RecentFiles.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"

namespace {

namespace fs = std::filesystem;

// Checks the recent-file list on two levels: free-standing lists that a test builds, pushes to and
// frees itself, and the program's main list, which is tied to a File menu and rebuilds it on every
// change shown here. Each test starts the Korvath services and a reset window layer and points the
// configuration directory at a new temporary folder, so the profile begins empty. That folder is
// what lets one list save its entries and a second one find them, with nothing carried over
// between tests.
class RecentFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services start in this order and TearDown stops them in exactly the reverse order; a
    // service added here needs its counterpart at the mirrored place.
    ErrInit(1);
    MemInit();
    StrTblInit(0);
    InitStream();
    WinReset();
    // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zentora-recent-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SetConfigDirectory(folder.c_str());
  }
  void TearDown() override {
    // Runs after every test, also those that never opened the main list, and comes first while
    // memory, streams and the profile folder are still there.
    CloseMainRecentFiles();
    SetConfigDirectory(nullptr);
    WinReset();
    QuitStream();
    StrTblQuit();
    MemQuit();
    ErrQuit();
    // With an error code remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The list's count is its capacity, not its fill: a slot for which GetRecentFile answers 0 is
  // skipped, so three pushes into a list of four give three strings.
  static std::vector<std::string> Entries(const RecentFileList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count; ++i) {
      char path[1024];
      if (GetRecentFile(&list, i, path, sizeof path) != 0) out.emplace_back(path);
    }
    return out;
  }
  // Walks the whole paths array, not just the first count slots, and clears each pointer so that a
  // second call would free nothing twice.
  static void Free(RecentFileList* list) {
    for (char*& p : list->paths) {
      std::free(p);
      p = nullptr;
    }
  }
  // The texts of a menu's items, separators as "-".
  static std::vector<std::string> MenuTexts(HMENU menu) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < GetMenuItemCount(menu); ++i) {
      if ((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0) {
        out.emplace_back("-");
        continue;
      }
      char text[256] = "";
      GetMenuString(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      out.emplace_back(text);
    }
    return out;
  }
  fs::path folder;
};

TEST_F(RecentFilesTest, TheListCountIsHeldBetweenFourAndTen) {
  // Requests below 4 rise to 4 (0 and -3 alike), those above 10 fall to 10 (25), and both limits
  // themselves pass unchanged.
  const struct {
    int32_t asked;
    int32_t count;
  } rows[] = {{0, 4}, {4, 4}, {5, 5}, {9, 9}, {10, 10}, {25, 10}, {-3, 4}};
  for (const auto& row : rows) {
    RecentFileList list;
    InitRecentFiles(&list, row.asked, nullptr);
    EXPECT_EQ(list.count, row.count) << row.asked;
    Free(&list);
  }
}

TEST_F(RecentFilesTest, PathsGoToTheTopWithoutRepeatsAndAFullListDropsTheOldest) {
  RecentFileList list;
  InitRecentFiles(&list, 4, nullptr);
  for (const char* p : {"/d/a.ztx", "/d/b.ztx", "/d/c.ztx"}) PushRecentFile(&list, p);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/d/c.ztx", "/d/b.ztx", "/d/a.ztx"}));
  // A path met again, in other letters, moves up: the list keeps the new spelling once.
  PushRecentFile(&list, "/D/A.ztx");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/D/A.ztx", "/d/c.ztx", "/d/b.ztx"}));
  // The list holds e, A, c, b after this push and is full, so the next one, f, pushes out b at the
  // end.
  PushRecentFile(&list, "/d/e.ztx");
  PushRecentFile(&list, "/d/f.ztx");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/d/f.ztx", "/d/e.ztx", "/D/A.ztx", "/d/c.ztx"}));
  // The newest of a full list moving up drops nothing.
  PushRecentFile(&list, "/d/c.ztx");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/d/c.ztx", "/d/f.ztx", "/d/e.ztx", "/D/A.ztx"}));
  RemoveRecentFile(&list, 1);
  // Index 7 lies beyond the four slots and must change nothing; only the removal at index 1, f,
  // shows in the result.
  RemoveRecentFile(&list, 7);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/d/c.ztx", "/d/e.ztx", "/D/A.ztx"}));
  Free(&list);
}

TEST_F(RecentFilesTest, TheListIsKeptInTheProfile) {
  RecentFileList list;
  InitRecentFiles(&list, 5, nullptr);
  for (const char* p : {"/d/one.ztx", "/d/two.ztx"}) PushRecentFile(&list, p);
  SaveRecentFiles(&list);
  char value[256] = "";
  // The keys count from 1 while list indices count from 0, so File1 holds the newest path.
  AppGetProfileString(kRecentFileSection, "File1", "", value, sizeof value);
  EXPECT_STREQ(value, "/d/two.ztx");
  RecentFileList again;
  // There is no separate load step: initialising a list fills it from the profile.
  InitRecentFiles(&again, 5, nullptr);
  EXPECT_EQ(Entries(again), (std::vector<std::string>{"/d/two.ztx", "/d/one.ztx"}));
  // Saving a shorter list leaves no stale key behind.
  RemoveRecentFile(&again, 0);
  SaveRecentFiles(&again);
  AppGetProfileString(kRecentFileSection, "File2", "none", value, sizeof value);
  EXPECT_STREQ(value, "none");
  Free(&list);
  Free(&again);
}

TEST_F(RecentFilesTest, MenuTextsAreNumberedWithoutExtensionAndEscapeAmpersands) {
  // The mnemonic stands before the last digit, so 10 becomes "1&0". Number -1 gives no prefix, and
  // with escape 0 both the prefix and the doubled ampersand are missing. The dot in "/a.b/noext"
  // belongs to a folder and cuts nothing off.
  const struct {
    const char* path;
    int32_t nameOnly;
    int32_t number;
    int32_t escape;
    const char* text;
  } rows[] = {
      {"/docs/ship.ztx", 0, 1, 1, "&1 /docs/ship"},  {"/docs/ship.ztx", 0, 10, 1, "1&0 /docs/ship"},
      {"/docs/ship.ztx", 1, 3, 1, "&3 ship"},        {"/docs/R&D.ztx", 0, 2, 1, "&2 /docs/R&&D"},
      {"/docs/R&D.ztx", 0, 2, 0, "/docs/R&D"},       {"/docs/ship.ztx", 0, -1, 1, "/docs/ship"},
      {"/a.b/noext", 0, 4, 1, "&4 /a.b/noext"},
  };
  for (const auto& row : rows) {
    char buffer[300];
    std::snprintf(buffer, sizeof buffer, "%s", row.path);
    // The text is rewritten in place and can grow, as "/a.b/noext" does by its three-character
    // prefix, so the size passed is the buffer's and not the path's.
    const int32_t n = FormatMenuPath(buffer, sizeof buffer, row.nameOnly, row.number, row.escape);
    EXPECT_STREQ(buffer, row.text) << row.path << " " << row.number;
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(row.text)));
  }
  // A name alone is cut to 128 characters.
  std::string longName = "/x/" + std::string(200, 'n') + ".ztx";
  char buffer[300];
  std::snprintf(buffer, sizeof buffer, "%s", longName.c_str());
  FormatMenuPath(buffer, sizeof buffer, 1, -1, 0);
  EXPECT_EQ(std::string(buffer), std::string(128, 'n'));
}

TEST_F(RecentFilesTest, TheEntriesStandAboveExitAndAreRebuiltWithoutDoubleSeparators) {
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 3, "New");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, 2, "Exit");
  // Opening with an empty list leaves the menu as it was, without a second separator above Exit.
  OpenMainRecentFiles(menu);
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"New", "-", "Exit"}));
  AddRecentFile("/d/a.ztx");
  AddRecentFile("/d/b.ztx");
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"New", "-", "&1 /d/b", "&2 /d/a", "-", "Exit"}));
  // Position 2 follows New and the separator; the newest entry there carries the first command of
  // the range.
  EXPECT_EQ(GetMenuItemID(menu, 2), static_cast<UINT>(kFirstRecentFileCommand));
  AddRecentFile("/d/a.ztx");
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"New", "-", "&1 /d/a", "&2 /d/b", "-", "Exit"}));
  DestroyMenu(menu);
}

TEST_F(RecentFilesTest, AFileThatIsGoneIsReportedAndDropped) {
  const fs::path kept = folder / "kept.ztx";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // list looks for it.
  std::ofstream(kept) << "x";
  const std::string gone = (folder / "gone.ztx").string();
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 3, "New");
  AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenu(menu, MF_STRING, 2, "Exit");
  OpenMainRecentFiles(menu);
  AddRecentFile(kept.c_str());
  // Added last, the missing file is at index 0 and is the one the first TakeRecentFile asks for.
  AddRecentFile(gone.c_str());
  char path[1024] = "";
  const size_t boxes = WinTestMessageBoxes().size();
  EXPECT_EQ(TakeRecentFile(0, path, sizeof path), 0);
  // An ASSERT, because back() on the next line needs at least one box.
  ASSERT_EQ(WinTestMessageBoxes().size(), boxes + 1);
  EXPECT_NE(WinTestMessageBoxes().back().text.find(gone), std::string::npos);
  EXPECT_EQ(Entries(*MainRecentFiles()), (std::vector<std::string>{kept.string()}));
  EXPECT_EQ(MenuTexts(menu), (std::vector<std::string>{"New", "-", "&1 " + (folder / "kept").string(), "-", "Exit"}));
  // The same index now succeeds: dropping the missing file moved the kept one up to 0.
  EXPECT_EQ(TakeRecentFile(0, path, sizeof path), 1);
  EXPECT_EQ(std::string(path), kept.string());
  EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
  // An index with no entry answers no file and asks nothing.
  EXPECT_EQ(TakeRecentFile(3, path, sizeof path), 0);
  EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
  DestroyMenu(menu);
}

}  // namespace
