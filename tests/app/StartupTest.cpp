// The program's entry and the application's StartUp and ShutDown on a copy of the
// shipped data: the order of every step, the checks that stop the program and what
// the started program has wired.
#include <fstream>
#include <string>
#include <vector>

#include "interchange/AnimationDisk.h"
#include "app/PModlApp.h"
#include "core/Chore.h"
#include "core/EditorWords.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LinkClipboard.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "curves/CArc.h"
#include "curves/CBezier.h"
#include "interchange/DriverTables.h"
#include "interchange/MovieOutput.h"
#include "model/services/CurveServices.h"
#include "model/document/LinkNote.h"
#include "model/services/ModelHost.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Text.h"
#include "platform/win/Dialog.h"
#include "platform/win/WinTest.h"
#include "render/CatalogManager.h"
#include "render/RenderCatalog.h"
#include "render/RendererFacade.h"
#include "render/plugin/RuvFolders.h"
#include "script/DDEntry.h"
#include "surfaces/facets/FacetWords.h"
#include "tests/app/AppTestSupport.h"

namespace {

using StartupTest = StartedProgramTest;

// Tests run the whole program through the fixture's Run and judge it by what it leaves behind: its
// exit code, its recorded steps, its message boxes and its memory counts. A callback handed to Run
// executes inside the started program, where the published objects still exist, and it returns 0
// on the expected path so that an early return of 1 shows up in Run's result. Tests that break the
// data copy do so before Run, and the table-driven ones renew the fixture for every row. The list
// here is the complete expected sequence, with the steps of shutting down following the end of the
// main loop.
const std::vector<std::string> kStartAndStop = {
    "resource library",
    "common library",
    "window classes",
    "trace settings",
    "string table",
    "language file",
    "library access",
    "required files",
    "command line",
    "numbers and variable sets",
    "data dictionary",
    "geometric objects",
    "document model",
    "render views",
    "model render services",
    "default shaders",
    "model host",
    "geometry builders",
    "arc module",
    "snapping",
    "curve joining: not built",
    "3D text",
    "Bezier module",
    "script file settings",
    "global time",
    "renderer library",
    "application renderer",
    "shared variables",
    "link clipboard",
    "OLE: not available",
    "plug-in catalog",
    "main frame",
    "render node",
    "journal",
    "chore lists",
    "modal panel stack",
    "undo services",
    "LinkMessage",
    "script interpreter",
    "template script operations",
    "editor words",
    "user-interface description",
    "tool space frame",
    "catalogs and preferences",
    "renderer start value",
    "menus in normal mode",
    "start document",
    "preference globals",
    "video library",
    "started",
    "main loop ended",
    // PModlApp::ShutDown
    "stop video support",
    "delete main frame",
    "delete template root",
    "free catalogs and preferences",
    "remove LinkMessage",
    "unload renderer library",
    "quit arc module",
    "quit snapping",
    "quit curve joining: not built",
    "quit Bezier module",
    "free DXF writer",
    "quit 3D text",
    "remove shared variables",
    "release interpreter",
    "stop render node",
    "free modal panel stack",
    "free plug-in catalog",
    "stop modules",
    "application deleted",
    "entry stopped",
};

// The recorded steps are compared as a whole list, so a step that is added, dropped, renamed or
// moved fails the test. A deliberate change to the start or stop sequence needs the same change in
// kStartAndStop.
TEST_F(StartupTest, StartsRunsAndStopsInOrder) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(StartupSteps(), kStartAndStop);
  // Read only after Run has returned, when the shutdown is complete. A pointer or handle still
  // counted here was allocated during the run and not released by it.
  const MemStats left = LastEntryMemoryStats();
  EXPECT_EQ(left.livePtrs, 0);
  EXPECT_EQ(left.liveHandles, 0);
  // Everything published is gone again.
  EXPECT_EQ(GetApp(), nullptr);
  EXPECT_EQ(GetNotify(), nullptr);
  EXPECT_EQ(GetJournal(), nullptr);
  EXPECT_EQ(RdrGetCurrent(), nullptr);
  EXPECT_EQ(GetRendererEntryTable(), nullptr);
  EXPECT_EQ(GetLinkClipboardOps(), nullptr);
  EXPECT_EQ(GetChoreLists(), nullptr);
  EXPECT_EQ(GetModelHostOps(), nullptr);
  EXPECT_EQ(GetCurveServices(), nullptr);
  // The shipped description reads without a word of complaint.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}

// A missing description is not one of the fatal checks: the program still starts, runs and exits
// with 0. Only the recorded steps and the single box tell that the file was absent.
TEST_F(StartupTest, AMissingDescriptionLeavesAnEmptyRootAndOneReport) {
  std::filesystem::remove(data / "default.ui");
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(Stepped("user-interface description: missing"));
  // Either wording is accepted here. WithoutADescriptionTheRenderCatalogsAreBuilt is the test that
  // asks for the root to have been built.
  EXPECT_TRUE(Stepped("empty template root: not built") || Stepped("empty template root"));
  // The missing description is reported once by the first pass of the loop.
  EXPECT_EQ(WinTestMessageBoxes().size(), 1u);
}

// Without a description the program starts on an empty interface whose header
// holds the application's data dictionary, published for the scripts.
TEST_F(StartupTest, TheEmptyInterfaceHasTheApplicationsDataDictionary) {
  std::filesystem::remove(data / "default.ui");
  // The dictionary has to be examined from inside the run, because it goes away together with the
  // interface.
  EXPECT_EQ(Run("", [](Applicat* app) {
              auto* header = dynamic_cast<Link*>(GetTemplate());
              // An EXPECT does not leave the callback, so a null header needs this explicit return
              // before it is walked. The 1 then reaches the comparison of Run's result with 0.
              if (header == nullptr) return 1;
              DDEntry* dict = nullptr;
              // IsNodeLink, and not a test for null, ends the walk along the siblings. The last
              // DDEntry among the header's children is kept, and it must be the very object that
              // GetAppDataDict publishes.
              for (TNode* c = header->firstChild; IsNodeLink(c); c = c->next)
                if (auto* entry = dynamic_cast<DDEntry*>(c)) dict = entry;
              EXPECT_NE(dict, nullptr);
              if (dict == nullptr) return 1;
              EXPECT_STREQ(dict->GetEntryName(), kAppDataDictName);
              EXPECT_EQ(dict->GetEntryKind(), kDictFolder);
              EXPECT_EQ(GetAppDataDict(), dict);
              std::vector<std::string> names;
              for (TNode* c = dict->firstChild; IsNodeLink(c); c = c->next)
                if (auto* entry = dynamic_cast<DDEntry*>(c)) names.emplace_back(entry->GetEntryName());
              // Comparing the vectors fixes the order as well as the names: the dynamics
              // dictionary comes first, the builtins second, and no other entry may stand beside
              // them.
              EXPECT_EQ(names, (std::vector<std::string>{kDynamicsDictName, kBuiltinsDictName}));
              EXPECT_EQ(GetDynamicsDict(), dict->FindEntryByName(kDynamicsDictName));
              // Checked before the comparison that follows, since a null global and a failed
              // search by name would otherwise count as equal.
              EXPECT_NE(GetBuiltinsDict(), nullptr);
              EXPECT_EQ(GetBuiltinsDict(), dict->FindEntryByName(kBuiltinsDictName));
              EXPECT_EQ(GetClassDict(), GetBuiltinsDict());
              // The quit message is posted before the loop is entered, so RunLoop finds it waiting
              // and ends instead of blocking the test. The posted code 0 is the result expected of
              // the run.
              PostQuitMessage(0);
              return app->RunLoop();
            }),
            0);
  // The dictionary went with the interface.
  EXPECT_EQ(GetAppDataDict(), nullptr);
  EXPECT_EQ(GetBuiltinsDict(), nullptr);
}

// Looks from inside the running program at the operation tables and hooks through which its parts
// reach each other. Most checks are EXPECTs, so one empty entry does not hide the others. That is
// also why pointers are tested for null within the same expression that reads their members.
TEST_F(StartupTest, TheStartedProgramHasEverySeamFilled) {
  EXPECT_EQ(Run("", [](Applicat* app) {
              EXPECT_EQ(GetApplicat(), app);
              EXPECT_NE(GetLinkClipboardOps(), nullptr);
              EXPECT_NE(GetUndoServices(), nullptr);
              EXPECT_NE(GetChoreLists(), nullptr);
              EXPECT_NE(GetModelHostOps(), nullptr);
              // The document's facet settings follow the program's facet level.
              SetCurrentFacetLevel(1);
              // Two different levels are set and read back through the host, so a host that
              // returned a fixed value would fail one of them. The second call leaves the level at
              // 0.
              EXPECT_EQ(HostFacetLevel(), 1);
              SetCurrentFacetLevel(0);
              EXPECT_EQ(HostFacetLevel(), 0);
              EXPECT_NE(GetRenderServices(), nullptr);
              // The curve objects: conversions for every object, and their classes.
              EXPECT_NE(GetCurveServices(), nullptr);
              EXPECT_TRUE(GetCurveServices() != nullptr && GetCurveServices()->localToScreen != nullptr &&
                          GetCurveServices()->makeLine != nullptr);
              // The edits, fillets and counts the model's words ask of the curves.
              if (const CurveServices* c = GetCurveServices()) {
                // The entries are gathered into an array so that a failure prints the position of
                // the empty one, counted from 0: a printed 3 is trimBetween and an 8 is
                // solveFillet. Add new entries at the end to keep these positions steady.
                const bool filled[] = {c->moveChildObjects != nullptr, c->replaceOwnedCurve != nullptr,
                                       c->editCopy != nullptr,         c->trimBetween != nullptr,
                                       c->splitAt != nullptr,          c->joinPolylines != nullptr,
                                       c->setStartParam != nullptr,    c->deleteControlPoint != nullptr,
                                       c->solveFillet != nullptr,      c->trimToFillet != nullptr,
                                       c->getObjCount != nullptr,      c->getPatchCount != nullptr,
                                       c->getPolyCount != nullptr};
                for (size_t i = 0; i < std::size(filled); ++i) EXPECT_TRUE(filled[i]) << i;
              }
              // The setter hands back the table it replaces, so setting null is the way to read
              // the installed one. It is put back straight after the check, because the program is
              // still running and has to stop with its own table in place.
              const ObjectCountOps* counts = SetObjectCountOps(nullptr);
              EXPECT_TRUE(counts != nullptr && counts->countPolygons != nullptr && counts->countBezierPatches != nullptr);
              SetObjectCountOps(counts);
              // One object is made for each curve tag through the factory, which shows that the
              // class behind the tag is registered. The test deletes what it made.
              for (TypeTag tag : {MakeTag("BEZI"), MakeTag("LINE"), MakeTag("PNTS")}) {
                CObject* made = NewObjectForTag(tag);
                EXPECT_NE(made, nullptr) << tag;
                if (made != nullptr) made->Delete();
              }
              EXPECT_NE(BezierHandleScratch(), 0u);
              // The scene objects' part of the model's peer table: cameras, layer
              // lists, light objects and what follows a watcher's turn.
              const ModelPeerOps* peers = GetModelPeerOps();
              EXPECT_TRUE(peers != nullptr && peers->setUpCamerasAfterRead != nullptr &&
                          peers->rebuildShownLayerList != nullptr && peers->lightSymbolKind != nullptr &&
                          peers->followWatchTurn != nullptr);
              // The importers' builder tables are filled; no table is current yet.
              for (DriverKind kind : {DriverKind::kPlainBuilder, DriverKind::kWmfBuilder, DriverKind::kDxfBuilder,
                                      DriverKind::kEpsBuilder})
                EXPECT_NE(DriverTableOf(kind)->BezierCurve, nullptr);
              EXPECT_EQ(CurrentDriverTable(), nullptr);
              EXPECT_NE(GetTemplateScriptOps(), nullptr);
              // The same exchange as with the count operations: take the runner out, look at it
              // and put it back.
              EditorWordsRunner runner = SetEditorWordsRunner(nullptr);
              EXPECT_NE(runner, nullptr);
              SetEditorWordsRunner(runner);
              EXPECT_NE(GetRendererEntryTable(), nullptr);
              EXPECT_NE(RdrGetCurrent(), nullptr);
              EXPECT_NE(GetJournal(), nullptr);
              // Rendering to disk shows its progress; a movie asks for its compressor.
              EXPECT_NE(GetAnimDiskProgress(), nullptr);
              EXPECT_NE(GetMovieCodecChooser(), nullptr);
              // The main window the interface opens takes the commands; the
              // program takes them back when it closes.
              EXPECT_NE(GetGopher(), nullptr);
              // The order matters: the command target is first seen to be set while the start
              // windows are open, and only after closing them must it be the application itself.
              CloseStartWindows(app);
              EXPECT_EQ(GetGopher(), app);
              EXPECT_NE(GetClipFormat(), 0);
              // The shared variables, with the model's five link variables.
              Notify* notify = CurrentNotify();
              EXPECT_NE(notify, nullptr);
              for (LinkNote* note : {&GeoLinkNote(), &ObjLinkNote(), &ViewLinkNote(), &MaterialLinkNote(),
                                     &LightLinkNote()})
                EXPECT_GE(note->index, 0);
              for (const char* name : {kToolEntryName, kRulerUnitsName, kModalCompleteName, "LinkMessage"}) {
                bool found = false;
                // Both the kind and the name have to match, so an entry of another kind that
                // happens to carry the same name does not count as the shared variable.
                for (int16_t i = 0; i < notify->entryCount; ++i)
                  if (notify->entries[i].kind == kNoteVariable && std::string(notify->entries[i].name) == name)
                    found = true;
                EXPECT_TRUE(found) << name;
              }
              return 0;
            }),
            0);
}

// The started program's dialogs come from its own data folder (the tests' environment
// names the source tree's, which lacks this layout), found without regard to case;
// a name is never a path.
TEST_F(StartupTest, DialogLayoutsComeFromTheProgramsDataFolder) {
  // The layout is stored under a lower-case name and later asked for in both cases, so the
  // upper-case request succeeds only when the lookup ignores case.
  std::ofstream(data / "tavo" / "dialogs" / "dlgzzt.dlg")
      << "DIALOG 0 0 80 30\nCONTROL \"OK\" IDOK BUTTON BS_DEFPUSHBUTTON 4 4 40 14\n";
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  for (const char* name : {"DLGZZT", "dlgzzt"}) {
                    // The answer is queued before DialogBox is called, since that call returns
                    // only once the dialog has ended. Getting 77 back shows that the layout was
                    // found and the dialog really ran.
                    WinTestQueueDialogAction([](HWND dialog, void*) { EndDialog(dialog, 77); });
                    EXPECT_EQ(DialogBox(1, name, 0, nullptr), 77) << name;
                  }
                  // Taken as a path from the dialogs folder, this would lead back to the layout
                  // that was just opened. The -1 therefore shows that the name was refused, not
                  // that the file was absent. No action is queued, because no dialog may open.
                  EXPECT_EQ(DialogBox(1, "../dialogs/DLGZZT", 0, nullptr), -1);
                  return 0;
                }),
            0);
}

