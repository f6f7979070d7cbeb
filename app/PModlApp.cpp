#include "app/PModlApp.h"

#include "app/InterchangeCommands.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/AppHdr.h"
#include "app/ClipboardPaste.h"
#include "app/AppServices.h"
#include "app/EDocumnt.h"
#include "app/EWindow.h"
#include "app/Item.h"
#include "app/LanguageTable.h"
#include "app/LayoutCommands.h"
#include "app/MainFrame.h"
#include "app/ObjectBrowser.h"
#include "app/StreamFileDialog.h"
#include "app/RecentFiles.h"
#include "app/WndTmplt.h"
#include "app/ModelDocuments.h"
#include "app/ModuleSeams.h"
#include "app/StartupLog.h"
#include "app/StartupUIDescription.h"
#include "app/UIDescription.h"
#include "app/UIWordList.h"
#include "app/UIWords.h"
#include "core/GlobVars.h"
#include "core/EditorWords.h"
#include "core/Journal.h"
#include "core/LanguageName.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "core/TypeTag.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "model/document/CMatNote.h"
#include "model/document/LinkNote.h"
#include "model/words/ModelWords.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/VarSet.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"
#include "render/CGRenderView.h"
#include "render/ModelRenderServices.h"
#include "render/RendererLibrary.h"
#include "script/DDEntry.h"
#include "script/DataDictionary.h"
#include "script/Compiler.h"
#include "script/Intrprt.h"
#include "script/Registration.h"
#include "script/TemplateScripts.h"

namespace {

int32_t gToolEntry = 0;
char gRulerUnits[kRulerUnitsSize] = {};
int32_t gModalComplete = 0;
int16_t gToolEntryNote = -1;
int16_t gRulerUnitsNote = -1;
int16_t gModalCompleteNote = -1;
int32_t gGlobalSpace = -1;
// The quit question in UI-edit mode when the description has no prompt for it.
constexpr int32_t kSaveInterfaceStringId = 521;

void Step(const char* name) { NoteStartupStep(name); }

// Runs a seam entry or notes that its module is missing.
template <class F, class... A>
void Call(F entry, const char* name, A... args) {
  if (entry != nullptr) {
    entry(args...);
    Step(name);
  } else {
    NoteMissingModule(name);
  }
}

void ShowStatus(int32_t id) {
  if (Seams().showStatusText != nullptr) Seams().showStatusText(id);
}

int16_t AddNoteOnce(Notify* notify, const char* name, void* data, TypeTag type) {
  for (int16_t i = 0; i < notify->entryCount; ++i) {
    const NoteEntry& e = notify->entries[i];
    if (e.kind == kNoteVariable && e.name != nullptr && std::strcmp(e.name, name) == 0) return i;
  }
  return AddNote(notify, name, data, type);
}

void RemoveNoteIfAny(int16_t& index) {
  if (Notify* notify = CurrentNotify(); notify != nullptr && index >= 0) RemoveNote(notify, index);
  index = -1;
}

void EnterModelLinkNotes() {
  EnterLinkNote(GeoLinkNote(), "gGeoLink");
  EnterLinkNote(ObjLinkNote(), "gObjLink");
  EnterLinkNote(ViewLinkNote(), "gViewLink");
  EnterLinkNote(MaterialLinkNote(), "gMaterialLink");
  EnterLinkNote(LightLinkNote(), "gLightLink");
}

void RemoveModelLinkNotes() {
  RemoveLinkNote(LightLinkNote());
  RemoveLinkNote(MaterialLinkNote());
  RemoveLinkNote(ViewLinkNote());
  RemoveLinkNote(ObjLinkNote());
  RemoveLinkNote(GeoLinkNote());
}

std::string ScriptFolder() {
  char folder[1024] = {};
  GetAppScriptDir(folder, sizeof folder);
  return folder;
}

// The application's data dictionary under the header: "AppDataDict" holding
// "DDDynamics" and "DDBuiltins", published as a read description publishes them.
// Made as soon as the description is found missing, so that the catalogs, built
// before the empty root, find the dictionary of the plug-ins' definitions; the
// empty root takes it in.
void BuildEmptyDataDictionary(Link* header) {
  if (auto* made = dynamic_cast<DDEntry*>(GetAppDataDict()); made != nullptr && made->parent == nullptr) {
    if (header != nullptr) made->Attach(header, kAttachLast);
    return;
  }
  auto* app = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
  if (app == nullptr) {
    NoteMissingModule("data dictionary");
    return;
  }
  app->SetEntryName(kAppDataDictName);
  app->SetEntryKind(kDictFolder);
  if (header != nullptr) app->Attach(header, kAttachLast);
  DDEntry* parts[2] = {};
  const char* const names[2] = {kDynamicsDictName, kBuiltinsDictName};
  for (int i = 0; i < 2; ++i) {
    parts[i] = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    if (parts[i] == nullptr) continue;
    parts[i]->SetEntryName(names[i]);
    parts[i]->SetEntryKind(kDictFolder);
    parts[i]->Attach(app, kAttachLast);
  }
  SetAppDataDict(app);
  SetDynamicsDict(parts[0]);
  SetBuiltinsDict(parts[1]);
  SetClassDict(parts[1]);
  RunDictInstallers();
}

// An empty interface: the header with its four lists; the template classes join
// the program with the description module, so a class it lacks is left out.
void BuildEmptyTemplateRoot() {
  const ModuleSeams& seams = Seams();
  CObject* root = seams.createTemplate != nullptr ? seams.createTemplate(MakeTag("APPL")) : nullptr;
  auto* header = dynamic_cast<Link*>(root);
  if (header == nullptr) {
    if (root != nullptr) root->Delete();
    NoteMissingModule("empty template root");
    return;
  }
  for (const TypeTag tag : {MakeTag("PRTT"), MakeTag("IMAT"), MakeTag("MBAR"), MakeTag("WINH")}) {
    auto* child = dynamic_cast<TNode*>(seams.createTemplate(tag));
    if (child != nullptr) child->Attach(header, kAttachLast);
  }
  BuildEmptyDataDictionary(header);
  if (Journal* journal = CurrentJournal(); journal != nullptr) ClearJournal(journal);
  if (auto* old = dynamic_cast<Link*>(GetTemplate()); old != nullptr) old->DeleteTree();
  SetTemplateDirty(header, 1);
  if (auto* t = dynamic_cast<LnkTmplt*>(header); t != nullptr) t->BindChildren();
  SetTemplate("PModlApp", header);
  SetEditUI("PModlApp", 1);
  Call(seams.setMenusMode, "menus in edit mode", 1);
  Step("empty template root");
}

// Asks for a description or template file; false when cancelled.
bool AskUIFile(bool save, char* path, int32_t size) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  ofn.lpstrFilter = "Interfaces (*.ui)\0*.ui\0All files\0*\0\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(size);
  ofn.lpstrDefExt = "ui";
  ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  const BOOL chosen = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
  return chosen != 0 && path[0] != 0;
}

