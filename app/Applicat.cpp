/*
 * Carries the application from start to end. StartUp builds the journal, the chore lists and the
 * panel stack; RunLoop repeats single passes until one reports quit or stop; ShutDown takes down
 * the render node and the panel stack, and Delete releases the rest. A pass deals with pending
 * errors first, then urgent chores, then one message, and goes idle only when the queue is empty.
 * Free functions reach the lists through the published application object, and batch jobs named on
 * the command line enter the loop as urgent chores.
 */
#include "app/Applicat.h"
#include "app/RecentFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/HelpGuide.h"
#include "app/EDocumnt.h"
#include "app/LanguageTable.h"
#include "app/MainFrame.h"
#include "model/document/CGModel.h"
#include "app/ModuleSeams.h"
#include "app/StartupLog.h"
#include "app/TraceSettings.h"
#include "app/WindowProc.h"
#include "core/CCollection.h"
#include "core/CList.h"
#include "core/Chore.h"
#include "core/FuncChore.h"
#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "core/Notify.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/tavo/ResourceLibrary.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"

namespace {

// One record for the whole program, handed out by AppPrintSetupRecord. Delete frees the handle
// stored at offset 8 before it clears the bytes.
uint8_t gPrintSetup[kPrintSetupRecordSize] = {};

// The printer settings Print Setup left in the record (a global block at offset 8).
void FreePrintSetupSettings() {
  uint32_t settings = 0;
  // Copied with memcpy because a position inside a byte array carries no alignment promise for a
  // 32-bit read.
  std::memcpy(&settings, gPrintSetup + 8, sizeof settings);
  // The handle is checked as well as compared with 0, since other code can write the record. The
  // field is zeroed afterwards, so a second call finds nothing to free.
  if (settings != 0 && MemHandleValid(settings)) MemGlobalFree(settings);
  std::memset(gPrintSetup + 8, 0, sizeof settings);
}
int32_t gIdlePassCounter = 0;
int32_t gIdleYields = 0;
char gTurnkeyLanguage[64] = {};

void QueueUrgentThroughApp(Chore* chore) { AppQueueUrgentChore(chore); }
void AddIdleThroughApp(Chore* chore) { AppAddIdleChore(chore); }
void RemoveIdleThroughApp(Chore* chore) { AppRemoveIdleChore(chore); }
const ChoreLists kChoreLists{&QueueUrgentThroughApp, &AddIdleThroughApp, &RemoveIdleThroughApp};

// The batch job "turnkey LANGUAGE": write the turnkey description in that language
// and quit.
void TurnkeyChore(void*) {
  Applicat* app = GetApplicat();
  if (app == nullptr) {
    pBeeper(10);
    return;
  }
  // Neither 62 nor 71 is a case of Applicat's own switch, so unless a derived class takes them
  // they go on to the template's command tree. The language is set between the two.
  app->HandleCommand(62);
  SetCurLanguageByName(gTurnkeyLanguage);
  app->HandleCommand(71);
  if (ErrAnyPending()) {
    // A batch run has nobody to read a box: the reason goes to the error stream and
    // the run ends as a failure.
    for (int32_t errClass = 1; errClass < kErrClassCount; ++errClass) {
      ErrRecord record;
      if (ErrGet(errClass, &record) == 0) continue;
      char text[256] = {};
      // A text from the library is preferred; when none loads, the description built from the
      // record takes its place, so the printed line still gives a reason.
      if (TavoLoadErrorText(errClass, record.code, text, sizeof text) <= 0)
        std::snprintf(text, sizeof text, "%s", ErrDescribe(errClass, record).c_str());
      const bool path = record.text != nullptr && record.text[0] != 0;
      std::fprintf(stderr, "Zentora: the turnkey interface was not written: %s%s%s\n", text, path ? " " : "",
                   path ? record.text : "");
      // The reset matters for the exit code: an error still pending at the next pass would call
      // the error handler and could stop the loop with 0 instead of the 1 posted below.
      ResetErrorHandler(errClass);
    }
    PostQuitMessage(1);
    return;
  }
  app->HandleCommand(2);
}

void SlaveChore(void*) {
  if (Seams().netEnterSlaveMode != nullptr) Seams().netEnterSlaveMode();
}

// The word after "turnkey" and one character, at most one word.
void ReadTurnkeyLanguage(const char* text) {
  gTurnkeyLanguage[0] = 0;
  const char* at = std::strstr(text, "turnkey");
  if (at == nullptr) return;
  at += std::strlen("turnkey");
  // Steps over one separator of whatever kind, without looking at it. From "turnkey:German /x"
  // this takes the colon, the count below stops at 6 on the blank, and "German" is kept. A longer
  // word is cut at 63 characters so that the terminator fits.
  if (*at != 0) ++at;
  while (*at == ' ' || *at == '\t') ++at;
  size_t n = 0;
  while (at[n] != 0 && at[n] != ' ' && at[n] != '\t' && n + 1 < sizeof gTurnkeyLanguage) ++n;
  std::memcpy(gTurnkeyLanguage, at, n);
  gTurnkeyLanguage[n] = 0;
}

void Step(const char* name) { NoteStartupStep(name); }

}  // namespace