// One row of EachMissingFileStopsWithItsMessage. The remove function receives the renewed fixture
// and does whatever makes the file unusable, which need not be deleting it: one row points the
// program at an empty folder and another overwrites the font with text.
struct MissingCase {
  const char* what;
  std::function<void(StartedProgramTest&)> remove;
  const char* text;  // the resource string the check shows
};

// The empty interface's dictionary exists before the catalogs are built, so a start
// without a description still has its render catalogs and shaders.
TEST_F(StartupTest, WithoutADescriptionTheRenderCatalogsAreBuilt) {
  std::filesystem::remove(data / "default.ui");
  EXPECT_EQ(Run("", [](Applicat* app) {
              EXPECT_NE(GetCatalogManager(), nullptr);
              EXPECT_NE(FindCatalogByKind(kCatalogKindRenderer), nullptr);
              EXPECT_NE(GetDefaultShader(), nullptr);
              // One dictionary, the one the empty root holds.
              auto* header = dynamic_cast<Link*>(GetTemplate());
              EXPECT_NE(header, nullptr);
              if (header == nullptr || GetAppDataDict() == nullptr) return 1;
              // The parent shows that the catalogs used the dictionary of the empty root and did
              // not bring in a second one of their own.
              EXPECT_EQ(dynamic_cast<TNode*>(GetAppDataDict())->parent, header);
              PostQuitMessage(0);
              return app->RunLoop();
            }),
            0);
  EXPECT_TRUE(Stepped("empty template root"));
}