// Every window template of the description, and its items, grows by 7/5 across and
// 16/13 down, but for the few laid out for their fixed contents.
void ScaleDescriptionWindows(AppHdr* header) {
  if (header == nullptr || header->windowHeader == nullptr) return;
  for (TNode* c = header->windowHeader->firstChild; IsNodeLink(c); c = c->next) {
    WndTmplt* window = AsWndTmplt(c);
    if (window == nullptr) break;
    if (IsScalableWindowTemplate(window) == 0) continue;
    ScaleWindowSize(window, 5, 13, 7, 16);
    for (TNode* n = FirstPostorderNode(window); n != nullptr && n != window; n = NextPostorderNode(n))
      if (Item* item = AsItem(n); item != nullptr) ScaleItemBounds(item, 5, 13, 7, 16);
    if (window->liveWindows != nullptr) window->Reopen();
  }
  SetTemplateDirty(header, 1);
}

void DeleteTemplateRoot() {
  auto* root = dynamic_cast<Link*>(GetTemplate());
  if (root == nullptr) return;
  if (AppHdr* header = AsAppHdr(root); header != nullptr) {
    RunAppWord(header, kAppDispose);
  } else if (uint32_t word = FindHandlerWord(root, "Dispose"); word != 0) {
    RunItemHandler(root, word);
  }
  if (Journal* journal = CurrentJournal(); journal != nullptr) ClearJournal(journal);
  root->DeleteTree();
  SetTemplate("PModlApp", nullptr);
}

}  // namespace

int32_t& ToolEntryValue() { return gToolEntry; }
char* RulerUnitsText() { return gRulerUnits; }
int32_t& ModalCompleteValue() { return gModalComplete; }

