// The open and save dialog driven headless with keys and clicks over a small
// folder tree: the type filter, folder navigation, typed names, cancelling, the
// replace prompt and a folder that cannot be read.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "WinFixture.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/ControlDefs.h"

namespace wintest {
namespace {

namespace fs = std::filesystem;

// Identifiers by which the steps reach the dialog's items; they have to match the numbers the
// dialogs give their controls. The first three items are shared by the file dialog and the folder
// chooser.
constexpr int32_t kFolderText = 1088;
constexpr int32_t kFileList = 1120;
constexpr int32_t kFolderList = 1121;
constexpr int32_t kNameField = 1152;
// Pairs of label and pattern, each ended by a zero. The zero the compiler adds after the literal
// is the empty string that closes the list. Types count from 1, so 2 is "All files".
constexpr char kFilter[] = "Documents (*.ztx)\0*.ztx\0All files\0*\0";

using Step = std::function<void(HWND dialog, const std::string& root)>;

// Copies a list's rows in the order shown, so comparing the result checks the sorting too.
// LB_GETTEXT is given no buffer size, so the entries must stay below 256 characters.
std::vector<std::string> Items(HWND dialog, int32_t id) {
  const HWND list = GetDlgItem(dialog, id);
  std::vector<std::string> items;
  for (LRESULT i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
    char text[256] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

std::string Text(HWND dialog, int32_t id) {
  char text[1024] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// The steps below are built with the table and run much later, inside the dialog, so their
// arguments are captured by value. The handle and the root come in only when a step runs.
Step Keys(std::vector<UINT> keys, UINT modifiers = 0) {
  return [=](HWND, const std::string&) {
    for (UINT k : keys) WinTestKeyStroke(k, modifiers);
  };
}
// A "\r" at the end of the text acts as Enter and accepts what was typed.
Step Type(const std::string& text) {
  return [=](HWND, const std::string&) { WinTestType(text); };
}
// A full path into the tree, typed.
Step TypePath(const std::string& relative) {
  return [=](HWND, const std::string& root) { WinTestType(root + "/" + relative); };
}
// Finds the row by its text, asks the list for its rectangle and clicks inside it at half height.
// The rectangle is in the list's client coordinates and is moved to the screen first. The row must
// be in view for the click to land on it. One click selects; two open a folder.
Step ClickItem(int32_t list, const std::string& item, int32_t clicks) {
  return [=](HWND dialog, const std::string&) {
    const HWND lb = GetDlgItem(dialog, list);
    // Starting at -1 searches from the first row on.
    const LRESULT at = SendMessage(lb, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(item.c_str()));
    // Leaves this step only; the queued ones after it still run.
    ASSERT_GE(at, 0) << item;
    RECT r{};
    SendMessage(lb, LB_GETITEMRECT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 4, (r.top + r.bottom) / 2};
    ClientToScreen(lb, &p);
    for (int32_t i = 0; i < clicks; ++i) WinTestClick(p.x, p.y);
  };
}
Step ClickButton(int32_t id) {
  return [=](HWND dialog, const std::string&) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    WinTestClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
}
// What the dialog shows: the folder (relative to the tree), its folders and files.
Step Shows(const std::string& folder, std::vector<std::string> folders, std::vector<std::string> files) {
  // Runs between the input steps, so it checks the dialog at that moment of the sequence. The
  // folder text is expected as a full path, without a trailing slash at the root.
  return [=](HWND dialog, const std::string& root) {
    EXPECT_EQ(Text(dialog, kFolderText), folder.empty() ? root : root + "/" + folder);
    EXPECT_EQ(Items(dialog, kFolderList), folders);
    EXPECT_EQ(Items(dialog, kFileList), files);
  };
}
Step NameIs(const std::string& name) {
  return [=](HWND dialog, const std::string&) { EXPECT_EQ(Text(dialog, kNameField), name); };
}
// Takes a folder away after the dialog has listed it, so that opening the listed entry fails.
Step Remove(const std::string& name) {
  return [=](HWND, const std::string& root) { fs::remove_all(root + "/" + name); };
}

// One run of the dialog. The steps are used in order, one for each queued action, and the last of
// them has to end the dialog.
struct Case {
  const char* what;
  bool save;
  std::string proposal;  // the name the record holds at first, relative to the tree
  std::vector<Step> steps;
  // Queued before the dialog opens. A row may expect a box without an answer here, as the missing
  // file does.
  std::vector<int32_t> boxAnswers;
  const char* box;      // a text the one box shown says, or null for none
  const char* chosen;   // relative to the tree; null: cancelled
  // Counted from 1, as the filter index is; a cancelled row does not check it.
  DWORD typeIndex = 1;
};

// Gives each test a folder tree of its own, named after the running test, so that tests do not
// disturb one another's files.
class FileDialogTest : public WinTestBase {
 protected:
  void SetUp() override {
    WinTestBase::SetUp();
    MakeTree();
  }
  void MakeTree() {
    root_ = std::string(::testing::TempDir()) + "zentora_fd_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run left and lets MakeTree be called again for a row, which brings
    // back a folder that a step removed.
    fs::remove_all(root_);
    for (const char* folder : {"Sub", "Gone"}) fs::create_directories(root_ + "/" + folder);
    // The names cover an upper-case ending, another type, a hidden file and one in a subfolder.
    // Opening the stream is enough to create an empty file.
    for (const char* file : {"a.ztx", "C.ZTX", "notes.txt", ".hidden.ztx", "Sub/d.ztx"}) std::ofstream(root_ + "/" + file);
  }
  void TearDown() override {
    fs::remove_all(root_);
    WinTestBase::TearDown();
  }
  std::string root_;
};

// Typing goes to the name field at first. In the row with keys, two Tabs reach the folder list and
// three Downs pass ".." and "Gone" to "Sub", which Enter opens. Backspace goes up again, Tab with
// modifier 1 steps back to the file list, and two Downs pick "C.ZTX". In the first saving row "a"
// gets the default ending and meets the existing "a.ztx"; after the no the field still holds "a",
// and "new" becomes "new.ztx".
const Case kCases[] = {
    {"a typed folder is opened, a typed name chosen", false, "",
     {Shows("", {"..", "Gone", "Sub"}, {"a.ztx", "C.ZTX"}), Type("Sub\r"), Shows("Sub", {".."}, {"d.ztx"}),
      NameIs(""), Type("d.ztx\r")},
     {}, nullptr, "Sub/d.ztx"},
    {"a full path is taken as typed", false, "", {TypePath("Sub/d.ztx\r")}, {}, nullptr, "Sub/d.ztx"},
    {"keys walk the folders and pick a file", false, "",
     {Keys({VK_TAB, VK_TAB, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}), Shows("Sub", {".."}, {"d.ztx"}), Keys({VK_BACK}),
      Shows("", {"..", "Gone", "Sub"}, {"a.ztx", "C.ZTX"}), Keys({VK_TAB}, 1), Keys({VK_DOWN, VK_DOWN}),
      NameIs("C.ZTX"), Keys({VK_RETURN})},
     {}, nullptr, "C.ZTX"},
    {"clicks choose the type, a folder and a file", false, "",
     {Keys({VK_TAB, VK_TAB, VK_TAB, VK_DOWN}), Shows("", {"..", "Gone", "Sub"}, {"a.ztx", "C.ZTX", "notes.txt"}),
      ClickItem(kFolderList, "Sub", 2), Shows("Sub", {".."}, {"d.ztx"}), ClickItem(kFolderList, "..", 2),
      ClickItem(kFileList, "notes.txt", 1), NameIs("notes.txt"), ClickButton(IDOK)},
     {}, nullptr, "notes.txt", 2},
    {"Escape cancels", false, "", {Type("a.ztx"), Keys({VK_ESCAPE})}, {}, nullptr, nullptr},
    {"a missing file is refused and the dialog stays", false, "", {Type("missing.ztx\r"), ClickButton(IDCANCEL)},
     {}, "File not found.", nullptr},
    {"a folder that cannot be read is reported and left", false, "",
     {Keys({VK_TAB, VK_TAB, VK_DOWN, VK_DOWN}), Remove("Gone"), Keys({VK_RETURN}),
      Shows("", {"..", "Gone", "Sub"}, {"a.ztx", "C.ZTX"}), Keys({VK_ESCAPE})},
     {}, "This folder cannot be read", nullptr},
    {"replacing takes a yes; without it another name is asked", true, "",
     {Type("a\r"), NameIs("a"), Type("new\r")}, {IDNO}, "already exists", "new.ztx"},
    {"the proposed name starts in its folder and replaces with a yes", true, "Sub/d",
     {Shows("Sub", {".."}, {"d.ztx"}), NameIs("d"), Keys({VK_RETURN})}, {IDYES}, "already exists", "Sub/d.ztx"},
};

TEST_F(FileDialogTest, KeysAndClicksChooseAFile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Forgets the boxes and dialogs recorded for the row before, since the counts below are for
    // one row.
    WinReset();
    MakeTree();
    // Context of the queued actions, which are lambdas without captures. It lives on this stack
    // frame, which is enough because the dialog call returns only after the dialog has ended.
    struct Run {
      const Case* c;
      const std::string* root;
      size_t next = 0;
    } run{&c, &root_};
    // A separate action for each step lets the dialog act on one step's input before the next step
    // looks at the result.
    for (size_t i = 0; i < c.steps.size(); ++i)
      WinTestQueueDialogAction(
          [](HWND dialog, void* context) {
            auto* r = static_cast<Run*>(context);
            // The actions are all alike; the shared counter decides which step is due.
            r->c->steps[r->next++](dialog, *r->root);
          },
          &run);
    for (int32_t answer : c.boxAnswers) WinTestQueueMessageBoxAnswer(answer);
    char file[MAX_PATH] = {};
    // The proposal is a full path, so its folder takes precedence over the initial one: "Sub/d"
    // opens in "Sub" with "d" in the name field.
    if (!c.proposal.empty()) std::snprintf(file, sizeof file, "%s/%s", root_.c_str(), c.proposal.c_str());
    OPENFILENAME ofn;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = root_.c_str();
    // Only saving adds an ending; a name typed for opening is taken as it is.
    ofn.lpstrDefExt = c.save ? "ztx" : nullptr;
    ofn.Flags = c.save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST;
    const BOOL ok = c.save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
    // Fewer steps than queued means the dialog closed early, so the later checks would have been
    // skipped in silence.
    EXPECT_EQ(run.next, c.steps.size()) << "the dialog ended before all its input came";
    EXPECT_EQ(ok != 0, c.chosen != nullptr);
    // Zero also after a cancel: the call then returns FALSE, but without an error.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    if (c.chosen != nullptr) {
      EXPECT_EQ(std::string(file), root_ + "/" + c.chosen);
      EXPECT_EQ(ofn.nFilterIndex, c.typeIndex);
    }
    // Stops here on a wrong count, because the first box is read next.
    ASSERT_EQ(WinTestMessageBoxes().size(), c.box ? 1u : 0u);
    if (c.box != nullptr) {
      EXPECT_NE(WinTestMessageBoxes()[0].text.find(c.box), std::string::npos) << WinTestMessageBoxes()[0].text;
    }
    ASSERT_EQ(WinTestCommonDialogs().size(), 1u);
    EXPECT_EQ(WinTestCommonDialogs()[0].ok, c.chosen != nullptr);
  }
}

// A path longer than the caller's buffer is reported, not cut short.
TEST_F(FileDialogTest, AChoiceTheBufferCannotHoldIsAnError) {
  // The name is short, but the full path is what is returned, and the root alone is longer than
  // the eight bytes below.
  WinTestQueueDialogAction([](HWND, void*) { WinTestType("a.ztx\r"); });
  char file[8] = {};
  OPENFILENAME ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = root_.c_str();
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

// The folder chooser over the same tree: it starts in the given folder, opens
// folders, takes a typed or picked folder and refuses one that does not exist.
Step ShowsFolders(const std::string& folder, std::vector<std::string> folders) {
  // Like Shows, without the list of files.
  return [=](HWND dialog, const std::string& root) {
    EXPECT_EQ(Text(dialog, kFolderText), folder.empty() ? root : root + "/" + folder);
    EXPECT_EQ(Items(dialog, kFolderList), folders);
  };
}

// An empty chosen path and a null one differ: the first expects the root itself, the second a
// cancelled dialog.
struct FolderCase {
  const char* what;
  std::vector<Step> steps;
  const char* box;     // a text the one box shown says, or null for none
  const char* chosen;  // relative to the tree ("" the tree itself); null: cancelled
};

// With nothing picked, OK returns the folder shown; a single click on "Gone" makes it return that
// one instead. In the row with keys it takes three Tabs to reach the folder list, then three Downs
// to get to "Sub". Backspace returns to the root, so the expected path is empty.
const FolderCase kFolderCases[] = {
    {"a typed folder within the shown one", {ShowsFolders("", {"..", "Gone", "Sub"}), Type("Sub\r")}, nullptr, "Sub"},
    {"a double click opens a folder, OK takes the shown one",
     {ClickItem(kFolderList, "Sub", 2), ShowsFolders("Sub", {".."}), ClickButton(IDOK)}, nullptr, "Sub"},
    {"a folder picked in the list", {ClickItem(kFolderList, "Gone", 1), ClickButton(IDOK)}, nullptr, "Gone"},
    {"Enter in the list opens, Backspace goes up, OK takes the shown folder",
     {Keys({VK_TAB, VK_TAB, VK_TAB, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}), ShowsFolders("Sub", {".."}), Keys({VK_BACK}),
      ShowsFolders("", {"..", "Gone", "Sub"}), ClickButton(IDOK)},
     nullptr, ""},
    {"a missing folder is refused and the dialog stays", {Type("nowhere\r"), Keys({VK_ESCAPE})}, "does not exist",
     nullptr},
};

TEST_F(FileDialogTest, TheFolderChooserTakesATypedOrPickedFolder) {
  for (const FolderCase& c : kFolderCases) {
    SCOPED_TRACE(c.what);
    WinReset();
    MakeTree();
    // Serves the queued actions as in the file dialog's test: one shared counter, alive until the
    // chooser returns.
    struct Run {
      const FolderCase* c;
      const std::string* root;
      size_t next = 0;
    } run{&c, &root_};
    for (size_t i = 0; i < c.steps.size(); ++i)
      WinTestQueueDialogAction(
          [](HWND dialog, void* context) {
            auto* r = static_cast<Run*>(context);
            r->c->steps[r->next++](dialog, *r->root);
          },
          &run);
    // The chooser is given no size for this buffer; MAX_PATH is the length it may count on.
    char name[MAX_PATH] = {};
    BROWSEINFO bi;
    bi.pszDisplayName = name;
    bi.lpszTitle = "Where the renders go";
    bi.ulFlags = BIF_EDITBOX;
    bi.initialFolder = root_.c_str();
    const PIDLIST id = SHBrowseForFolder(&bi);
    EXPECT_EQ(run.next, c.steps.size()) << "the dialog ended before all its input came";
    // A cancelled chooser answers with a null list.
    EXPECT_EQ(id != 0, c.chosen != nullptr);
    if (c.chosen != nullptr) {
      char path[MAX_PATH] = {};
      EXPECT_TRUE(SHGetPathFromIDList(id, path));
      // An empty chosen path must give the root without a slash behind it.
      EXPECT_EQ(std::string(path), *c.chosen ? root_ + "/" + c.chosen : root_);
      // The returned list belongs to the caller.
      ILFree(id);
    }
    ASSERT_EQ(WinTestMessageBoxes().size(), c.box ? 1u : 0u);
    if (c.box != nullptr) {
      EXPECT_NE(WinTestMessageBoxes()[0].text.find(c.box), std::string::npos) << WinTestMessageBoxes()[0].text;
    }
    ASSERT_EQ(WinTestCommonDialogs().size(), 1u);
    EXPECT_EQ(WinTestCommonDialogs()[0].title, "Where the renders go");
  }
}

}  // namespace
}  // namespace wintest