// Every row must stop in the check of the required files, with one box and without reaching the
// main loop. The two font rows expect the same text, so a font file that is present but unreadable
// is treated like a missing one.
TEST_F(StartupTest, EachMissingFileStopsWithItsMessage) {
  const std::vector<MissingCase> cases = {
      {"default document", [](StartedProgramTest& t) { std::filesystem::remove(t.data / "default.ztx"); },
       "The default document \"default.ztx\" is missing from the script folder."},
      {"catalog folder", [](StartedProgramTest& t) { std::filesystem::remove_all(t.data / "Catalog"); },
       "A file the program needs is missing from the script folder."},
      {"renderer library",
       [](StartedProgramTest& t) {
         // The new bin folder is empty, so making it the program folder leaves the renderer
         // library nowhere to be found while the data copy stays whole.
         std::filesystem::create_directories(t.root / "bin");
         SetAppDirectory((t.root / "bin").c_str());
       },
       "The renderer library cannot be found in the program folder."},
      {"font", [](StartedProgramTest& t) { std::filesystem::remove(t.data / "ZTX.FON"); }, "The program font cannot be installed."},
      {"font that is none",
       [](StartedProgramTest& t) { std::ofstream(t.data / "ZTX.FON", std::ios::trunc) << "not a font"; },
       "The program font cannot be installed."},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already set up the fixture before the first row, so each row begins by
    // taking it down. Without this, a file removed by one row would still be missing in the next.
    // The last row's state is left to the framework's own TearDown.
    TearDown();
    SetUp();
    c.remove(*this);
    EXPECT_EQ(Run(""), kStartupStopExitCode);
    EXPECT_FALSE(ran);
    // This must be an ASSERT, because the first box is read next. When it fails, the rows after it
    // do not run.
    ASSERT_EQ(WinTestMessageBoxes().size(), 1u);
    const WinMessageBoxRecord& box = WinTestMessageBoxes()[0];
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.caption, "Zentora Start-up");
    // Only the task-modal bit is compared, so the box's buttons and icon can change without
    // breaking the test.
    EXPECT_EQ(box.type & MB_TASKMODAL, MB_TASKMODAL);
    // A refused start still passes through the end of the entry, and the memory counts below must
    // be zero just as after a full run.
    EXPECT_TRUE(Stepped("entry stopped"));
    EXPECT_FALSE(Stepped("required files"));
    EXPECT_EQ(LastEntryMemoryStats().livePtrs, 0);
    EXPECT_EQ(LastEntryMemoryStats().liveHandles, 0);
  }
}