void PModlApp::StartUp(const char* commandText, int32_t showCode) {
  const ModuleSeams& seams = Seams();
  // 1-3
  commandLine.ParseCommandLine(commandText);
  Step("command line");
  SetApp("PModlApp", this);
  classRegistration = 0;
  oleStarted = oleUsable = 0;
  InitFpoint();
  InitMData();
  Step("numbers and variable sets");
  // 4: modules, the landed ones first in the order they depend on each other.
  StartDataDictionary();
  Step("data dictionary");
  StartGeoObjects();
  Step("geometric objects");
  StartModel();
  Step("document model");
  StartRenderViews();
  Step("render views");
  InstallModelRenderServices();
  Step("model render services");
  InstallDefaultShaderEntries();
  Step("default shaders");
  InstallModelHost();
  Step("model host");
  InstallModelDocuments();
  InstallDocViewLayout();
  InstallStreamFileDialog();
  Call(seams.installGeometryBuilder, "geometry builders");
  Call(seams.startArcModule, "arc module");
  Call(seams.startSnapping, "snapping");
  Call(seams.startCurveJoining, "curve joining");
  Call(seams.textOutlineModuleStart, "3D text");
  Call(seams.startBezierModule, "Bezier module");
  // 5
  Call(seams.resetScriptFileSettings, "script file settings");
  Call(seams.resetGlobalTime, "global time");
  // 6: the renderer library, and the application's renderer made current.
  if (LoadRendererLibrary("glimra8.dll") == 0) {
    Step("renderer library");
    if (OpenAppRenderer()) Step("application renderer");
  } else {
    Step("renderer library: not loaded");
  }
  // 7
  SetTurnkeyUI(TavoHasResource("PTRN", "turnui"));
  // 8: the shared variables, with the model's link variables.
  Notify* notify = CurrentNotify();
  if (notify == nullptr) {
    notify = NewNotify();
    SetNotify("PModlApp", notify);
  }
  if (notify != nullptr) {
    AllocNotes(notify, GetNotifyEntryCountSetting());
    gToolEntryNote = AddNoteOnce(notify, kToolEntryName, &gToolEntry, MakeTag("LONG"));
    gRulerUnitsNote = AddNoteOnce(notify, kRulerUnitsName, gRulerUnits, MakeTag("STRN"));
    gModalCompleteNote = AddNoteOnce(notify, kModalCompleteName, &gModalComplete, MakeTag("LONG"));
    EnterModelLinkNotes();
  }
  Step("shared variables");
  InstallLinkClipboard();
  Step("link clipboard");
  // 9: there is no OLE on this system; the program runs without it.
  Step("OLE: not available");
  // 10
  if (seams.buildPluginCatalog != nullptr) {
    if (seams.buildPluginCatalog() != 0) {
      PostQuitMessage(1);
      running = 0;
      Step("plug-in catalog: failed");
      return;
    }
    Step("plug-in catalog");
  } else {
    NoteMissingModule("plug-in catalog");
  }
  // 11-12
  char title[256] = {};
  UtlLoadString(519, title, sizeof title);
  CObject* frame = seams.createMainFrame != nullptr ? seams.createMainFrame(this, title) : nullptr;
  if (frame != nullptr) {
    SetDesktop("PModlApp", frame);
    Step("main frame");
    const HWND window = seams.mainFrameWindow != nullptr ? seams.mainFrameWindow(frame) : 0;
    if (window != 0) {
      if (seams.hideMainFrame != nullptr) seams.hideMainFrame(frame);
      SetGopher("PModlApp", this);
      SetModalParent("PModlApp", window);
      ShowStatus(513);
      if (seams.paintMainFrame != nullptr) seams.paintMainFrame(frame);
      if (commandLine.showSplash != 0 && seams.createSplash != nullptr) seams.createSplash();
    }
  } else {
    NoteMissingModule("main frame");
    SetGopher("PModlApp", this);
  }
  // 13
  Applicat::StartUp(commandText, showCode);
  InstallUndoServices();
  Step("undo services");
  // 14
  AddLinkMessageNote();
  Step("LinkMessage");
  // 15
  char section[256] = {};
  UtlLoadString(35, section, sizeof section);
  char zoomed[16] = {};
  char bltRev[16] = {};
  AppGetProfileString(section, "PDeskZoomed", "", zoomed, sizeof zoomed);
  AppGetProfileString(section, "BltRev", "FALSE", bltRev, sizeof bltRev);
  SetBltRev(bltRev[0] == 'T' ? 1 : 0);
  // 16
  std::string path = ScriptFolder();
  if (!path.empty() && path.back() != '/') path += '/';
  path += "default.ui";
  // 17: the interpreter with the interface's words, its global space, then the
  // description.
  StartUITemplates();
  InstallUIHost();
  InstallUIDescriptionWords();
  // The tools' interface words bind by name before the interpreter starts.
  if (seams.bindToolWords != nullptr)
    seams.bindToolWords();
  else
    NoteMissingModule("tool words");
  InstallModelWords();
  if (StartInterpreter()) {
    gGlobalSpace = IntrprtSpaceNew(kGlobalSpaceWords);
    IntrprtSpaceSelect(1);
    Step("script interpreter");
  } else {
    Step("script interpreter: failed");
  }
  InstallTemplateScriptOps();
  Step("template script operations");
  InstallEditorWordsRunner();
  Step("editor words");
  InstallEscapeCheck();
  if (!LoadStartupUIDescription(path.c_str())) BuildEmptyDataDictionary(nullptr);
  // The tool space's own templates are made once the description's are in place.
  CreateDesktopToolSpace();
  // 18
  InitializeDecimalSeparator();
  Call(seams.setEnclosureDrawsFrame, "tool space frame");
  // 19
  ShowStatus(518);
  Call(seams.createCatalogsAndPrefs, "catalogs and preferences");
  CallRendererCallback(seams.rendererCallback != nullptr ? seams.rendererCallback() : nullptr);
  Step("renderer start value");
  // 20
  if (seams.deleteSplash != nullptr) seams.deleteSplash();
  if (frame != nullptr && seams.showMainFrame != nullptr) seams.showMainFrame(frame, zoomed[0] == 'T' ? 1 : 0);
  ShowStatus(512);
  // 21-22
  int32_t opened = 0;
  if (GetTemplate() != nullptr) {
    Call(seams.setMenusMode, "menus in normal mode", 0);
    auto* root = GetTemplate();
    if (AppHdr* header = AsAppHdr(root); header != nullptr) {
      RunAppWord(header, kAppInit);
    } else if (uint32_t word = FindHandlerWord(root, "Init"); word != 0) {
      RunItemHandler(root, word);
    }
    char file[kCommandFileSize] = {};
    const bool named = commandLine.GetCommandLineFile(file) && commandLine.embedding == 0;
    if (seams.openDocument != nullptr) {
      opened = seams.openDocument(root, named ? file : nullptr);
      Step("start document");
    } else {
      NoteMissingModule("documents");
    }
  } else {
    BuildEmptyTemplateRoot();
  }
  // 23
  if (commandLine.embedding != 0) {
    if (seams.registerClassFactory == nullptr || seams.registerClassFactory() == 0) {
      char text[256] = {};
      UtlLoadString(2013, text, sizeof text);
      MessageBox(GetModalParent(), text, title, MB_OK);
      PostQuitMessage(1);
      Step("class factory: failed");
    } else {
      classRegistration = 1;
      Call(seams.setMenusMode, "menus for embedding", 2);
    }
  }
  // 24-25
  Call(seams.copyPrefGlobals, "preference globals");
  Call(seams.checkVideoLibrary, "video library");
  SetReplaceableStart();
  // 26
  if (commandLine.shellCommand == kShellPrint && opened != 0 && commandLine.fileName[0] != 0) {
    // The opened document's window is the gopher: an interface element, which the
    // bureaucrat's lookup alone would miss.
    if (CObject* gopher = GetGopher(); gopher != nullptr && gopher != this) {
      GopherHandleCommand(9);
      GopherHandleCommand(2);
    } else {
      char text[256] = {};
      UtlLoadString(2014, text, sizeof text);
      MessageBox(GetModalParent(), text, title, MB_OK);
      PostQuitMessage(1);
    }
  }
  Step("started");
}

