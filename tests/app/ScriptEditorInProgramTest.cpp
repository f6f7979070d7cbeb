// Scripts and help on Linux in the started program: "Edit Script" of the application
// template's dialog starts the user's editor ($EDITOR) on the template's script file
// without a shell, Compile takes what the editor wrote and the edited word runs; an
// editor that cannot be started is said in a message. Help > Contents and F1 start the
// desktop's opener on the user guide; without the opener a message says so.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "anim/Playback.h"
#include "app/AppHdr.h"
#include "app/HelpGuide.h"
#include "app/MainFrame.h"
#include "app/TemplateDialogs.h"
#include "core/GlobVars.h"
#include "platform/win/WinTest.h"
#include "script/ScriptFile.h"
#include "tests/app/ScriptedProgramTest.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied into a string at once, because the
  // pointer getenv gives may go stale with the next setenv or unsetenv.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Puts back the old value, or unsets the variable if there was none; had_ keeps "not set" apart
  // from "set to an empty text". Several of these in one test are undone in reverse order of their
  // declaration.
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  // A copy would restore the variable a second time, and at the wrong moment.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

class ScriptEditorInProgramTest : public ScriptedProgramTest {
 protected:
  void SetUp() override {
    ScriptedProgramTest::SetUp();
    // The process id keeps test processes running side by side out of each other's folder; what an
    // earlier process with the same id left there is removed first.
    bin = fs::temp_directory_path() / ("zentora_editor_" + std::to_string(::getpid()));
    fs::remove_all(bin);
    fs::create_directories(bin);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so the base class's TearDown is still reached
    // when the folder cannot be removed.
    std::error_code ec;
    fs::remove_all(bin, ec);
    ScriptedProgramTest::TearDown();
  }
  // An executable shell script in the test's folder.
  fs::path Tool(const char* name, const std::string& body) {
    const fs::path file = bin / name;
    // The unnamed stream is closed at the end of this statement, so the script is complete and no
    // longer open for writing when it is made executable and started.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0755);
    return file;
  }
  // A file that cannot be opened reads as an empty text, so a caller may poll for one that does
  // not exist yet.
  static std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // SendMessage returns only after the dialog has handled the click, so its effects can be checked
  // on the next line.
  static void Click(HWND dialog, int32_t control) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), 0);
  }
  fs::path bin;
};

TEST_F(ScriptEditorInProgramTest, EditScriptStartsTheUsersEditorAndTheEditedScriptRuns) {
  // The editor notes its arguments and adds a word to the file it was given.
  const fs::path noted = bin / "editor.args";
  // The space in the name shows that the quotes in EDITOR are respected. Each argument is noted on
  // a line of its own, so a second argument would show up as a second line in the comparison
  // below.
  const fs::path editor =
      Tool("my editor", "printf '%s\\n' \"$@\" > '" + noted.string() +
                            "'\nprintf '\\nvoid EditedWordZentora() { SetGlobalTime(0.75, 0); }\\n' >> \"$1\"\n");
  ScopedEnv visual("VISUAL", nullptr);
  ScopedEnv quoted("EDITOR", ("\"" + editor.string() + "\"").c_str());
  // The callback ends with 0; 1 and 2 tell a missing template header from a dialog that did not
  // open.
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  auto* header = dynamic_cast<AppHdr*>(GetTemplate());
                  if (header == nullptr) return 1;
                  EditAppTemplate(header);
                  const HWND dialog = GetTemplateDialogWindow();
                  if (dialog == 0) return 2;
                  EXPECT_EQ(EditorCommand(), "\"" + editor.string() + "\" $");
                  Click(dialog, 622);  // Edit Script
                  const pid_t pid = LastEditorProcess();
                  int status = 0;
                  EXPECT_GT(pid, 0);
                  // waitpid with 0 or -1 would wait for other children, hence the check. Waiting
                  // for the editor's end makes sure that both files are fully written before they
                  // are read and before Compile is clicked.
                  if (pid > 0) {
                    EXPECT_EQ(waitpid(pid, &status, 0), pid);
                  }
                  const std::string file = ScriptFilePathOf(header->interpName);
                  EXPECT_EQ(Read(noted), file + "\n") << "the editor is given the script file alone";
                  EXPECT_NE(Read(file).find("EditedWordZentora"), std::string::npos);
                  EXPECT_TRUE(WinTestMessageBoxes().empty());
                  Click(dialog, 621);  // Compile
                  Settle(app);
                  // The word is looked up in the header's code space, so that space is selected
                  // for the search and the run, and the former one is put back afterwards.
                  const int32_t space = IntrprtCurrentSpace();
                  IntrprtSpaceSelect(header->codeSpace);
                  const uint32_t word = IntrprtFindWord("EditedWordZentora");
                  EXPECT_NE(word, 0u) << "the edited script was not taken";
                  if (word != 0) IntrprtRunWord(word);
                  IntrprtSpaceSelect(space);
                  EXPECT_NEAR(GetGlobalTime(), 0.75, 1e-12) << "the edited word did not run";
                  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                  Settle(app);
                  EXPECT_EQ(GetTemplateDialogWindow(), HWND{0});
                  return 0;
                }),
            0);
}

