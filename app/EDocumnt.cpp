/*
 * Keeps the list of open documents and the active one, and carries each document through opening,
 * reading, saving, reverting and closing. Opening makes a document and its model, opens a view
 * through the kind-3 window template and then reads a file into it; reading and writing redirect
 * the current input or output stream and run the template's event words. One shared state record
 * holds the list, the active document and the change message that subscribers read, with code 1
 * sent before a change and code 2 after it. Activating a document also makes its model the current
 * one. Views and documents hold each other: removing the last view normally deletes the document,
 * and deleting a document activates the next. StartDocuments must run before the window templates
 * can build views, and StopDocuments closes what is left.
 */
#include "app/EDocumnt.h"
#include "app/RecentFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/Applicat.h"
#include "app/DocImportExport.h"
#include "app/EDocView.h"
#include "app/InterchangeCommands.h"
#include "app/MainFrame.h"
#include "app/UIHost.h"
#include "app/WndTmplt.h"
#include "core/GlobVars.h"
#include "core/CCollection.h"
#include "core/Journal.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/views/ShaderEntry.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderViewLink.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/korvath/TextureMaps.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

// The list order is the order of creation, which FirstDocument, NextDocument and the choice of a
// successor in Delete follow. The active document is held as a KeptObject, so readers go through
// Get and must expect null.
struct DocumentState {
  std::vector<EDocumnt*> documents;
  KeptObject<EDocumnt> active;
  // Runs from 0 to 100 and then starts again at 0, so the number fits below the 0x100 bit that
  // DocCommand uses to tell views from documents.
  int32_t nextNumber = 0;
  // Counts up on each Untitle and is not lowered when a document closes, so within one run of the
  // state a name such as the third untitled one is not handed out again soon.
  int16_t untitledCounter = 0;
  // Index of the message variable among the notify entries; -1 means none, and BroadcastDocMessage
  // then does nothing.
  int16_t messageNote = -1;
  bool ownsMessageNote = false;  // entered here, not found entered by the model
  // AddNote is given the address of this member when the variable is entered here, so the record
  // must stay in place while the note exists.
  DocMessage message{nullptr, 0};
  bool started = false;
};

// A function-local static is built on first use, so code that runs during start-up can ask for the
// state without depending on the order in which globals are built.
DocumentState& State() {
  static DocumentState state;
  return state;
}

void PostDocError(int32_t errClass, int32_t code, const char* text = nullptr) {
  ErrRecord record{kSevError, code, code, 0, text, 0};
  ErrSet(errClass, &record);
}

WndTmplt* DocTemplate(const EDocumnt* document) { return document ? AsWndTmplt(document->tmplt) : nullptr; }

// Runs the word that the document's template holds for the event, and does nothing for a document
// without a template. The result comes back through the pending errors and the streams, not
// through a return value, so callers check ErrAnyPending or ErrGet afterwards.
void RunDocWord(EDocumnt* document, WindowEvent event) {
  WndTmplt* t = DocTemplate(document);
  if (t == nullptr) return;
  // Reading and writing the model are no interface events: in UI-edit mode too a
  // save (asked for on quitting) must write the whole model, never an empty file.
  if (GetEditUI() != 0 && (event == kWinRead || event == kWinWrite)) {
    RunItemHandler(t, t->eventWords[event]);
    return;
  }
  RunEventWord(document, t->eventWords[event]);
}

// Folder and name are joined as they are, so the folder part has to bring its own trailing slash.
// AppOpenDocument compares this text with the path it is asked to open.
std::string StreamFullPath(int32_t stream) {
  char folder[1024] = {};
  char name[512] = {};
  GetStreamPath(stream, folder, sizeof folder);
  GetStreamName(stream, name, sizeof name);
  return std::string(folder) + name;
}

// The first window template of kind 3 among the root's window templates.
WndTmplt* FindDocumentTemplate(CObject* root) {
  // Looks exactly two levels down: the root's children are taken as lists, and the children of
  // each list as candidate templates.
  auto* node = dynamic_cast<TNode*>(root);
  if (node == nullptr) return nullptr;
  for (TNode* list = node->firstChild; IsNodeLink(list); list = list->next) {
    for (TNode* child = list->firstChild; IsNodeLink(child); child = child->next) {
      WndTmplt* t = AsWndTmplt(child);
      if (t != nullptr && t->kind == kWindowDocView) return t;
    }
  }
  return nullptr;
}

// Gives the document a new numbered name with an empty folder, making a file stream first if it
// has none. With the loaded string \"Untitled\" and the counter at 2, the name becomes Untitled3.
// Titles on screen stay as they are until the caller runs RetitleViews.
void Untitle(EDocumnt* document) {
  DocumentState& s = State();
  if (document->stream < 0) document->stream = NewStream(kStreamFile);
  char untitled[128] = {};
  UtlLoadString(kUntitledStringId, untitled, sizeof untitled);
  ++s.untitledCounter;
  char name[160];
  std::snprintf(name, sizeof name, "%s%d", untitled, s.untitledCounter);
  SetStreamPath(document->stream, "");
  SetStreamName(document->stream, name);
}

// Asks for a path to save to (the save dialog answers whether an existing file may
// be replaced). False when cancelled.
bool AskSavePath(char* path, int32_t size, const char* title) {
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  // The filter is a list of label and pattern pairs, each ended by a zero byte, with an empty
  // entry closing the list; the embedded zeros are part of the format.
  ofn.lpstrFilter = "Documents (*.ztx)\0*.ztx\0\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = static_cast<DWORD>(size);
  ofn.lpstrDefExt = "ztx";
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
  // The path buffer is both the proposal shown and the answer, so callers fill it beforehand. An
  // empty answer counts as cancelled.
  return GetSaveFileName(&ofn) != 0 && path[0] != 0;
}

// The proposal of the save dialogs: the stream's folder (none when shorter than 2
// characters) and its base name; the document gets a file stream when it has none.
void ProposeSavePath(EDocumnt* document, char* folder, int32_t folderSize, char* path, int32_t pathSize) {
  if (document->stream < 0) document->stream = NewStream(kStreamFile);
  char base[512] = {};
  GetStreamPath(document->stream, folder, folderSize);
  // A folder of one character or none is dropped, so the proposal is then the bare base name.
  if (std::strlen(folder) < 2) folder[0] = 0;
  GetStreamBaseName(document->stream, base, sizeof base);
  std::snprintf(path, static_cast<size_t>(pathSize), "%s%s", folder, base);
}

// ---- Script words ----