void PModlApp::ShutDown() {
  const ModuleSeams& seams = Seams();
  // 1-2
  if (classRegistration != 0 && seams.revokeClassFactory != nullptr) seams.revokeClassFactory();
  classRegistration = 0;
  Call(seams.stopVideoSupport, "stop video support");
  // 3
  if (CObject* frame = GetDesktop(); frame != nullptr) {
    if (seams.deleteMainFrame != nullptr) seams.deleteMainFrame(frame);
    SetDesktop("PModlApp", nullptr);
    Step("delete main frame");
  }
  // 4
  DeleteTemplateRoot();
  StopUITemplates();
  RemoveUIHost();
  // The template classes start afresh for the next run (window numbers, element state).
  ResetUITemplateState();
  Step("delete template root");
  // 5
  Call(seams.freeCatalogsAndPrefs, "free catalogs and preferences");
  // 6
  RemoveLinkMessageNote();
  Step("remove LinkMessage");
  CloseAppRenderer();
  UnloadRendererLibrary();
  Step("unload renderer library");
  Call(seams.quitArcModule, "quit arc module");
  Call(seams.quitSnapping, "quit snapping");
  Call(seams.quitCurveJoining, "quit curve joining");
  Call(seams.quitBezierModule, "quit Bezier module");
  Call(seams.dxfFreeDriverData, "free DXF writer");
  Call(seams.quitTextOutlineModule, "quit 3D text");
  QuitMData();
  // 7
  SetGopher("PModlApp", nullptr);
  RemoveNoteIfAny(gModalCompleteNote);
  RemoveNoteIfAny(gRulerUnitsNote);
  RemoveNoteIfAny(gToolEntryNote);
  RemoveModelLinkNotes();
  DeleteModelMatNotes();
  Step("remove shared variables");
  // 8
  RemoveEscapeCheck();
  RemoveEditorWordsRunner();
  RemoveTemplateScriptOps();
  if (gGlobalSpace > 0) IntrprtSpaceFree(gGlobalSpace);
  gGlobalSpace = -1;
  IntrprtRelease();
  if (seams.unbindToolWords != nullptr) seams.unbindToolWords();
  Step("release interpreter");
  // 9
  RemoveUndoServices();
  Applicat::ShutDown();
  Call(seams.freePluginCatalog, "free plug-in catalog");
  RemoveLinkClipboard();
  RemoveModelDocuments();
  RemoveDocViewLayout();
  RemoveModelHost();
  RemoveDefaultShaderEntries();
  RemoveModelRenderServices();
  QuitRenderViews();
  QuitModel();
  QuitGeoObjects();
  QuitDataDictionary();
  Step("stop modules");
}