Applicat* GetApplicat() {
  CObject* app = GetApp();
  // The tag test guards the static cast. A published object of another class gives null just as no
  // object does, so callers need only one check.
  return ObjectDerivesFrom(app, kTagApplicat) ? static_cast<Applicat*>(app) : nullptr;
}

TypeTag Applicat::GetTag() const { return kTagApplicat; }

// One application per program: a copy would share its lists.
CObject* Applicat::Clone() const { return nullptr; }

void Applicat::StartUp(const char* commandText, int32_t) {
  if (commandText == nullptr) commandText = "";
  // Marks the start document as one that may make way: while this is 1, AppOpenCommand closes the
  // active document before it opens the chosen file.
  replaceableStart = 1;
  const ModuleSeams& seams = Seams();
  if (seams.createRenderNode != nullptr) {
    CObject* node = seams.createRenderNode();
    SetRenderNode(node);
    if (node != nullptr && seams.renderNodeStart != nullptr) seams.renderNodeStart(node);
    Step("render node");
  } else {
    NoteMissingModule("render node");
  }
  Journal* journal = NewJournal(kAppJournalCapacity);
  SetJournal("Applicat", journal);
  Step("journal");
  // Both lists must exist before the table is installed below. An urgent chore that arrived
  // without them would be deleted unrun, and an idle one would be ignored.
  idleChores = CObject::New<CList>();
  urgentChores = CObject::New<CCollection>();
  urgentPending = 0;
  SetChoreLists(&kChoreLists);
  Step("chore lists");
  if (seams.panelStackInit != nullptr) {
    seams.panelStackInit(kPanelStackCapacity);
    Step("modal panel stack");
  } else {
    NoteMissingModule("modal panel stack");
  }
  running = 1;
  std::memset(gPrintSetup, 0, sizeof gPrintSetup);
  // Reads the parsed command line, as the slave branch below does, so commandLine must be filled
  // in before StartUp is called.
  unattended = commandLine.shellCommand == kShellPrint || commandLine.shellCommand == kShellPrintTo ? 1 : 0;
  if (std::strstr(commandText, "turnkey") != nullptr) {
    unattended = 1;
    ReadTurnkeyLanguage(commandText);
    // Only queued here; it runs when the loop makes its first pass, after the rest of StartUp is
    // done.
    AppQueueUrgentChore(NewFuncChore(&TurnkeyChore, nullptr));
    Step("turnkey chore");
  }
  if (std::strstr(commandText, "slave") != nullptr) {
    // A render node opens no document.
    commandLine.fileName[0] = 0;
    if (commandLine.shellCommand == kShellOpen) commandLine.shellCommand = kShellNone;
    AppQueueUrgentChore(NewFuncChore(&SlaveChore, nullptr));
    Step("slave chore");
  }
}