ScriptResult CreateDocViewWord(ScriptCall& call) {
  int32_t rect[4] = {};
  // The word answers 0 whatever happens, so a script cannot tell from the result whether a view
  // was opened.
  if (!call.GetPixelRect(0, rect, true)) return ScriptLong(0);
  if (EDocumnt* document = GetActiveDocument()) DocOpenView(document, rect);
  // Runs even if no view was opened: the current model's active render view is marked changed as a
  // whole and drawn again.
  if (CGModel* model = GetCurrentModel(); model != nullptr && model->activeRenderView != nullptr) {
    model->activeRenderView->MarkObjChanged(nullptr);
    model->activeRenderView->Refresh();
  }
  return ScriptLong(0);
}

ScriptResult SetWindowBoundsWord(ScriptCall& call) {
  int32_t outer[4] = {};
  // The identifier comes from a script and may name nothing or something other than a window
  // template; both end in the null test below.
  auto* object = static_cast<CObject*>(ObjectFromId(static_cast<ObjectId>(call.Long(0))));
  WndTmplt* t = object != nullptr ? AsWndTmplt(object) : nullptr;
  if (t == nullptr || !call.GetPixelRect(1, outer, true)) return ScriptLong(0);
  int32_t client[4];
  // The script gives the outer frame, while the template's bounds describe the client area, so the
  // rectangle is converted before it is stored.
  FrameToClientRect(t, outer, client);
  // The old bounds are copied out first because the call that sets new ones needs both, and
  // t->bounds is the very thing being changed.
  int32_t old[4];
  std::memcpy(old, t->bounds, sizeof old);
  SetWindowBoundsAdjusting(t, old, client);
  return ScriptLong(0);
}

const ScriptNativeBinding kDocumentWords[] = {
    {"CreateDocView", CreateDocViewWord},
    {"SetWindowBounds", SetWindowBoundsWord},
};

// The window templates build document views for the active document.
EWindow* MakeDocView(WndTmplt* tmplt, EWindow* previous, const int32_t* frame) {
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr) return nullptr;
  // BuildDocView takes a rectangle it may write to, so it gets a copy and the caller's frame stays
  // untouched.
  int32_t bounds[4];
  std::memcpy(bounds, frame, sizeof bounds);
  return BuildDocView(tmplt, document, previous, bounds);
}

CObject* UndoActiveDocumentOp() { return GetActiveDocument(); }
// The journal knows documents as plain objects; the cast filters out null and anything that is not
// a document.
void UndoDocSetDirtyOp(CObject* document, int32_t dirty) {
  if (auto* d = dynamic_cast<EDocumnt*>(document)) DocSetDirty(d, dirty);
}

}  // namespace

// ---- The class ----

TypeTag EDocumnt::GetTag() const { return kTagEDocumnt; }