void PModlApp::IdlePass() {
  Applicat::IdlePass();
  CObject* root = GetTemplate();
  if (root != nullptr && GetEditUI() == 0) {
    if (uint32_t word = FindHandlerWord(root, "Idle"); word != 0) RunItemHandler(root, word);
  }
}

// The Edit menu outside UI-edit mode: what acts on the selected objects when the
// selection holds one object, or several and no object of kind 16; what acts on the
// model while there is one (Select All while it has objects, Paste while the
// clipboard holds the program's own data), each as far as the edit mask allows.
namespace {

// Whether the scripts' global space holds the word.
bool GlobalWordKnown(const char* name) {
  if (!IntrprtIsRunning()) return false;
  const int32_t previous = IntrprtCurrentSpace();
  const bool known = IntrprtSpaceSelect(2) == 2 && IntrprtFindWord(name) != 0;
  IntrprtSpaceSelect(previous == 2 ? 2 : 1);
  return known;
}

}  // namespace

void EnableModelEditCommands() {
  CGModel* model = GetCurrentModel();
  CGSelect* selection = ModelSelection(model);
  // GetSelectedObj answers the last object for a position past the end.
  CGObj* first = selection != nullptr ? selection->GetSelectedObj(0) : nullptr;
  CGObj* second = first != nullptr ? selection->GetSelectedObj(1) : nullptr;
  const int32_t selected = first == nullptr ? 0 : (second != first ? 2 : 1);
  bool objects = selected == 1;
  if (selected > 1) {
    selection->CountSelectedTypes();
    objects = selection->GetSelectedTypeCount(16) == 0;
  }
  if (objects) {
    for (int32_t command : {52, 45, 46, 49}) EnableCommand(command);
    if (IsMenuEnableBit(kEditMenu, kEditMenuClear)) EnableCommand(48);
  }
  if (model == nullptr) return;
  CGObj* root = model->GetObjectRoot();
  if (root != nullptr && IsNodeLink(root->firstChild) && IsMenuEnableBit(kEditMenu, kEditMenuSelAll)) EnableCommand(53);
  if (CanPasteClipboard()) EnableCommand(47);
  // Find, Preferences and Model... run words of the description: without them
  // they have nothing to do.
  if (GlobalWordKnown("FindPanel")) EnableCommand(50);
  if (AppHdr* header = AsAppHdr(GetTemplate()); header != nullptr && header->eventWords[kAppPref] != 0)
    EnableCommand(54);
  char editor[9];
  EditWordName(model->GetTag(), true, editor);
  if (GlobalWordKnown(editor) && GlobalWordKnown("PerformEditor")) EnableCommand(55);
}

// Toggles the panel that the global space's word "FindPanel" names, when there is one.
void RunFindPanel() {
  if (!IntrprtIsRunning() || IntrprtSpaceSelect(2) != 2) return;
  if (IntrprtFindWord("FindPanel") != 0) {
    static const char kText[] = "ToggleEditor(FindPanel);";
    RunScriptText(kText, static_cast<int32_t>(sizeof kText - 1));
  }
  IntrprtSpaceSelect(1);
}

// A command none of the cases took: the window templates are offered it in order
// until one accepts it, then the base handler runs.
void PassCommand(PModlApp* app, int32_t command) {
  if (AppHdr* header = AsAppHdr(GetTemplate()); header != nullptr && header->windowHeader != nullptr) {
    for (TNode* c = header->windowHeader->firstChild; IsNodeLink(c); c = c->next)
      if (WndTmplt* w = AsWndTmplt(c); w != nullptr && w->DoCommand(command) != 0) return;
  }
  app->Applicat::HandleCommand(command);
}