void Applicat::ShutDown() {
  // Cleared first, so a loop pass begun from now on answers kStopped with exit code 1.
  running = 0;
  const ModuleSeams& seams = Seams();
  if (CObject* node = GetRenderNode(); node != nullptr) {
    if (seams.renderNodeStop != nullptr) seams.renderNodeStop(node);
    if (seams.destroyRenderNode != nullptr) seams.destroyRenderNode(node);
    // The published node is cleared even when no destroy function is installed, so later lookups
    // do not find a node that has been stopped.
    SetRenderNode(nullptr);
  }
  Step("stop render node");
  if (seams.panelStackFree != nullptr) seams.panelStackFree();
  Step("free modal panel stack");
}

void Applicat::Delete() {
  // Each list pointer is nulled once its list is gone, so a late call that adds or queues a chore
  // is turned away by its null test.
  if (urgentChores != nullptr) {
    PtrListDeleteAll(urgentChores);
    urgentChores = nullptr;
  }
  if (idleChores != nullptr) {
    PtrListDeleteAll(idleChores);
    idleChores = nullptr;
  }
  // Taken back only if it is still this application's table; one installed by someone else since
  // then stays in place.
  if (GetChoreLists() == &kChoreLists) SetChoreLists(nullptr);
  if (Notify* notify = CurrentNotify(); notify != nullptr) {
    // Unpublished before it is deleted, so code that runs during the deletion cannot pick up a
    // dying object. The journal below follows the same order.
    SetNotify("Applicat", nullptr);
    notify->Delete();
  }
  if (Journal* journal = CurrentJournal(); journal != nullptr) {
    SetJournal("Applicat", nullptr);
    journal->Delete();
  }
  if (GetApp() == this) SetApp("Applicat", nullptr);
  FreePrintSetupSettings();
  std::memset(gPrintSetup, 0, sizeof gPrintSetup);
  // The base step comes last, because it may still have to pass on the gopher's place when this
  // object holds it.
  Bureaucr::Delete();
}

void Applicat::HandleCommand(int32_t command) {
  switch (command) {
    case 2:
      // A quit the person asks for is the program's normal end: exit code 0, so a
      // shell or `make run` does not report it as a failure (start-up failures keep 1).
      PostQuitMessage(0);
      return;
    case 3:
      // New: a document without a file.
      if (!TooManyDocuments()) AppOpenDocument(GetTemplate(), nullptr);
      return;
    case 4:
      AppOpenCommand();
      return;
    case 13:
      OpenTraceDialog();
      return;
    case 192:
    case 193:
    case 194:
    case 195:
    case 196:
    case 197:
    case 198:
      // Help: the user guide, whichever item or F1 asked.
      ShowHelp();
      return;
    case 12:
      ShowStatusBar(!IsStatusBarShown());
      return;
    case 14:
      ShowToolSpace(!IsToolSpaceShown());
      return;
    case 199:
      SetHelpMode(GetHelpMode() == 0 ? 1 : 0);
      return;
    default:
      // Commands without a case go to the interface template if it is a Link, and otherwise end
      // here: the application does not pass them to a superior.
      if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr) DoCommandTree(root, command);
  }
}

// Open: a document file chosen by the user; the untouched start document makes way.
void AppOpenCommand() {
  if (TooManyDocuments()) return;
  char path[1024] = {};
  OPENFILENAME ofn;
  ofn.hwndOwner = GetModalParent();
  // Label and pattern are each ended by a zero, and a further zero ends the list.
  ofn.lpstrFilter = "Documents (*.ztx)\0*.ztx\0\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = sizeof path;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileName(&ofn) || path[0] == 0) return;
  // Reached only once a file has been chosen, so cancelling the dialog keeps the start document
  // open.
  if (GetReplaceableStart() != 0) {
    if (EDocumnt* start = GetActiveDocument()) DocClose(start);
  }
  if (OpenDocumentFile(path) == 0) return;
  if (const HWND frame = MainFrameWindow(); frame != 0) SetActiveWindow(frame);
  if (EDocumnt* document = GetActiveDocument(); document != nullptr) DocSetHasFile(document, 1);
  // Comes after the test of the open, so a file that could not be opened does not enter the recent
  // files.
  AddRecentFile(path);
}

