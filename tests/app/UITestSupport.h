/*
 * Shared support for interface tests: it compiles interface source, gives the machinery a
 * clickable button element, and records what reaches the host. A test derived from the fixture
 * compiles source to a description file and loads it; clicks then run script words whose commands
 * arrive, in order, in one process-wide record. Setup fills global state and teardown empties it
 * again, so each test begins with a fresh record and its own scratch folder. Text helpers turn
 * files, source and pending errors into strings that are easy to compare or print.
 */
#pragma once
// A fixture with the program's interface machinery started as the application
// starts it: the common library, the interpreter with script space 2 and the
// description's own words, the template factory (behind a factory of test
// elements), a journal, a headless window system and a scratch script folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "UISource.h"
#include "app/AppHdr.h"
#include "app/EPanel.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/Menu.h"
#include "app/UIDescription.h"
#include "app/UIHost.h"
#include "app/UIWords.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LanguageName.h"
#include "core/LnkTmplt.h"
#include "core/ObjectFactory.h"
#include "model/words/ModelWords.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "script/DataDictionary.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "script/TemplateScripts.h"

namespace uitest {

namespace fs = std::filesystem;

// Binary mode keeps line endings as stored. A file that can't be opened gives an empty string, the
// same as an empty file.
inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The source in normal form: comment lines and blank lines dropped.
inline std::string Normalised(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t");
    // Only a '#' that is the first non-blank character drops the line; one after other text stays.
    // "a\n\n  # b\nc" becomes "a\nc\n", so the last line gains a newline if it had none.
    if (first == std::string::npos || line[first] == '#') continue;
    out += line + "\n";
  }
  return out;
}

inline fs::path SourceFolder() { return fs::path(ZENTORA_SOURCE_DIR) / "data" / "ui"; }

// A push button that runs its item's Click word when the left button goes down.
class TestButton : public EWindow {
 public:
  TypeTag GetTag() const override { return MakeTag("EBUT"); }
  void DoMouseDown(int32_t, int32_t, WPARAM) override {
    // The template may not be an item, in which case the press does nothing.
    if (Item* item = AsItem(tmplt)) RunEventWord(this, item->eventWords[kItemClick]);
  }
};

// Any tag but the button's gives null, so items of other kinds get no element from here.
inline CObject* TestElements(TypeTag tag) {
  if (tag == MakeTag("EBUT")) return CObject::New<TestButton>();
  return nullptr;
}

struct HostRecord {
  std::vector<int32_t> gopherCommands;
  std::vector<std::string> statusTexts;
};
// The host callbacks are plain function pointers that can't capture a fixture, so they reach the
// record through this function-local static.
inline HostRecord& Host() {
  static HostRecord record;
  return record;
}
// Entries are matched by position: the second slot takes commands, the third status texts.
inline const UIHostOps kTestHost = {
    nullptr,
    [](int32_t command) { Host().gopherCommands.push_back(command); },
    [](const char* text) { Host().statusTexts.push_back(text); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The pending errors as "class:code" words, for messages.
inline std::string PendingErrors() {
  // Class 3 with code 7 pending reads "3:7 "; with nothing pending the result is empty.
  std::string out;
  for (int32_t c = 1; c < kErrClassCount; ++c) {
    ErrRecord r;
    if (ErrGet(c, &r)) out += std::to_string(c) + ":" + std::to_string(r.code) + " ";
  }
  return out;
}

inline void ClearErrors() {
  for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
}

class UIFixture : public ::testing::Test {
 protected:
  // A failed ASSERT leaves this method early and skips the test body, but TearDown still runs, so
  // the members it reads need usable defaults.
  void SetUp() override {
    ErrInit(1);
    MemInit();
    StrTblInit(0);
    InitStream();
    WinReset();
    ResetLanguages();
    SetLanguageNames({"English"});
    ResetTemplateState();
    ResetUITemplateState();
    SetTurnkeyUI(false);
    InstallUIDescriptionWords();
    InstallModelWords();
    ASSERT_TRUE(StartInterpreter());
    ASSERT_EQ(IntrprtSpaceNew(20000), 2);
    IntrprtSpaceSelect(1);
    previousFactory = SetUIElementFactory(TestElements);
    StartUITemplates();
    StartDataDictionary();
    Host() = HostRecord{};
    SetUIHostOps(&kTestHost);
    journal = NewJournal(20);
    SetJournal("test", journal);
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/zentora-ui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    SetDataDirectory(folder.c_str());
  }

  void TearDown() override {
    // The tree goes first, while the interpreter, host and factory still stand, since closing a
    // panel can run script words. It is detached from the global root before being deleted.
    if (CObject* root = GetTemplate()) {
      SetTemplate("test", nullptr);
      CloseTemplateTree(static_cast<Link*>(root));
      static_cast<Link*>(root)->DeleteTree();
    }
    SetJournal("test", nullptr);
    if (journal) journal->Delete();
    SetUIHostOps(nullptr);
    QuitDataDictionary();
    StopUITemplates();
    SetUIElementFactory(previousFactory);
    RemoveUIDescriptionWords();
    RemoveModelWords();
    IntrprtRelease();
    RemoveTemplateScriptOps();
    SetDataDirectory(nullptr);
    ResetUITemplateState();
    ResetTemplateState();
    ResetLanguages();
    WinReset();
    QuitStream();
    StrTblQuit();
    MemQuit();
    ErrQuit();
    // With an error code, a failed removal doesn't throw out of teardown.
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Compiles the program's own interface source into the scratch folder.
  std::string CompileSource() {
    UISourceResult r = CompileUISource((SourceFolder() / "application.zui").string(), folder);
    EXPECT_TRUE(r.ok) << r.message;
    return (fs::path(folder) / kUIDescriptionFile).string();
  }

  // Writes a small source and compiles it into the scratch folder.
  std::string CompileText(const std::map<std::string, std::string>& files, const std::string& out) {
    // The map needs an "application.zui" entry, as compilation starts there. Sources sit in a
    // subfolder, so the output can go to the scratch folder itself. Each temporary stream closes
    // at the end of its statement, so the files are complete before compiling.
    const fs::path src = fs::path(folder) / "src";
    fs::create_directories(src);
    for (const auto& [name, text] : files) std::ofstream(src / name, std::ios::binary) << text;
    UISourceResult r = CompileUISource((src / "application.zui").string(), out);
    EXPECT_TRUE(r.ok) << r.message;
    return (fs::path(out) / kUIDescriptionFile).string();
  }

  AppHdr* Root() { return AsAppHdr(GetTemplate()); }

  ElementFactory previousFactory = nullptr;
  Journal* journal = nullptr;
  std::string folder;
};

}  // namespace uitest