// A new item as the last child of the active window template, or of the item group
// the active item lies in (or is).
void NewItemInEditMode() {
  LnkTmplt* active = GetActiveTemplate();
  if (AsWndTmplt(active) == nullptr && AsItem(active) == nullptr) {
    pBeeper(10);
    return;
  }
  TNode* holder = active;
  while (holder != nullptr && AsWndTmplt(static_cast<CObject*>(holder)) == nullptr) {
    Item* item = AsItem(static_cast<CObject*>(holder));
    if (item != nullptr && item->kind == 6) break;
    holder = holder->parent;
  }
  auto* parent = dynamic_cast<Link*>(holder);
  if (parent == nullptr) {
    pBeeper(10);
    return;
  }
  if (Link* made = parent->NewChild(kTagItem, kAttachLast); made != nullptr) made->Activate();
}

// Another description replaces the running one: the interpreter starts afresh, so
// no word of the old description stays callable.
void OpenDescriptionInEditMode() {
  char path[1024] = {};
  if (!AskUIFile(false, path, sizeof path)) return;
  if (Journal* journal = CurrentJournal(); journal != nullptr) ClearJournal(journal);
  if (gGlobalSpace > 0) IntrprtSpaceFree(gGlobalSpace);
  gGlobalSpace = -1;
  IntrprtRelease();
  if (StartInterpreter()) {
    gGlobalSpace = IntrprtSpaceNew(kGlobalSpaceWords);
    IntrprtSpaceSelect(1);
  }
  LoadUIDescription(path);
}

// A document of the recent-file list, moved to the top of the list once open.
void OpenRecentFile(int32_t index) {
  if (TooManyDocuments()) return;
  char path[1024] = {};
  if (TakeRecentFile(index, path, sizeof path) == 0) return;
  if (OpenDocumentFile(path) == 0) return;
  if (const HWND frame = MainFrameWindow(); frame != 0) SetActiveWindow(frame);
  if (EDocumnt* document = GetActiveDocument(); document != nullptr) DocSetHasFile(document, 1);
  AddRecentFile(path);
}

namespace {

// The window numbers of the panels with a live window, documents' views aside.
std::vector<uint16_t> OpenPanelNumbers() {
  std::vector<uint16_t> numbers;
  AppHdr* header = AsAppHdr(GetTemplate());
  if (header == nullptr || header->windowHeader == nullptr) return numbers;
  for (TNode* c = header->windowHeader->firstChild; IsNodeLink(c); c = c->next)
    if (WndTmplt* w = AsWndTmplt(c); w != nullptr && GetWindowKind(w) != kWindowDocView && w->GetFirstInstance() != nullptr)
      numbers.push_back(GetWindowNumber(w));
  return numbers;
}

// Opens the panel of that window number, when the description still has it.
void ReopenPanel(uint16_t number) {
  AppHdr* header = AsAppHdr(GetTemplate());
  if (header == nullptr || header->windowHeader == nullptr) return;
  for (TNode* c = header->windowHeader->firstChild; IsNodeLink(c); c = c->next)
    if (WndTmplt* w = AsWndTmplt(c); w != nullptr && GetWindowNumber(w) == number) {
      w->DoCommand(number);
      return;
    }
}

std::vector<uint16_t>& OpenPanelsBeforeEditing() {
  static std::vector<uint16_t> numbers;
  return numbers;
}

}  // namespace