TEST_F(ScriptEditorInProgramTest, AnEditorThatCannotStartIsSaidInWords) {
  // Without VISUAL and EDITOR the desktop's opener is the editor; here there is none.
  ScopedEnv visual("VISUAL", nullptr);
  ScopedEnv editor("EDITOR", nullptr);
  // The search path is only the test's folder, which SetUp left empty, so no xdg-open can be found
  // even where the desktop has one.
  ScopedEnv path("PATH", bin.c_str());
  EXPECT_EQ(DefaultEditorCommand(), "xdg-open $");
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  auto* header = dynamic_cast<AppHdr*>(GetTemplate());
                  if (header == nullptr) return 1;
                  EditAppTemplate(header);
                  const HWND dialog = GetTemplateDialogWindow();
                  if (dialog == 0) return 2;
                  // Counted before the click, so that only a message caused by the click satisfies
                  // the check.
                  const size_t before = WinTestMessageBoxes().size();
                  EXPECT_EQ(EditorCommand(), "xdg-open $");
                  Click(dialog, 622);
                  EXPECT_EQ(WinTestMessageBoxes().size(), before + 1) << "no message";
                  if (WinTestMessageBoxes().size() > before) {
                    const std::string text = WinTestMessageBoxes().back().text;
                    EXPECT_NE(text.find("xdg-open"), std::string::npos) << text;
                    EXPECT_NE(text.find("could not be started"), std::string::npos) << text;
                  }
                  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                  Settle(app);
                  EXPECT_EQ(GetTemplateDialogWindow(), HWND{0});
                  return 0;
                }),
            0);
}

TEST_F(ScriptEditorInProgramTest, HelpOpensTheGuideWithTheDesktopsOpener) {
  const fs::path noted = bin / "opener.args";
  // Appends, since the opener is started three times and each start must leave its line.
  Tool("xdg-open", "printf '%s\\n' \"$@\" >> '" + noted.string() + "'\n");
  // The test's folder comes first, so its xdg-open is found before an installed one.
  const std::string searched = bin.string() + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
  ScopedEnv path("PATH", searched.c_str());
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  const std::string guide = HelpGuidePath();
                  EXPECT_FALSE(guide.empty()) << "the data folder holds no guide";
                  const HWND frame = MainFrameWindow();
                  // Contents, a topic and F1 (its accelerator sends Contents).
                  for (UINT command : {192u, 196u}) {
                    EXPECT_TRUE(IsCommandAvailable(static_cast<int32_t>(command))) << command;
                    SendMessage(frame, WM_COMMAND, MAKEWPARAM(command, 0), 0);
                  }
                  WinTestKeyStroke(VK_F1);
                  Settle(app);
                  std::string lines;
                  // There is no process id to wait for here, so the file is polled until it holds
                  // three lines, at most 100 times 20 ms, about two seconds. All three lines are
                  // the same path, so the order in which the openers finish does not matter.
                  for (int i = 0; i < 100 && std::count(lines.begin(), lines.end(), '\n') < 3; ++i) {
                    ::usleep(20000);
                    lines = Read(noted);
                  }
                  EXPECT_EQ(lines, guide + "\n" + guide + "\n" + guide + "\n");
                  EXPECT_TRUE(WinTestMessageBoxes().empty());

                  // Without the opener the user is told.
                  fs::remove(bin / "xdg-open");
                  // Copied before setenv changes the variable. This inner change is undone by hand
                  // to the longer search path; the ScopedEnv above later restores the original
                  // one.
                  const std::string kept = std::getenv("PATH");
                  ::setenv("PATH", bin.c_str(), 1);
                  EXPECT_EQ(ShowHelp(), 0);
                  ::setenv("PATH", kept.c_str(), 1);
                  // No message had been shown up to here, as checked above, so exactly one must
                  // come from this failed call.
                  EXPECT_EQ(WinTestMessageBoxes().size(), 1u);
                  if (!WinTestMessageBoxes().empty()) {
                    EXPECT_NE(WinTestMessageBoxes().back().text.find("could not be opened"), std::string::npos);
                  }
                  return 0;
                }),
            0);
}

}  // namespace
