#include "netrender/front/NetFrontEnd.h"

#include <cstring>
#include <iterator>

#include "app/ModuleSeams.h"
#include "app/Preferences.h"
#include "core/CObject.h"
#include "netrender/RenderNode.h"
#include "netrender/front/NetJobs.h"
#include "platform/korvath/VarSet.h"
#include "platform/win/Win.h"
#include "script/Registration.h"

namespace {

// The module table holds objects: the node rides in one.
class RenderNodeHolder : public CObject {
 public:
  RenderNode* node = nullptr;
  CObject* Clone() const override { return nullptr; }
  void Delete() override {
    delete node;
    node = nullptr;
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

void ReadNetPath(RenderNode& node) { node.SetNetPath(NetPreferenceText("NetPath").substr(0, 255).c_str()); }
void ReadServerName(RenderNode& node) { node.SetServerName(NetPreferenceText("ServerName").c_str()); }

void PumpNetMessages(bool* quit) {
  MSG message{};
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      *quit = true;
      return;
    }
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
}

// Slave mode without its status dialog: the node ticks on its own periods and the
// message queue is serviced between ticks, until the node is told to stop or the
// program is asked to quit.
void RunNetSlaveLoop(RenderNode& node) {
  bool quit = false;
  node.ClearUserAbort();
  while (!quit && !node.GetUserAbort()) {
    const uint32_t period = node.SlaveTick() != 0 ? node.timeouts.busyPeriod : node.timeouts.idlePeriod;
    const uint64_t start = NetClockMs();
    while (!quit && !node.GetUserAbort() && NetClockMs() - start < period) {
      PumpNetMessages(&quit);
      NetPause();
    }
  }
  if (quit) PostQuitMessage(0);
}

const NetFrontEndOps kNetFrontEnd = [] {
  NetFrontEndOps ops;
  ops.peekMessageQueue = [] {
    MSG message{};
    PeekMessage(&message, 0, 0, 0, 0);
  };
  ops.runSlaveDialog = &RunNetSlaveLoop;
  return ops;
}();

void EnterSlaveModeNow() {
  RenderNode* node = AppRenderNode();
  if (node == nullptr) return;
  ReadServerName(*node);
  if (node->GetNetPath() == nullptr) return;
  // The user's own documents close first; one that refuses keeps the node out.
  TaskRenderer& renderer = ProgramTaskRenderer();
  if (renderer.CloseJobDocuments(0) != 1) return;
  node->RunSlaveMode(ProgramPlugInIds());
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
  if (RenderNode* node = AppRenderNode()) QueueCurrentAnimation(*node);
  return ScriptLong(0);
}

const ScriptNativeBinding kNetBindings[] = {
    {"NetRendPathChanged", NetRendPathChangedWord},
    {"ServerNameChanged", ServerNameChangedWord},
    {"NetEnterSlaveMode", NetEnterSlaveModeWord},
    {"QueueNetworkJob", QueueNetworkJobWord},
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
    gNetHolder = holder;
    return holder;
  };
  s.renderNodeStart = [](CObject*) {
    if (RenderNode* node = AppRenderNode()) {
      ReadNetPath(*node);
      ReadServerName(*node);
    }
  };
  s.renderNodeStop = [](CObject*) {};
  s.destroyRenderNode = [](CObject* object) {
    if (object != nullptr && object == gNetHolder) {
      gNetHolder = nullptr;
      object->Delete();
    }
  };
  s.netEnterSlaveMode = &EnterSlaveModeNow;
}

void ReadNetRenderPrefs() {
  if (RenderNode* node = AppRenderNode()) {
    ReadNetPath(*node);
    ReadServerName(*node);
  }
}

void BindNetRenderWords() { BindScriptNatives(kNetBindings, static_cast<int32_t>(std::size(kNetBindings))); }
void UnbindNetRenderWords() { UnbindScriptNatives(kNetBindings, static_cast<int32_t>(std::size(kNetBindings))); }