void PModlApp::HandleCommand(int32_t command) {
  const bool editing = GetEditUI() != 0;
  if (command >= kFirstRecentFileCommand && command < kFirstRecentFileCommand + kRecentFileMax) {
    OpenRecentFile(command - kFirstRecentFileCommand);
    return;
  }
  switch (command) {
    case 45:
    case 48:
      // Cut and Clear of the selected template in edit mode.
      if (Link* selection = GetActiveLink(); editing && selection != nullptr) {
        selection->Deactivate();
        if (command == 45) {
          selection->Cut();
        } else {
          selection->Remove();
        }
        return;
      }
      PassCommand(this, command);
      return;
    case 46:
      if (Link* selection = GetActiveLink(); editing && selection != nullptr) {
        selection->Copy();
        return;
      }
      PassCommand(this, command);
      return;
    case 47:
      if (!editing) return;
      if (Link* selection = GetActiveLink(); selection != nullptr && CanPasteClipboard()) {
        // The program's own objects paste through the node, which opens what it took.
        if (ClipboardContentTag() != kTagEnd)
          selection->Paste();
        else
          PasteClipboard(selection);
        return;
      }
      PassCommand(this, command);
      return;
    case 51:
      if (editing) {
        NewItemInEditMode();
        return;
      }
      PassCommand(this, command);
      return;
    case 52:
      if (Link* selection = GetActiveLink(); editing && selection != nullptr) {
        selection->Edit();
        return;
      }
      PassCommand(this, command);
      return;
    case 55:
      if (CGModel* model = GetCurrentModel(); model != nullptr) model->Edit();
      return;
    case 68:
      if (editing) OpenDescriptionInEditMode();
      return;
    case 92:
      if (editing) ShowEditGridDialog();
      return;
    case 93:
    case 94:
    case 95:
    case 96:
    case 97:
    case 98:
    case 99:
    case 100:
    case 101:
      if (editing) DoLayoutCommand(command);
      return;
    case 2: {
      // Quit: in edit mode with changed templates the description may be saved first.
      CObject* root = GetTemplate();
      if (root != nullptr && GetEditUI() != 0 && GetTemplateDirty(root) != 0) {
        char text[256] = {};
        char caption[256] = {};
        GetPromptText(text, 19, 11, 0);
        // Without the description's prompt the question still says what it asks.
        if (text[0] == 0) UtlLoadString(kSaveInterfaceStringId, text, sizeof text);
        UtlLoadString(519, caption, sizeof caption);
        const int32_t answer = MessageBox(GetModalParent(), text, caption, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return;
        // A description that could not be saved keeps the program open with its
        // edits; the error is reported.
        if (answer == IDYES && SaveUIDescription(nullptr) != 0) return;
      }
      // Outside edit mode every document is asked whether it may close; one that
      // refuses keeps the program running.
      if (root != nullptr && GetEditUI() == 0 && !CloseDocViewWindows(AsAppHdr(root))) return;
      // In UI-edit mode the documents have no views to ask, yet hold the user's work.
      if (GetEditUI() != 0 && DocConfirmCloseAll() == 0) return;
      Applicat::HandleCommand(2);
      return;
    }
    case 42:
    case 43:
    case 44:
      if (Journal* journal = CurrentJournal(); journal != nullptr) {
        if (command == 42) ToggleUndoRedo(journal);
        if (command == 43) RedoStep(journal);
        if (command == 44) UndoStep(journal);
      }
      return;
    case 62: {
      // UI-edit mode: not over a modal panel, never in the turnkey interface.
      const ModuleSeams& seams = Seams();
      if ((seams.isModalPanelOpen != nullptr && seams.isModalPanelOpen() != 0) || IsTurnkeyUI()) {
        pBeeper(10);
        return;
      }
      if (Journal* journal = CurrentJournal(); journal != nullptr) ClearJournal(journal);
      if (LnkTmplt* active = GetActiveTemplate(); active != nullptr) active->Deactivate();
      // The panels open now (the tool box, the main panel) open again on the way back.
      if (GetEditUI() == 0) OpenPanelsBeforeEditing() = OpenPanelNumbers();
      // The documents stay open, changes and all, while their windows are rebuilt.
      EDocumnt* activeDocument = DocHoldDocuments();
      if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr) CloseTemplateTree(root);
      const int32_t editing = GetEditUI() == 0 ? 1 : 0;
      SetEditUI("PModlApp", editing);
      CheckCommand(62, editing != 0);
      if (seams.setMenusMode != nullptr) seams.setMenusMode(editing);
      // The panels first, so that the document's view ends active.
      if (editing == 0) {
        for (uint16_t number : OpenPanelsBeforeEditing()) ReopenPanel(number);
        OpenPanelsBeforeEditing().clear();
      }
      DocReopenViews(activeDocument);
      if (const HWND frame = MainFrameWindow(); frame != 0) SetActiveWindow(frame);
      return;
    }
    case 63:
      if (AppHdr* header = AsAppHdr(GetTemplate()); header != nullptr) NewWindowTemplate(header);
      return;
    case 67: {
      char path[1024] = {};
      if (GetTemplate() == nullptr || !AskUIFile(true, path, sizeof path)) return;
      if (SaveUIDescription(path) == 0) SetTemplateDirty(GetTemplate(), 0);
      return;
    }
    case 71: {
      auto* root = dynamic_cast<Link*>(GetTemplate());
      if (root == nullptr) return;
      FreezeTemplateTree(root, 1);
      const int32_t oldCurrentOnly = SetCurLanguageOnlyIO(1);
      const int32_t failed = SaveUIDescription(TurnkeyDescriptionPath().c_str());
      SetCurLanguageOnlyIO(oldCurrentOnly);
      if (failed == 0) SetTemplateDirty(root, 0);
      return;
    }
    case 73:
      if (GetEditUI() != 0) ScaleDescriptionWindows(AsAppHdr(GetTemplate()));
      return;
    case 74: {
      Link* selection = GetActiveLink();
      char path[1024] = {};
      if (GetEditUI() == 0) return;
      if (selection == nullptr) {
        pBeeper(10);
        return;
      }
      if (AskUIFile(true, path, sizeof path)) WriteTemplateFile(selection, path);
      return;
    }
    case 75: {
      char path[1024] = {};
      if (GetEditUI() == 0 || IsTurnkeyUI()) return;
      if (GetActiveLink() == nullptr) {
        pBeeper(10);
        return;
      }
      if (AskUIFile(false, path, sizeof path)) ReadTemplateFile(path);
      return;
    }
    case 76:
      ShowLanguageDialog();
      return;
    case 50:
      // Find: the global space's "FindPanel" word names the panel to toggle.
      if (GetEditUI() == 0) RunFindPanel();
      return;
    case 54:
      if (AppHdr* header = AsAppHdr(GetTemplate()); header != nullptr) RunAppWord(header, kAppPref);
      return;
    case 82:
      if (GetActiveLink() == nullptr) {
        if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr) root->Activate();
      }
      OpenBrowser();
      return;
    case 193:
      // About: the description's own About word, outside UI-edit mode.
      if (AppHdr* header = AsAppHdr(GetTemplate()); header != nullptr && GetEditUI() == 0)
        RunAppWord(header, kAppAbout);
      return;
    case 70:
      if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr) FreezeTemplateTree(root, 1);
      return;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 22:
    case 26:
    case 32:
    case 36:
      // The document's file commands, come up from a panel outside every document
      // (the score): the active document carries them out.
      if (EDocumnt* document = GetActiveDocument(); document != nullptr && GopherDocument() != document) {
        document->HandleCommand(command);
        return;
      }
      PassCommand(this, command);
      return;
    default:
      PassCommand(this, command);
  }
}