void Applicat::HandleRequest(int32_t, int32_t, int32_t) {}

void Applicat::UpdateMenuGroup(int32_t group) {
  if (group == kGroupFile) {
    for (int32_t command : {2, 13, 12, 14}) EnableCommand(command);
    CheckCommand(12, IsStatusBarShown());
    CheckCommand(14, false);
    if (GetCurrentModel() != nullptr) EnableCommand(16);
    for (int32_t command = 1950; command <= 1959; ++command) EnableCommand(command);
  } else if (group == kGroupHelp) {
    // Contents, the topics and Keyboard open the user guide.
    for (int32_t command = 192; command <= 199; ++command) EnableCommand(command);
  }
}

int32_t Applicat::RunLoop() {
  int32_t exitCode = 1;
  for (;;) {
    const LoopPass pass = RunLoopPass(&exitCode);
    // The pass has filled in the exit code for both of these endings; after a message or an idle
    // pass the loop simply goes on.
    if (pass == LoopPass::kQuit || pass == LoopPass::kStopped) return exitCode;
  }
}

LoopPass Applicat::RunLoopPass(int32_t* exitCode) {
  if (running == 0) {
    *exitCode = 1;
    return LoopPass::kStopped;
  }
  // A memory error with code 3 is dropped ahead of the general test, so it neither reaches the
  // handler nor stops the loop.
  if (GetErrorFlag() != 0 && ErrGet(kErrMemory) == 3) ResetErrorHandler(kErrMemory);
  if (ErrAnyPending()) {
    // The handler gets one chance. If it clears the errors the pass goes on; if one remains the
    // loop ends, which keeps a lasting error from being reported again at every pass.
    InvokeErrHandler();
    if (ErrAnyPending()) {
      *exitCode = 0;
      return LoopPass::kStopped;
    }
  }
  DoUrgentChores();
  MSG message{};
  if (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    // Tested before the filters, so neither of them can swallow the quit. The code is narrowed to
    // a signed 16-bit number: 1 stays 1, while 65535 comes back as -1.
    if (message.message == WM_QUIT) {
      *exitCode = static_cast<int16_t>(message.wParam);
      return LoopPass::kQuit;
    }
    const ModuleSeams& seams = Seams();
    const HWND frame = seams.mainFrameWindow != nullptr ? seams.mainFrameWindow(GetDesktop()) : 0;
    // Accelerators see the message before the panels do. A nonzero answer means it was used up, so
    // it must not be translated or dispatched as well; the pass still counts as kMessage.
    if (seams.matchAccelerator != nullptr && seams.matchAccelerator(frame, &message) != 0) return LoopPass::kMessage;
    if (seams.panelPreTranslateMessage != nullptr && seams.panelPreTranslateMessage(&message) != 0)
      return LoopPass::kMessage;
    TranslateMessage(&message);
    DispatchMessage(&message);
    return LoopPass::kMessage;
  }
  const ModuleSeams& seams = Seams();
  if (seams.refreshTraceWindow != nullptr) seams.refreshTraceWindow();
  if (seams.flushStatusText != nullptr) seams.flushStatusText();
  IdlePass();
  // Four idle passes only count; the fifth gives up the rest of the time slice and starts again at
  // 0. Twelve idle passes after a reset make two yields and leave the counter at 2.
  if (++gIdlePassCounter == kIdlePassesPerYield) {
    Sleep(0);
    ++gIdleYields;
    gIdlePassCounter = 0;
  }
  return LoopPass::kIdle;
}

