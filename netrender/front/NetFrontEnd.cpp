/*
 * Keeps the program's render node and connects it to scripts, preferences and dialogs. The module
 * table creates, starts and destroys the node; gNetHolder is the shared pointer to it, and script
 * words and table entries reach it through AppRenderNode, doing without when that is null. Folder
 * and server name are copied from the preferences into the node, so a changed preference does not
 * reach it until one of the reading functions runs.
 */
#include "netrender/front/NetFrontEnd.h"

#include <cstring>
#include <iterator>

#include "app/ModuleSeams.h"
#include "app/Preferences.h"
#include "core/CObject.h"
#include "netrender/RenderNode.h"
#include "netrender/front/NetJobs.h"
#include "netrender/front/NetQueueWindow.h"
#include "netrender/front/NetStatusWindow.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

// The module table holds objects: the node rides in one.
class RenderNodeHolder : public CObject {
 public:
  RenderNode* node = nullptr;
  // No copies: two holders of one node would both delete it.
  CObject* Clone() const override { return nullptr; }
  void Delete() override {
    delete node;
    node = nullptr;
    // Comes last, as the holder's members must not be used after it.
    DeleteBlock();
  }
};

RenderNodeHolder* gNetHolder = nullptr;

// A text preference, "" when it is not set.
std::string NetPreferenceText(const char* name) {
  const MemHandle prefs = GetPrefs();
  char text[264] = {};
  if (prefs == 0 || GetVarValue(prefs, name, kVarTEXT, text) != 0) return "";
  text[sizeof text - 1] = 0;
  return text;
}

// At most 255 characters of the path are handed on.
void ReadNetPath(RenderNode& node) { node.SetNetPath(NetPreferenceText("NetPath").substr(0, 255).c_str()); }
void ReadServerName(RenderNode& node) { node.SetServerName(NetPreferenceText("ServerName").c_str()); }

// Has static lifetime because nodes are given its address.
const NetFrontEndOps kNetFrontEnd = [] {
  NetFrontEndOps ops;
  ops.peekMessageQueue = [] {
    MSG message{};
    // Flag 0 looks without removing: the message stays queued for its proper loop, while the call
    // shows Windows that the program still responds.
    PeekMessage(&message, 0, 0, 0, 0);
  };
  ops.runSlaveDialog = &RunSlaveDialog;
  ops.showLockError = &ShowNetLockError;
  ops.showNoNetPath = &ShowNoNetPath;
  ops.showServerBusy = &ShowNetServerBusy;
  ops.askOverwriteFolder = &AskNetOverwriteFolder;
  ops.showListDamaged = &ShowNetListDamaged;
  return ops;
}();

void EnterSlaveModeNow() {
  RenderNode* node = AppRenderNode();
  if (node == nullptr) return;
  ReadServerName(*node);
  if (node->GetNetPath() == nullptr) {
    ShowNoNetPath();
    return;
  }
  // The user's own documents close first; one that refuses keeps the node out.
  TaskRenderer& renderer = ProgramTaskRenderer();
  // With 0 the documents keep their changed flags, so one with unsaved work can still refuse to
  // close.
  if (renderer.CloseJobDocuments(0) != 1) return;
  node->RunSlaveMode(ProgramPlugInIds());
  // Documents the jobs left open go without their changes: 1 clears the changed flag before
  // closing.
  renderer.CloseJobDocuments(1);
}

ScriptResult NetRendPathChangedWord(ScriptCall&) {
  if (RenderNode* node = AppRenderNode()) ReadNetPath(*node);
  return ScriptLong(0);
}

ScriptResult ServerNameChangedWord(ScriptCall&) {
  if (RenderNode* node = AppRenderNode()) ReadServerName(*node);
  return ScriptLong(0);
}

ScriptResult NetEnterSlaveModeWord(ScriptCall&) {
  EnterSlaveModeNow();
  return ScriptLong(0);
}

ScriptResult QueueNetworkJobWord(ScriptCall&) {
  // The script gets 0 whether or not a job was queued.
  if (RenderNode* node = AppRenderNode()) QueueCurrentAnimation(*node);
  return ScriptLong(0);
}

ScriptResult NetEditJobQueueWord(ScriptCall&) {
  RenderNode* node = AppRenderNode();
  if (node == nullptr) return ScriptLong(0);
  if (node->GetNetPath() == nullptr) {
    ShowNoNetPath();
    return ScriptLong(0);
  }
  RunQueueWindow(*node);
  return ScriptLong(0);
}