void PModlApp::UpdateMenuGroup(int32_t group) {
  if (GetAnimPlaying() != 0) return;
  Applicat::UpdateMenuGroup(group);
  const bool editing = GetEditUI() != 0;
  switch (group) {
    case kGroupFile:
      for (int32_t command : {3, 4, 21, 31}) EnableCommand(command);
      break;
    case kGroupImport:
      for (int32_t command : {22, 24, 25, 26}) EnableCommand(command);
      EnableCommand(23);
      EnableFormatMenuEntries(0);
      break;
    case kGroupExport:
      EnableCommand(37);
      EnableFormatMenuEntries(1);
      break;
    case kGroupEdit:
      if (Journal* journal = CurrentJournal(); journal != nullptr && GetCurrentModel() != nullptr) {
        char text[kUndoMenuTextSize] = {};
        UndoMenuText(journal, text);
        // Scripts hold these back through the edit menu's enable mask.
        if (text[0] != 0) {
          SetCommandText(42, text);
          if (IsMenuEnableBit(kEditMenu, kEditMenuUndo)) EnableCommand(42);
        }
        int32_t canRedo = 0, canUndo = 0, lastWasUndo = 0;
        GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
        if (canRedo && IsMenuEnableBit(kEditMenu, kEditMenuRedoNext)) EnableCommand(43);
        if (canUndo && IsMenuEnableBit(kEditMenu, kEditMenuUndoLast)) EnableCommand(44);
      }
      if (editing) {
        LnkTmplt* active = GetActiveTemplate();
        if (AsWndTmplt(active) != nullptr || AsItem(active) != nullptr) EnableCommand(51);
        for (int32_t command : {52, 45, 46, 48}) EnableCommand(command);
        if (CanPasteClipboard()) EnableCommand(47);
      } else {
        EnableModelEditCommands();
      }
      break;
    case kGroupOptions:
      EnableCommand(62);
      CheckCommand(62, editing);
      if (editing)
        for (int32_t command : {67, 68, 76, 74, 75, 70, 71, 73, 63}) EnableCommand(command);
      break;
    case kGroupWindow:
      if (editing && GetTemplate() != nullptr) EnableCommand(82);
      break;
    case kGroupLayout:
      EnableCommand(92);
      if (GetEditSelectionCount() > 0)
        for (int32_t command = 93; command <= 101; ++command) EnableCommand(command);
      break;
    default:
      break;
  }
  if (!editing) {
    if (AppHdr* header = AsAppHdr(GetTemplate()); header != nullptr) RunUpdateMenuWord(header, static_cast<int16_t>(group));
  }
}
