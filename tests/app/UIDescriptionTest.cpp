// The interface source compiled to a description, dumped back, loaded as the
// template root with its scripts compiled, and refused when it is not a good one.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "UITestSupport.h"
#include "app/Prompt.h"
#include "script/DDEntry.h"
#include "core/LinkStream.h"

namespace uitest {
namespace {

using UIDescription = UIFixture;

TEST_F(UIDescription, SourceCompilesToTheSameBytesEveryTime) {
  const std::string first = CompileSource();
  // Menu numbers are given in creation order, from 300 in each run of the compiler.
  ResetMenuState();
  UISourceResult r = CompileUISource((SourceFolder() / "application.zui").string(), folder + "/again");
  ASSERT_TRUE(r.ok) << r.message;
  const std::string a = ReadText(first), b = ReadText(folder + "/again/default.ui");
  ASSERT_GT(a.size(), 100u);
  EXPECT_TRUE(a == b);
  // The header says what it is: "PMDL" in the writer's byte order (least significant first).
  EXPECT_EQ(a.substr(0, 4), "LDMP");
  EXPECT_EQ(ReadText(folder + "/MainWind.YES"), ReadText(folder + "/again/MainWind.YES"));
}

TEST_F(UIDescription, DumpGivesTheSourceBack) {
  const std::string description = CompileSource();
  UISourceResult r = DumpUIDescription(description, folder + "/dump");
  ASSERT_TRUE(r.ok) << r.message;
  int32_t compared = 0;
  for (const auto& entry : fs::directory_iterator(SourceFolder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(Normalised(ReadText(entry.path())), ReadText(fs::path(folder) / "dump" / name)) << name;
    ++compared;
  }
  EXPECT_GE(compared, 3);
}

TEST_F(UIDescription, LoadedTreeEqualsTheSourceWithEveryScriptCompiled) {
  LoadUIDescription(CompileSource().c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  AppHdr* root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GetTemplateDirty(root), 0);
  ASSERT_NE(GetMenuBar(root), nullptr);
  ASSERT_NE(GetWindowHeader(root), nullptr);
  EXPECT_NE(root->promptHeader, nullptr);
  EXPECT_NE(root->imageHeader, nullptr);

  // The tree dumps to the source again.
  std::map<std::string, std::string> scripts, files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".YES") scripts[entry.path().filename().string()] = ReadText(entry.path());
  std::string appFile;
  UISourceResult r = DumpUITree(root, scripts, &files, &appFile);
  ASSERT_TRUE(r.ok) << r.message;
  for (const auto& [name, text] : files)
    EXPECT_EQ(Normalised(ReadText(SourceFolder() / name)), text) << name;

  // Every template found its words: the header, each menu item, each window and item.
  EXPECT_NE(GetAppEventWord(root, kAppInit), 0u);
  EXPECT_EQ(GetAppEventWord(root, kAppIdle), 0u);
  // The items of each menu, and of the submenus within it.
  int32_t menuItems = 0;
  std::vector<TNode*> menus;
  for (TNode* m = GetMenuBar(root)->firstChild; IsNodeLink(m); m = m->next) menus.push_back(m);
  while (!menus.empty()) {
    TNode* m = menus.back();
    menus.pop_back();
    for (TNode* c = m->firstChild; IsNodeLink(c); c = c->next) {
      if (AsMenu(c) != nullptr) {
        menus.push_back(c);
        continue;
      }
      MenuItem* item = AsMenuItem(c);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->hitWord != 0, !IsMenuSeparator(item)) << item->interpName;
      ++menuItems;
    }
  }
  EXPECT_EQ(menuItems, 62);
  auto* main = AsWndTmplt(FindTemplateByName("MainWindow"));
  ASSERT_NE(main, nullptr);
  EXPECT_GT(main->codeSpace, 2);
  EXPECT_NE(GetWindowEventWord(main, kWinOn), 0u);
  EXPECT_EQ(GetWindowEventWord(main, kWinOff), 0u);
  for (const char* name : {"NewButton", "OpenButton", "SaveButton", "UndoButton"}) {
    Item* button = AsItem(FindTemplateByName(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->codeSpace, main->codeSpace);
    EXPECT_NE(GetItemEventWord(button, kItemClick), 0u) << name;
  }
  EXPECT_EQ(GetItemEventWord(AsItem(FindTemplateByName("StatusText")), kItemClick), 0u);
  // The controls panel's items bind to their variables from their Init words.
  for (const char* name : {"PanelName", "PanelNameEcho", "PanelMapped", "PanelMappedEcho", "PanelSlider", "PanelGauge",
                           "PanelTime", "PanelReal", "PanelBall", "PanelLayers"}) {
    Item* item = AsItem(FindTemplateByName(name));
    ASSERT_NE(item, nullptr) << name;
    EXPECT_NE(GetItemEventWord(item, kItemInit), 0u) << name;
  }
  // The status text of a new description.
  ASSERT_FALSE(Host().statusTexts.empty());
}

// What the shipped panels and tools need of the description: the tool space's labels
// as prompts, the light panel's beam and reach fields with their dictionary fields,
// and every sheet bound to a variable of its own, the camera's page to "gGeoLink".
TEST_F(UIDescription, TheShippedLabelsLightFieldsAndSheetVariablesAreThere) {
  LoadUIDescription(CompileSource().c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  const struct {
    int32_t number;
    const char* name;
    const char* text;
  } prompts[] = {{1, "PolygonSidesLabel", "Sides:"}, {2, "TextToolLabel", "Text:"}};
  for (const auto& p : prompts) {
    Prompt* prompt = FindPromptByNumbers(20, p.number);
    ASSERT_NE(prompt, nullptr) << p.name;
    EXPECT_EQ(static_cast<LnkTmplt*>(FindTemplateByName(p.name)), prompt);
    char text[256] = "";
    PromptHookText(text, 20, static_cast<int16_t>(p.number), 0);
    EXPECT_STREQ(text, p.text);
  }

  auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
  ASSERT_NE(dictionary, nullptr);
  const struct {
    const char* item;
    int32_t kind;  // check box 1, real field 11
    int32_t field;
  } fields[] = {{"LightSpot", 1, 0x25},
                {"LightCone", 11, 0x21},
                {"LightSpread", 11, 0x22},
                {"LightRange", 11, 0x23},
                {"LightFalloff", 11, 0x24}};
  for (const auto& f : fields) {
    Item* item = AsItem(FindTemplateByName(f.item));
    ASSERT_NE(item, nullptr) << f.item;
    EXPECT_EQ(item->kind, f.kind) << f.item;
    EXPECT_EQ(item->dictKey[0], 21) << f.item;
    EXPECT_EQ(item->dictKey[1], 0x70110000 + f.field) << f.item;
    EXPECT_NE(dictionary->FindEntryByKey(item->dictKey), nullptr) << f.item << " has its dictionary field";
    const char* help = GetLangNameTextPtr(item->helpText);
    EXPECT_TRUE(help != nullptr && help[0] != 0) << f.item << " has a help text";
  }

  // The sheets' scripts: each binds its sheet to its own variable and sends to it.
  const struct {
    const char* file;
    const char* sheet;
  } sheets[] = {{"ObjectPa.YES", "ObjectSheet"},   {"CameraPa.YES", "CameraSheet"},
                {"Material.YES", "MaterialSheet"}, {"RenderPa.YES", "RenderSheet"},
                {"Controls.YES", "PanelMaterial"}};
  for (const auto& sh : sheets) {
    const std::string script = ReadText(fs::path(folder) / sh.file);
    ASSERT_FALSE(script.empty()) << sh.file;
    EXPECT_EQ(script.find("PropSheetNote"), std::string::npos) << sh.file;
    EXPECT_EQ(script.find("GetMatrPropID"), std::string::npos) << sh.file;
    EXPECT_NE(script.find(std::string("HookUpAny(") + sh.sheet + ", \"" + sh.sheet + "Note\", \"EHPR\")"),
              std::string::npos)
        << sh.file;
  }
  const std::string camera = ReadText(fs::path(folder) / "CameraPa.YES");
  EXPECT_NE(camera.find("HookUpAny(CameraPage, \"gGeoLink\", \"CLNK\")"), std::string::npos);
  Item* page = AsItem(FindTemplateByName("CameraPage"));
  ASSERT_NE(page, nullptr);
  EXPECT_NE(GetItemEventWord(page, kItemInit), 0u);
  EXPECT_NE(GetItemEventWord(page, kItemNote), 0u);
}

TEST_F(UIDescription, SecondLoadLeavesOneRootAndAnEmptyJournal) {
  const std::string path = CompileSource();
  LoadUIDescription(path.c_str());
  AppHdr* first = Root();
  ASSERT_NE(first, nullptr);
  const ObjectId firstId = RegisterObject(first);
  first->SaveUndoSnapshot(1, 2);
  int32_t kind = 0;
  ASSERT_NE(GetLastUndoStep(journal, &kind), nullptr);

  LoadUIDescription(path.c_str());
  ASSERT_FALSE(ErrAnyPending()) << PendingErrors();
  AppHdr* second = Root();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ObjectFromId(firstId), nullptr) << "the old root is gone";
  EXPECT_EQ(GetLastUndoStep(journal, &kind), nullptr);
  EXPECT_NE(AsWndTmplt(FindTemplateByName("MainWindow")), nullptr);
  EXPECT_NE(GetWindowEventWord(AsWndTmplt(FindTemplateByName("MainWindow")), kWinOn), 0u);
}

// A description that must be refused, and the error it leaves.
struct Refusal {
  const char* name;
  int32_t code;
};

TEST_F(UIDescription, BadDescriptionsLeaveTheOldRoot) {
  LoadUIDescription(CompileSource().c_str());
  AppHdr* old = Root();
  ASSERT_NE(old, nullptr);
  const std::string good = ReadText(fs::path(folder) / kUIDescriptionFile);

  // A bad header.
  std::string badHeader = good;
  badHeader[0] = 'X';
  std::ofstream(fs::path(folder) / "badheader.ui", std::ios::binary) << badHeader;
  // A root that is no application header: the window header alone.
  const std::string notApp = (fs::path(folder) / "window.ui").string();
  {
    auto* header = static_cast<Link*>(CreateByTag(kTagWndHdr));
    ASSERT_EQ(WriteUIDescription(header, notApp.c_str()), 0);
    header->DeleteTree();
  }
  // More languages than the program knows.
  const std::string twoLanguages = CompileText(
      {{"application.zui",
        "languages \"English\" \"Deutsch\"\napplication Two\n  screen 1024 768\n  menubar\n    menu M\n"
        "      caption \"&File\" \"&Datei\"\n    end\n  end\nend\n"}},
      folder + "/two");
  SetLanguageNames({"English"});
  // A file cut short.
  std::ofstream(fs::path(folder) / "short.ui", std::ios::binary) << good.substr(0, good.size() / 2);

  const struct {
    std::string path;
    int32_t code;
  } cases[] = {
      {folder + "/badheader.ui", kLinkErrHeader},
      {notApp, kLinkErrNode},
      {twoLanguages, kLinkErrNode},
      {folder + "/short.ui", 0},
      {folder + "/missing.ui", kUIErrNoFile},
  };
  for (const auto& c : cases) {
    LoadUIDescription(c.path.c_str());
    ErrRecord record;
    EXPECT_NE(ErrGet(kErrStreamFormat, &record), 0) << c.path;
    if (c.code) {
      EXPECT_EQ(record.code, c.code) << c.path;
    }
    EXPECT_EQ(Root(), old) << c.path;
    EXPECT_NE(FindTemplateByName("MainWindow"), nullptr);
    ClearErrors();
  }
}

TEST_F(UIDescription, SaveWritesWhatLoadReads) {
  const std::string path = CompileSource();
  LoadUIDescription(path.c_str());
  ASSERT_NE(Root(), nullptr);
  // Without a main frame nothing is saved.
  SaveUIDescription(nullptr);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "saved.ui"));
  CObject* desktop = CObject::New<EWindow>();
  SetDesktop("test", desktop);
  SaveUIDescription((folder + "/saved.ui").c_str());
  SetDesktop("test", nullptr);
  desktop->Delete();
  UISourceResult r = DumpUIDescription(folder + "/saved.ui", folder + "/dump");
  ASSERT_TRUE(r.ok) << r.message;
  for (const char* name : {"application.zui", "MainWindow.zui", "AboutBox.zui"})
    EXPECT_EQ(Normalised(ReadText(SourceFolder() / name)), ReadText(fs::path(folder) / "dump" / name)) << name;
}

// A description saved through a symbolic link keeps the link and replaces the file
// it names; a save that fails part way keeps the old file and leaves no temporary.
TEST_F(UIDescription, SavesKeepALinkAndLeaveNothingWhenTheyFail) {
  LoadUIDescription(CompileSource().c_str());
  ASSERT_NE(Root(), nullptr);
  const fs::path saves = fs::path(folder) / "saves";
  fs::create_directories(saves / "shared");
  const fs::path plain = saves / "plain.ui", shared = saves / "shared" / "default.ui", link = saves / "default.ui";
  ASSERT_EQ(WriteUIDescription(Root(), plain.c_str()), 0);
  const std::string written = ReadText(plain);
  ASSERT_GT(written.size(), 64u);
  std::ofstream(shared, std::ios::binary) << "old";
  fs::create_symlink(shared, link);
  ASSERT_EQ(WriteUIDescription(Root(), link.c_str()), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(shared), written);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{32, 32};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool failed = WriteUIDescription(Root(), plain.c_str()) != 0 && ErrGet(kErrStreamIO) != 0;
    ::_exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadText(plain), written);
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(saves)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"default.ui", "default.ui", "plain.ui", "shared"}));
}

}  // namespace
}  // namespace uitest