// The render folder chosen by the user, starting at the given path (else the one
// set now), becomes the preference "NetPath" and the node's; a folder whose lock
// cannot be had is reported as a file error.
ScriptResult ChangeNetPathWord(ScriptCall& call) {
  RenderNode* node = AppRenderNode();
  const char* given = call.Count() > 0 ? call.Text(0) : nullptr;
  std::string path = given != nullptr && *given != 0 ? std::string(given) : NetPreferenceText("NetPath");
  // Anything but 1 leaves the preference and the node as they were.
  if (ChooseNetFolderInto(&path) != 1) return ScriptLong(0);
  const MemHandle prefs = GetPrefs();
  if (prefs == 0) return ScriptLong(0);
  char value[264] = {};
  // One byte less than the array is copied, so its zeroed last byte ends the text.
  std::strncpy(value, path.c_str(), sizeof value - 1);
  SetVarValue(prefs, "NetPath", kVarTEXT, value);
  PrefsChanged();
  WritePrefs();
  // Without a node the choice is still saved in the preferences.
  if (node == nullptr) return ScriptLong(0);
  // Reads back the preference just stored, so it has to follow SetVarValue.
  ReadNetPath(*node);
  // The new path stays set even when the probe fails.
  if (node->ProbeFolderLock() != kNetOk) {
    ErrRecord record;
    record.severity = kSevError;
    ErrSet(kErrStreamIO, &record);
  }
  return ScriptLong(0);
}

// Binding and unbinding share this table, so a word added here is covered by both.
const ScriptNativeBinding kNetBindings[] = {
    {"NetRendPathChanged", NetRendPathChangedWord},
    {"ServerNameChanged", ServerNameChangedWord},
    {"NetEnterSlaveMode", NetEnterSlaveModeWord},
    {"QueueNetworkJob", QueueNetworkJobWord},
    {"NetEditJobQueue", NetEditJobQueueWord},
    {"ChangeNetPath", ChangeNetPathWord},
};

}  // namespace

RenderNode* AppRenderNode() { return gNetHolder != nullptr ? gNetHolder->node : nullptr; }

void FillNetRenderEntries(ModuleSeams& s) {
  s.createRenderNode = []() -> CObject* {
    auto* holder = CObject::New<RenderNodeHolder>();
    if (holder == nullptr) return nullptr;
    holder->node = new RenderNode();
    holder->node->SetFrontEnd(&kNetFrontEnd);
    holder->node->SetRenderer(&ProgramTaskRenderer());
    holder->node->SetListener(NewAppNetListener());
    // Published only once the node is set up, since AppRenderNode hands it out from here on.
    gNetHolder = holder;
    return holder;
  };
  s.renderNodeStart = [](CObject*) {
    if (RenderNode* node = AppRenderNode()) {
      ReadNetPath(*node);
      ReadServerName(*node);
    }
  };
  // Stopping leaves the node in place; it goes with destroyRenderNode.
  s.renderNodeStop = [](CObject*) {};
  s.destroyRenderNode = [](CObject* object) {
    if (object != nullptr && object == gNetHolder) {
      // Cleared before the deletion, so AppRenderNode gives null while the node is going away. An
      // object other than the current holder is left alone.
      gNetHolder = nullptr;
      object->Delete();
    }
  };
  s.netEnterSlaveMode = &EnterSlaveModeNow;
  s.renderNodeCancelled = []() -> int32_t {
    RenderNode* node = AppRenderNode();
    // Without a node nothing counts as cancelled.
    return node != nullptr ? node->NodeCheckCancel() : 0;
  };
  s.markRenderNodeAbort = [] {
    if (RenderNode* node = AppRenderNode()) node->SetUserAbort();
  };
}

void ReadNetRenderPrefs() {
  if (RenderNode* node = AppRenderNode()) {
    ReadNetPath(*node);
    ReadServerName(*node);
  }
}

void BindNetRenderWords() { BindScriptNatives(kNetBindings, static_cast<int32_t>(std::size(kNetBindings))); }
void UnbindNetRenderWords() { UnbindScriptNatives(kNetBindings, static_cast<int32_t>(std::size(kNetBindings))); }