LoopPass Applicat::RunUntilIdle(int32_t* exitCode, int32_t limit) {
  // This answer, with exit code 1, stands when the limit is 0 or less and no pass runs.
  LoopPass pass = LoopPass::kStopped;
  *exitCode = 1;
  for (int32_t i = 0; i < limit; ++i) {
    pass = RunLoopPass(exitCode);
    if (pass != LoopPass::kMessage) return pass;
  }
  // Still kMessage here: the limit ran out while messages kept coming.
  return pass;
}

void Applicat::IdlePass() {
  // A nonzero answer suspends all idle work, the gopher's as well as the chores'.
  if (GetEditUI() != 0) return;
  int32_t value = 0;
  if (Bureaucr* gopher = GetGopherBureaucr(); gopher != nullptr) gopher->IdleTime(&value);
  if (idleChores == nullptr) return;
  // A chore may take itself or another off the list while it runs.
  for (int32_t i = 0; i < PtrListCount(idleChores); ++i) {
    auto* chore = static_cast<Chore*>(PtrListItemAt(idleChores, i));
    if (chore == nullptr) continue;
    int32_t own = kChoreNoDeadline;
    chore->DoChore(&own);
    value = std::min(value, own);
  }
}

void Applicat::DoUrgentChores() {
  if (urgentPending == 0 || urgentChores == nullptr) return;
  // Walked to its end as it stands then, so chores queued meanwhile run too.
  for (int32_t i = 0; i < PtrListCount(urgentChores); ++i) {
    auto* chore = static_cast<Chore*>(PtrListItemAt(urgentChores, i));
    if (chore == nullptr) continue;
    int32_t next = kChoreNoDeadline;
    chore->DoChore(&next);
  }
  // Chores queued during the walk have set the flag again but have also run by now, so the list
  // and the flag can both be cleared.
  PtrListClear(urgentChores);
  urgentPending = 0;
}

void AppAddIdleChore(Chore* chore) {
  Applicat* app = GetApplicat();
  if (chore == nullptr || app == nullptr || app->idleChores == nullptr) return;
  PtrListAppend(app->idleChores, chore);
}

void AppRemoveIdleChore(Chore* chore) {
  Applicat* app = GetApplicat();
  if (chore == nullptr || app == nullptr || app->idleChores == nullptr) return;
  app->idleChores->RemoveItem(chore);
}

// The application takes the chore over in every case. A refused one is deleted at once, so the
// caller must not use it after this call. AppAddIdleChore differs: a chore it ignores is left to
// the caller.
void AppQueueUrgentChore(Chore* chore) {
  if (chore == nullptr) return;
  Applicat* app = GetApplicat();
  if (app == nullptr || app->urgentChores == nullptr || PtrListAppend(app->urgentChores, chore) != 0) {
    // Nothing would ever run it.
    chore->Delete();
    return;
  }
  app->urgentPending = 1;
}

int32_t GetReplaceableStart() {
  Applicat* app = GetApplicat();
  return app != nullptr ? app->replaceableStart : 0;
}
void SetReplaceableStart() {
  if (Applicat* app = GetApplicat(); app != nullptr) app->replaceableStart = 1;
}
void ClearReplaceableStart() {
  if (Applicat* app = GetApplicat(); app != nullptr) app->replaceableStart = 0;
}
int32_t AppIsEmbedding() {
  Applicat* app = GetApplicat();
  return app != nullptr ? app->commandLine.embedding : 0;
}

// Answers 0 until StartUp has read the command line.
int32_t AppRunsUnattended() {
  Applicat* app = GetApplicat();
  return app != nullptr ? app->unattended : 0;
}

// Gives the record itself and not a copy, so what the caller writes is what Delete later reads for
// the handle to free.
uint8_t* AppPrintSetupRecord() { return gPrintSetup; }
int32_t GetIdleYieldCount() { return gIdleYields; }
int32_t GetIdlePassCounter() { return gIdlePassCounter; }
void ResetAppLoopState() {
  gIdlePassCounter = 0;
  gIdleYields = 0;
  gTurnkeyLanguage[0] = 0;
  std::memset(gPrintSetup, 0, sizeof gPrintSetup);
}