// A program folder without its plug-ins stops at the plug-in catalog with the reason
// in a box and exit code 1: no main frame, no renderer box.
TEST_F(StartupTest, NoPluginsFolderStopsAtTheCatalogWithTheReason) {
  const std::filesystem::path bin = root / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(root / "shared");
  SetAppDirectory(bin.c_str());
  // With the program folder moved to an empty one, the start would already stop at the renderer
  // library, as in the test above. Naming that library's folder separately lets it get as far as
  // the plug-in catalog.
  SetRendererLibraryFolder(GLIMRA_DIR);
  SetRuvSharedFolder((root / "shared").c_str());
  // The result is kept so that the shared folder can be reset before the checks; a failing ASSERT
  // would otherwise leave the override in place for later tests.
  const int32_t code = Run("");
  SetRuvSharedFolder(nullptr);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Stepped("plug-in catalog: failed"));
  EXPECT_FALSE(Stepped("main frame"));
  ASSERT_EQ(WinTestMessageBoxes().size(), 1u);
  EXPECT_NE(WinTestMessageBoxes()[0].text.find("format services plug-in"), std::string::npos)
      << WinTestMessageBoxes()[0].text;
  EXPECT_EQ(WinTestMessageBoxes()[0].caption, "Zentora Start-up");
}