// Answers 1 when the document may close and 0 when it must stay. Unchanged documents, those
// already agreed to, those being deleted and unattended runs pass without a question.
int32_t EDocumnt::ConfirmClose() {
  if (dirty == 0 || closeConsented != 0 || disposing != 0 || AppRunsUnattended() != 0) return 1;
  char name[257] = {};
  char question[320] = {};
  char caption[256] = {};
  DocGetName(this, name, sizeof name);
  UtlLoadString(kSaveChangesStringId, question, sizeof question);
  const std::string text = std::string(question) + name + "?";
  UtlLoadString(kRevertCaptionStringId, caption, sizeof caption);
  switch (MessageBox(GetModalParent(), text.c_str(), caption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      // The answer of the save decides: a save that fails, or a save dialog that is cancelled,
      // gives 0 and so stops the close rather than losing the changes.
      return DocSave(this);
    case IDNO:
      // Remembers the refusal to save so that closing the last view does not ask again.
      // DocSetDirty clears it as soon as there are new changes.
      closeConsented = 1;
      return 1;
    default:
      return 0;
  }
}

void EDocumnt::HandleCommand(int32_t command) { DocCommand(this, command); }

// Asks the documents in list order and stops at the first that refuses. Consent given during this
// round is withdrawn then: if A was answered with No and B with Cancel, A asks again next time. A
// document saved along the way stays saved.
int32_t DocConfirmCloseAll() {
  std::vector<KeptObject<EDocumnt>> consented;
  for (EDocumnt* d = FirstDocument(); d != nullptr; d = NextDocument(d)) {
    const int32_t before = d->closeConsented;
    if (d->ConfirmClose() == 0) {
      // Cancel keeps every document as it was, asking again on the next close.
      for (const KeptObject<EDocumnt>& kept : consented)
        if (EDocumnt* k = kept.Get(); k != nullptr) k->closeConsented = 0;
      return 0;
    }
    // Collects just the consent that this round added; one that was set before the call is left
    // alone on Cancel.
    if (before == 0 && d->closeConsented != 0) consented.emplace_back(d);
  }
  return 1;
}

// Adds the document's own commands to the group and then lets the application add its own. The
// numbers are those DocCommand handles or passes on, and nothing of the document is enabled while
// an animation plays or without a main frame.
void EDocumnt::UpdateMenuGroup(int32_t group) {
  if (group == kGroupFile && GetAnimPlaying() == 0 && GetMainFrame() != nullptr) {
    for (int32_t command : {5, 7, 8, 9, 11, 21, 31}) EnableCommand(command);
    for (int32_t command : {22, 32, 36}) EnableCommand(command);
    // Save has nothing to write without changes; Revert needs a file to read again.
    if (dirty) EnableCommand(6);
    if (hasFile) EnableCommand(10);
  }
  // The Export submenu is a group of its own when it opens: its DXF and picture
  // entries are the document's.
  if (group == kGroupExport && GetAnimPlaying() == 0 && GetMainFrame() != nullptr)
    for (int32_t command : {32, 36}) EnableCommand(command);
  if (Applicat* app = GetApplicat(); app != nullptr) app->UpdateMenuGroup(group);
}

// Takes the document apart in a fixed order: stream, list entry, views, model, successor, score
// state, and the base class last. The successor has to be picked while the document is still in
// the list.
void EDocumnt::Delete() {
  DocumentState& s = State();
  // The document that follows this one, wrapping to the first.
  EDocumnt* following = nullptr;
  auto it = std::find(s.documents.begin(), s.documents.end(), this);
  if (it != s.documents.end() && s.documents.size() > 1) {
    // With A, B and C open, deleting B picks C and deleting C wraps round to A. A sole document
    // has no successor.
    auto next = it + 1;
    following = next != s.documents.end() ? *next : s.documents.front();
  }
  if (stream >= 0) ReleaseStream(stream);
  stream = -1;
  // From here on ConfirmClose asks nothing and DocRemoveView does not start a second Delete.
  disposing = 1;
  if (it != s.documents.end()) s.documents.erase(it);
  // The views are not deleted here. They lose their pointer back, so a view that outlives the
  // document sees null instead of a dead object.
  for (EDocView* view : views) view->document = nullptr;
  views.clear();
  viewCount = 0;
  activeView = nullptr;
  if (s.active.Get() == this) s.active = nullptr;
  // The model goes with its document, announced as the document's own change.
  if (CGModel* m = model.Get()) {
    BroadcastDocMessage(this, 1);
    // A model that is still current must be deactivated and taken out of the current slot before
    // it is deleted, or GetCurrentModel would hand out a deleted model.
    if (GetCurrentModel() == m) {
      m->DeactivateModel();
      SetCurrentModel(nullptr);
    }
    m->Delete();
    model = nullptr;
    // The render views went with the model, and one of them may have held the current renderer.
    KeepARendererCurrent();
    BroadcastDocMessage(nullptr, 2);
  }
  // Activation waits until the old model is gone, so DocActivate finds no trace of it as the
  // current model. Without a successor the application takes over the command focus.
  if (following != nullptr) {
    DocActivate(following, 1);
  } else {
    SetGopher("EDocumnt", GetApp());
  }
  // The score's state kept for this document goes with it.
  if (scoreState.outline != nullptr) PtrListDeleteAll(scoreState.outline);
  if (scoreState.filter != nullptr) scoreState.filter->Delete();
  scoreState = ScoreStateRecord{};
  // Comes last because the members above must still be usable while they are being cleaned up.
  EPanel::Delete();
}

// ---- Creation and the list ----

void DocInit(EDocumnt* document, WndTmplt* tmplt, EDocumnt* previous, int32_t, int32_t) {
  DocumentState& s = State();
  // Lets DocRemoveView delete the document with its last view; DocHoldDocuments switches this off
  // for a while.
  document->autoDispose = 1;
  // From this point the document can be found in the list, so a caller that gives up later has to
  // go through Delete and not just drop the pointer.
  s.documents.push_back(document);
  document->docNumber = s.nextNumber;
  s.nextNumber = s.nextNumber >= 100 ? 0 : s.nextNumber + 1;
  (void)previous;
  // The document is bound to its template but is none of its windows: the
  // template's instances are its views.
  InitUIElement(document, tmplt);
  // There is no OLE on this system: embedding makes no object.
}

EDocumnt* GetActiveDocument() { return State().active.Get(); }
int16_t DocCount() { return static_cast<int16_t>(State().documents.size()); }
int32_t TooManyDocuments() { return DocCount() >= kDocumentLimit ? 1 : 0; }
EDocumnt* FirstDocument() { return State().documents.empty() ? nullptr : State().documents.front(); }
// Answers null for the last document and also for one that is not in the list, so a loop ends if
// its current document was removed meanwhile.
EDocumnt* NextDocument(const EDocumnt* document) {
  auto& list = State().documents;
  auto it = std::find(list.begin(), list.end(), document);
  if (it == list.end() || it + 1 == list.end()) return nullptr;
  return *(it + 1);
}
EDocView* FirstDocView(const EDocumnt* document) {
  return document && !document->views.empty() ? document->views.front() : nullptr;
}
EDocumnt* GopherDocument() {
  // Climbs from the object with the command focus through its parents. A view ends the search with
  // its own document, which is null if that document has been deleted.
  for (auto* node = dynamic_cast<TNode*>(GetGopher()); node != nullptr; node = node->parent) {
    if (auto* d = dynamic_cast<EDocumnt*>(node)) return d;
    if (auto* view = dynamic_cast<EDocView*>(node)) return GetViewDocument(view);
  }
  return nullptr;
}
EDocView* NextDocView(const EDocumnt* document, const EDocView* view) {
  if (!document) return nullptr;
  auto it = std::find(document->views.begin(), document->views.end(), view);
  if (it == document->views.end() || it + 1 == document->views.end()) return nullptr;
  return *(it + 1);
}

// ---- Accessors ----

int32_t DocGetStream(const EDocumnt* d) { return d ? d->stream : -1; }
// The document takes over the stream and releases the one it had. Setting the same stream again
// must not release it, hence the comparison.
void DocSetStream(EDocumnt* d, int32_t stream) {
  if (!d) return;
  if (d->stream >= 0 && d->stream != stream) ReleaseStream(d->stream);
  d->stream = stream;
}
EDocView* DocGetFirstView(const EDocumnt* d) { return FirstDocView(d); }
EDocView* DocGetActiveView(const EDocumnt* d) { return d ? d->activeView : nullptr; }
void DocSetActiveView(EDocumnt* d, EDocView* view) {
  if (d) d->activeView = view;
}
CGModel* DocGetModel(const EDocumnt* d) { return d ? d->model.Get() : nullptr; }
int16_t DocViewCount(const EDocumnt* d) { return d ? d->viewCount : 0; }
int32_t DocIsDirty(const EDocumnt* d) { return d ? d->dirty : 0; }
void DocSetHasFile(EDocumnt* d, int32_t flag) {
  if (d) d->hasFile = flag;
}
int32_t DocHasFile(const EDocumnt* d) { return d ? d->hasFile : 0; }
void DocSetTitle(EDocumnt* d, const char* text) {
  if (d) d->hostTitle = text ? text : "";
}
void DocGetTitle(const EDocumnt* d, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", d ? d->hostTitle.c_str() : "");
}
int32_t GetDocNumber(const EDocumnt* d) { return d ? d->docNumber : 0; }
ScoreStateRecord* DocGetScoreState(EDocumnt* d) { return d ? &d->scoreState : nullptr; }

void DocGetName(const EDocumnt* d, char* buffer, int32_t size) {
  // A document without a stream gets the plain untitled string, without a number. The buffer ends
  // up terminated in either case, cut short if it is too small.
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  char name[257] = {};
  if (d && d->stream >= 0) {
    GetStreamName(d->stream, name, sizeof name);
  } else {
    UtlLoadString(kUntitledStringId, name, sizeof name);
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", name);
}

void DocSetDirty(EDocumnt* d, int32_t flag) {
  if (!d) return;
  d->dirty = flag;
  if (flag) {
    // New changes void an earlier agreement to close without saving, so the question comes up
    // again.
    d->closeConsented = 0;
    ClearReplaceableStart();
  }
  if (CGModel* m = GetCurrentModel()) m->MarkModified();
}

// ---- Views ----

EDocView* DocOpenView(EDocumnt* document, const int32_t* bounds) {
  if (!document) return nullptr;
  // OpenAll returns no view, so success is read from the document itself: the view count must have
  // moved, and the new view is then the active one. MakeDocView builds for the active document, so
  // callers activate this document first.
  const int16_t before = document->viewCount;
  WndTmplt* t = FindDocumentTemplate(GetTemplate());
  if (t == nullptr || document->viewCount >= kMaxDocViews) return nullptr;
  int32_t stored[4];
  std::memcpy(stored, t->bounds, sizeof stored);
  // A null rectangle, or one whose second value is negative, means that the template's own bounds
  // are used.
  const bool given = bounds != nullptr && bounds[1] >= 0;
  // The template is the pattern for the window, so the wanted bounds are lent to it for the
  // opening and put back afterwards.
  if (given) {
    int32_t client[4];
    FrameToClientRect(t, bounds, client);
    SetWindowBoundsAdjusting(t, stored, client);
  }
  EDocView* remembered = document->activeView;
  t->OpenAll();
  if (ErrAnyPending() && document->viewCount != before) {
    // The half-made view goes; the one active before comes back.
    InvokeErrHandler();
    // The view is deleted only if it is really a new one; comparing with the remembered view keeps
    // an older view from being thrown away when the failed opening left it active.
    if (EDocView* made = document->activeView; made != nullptr && made != remembered) made->Delete();
    if (remembered != nullptr) ActivateDocView(remembered);
    return nullptr;
  }
  if (given) {
    // The bounds are read again because the opening may have changed them, and the call needs the
    // present values as its starting point.
    int32_t now[4];
    std::memcpy(now, t->bounds, sizeof now);
    SetWindowBoundsAdjusting(t, now, stored);
  }
  if (document->viewCount == before) return nullptr;
  EDocView* view = document->activeView;
  if (view != nullptr) {
    DocActivate(document, 1);
    ActivateDocView(view);
    RetitleViews(document, 0);
  }
  return view;
}

void DocAddView(EDocumnt* d, EDocView* view) {
  // A full document refuses the view silently; the view then gets no number and the count does not
  // move, which is how DocOpenView notices.
  if (!d || !view || d->viewCount >= kMaxDocViews) return;
  d->activeView = view;
  if (std::find(d->views.begin(), d->views.end(), view) == d->views.end()) d->views.push_back(view);
  ++d->viewCount;
  int32_t number = 1;
  // Takes the lowest free number, with bit n - 1 standing for number n. With views 1, 2 and 3 open
  // and 2 closed, the mask is binary 101, so the next view becomes 2 again.
  for (int32_t n = 1; n <= 32; ++n) {
    if ((d->viewNumbers & (1u << (n - 1))) == 0) {
      number = n;
      break;
    }
  }
  d->viewNumbers |= 1u << (number - 1);
  SetViewNumber(view, number);
}

// Unlists the view and frees its number for reuse. The document may be deleted before this
// returns, so callers must not touch it afterwards without checking.
void DocRemoveView(EDocumnt* d, EDocView* view) {
  if (!d) return;
  auto it = std::find(d->views.begin(), d->views.end(), view);
  if (it == d->views.end()) return;
  // The view after the removed one becomes active; if it was the last in the list, the first
  // remaining one does.
  d->activeView = it + 1 != d->views.end() ? *(it + 1) : nullptr;
  d->views.erase(it);
  if (d->activeView == nullptr && !d->views.empty()) d->activeView = d->views.front();
  const int32_t number = GetViewNumber(view);
  if (number >= 1 && number <= 32) d->viewNumbers &= ~(1u << (number - 1));
  --d->viewCount;
  // The disposing test stops Delete from being entered again when views are removed while the
  // document is already going.
  if (d->autoDispose && d->views.empty() && !d->disposing) d->Delete();
}

void DocActivateFirstView(int32_t flag) {
  if (EDocumnt* d = GetActiveDocument(); d != nullptr && !d->views.empty()) SetViewGopher(d->views.front(), flag);
}

// ---- Activation ----

EDocumnt* DocHoldDocuments() {
  // With autoDispose off, documents survive the loss of all their views. DocReopenViews is the
  // counterpart that opens views again and switches it back on.
  for (EDocumnt* d : State().documents) d->autoDispose = 0;
  return GetActiveDocument();
}

// Gives a view to each document that has none, taking the given document last so that it ends up
// active. With A, B and C listed and A given, the order is B, C, A.
void DocReopenViews(EDocumnt* active) {
  // Kept by id: opening a view may run scripts that close documents.
  std::vector<KeptObject<EDocumnt>> documents;
  for (EDocumnt* d : State().documents)
    if (d != active) documents.emplace_back(d);
  documents.emplace_back(active);
  for (const KeptObject<EDocumnt>& kept : documents) {
    EDocumnt* d = kept.Get();
    if (d == nullptr) continue;
    if (d->views.empty()) {
      // DocOpenView builds for the active document, so each one has to be activated before its
      // view is opened.
      DocActivate(d, 1);
      DocOpenView(d, nullptr);
    }
    // One that got no view stays listed, for the next switch to show again.
    d->autoDispose = 1;
  }
  // The documents are looked up again because the last one may have been closed by a script during
  // the loop.
  if (EDocumnt* d = documents.back().Get(); d != nullptr && !d->views.empty()) {
    DocActivate(d, 1);
    SetViewGopher(d->views.front(), 1);
  }
}

// Tells subscribers about a change of document, with code 1 ahead of it and code 2 when it is
// done. The value is written before the note is sent, since subscribers read it from the variable.
void BroadcastDocMessage(EDocumnt* document, int32_t code) {
  DocumentState& s = State();
  Notify* notify = CurrentNotify();
  if (notify == nullptr || s.messageNote < 0) return;
  s.message = DocMessage{document, code};
  // The variable's own value, wherever it was entered, is what subscribers read.
  if (auto* value = static_cast<DocMessage*>(GetNoteData(notify, s.messageNote)); value != nullptr) *value = s.message;
  NotifyNote(notify, s.messageNote);
}

// Switches a document on or off as the active one. Order matters: message 1 with the old document,
// the new active document, its model, the views, message 2 with the new one.
void DocActivate(EDocumnt* document, int32_t on) {
  if (!document) return;
  DocumentState& s = State();
  EDocumnt* previous = s.active.Get();
  // Activating the document that is already active sends no messages, though its view and command
  // focus are still set again.
  const bool broadcast = !(on && previous == document);
  // A document without views changes over silently, as a new one does in AppOpenDocument before
  // its first view exists.
  if (broadcast && !document->views.empty()) BroadcastDocMessage(previous, 1);
  if (on) {
    s.active = document;
  } else if (previous == document) {
    s.active = nullptr;
  }
  // The model of the active document is the current model.
  if (on && previous != document) {
    // The old model is deactivated before the new one is activated, and not at all if both are the
    // same.
    if (CGModel* old = GetCurrentModel(); old != nullptr && old != document->model.Get()) old->DeactivateModel();
    if (CGModel* m = document->model.Get(); m != nullptr && GetCurrentModel() != m) m->ActivateModel();
  }
  if (!document->views.empty()) {
    SwitchViewDocument(document->views.front(), on, on ? document : nullptr, on ? previous : document);
    if (broadcast) BroadcastDocMessage(s.active.Get(), 2);
  }
  if (on) DocActivateFirstView(1);
}

// ---- Files ----

namespace {

const DocScoreStateFiling* gDocScoreFiling = nullptr;

// What follows the model in a file that read without error.
void ReadDocScoreState(EDocumnt* document, int32_t stream) {
  if (!ErrAnyPending() && gDocScoreFiling != nullptr && gDocScoreFiling->read != nullptr)
    gDocScoreFiling->read(document, stream);
}

}  // namespace

void SetDocScoreStateFiling(const DocScoreStateFiling* filing) { gDocScoreFiling = filing; }

// Reads a stream into the document and answers 1 on success. On a failed read it closes the
// document, so the caller must hold it as a KeptObject and check before using it again. Each way
// out clears the replaceable start.
int32_t DocReadStream(EDocumnt* document, int32_t stream) {
  int32_t result = 0;
  WndTmplt* t = DocTemplate(document);
  if (t == nullptr || stream < 0) {
    ClearReplaceableStart();
    return 0;
  }
  // The document owns the stream from here on, even if opening it fails, so the caller must not
  // release it after a failed read.
  DocSetStream(document, stream);
  if (OpenStreamFile(stream) != 0) {
    ClearReplaceableStart();
    return 0;
  }
  BroadcastDocMessage(GetActiveDocument(), 1);
  // The read words take their data from the current input stream. The previous one is put back
  // afterwards, so a read started from within another read does not disturb it.
  const int32_t previous = SetInputStream(stream);
  RunDocWord(document, kWinRead);
  // The score state follows the model in the file, so it can be read only after the model's words
  // have consumed their part.
  ReadDocScoreState(document, stream);
  SetInputStream(previous);
  CloseStreamFile(stream);
  BroadcastDocMessage(GetActiveDocument(), 2);
  // Reading may have changed the model's render views, so the document's views are tied to them
  // again before their titles are set from them.
  BindDocViewsToModel(document);
  RetitleViews(document, 1);
  if (ErrAnyPending()) {
    // What a failed read left is nothing to save.
    document->closeConsented = 1;
    DocClose(document);
  } else {
    result = 1;
  }
  ClearReplaceableStart();
  return result;
}

// Writes model and score state to an already opened stream, in the order DocReadStream expects
// them. It neither opens nor closes the stream, and success means that no error is pending at the
// end.
int32_t DocWriteStream(EDocumnt* document, int32_t stream) {
  SetStreamByteOrder(stream, kStreamLSBFirst);
  const int32_t previous = SetOutputStream(stream);
  RunDocWord(document, kWinWrite);
  if (!ErrAnyPending() && gDocScoreFiling != nullptr && gDocScoreFiling->write != nullptr)
    gDocScoreFiling->write(document);
  SetOutputStream(previous);
  return ErrAnyPending() ? 0 : 1;
}

// The new copy goes to a temporary file beside the target and replaces it in one
// step only when it was written, flushed and closed whole: the target is never
// removed first, so there is no moment without a file under its name, and a failed
// save leaves the old file and no temporary behind.
int32_t DocSafeSave(EDocumnt* document, int32_t target) {
  // Streams other than files have no name to be replaced under, so they are opened, written and
  // closed directly.
  if (GetStreamType(target) != kStreamFile) {
    if (OpenStreamFile(target) != 0) return 0;
    const int32_t written = DocWriteStream(document, target);
    CloseStreamFile(target);
    return written;
  }
  bool failed = OpenStreamForSave(target) != 0;
  if (!failed) {
    const int32_t written = DocWriteStream(document, target);
    // Must come before the close, because closing a complete save is what puts the new copy in
    // place.
    if (written == 0) AbandonStreamSave(target);
    const int32_t closed = CloseStreamFile(target);
    if (written == 0 && ErrGet(kErrStreamIO) == 0) return 0;  // another error stays pending
    // A failing close counts as a failed save too, since the last data may be refused only then.
    failed = written == 0 || closed != 0;
  }
  if (!failed) return 1;
  char name[512] = {};
  GetStreamName(target, name, sizeof name);
  // Whatever stream error was pending is replaced by a single one that carries the file's name.
  ResetErrorHandler(kErrStreamIO);
  ErrRecord record{kSevError, 5, 5, 0, name, 0};
  ErrSet(kErrStreamIO, &record);
  return 0;
}

int32_t DocSave(EDocumnt* document) {
  if (!document) return 0;
  int32_t result = 0;
  // A file stream alone is not enough: an untitled document has one as well, and hasFile tells
  // that a real file stands behind it. Without that the user is asked for a name.
  if (document->stream >= 0 && (GetStreamType(document->stream) != kStreamFile || document->hasFile)) {
    result = DocSafeSave(document, document->stream);
    if (result) {
      document->dirty = 0;
      document->hasFile = 1;
    }
  } else {
    result = DocSaveAs(document);
  }
  ClearReplaceableStart();
  return result;
}

// Asks for a path, points the document's own stream at it and saves. The stream is renamed before
// writing because DocSafeSave takes its target from the stream, so a failure has to set the old
// names back.
int32_t DocSaveAs(EDocumnt* document) {
  if (!document) return 0;
  char folder[1024] = {};
  char path[1024] = {};
  ProposeSavePath(document, folder, sizeof folder, path, sizeof path);
  if (!AskSavePath(path, sizeof path, nullptr)) return 0;
  // The proposal as the stream named it, to go back to when the save fails.
  const std::string keptFolder = folder;
  char keptName[512] = {};
  GetStreamName(document->stream, keptName, sizeof keptName);
  SetStreamPath(document->stream, path);
  SetStreamName(document->stream, path);
  const int32_t result = DocSafeSave(document, document->stream);
  if (result) {
    // Another open document of the same name would be confused with this one, so it is renamed
    // after the save has succeeded.
    DocRenameNamesakes(document);
    document->dirty = 0;
    document->hasFile = 1;
  } else {
    SetStreamPath(document->stream, keptFolder.c_str());
    SetStreamName(document->stream, keptName);
  }
  RetitleViews(document, 1);
  AddRecentFile(path);
  ClearReplaceableStart();
  return result;
}

namespace {

bool SameNameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Walks the whole tree below the node, depth first, and lets the plug-in shaders add their texture
// names. The caller has checked that ops and its textureFileNames are not null; materials without
// a shader or plug-in entry add nothing.
void CollectMaterialMaps(TNode* node, const PluginShaderOps* ops, std::vector<std::string>* names) {
  for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
    if (auto* material = dynamic_cast<CGMaterial*>(c); material != nullptr && material->shader != nullptr)
      if (CObject* entry = material->shader->GetPluginEntry(); entry != nullptr) ops->textureFileNames(entry, names);
    CollectMaterialMaps(c, ops, names);
  }
}

// A texture file copied whole into the folder: written beside its final name and
// renamed over it only when complete; a copy that fails leaves nothing behind.
bool CopyTextureFile(const std::string& from, const std::string& folder, const std::string& name) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // The temporary file lies in the target folder so that the rename stays within one file system.
  // Folder /a/ and name wood.tif give /a/.wood.tif.XXXXXX, whose last six characters mkostemp
  // replaces.
  std::string pattern = folder + "." + name + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  // mkostemp changes the text in place and needs a terminated, writable buffer.
  temp.push_back('\0');
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char block[4096];
  for (;;) {
    const ssize_t n = ::read(in, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than offered, so the rest is offered again from where it stopped;
    // an interrupted call is simply repeated.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. mkostemp
  // makes files private to the user, and with a mask of 022 the copy gets the usual 0644.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(out, 0666 & ~mask);
  // The data must be on disk before the rename, or a crash could leave an incomplete file under
  // the final name.
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(temp.data(), (folder + name).c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.data());
  return ok;
}

}  // namespace

// Answers an empty list without a document, model, material group or plug-in service. Names may
// occur more than once, as often as materials use them.
std::vector<std::string> DocTextureFileNames(EDocumnt* document) {
  std::vector<std::string> names;
  CGModel* model = document != nullptr ? document->model.Get() : nullptr;
  const PluginShaderOps* ops = GetPluginShaderOps();
  if (model == nullptr || model->materialGroup == nullptr || ops == nullptr || ops->textureFileNames == nullptr)
    return names;
  CollectMaterialMaps(model->materialGroup, ops, &names);
  return names;
}

int32_t DocSafeSaveWithMaps(EDocumnt* document, int32_t target) {
  // The document comes first: if it cannot be saved, no maps are copied. Their own failure does
  // not change the result.
  if (DocSafeSave(document, target) == 0) return 0;
  char path[1024] = {};
  GetStreamPath(target, path, sizeof path);
  // A target without a folder means the current directory.
  const std::string folder = path[0] != 0 ? path : "./";
  const std::string maps = MMapDirectory();
  // The maps already in the target's folder need no copy of themselves.
  std::error_code ec;
  // Compares the directories themselves and not their spelling. With the error code form a folder
  // that cannot be examined gives false instead of throwing, and copying goes ahead.
  const bool sameFolder = std::filesystem::equivalent(folder, maps, ec);
  std::vector<std::string> copied;
  for (const std::string& name : DocTextureFileNames(document)) {
    // Names that differ only in case count as one map, so Wood.tif and wood.tif are copied once,
    // under the spelling met first.
    if (sameFolder || std::any_of(copied.begin(), copied.end(), [&](const std::string& c) { return SameNameNoCase(c, name); }))
      continue;
    copied.push_back(name);
    CopyTextureFile(maps + name, folder, name);  // a map that fails to copy is skipped
  }
  return 1;
}

// A copy in a file of its own: the document keeps its stream, name and flags.
void DocSaveCopy(EDocumnt* document) {
  if (!document) return;
  char folder[1024] = {};
  char path[1024] = {};
  ProposeSavePath(document, folder, sizeof folder, path, sizeof path);
  char title[256] = {};
  GetPromptText(title, kSaveCopyPromptGroup, kSaveCopyPromptNumber, 0);
  // An empty prompt text becomes null, so that the dialog uses its own title.
  if (!AskSavePath(path, sizeof path, title[0] != 0 ? title : nullptr)) return;
  // The copy gets a stream of its own, released at the end, so the document's stream is never
  // pointed at the copy.
  const int32_t copy = NewStream(kStreamFile);
  SetStreamPath(copy, path);
  SetStreamName(copy, path);
  DocSafeSaveWithMaps(document, copy);
  ReleaseStream(copy);
  ClearReplaceableStart();
}

// Saves without a dialog. A missing slash is added between folder and name, so /a and b.ztx become
// /a/b.ztx; a null or empty folder leaves the name as the whole path.
int32_t DocSaveToPath(EDocumnt* document, const char* folder, const char* name) {
  if (!document || !name) return 0;
  const int32_t stream = NewStream(kStreamFile);
  std::string path = folder ? folder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  SetStreamPath(stream, path.c_str());
  SetStreamName(stream, path.c_str());
  const int32_t result = DocSafeSave(document, stream);
  ReleaseStream(stream);
  if (result) {
    DocRenameNamesakes(document);
    document->dirty = 0;
    document->hasFile = 1;
  }
  RetitleViews(document, 1);
  ClearReplaceableStart();
  return result;
}

// Compares names without their folders and without regard to case, so Room.ztx and room.ztx in
// different folders are namesakes. The other document gets a new untitled name; the one passed in
// keeps its own.
void DocRenameNamesakes(EDocumnt* document) {
  char mine[257] = {};
  DocGetName(document, mine, sizeof mine);
  for (EDocumnt* other : State().documents) {
    if (other == document) continue;
    char theirs[257] = {};
    DocGetName(other, theirs, sizeof theirs);
    if (strcasecmp(mine, theirs) != 0) continue;
    Untitle(other);
    RetitleViews(other, 0);
  }
}

// Reads the document's file again into the same document and stream. Unlike DocReadStream it sends
// no messages and does not close the document on an error, so DocCommand puts the messages around
// it.
int32_t DocRevert(EDocumnt* document) {
  WndTmplt* t = DocTemplate(document);
  if (t == nullptr || document->stream < 0 || OpenStreamFile(document->stream) != 0) return 0;
  const int32_t previous = SetInputStream(document->stream);
  RunDocWord(document, kWinRead);
  ReadDocScoreState(document, document->stream);
  SetInputStream(previous);
  CloseStreamFile(document->stream);
  BindDocViewsToModel(document);
  if (ErrGet(kErrStreamIO) != 0) return 0;
  document->dirty = 0;
  document->hasFile = 1;
  if (CGModel* m = GetCurrentModel()) m->Refresh();
  return 1;
}

// Answers 0 for null or when the user refuses, otherwise 1 with the document gone. While embedding
// no question is asked.
int32_t DocClose(EDocumnt* document) {
  if (!document) return 0;
  if (!AppIsEmbedding() && !document->ConfirmClose()) return 0;
  // Asked once: its last view does not ask again.
  document->closeConsented = 1;
  KeptObject<EDocumnt> kept = document;
  // Paired with PerformMemoryDeletions at the end; a return added between the two would leave
  // deletions deferred.
  DeferMemoryDeletions();
  // Closing the last view deletes the document (autoDispose).
  while (kept.Get() != nullptr && !document->views.empty()) CloseDocView(document->views.front());
  // Reached by a document that had no views to begin with, or whose autoDispose was switched off,
  // as its last view did not take it along.
  if (kept.Get() != nullptr && document->views.empty()) document->Delete();
  // The first document left in the list becomes active, whichever one Delete chose meanwhile.
  if (EDocumnt* first = FirstDocument()) {
    DocActivate(first, 1);
    if (EDocView* view = first->activeView) {
      SetViewGopher(view, 1);
      ActivateDocView(view);
    }
  }
  PerformMemoryDeletions();
  return 1;
}

// The application's print-setup record keeps the system's print dialog record (66
// bytes: size, owner, device mode, device names, device context, flags ...) from one
// Print Setup to the next.
void DocPrintSetup() {
  uint8_t* record = AppPrintSetupRecord();
  // The record is a plain array of bytes, so its 32-bit fields are copied in and out with memcpy
  // instead of being read through a cast pointer.
  auto field = [record](int32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
  };
  auto store = [record](int32_t offset, uint32_t value) { std::memcpy(record + offset, &value, sizeof value); };
  // A size of 0 marks a record that has not been used yet; it is cleared and given its size and
  // owner once.
  if (field(0) == 0) {
    std::memset(record, 0, kPrintSetupRecordSize);
    store(0, kPrintSetupRecordSize);
    store(4, static_cast<uint32_t>(GetModalParent()));
  }
  store(20, PD_PRINTSETUP);
  PRINTDLG dialog;
  dialog.hwndOwner = static_cast<HWND>(field(4));
  dialog.hDevMode = field(8);
  dialog.hDevNames = field(12);
  dialog.Flags = PD_PRINTSETUP;
  // The dialog may hand back a device context that nobody here uses, so it is deleted at once. The
  // two handles are kept for the next call.
  if (PrintDlg(&dialog) && dialog.hDC != 0) DeleteDC(dialog.hDC);
  store(8, dialog.hDevMode);
  store(12, dialog.hDevNames);
}

void DocCommand(EDocumnt* document, int32_t command) {
  // Only the low 16 bits choose the command; the base class at the end still receives the full
  // value.
  const auto c = static_cast<uint16_t>(command);
  switch (c) {
    case 5:
      DocClose(document);
      return;
    case 6:
      DocSave(document);
      return;
    case 7:
      DocSaveAs(document);
      return;
    case 8:
      DocSaveCopy(document);
      return;
    case 9:
      RunDocWord(document, kWinPrint);
      return;
    case 10: {
      char caption[256] = {};
      char text[512] = {};
      UtlLoadString(kRevertCaptionStringId, caption, sizeof caption);
      UtlLoadString(kRevertTextStringId, text, sizeof text);
      if (MessageBox(GetModalParent(), text, caption, MB_OKCANCEL | MB_ICONASTERISK) != IDOK) return;
      // Subscribers are told before the old contents go and again when the new ones are there.
      BroadcastDocMessage(document, 1);
      DocRevert(document);
      BroadcastDocMessage(document, 2);
      return;
    }
    case 11:
      DocPrintSetup();
      return;
    case 22:
      DocImportDxf(document, nullptr, nullptr);
      DocSetDirty(document, 1);
      return;
    case 26:
      DocImportVectrona(document, nullptr, nullptr);
      DocSetDirty(document, 1);
      return;
    case 32:
      DocExportDxf(document);
      return;
    case 36:
      if (DocExportImage(document) == 0) {
        InvokeErrHandler();
        ModelInvalidateWindow();
      }
      return;
    case 15:
      return;
    case 256:
    case 257: {
      // Next and previous view work on the active document, which need not be the one the command
      // was sent to.
      EDocumnt* d = GetActiveDocument();
      if (!d || d->views.empty()) return;
      auto it = std::find(d->views.begin(), d->views.end(), d->activeView);
      const auto n = static_cast<std::ptrdiff_t>(d->views.size());
      std::ptrdiff_t i = it == d->views.end() ? 0 : it - d->views.begin();
      // Steps round the list in either direction. With three views, 256 goes from index 2 to 0,
      // and 257 goes from 0 to (0 + 2) % 3 = 2; adding n - 1 keeps the value from turning
      // negative.
      i = c == 256 ? (i + 1) % n : (i + n - 1) % n;
      ActivateDocView(d->views[static_cast<size_t>(i)]);
      return;
    }
    case 258:
      if (EDocumnt* d = GetActiveDocument(); d && d->activeView) CloseDocView(d->activeView);
      return;
    case 259:
      if (CGModel* m = GetCurrentModel(); m && m->activeRenderView) {
        m->activeRenderView->MarkObjChanged(nullptr);
        m->activeRenderView->Refresh();
      }
      return;
    default:
      break;
  }
  if (RunInterchangeCommand(document, c)) return;
  // The bit 0x4000 marks a choice from a list of windows, and 0x100 then tells views from
  // documents: 0x4103 is view 3 of this document, 0x4005 is the document numbered 5. A number that
  // matches nothing is ignored.
  if (c & 0x4000) {
    if (c & 0x100) {
      const int32_t number = c & ~(0x4000 | 0x100);
      // Returning straight from the loop matters, because activation runs other code while the
      // list is being walked.
      for (EDocView* view : document->views)
        if (GetViewNumber(view) == number) return ActivateDocView(view);
    } else {
      const int32_t number = c & ~0x4000;
      for (EDocumnt* d : State().documents)
        if (d->docNumber == number) return DocActivate(d, 1);
    }
    return;
  }
  document->EPanel::HandleCommand(command);
}

// ---- Opening ----

int32_t AppOpenDocument(CObject* root, const char* file) {
  // Makes document, model and view first and reads the file last, because reading binds the
  // model's render views to views that must already exist. Without a file name the start document
  // is read instead.
  WndTmplt* t = FindDocumentTemplate(root);
  if (t == nullptr) return 1;
  DocumentState& s = State();
  const bool named = file != nullptr && file[0] != 0;
  if (named) {
    for (EDocumnt* d : s.documents) {
      // A file that is already open is not opened twice; an error is posted and the open document
      // stays as it is.
      if (d->stream >= 0 && StreamFullPath(d->stream) == file) {
        PostDocError(kErrStreamFormat, kDocErrAlreadyOpen);
        return 1;
      }
    }
  }
  if (TooManyDocuments()) return 1;
  EDocumnt* previous = GetActiveDocument();
  auto* document = CObject::New<EDocumnt>();
  if (document == nullptr) return 1;
  DocInit(document, t, previous, 0, 0);
  // The model of the document; its words read and write it.
  auto* model = CObject::New<CGModel>();
  if (model == nullptr || model->InitModel() != 0) {
    // The document is already listed, so it is removed through Delete.
    document->Delete();
    return 0;
  }
  document->model = model;
  document->panelData = static_cast<int32_t>(RegisterObject(model));
  // The view opened below is built for the active document, so this one has to be active by then.
  DocActivate(document, 1);
  // The template is set to hidden while the view is built and the file read, so the window appears
  // only with its contents. Each way out from here on has to restore the old setting.
  const int32_t shown = SwapWindowShown(t, 0);
  int32_t result = 1;
  // Opening a view or reading a file may delete the document, so after such calls it is used only
  // if this still finds it.
  KeptObject<EDocumnt> kept = document;
  DocOpenView(document, nullptr);
  if (kept.Get() == nullptr || document->views.empty()) {
    SwapWindowShown(t, shown);
    if (kept.Get() != nullptr) document->Delete();
    return 0;
  }
  if (!named) {
    char folder[1024] = {};
    GetAppScriptDir(folder, sizeof folder);
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kStartDocumentName;
    const int32_t stream = NewStream(kStreamFile);
    if (SetStreamPath(stream, path.c_str()) == 0 && DocReadStream(document, stream) == 1) {
      // The start document is read but named untitled: saving asks for a name.
    } else if (kept.Get() == nullptr) {
      SwapWindowShown(t, shown);
      ResetErrorHandler(kErrStreamIO);
      return 0;
    } else {
      // If the path could not be set, the document never took the stream and it is released here;
      // after a failed opening the document owns it already.
      if (document->stream != stream) ReleaseStream(stream);
    }
    if (kept.Get() != nullptr) {
      Untitle(document);
      RetitleViews(document, 1);
    }
  } else {
    const int32_t stream = NewStream(kStreamFile);
    const bool exists = SetStreamPath(stream, file) == 0;
    if (!exists || DocReadStream(document, stream) != 1) {
      // The stream is released here only if DocReadStream was not called, since that call hands it
      // to the document.
      if (!exists) ReleaseStream(stream);
      if (kept.Get() != nullptr) document->Delete();
      // The read may have left errors of several classes pending; they are cleared so that one
      // message, that the file was not read, remains.
      ResetErrorHandler(kErrModel);
      ResetErrorHandler(kErrStreamIO);
      ResetErrorHandler(kErrStreamFormat);
      ResetErrorHandler(kErrReader);
      ErrQSet(kErrStreamFormat, kSevError, kDocErrNotRead);
      result = 0;
    } else {
      document->hasFile = 1;
    }
  }
  SwapWindowShown(t, shown);
  if (kept.Get() != nullptr) ShowDocViews(document, 1);
  return result;
}

int32_t OpenDocumentFile(const char* file) { return AppOpenDocument(GetTemplate(), file); }

// ---- Start and stop ----

namespace {
// Must outlive StartDocuments, as SetUndoServices receives its address.
UndoServices gUndoWithDocuments{};
const UndoServices* gUndoBefore = nullptr;
}  // namespace

void StartDocuments() {
  DocumentState& s = State();
  // A second call would save its own table as the one before, so it returns at once.
  if (s.started) return;
  s.started = true;
  SetDocViewMaker(&MakeDocView);
  if (Notify* notify = CurrentNotify(); notify != nullptr && s.messageNote < 0) {
    // The model may have entered the variable already: subscribers find the first
    // of a name, so a second one would never be heard.
    for (int16_t i = 0; i < notify->entryCount && s.messageNote < 0; ++i) {
      const NoteEntry& e = notify->entries[i];
      if (e.kind == kNoteVariable && e.type == kTagEDocumnt && e.data != nullptr && e.name != nullptr &&
          std::strcmp(e.name, kDocMessageNoteName) == 0)
        s.messageNote = i;
    }
    if (s.messageNote < 0) {
      s.messageNote = AddNote(notify, kDocMessageNoteName, &s.message, kTagEDocumnt);
      s.ownsMessageNote = s.messageNote >= 0;
    }
  }
  // The journal marks the active document changed.
  gUndoBefore = GetUndoServices();
  // Starts as a copy of the table in force, so the other services keep working and just the two
  // about documents are replaced.
  gUndoWithDocuments = gUndoBefore != nullptr ? *gUndoBefore : UndoServices{};
  gUndoWithDocuments.activeDocument = &UndoActiveDocumentOp;
  gUndoWithDocuments.docSetDirty = &UndoDocSetDirtyOp;
  SetUndoServices(&gUndoWithDocuments);
}

void StopDocuments() {
  DocumentState& s = State();
  if (!s.started) return;
  // The program is ending: there is no one left to answer a question.
  while (EDocumnt* d = FirstDocument()) {
    // If closing did not shorten the list, the document is deleted directly, which makes sure that
    // the loop ends.
    const size_t before = s.documents.size();
    d->closeConsented = 1;
    DocClose(d);
    if (s.documents.size() == before) d->Delete();
  }
  // The earlier table is put back only if ours is still in force; one installed later by someone
  // else stays.
  if (GetUndoServices() == &gUndoWithDocuments) SetUndoServices(gUndoBefore);
  gUndoBefore = nullptr;
  if (Notify* notify = CurrentNotify(); notify != nullptr && s.messageNote >= 0 && s.ownsMessageNote)
    RemoveNote(notify, s.messageNote);
  SetDocViewMaker(nullptr);
  // Comes after the note is removed, because the note may still point at the message in this
  // state.
  s = DocumentState{};
}

// Forgets the list and all settings without closing or deleting documents and without removing the
// note; StopDocuments is the orderly way to end.
void ResetDocumentState() {
  State() = DocumentState{};
  ResetDocViewState();
}

void BindDocumentWords() { BindScriptNatives(kDocumentWords, static_cast<int32_t>(std::size(kDocumentWords))); }
void UnbindDocumentWords() { UnbindScriptNatives(kDocumentWords, static_cast<int32_t>(std::size(kDocumentWords))); }