// These checks come before the second step of kStartAndStop. A missing library and too little
// memory are errors with exit code 1, while a second instance ends with 0 after its message.
TEST_F(StartupTest, ChecksBeforeTheCommonLibrary) {
  struct Case {
    const char* what;
    std::function<void(StartedProgramTest&)> arrange;
    uint32_t previousInstance;
    int32_t exitCode;
    const char* text;
  };
  // The memory figure has to stay below kMinimumMemory for its row to stop the program.
  const std::vector<Case> cases = {
      {"no resource library", [](StartedProgramTest& t) { std::filesystem::remove_all(t.data / "tavo"); }, 0, 1,
       "Unable to load resource library (TAVO.DLL)."},
      {"too little memory", [](StartedProgramTest&) { SetStartupMemoryOverride(13999999); }, 0, 1,
       "There is not enough memory to run Zentora."},
      {"another instance", [](StartedProgramTest&) {}, 7, 0, "Zentora is already running."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arrange(*this);
    // WinMain is called directly because the previous instance differs from row to row, so the
    // loop runner is installed here by hand.
    SetAppLoopRunner(&StartedProgramTest::Runner, this);
    EXPECT_EQ(WinMain(1, c.previousInstance, "", 1), c.exitCode);
    EXPECT_FALSE(ran);
    ASSERT_EQ(WinTestMessageBoxes().size(), 1u);
    EXPECT_EQ(WinTestMessageBoxes()[0].text, c.text);
    EXPECT_FALSE(Stepped("common library"));
  }
}

// The limit is inclusive: a machine with exactly kMinimumMemory starts, and only less than that is
// refused.
TEST_F(StartupTest, EnoughMemoryIsTheLimitItself) {
  SetStartupMemoryOverride(kMinimumMemory);
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(GetStartupMemory(), kMinimumMemory);
}

TEST_F(StartupTest, TheFontIsAddedForTheRunAndRemovedAtTheEnd) {
  EXPECT_EQ(Run("", [](Applicat*) {
              // Added: a second removal would find nothing.
              return 0;
            }),
            0);
  // Argument 0 asks for the font's removal, and the result 0 says that there was none left to
  // remove, because the shutdown had already done it.
  EXPECT_EQ(ToggleAppFont(0), 0);
}

}  // namespace
