#include "netrender/front/NetStatusWindow.h"

#include <cstring>
#include <string>

#include "app/MainFrame.h"
#include "netrender/Mailbox.h"
#include "netrender/NetListener.h"
#include "netrender/RenderNode.h"
#include "netrender/front/NetQueueWindow.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Gdi.h"
#include "platform/win/Win.h"

namespace {

constexpr int32_t kStatusDialog = 110;
constexpr int32_t kStatusLine = 1300;
constexpr int32_t kStatusJob = 1301;
constexpr int32_t kStatusTask = 1302;
constexpr int32_t kStatusNode = 1304;
constexpr int32_t kStoppedText = 1701;
constexpr int32_t kDoneText = 1702;
constexpr int32_t kStartedText = 1703;
constexpr int32_t kIdleText = 1706;
constexpr int32_t kNodeText = 1718;
constexpr int32_t kJobText = 1719;

// The status window while it is open (the listener writes into it), the node it
// ticks and the timer that drives it.
struct SlaveWindowState {
  HWND dialog = 0;
  RenderNode* node = nullptr;
  UINT_PTR timer = 0;
};
SlaveWindowState gSlaveWindow;

// The string's first "%s" replaced by the text, which goes in as text only.
std::string FillStatusString(const char* format, const std::string& text) {
  std::string out = format;
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// A string that cannot be loaded leaves the item as it was.
bool PutStatusString(int32_t item, int32_t id) {
  char text[256] = {};
  if (gSlaveWindow.dialog == 0 || LoadResString(id, text) == 0) return false;
  SetDlgItemText(gSlaveWindow.dialog, item, text);
  return true;
}

void PutTaskLines(const NetMessage& assignment) {
  if (gSlaveWindow.dialog == 0) return;
  char format[256] = {};
  if (LoadResString(kJobText, format) != 0)
    SetDlgItemText(gSlaveWindow.dialog, kStatusJob, FillStatusString(format, assignment.jobName.Str()).c_str());
  SetDlgItemText(gSlaveWindow.dialog, kStatusTask, DescribeAssignment(assignment).c_str());
}

// The line with the node's name, or the name alone when the line does not fit.
void PutNodeLine(const NodeRecord& own) {
  const HWND item = gSlaveWindow.dialog != 0 ? GetDlgItem(gSlaveWindow.dialog, kStatusNode) : 0;
  char format[256] = {};
  if (item == 0 || LoadResString(kNodeText, format) == 0) return;
  const std::string name = own.name.Str();
  std::string line = FillStatusString(format, name);
  RECT box{};
  GetClientRect(item, &box);
  if (const HDC dc = GetDC(gSlaveWindow.dialog)) {
    const auto font = static_cast<HGDIOBJ>(SendMessage(item, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
    SIZE size{};
    if (GetTextExtentPoint32(dc, line.c_str(), static_cast<int32_t>(line.size()), &size) &&
        size.cx > box.right - box.left)
      line = name;
    if (old != 0) SelectObject(dc, old);
    ReleaseDC(gSlaveWindow.dialog, dc);
  }
  SetWindowText(item, line.c_str());
}

class AppNetListener : public NetListener {
 public:
  void SlaveTaskStarted(RenderNode&, const NetMessage& assignment) override { TaskLine(kStartedText, assignment); }
  void SlaveTaskDone(RenderNode&, const NetMessage& assignment) override { TaskLine(kDoneText, assignment); }
  void SlaveTaskStopped(RenderNode&, const NetMessage& assignment) override { TaskLine(kStoppedText, assignment); }
  void SlaveMasterKnown(RenderNode&, const NodeRecord& own) override { PutNodeLine(own); }
  // In slave mode the words stay in the status line until work starts again; out of
  // it (the queue window, a job being queued) they come in a message.
  ResultCode ListNotice(const std::string& text) override {
    if (gSlaveWindow.dialog != 0) {
      SetDlgItemText(gSlaveWindow.dialog, kStatusLine, text.c_str());
      idleTextShown = 1;
    } else if (gSlaveWindow.node == nullptr) {
      ShowNetListDamaged(text.c_str());
    }
    return NetListener::ListNotice(text);
  }
  void SlaveIdle() override {
    if (gSlaveWindow.dialog == 0) return;
    // The idle text is put once after work; the task lines are emptied every time.
    if (idleTextShown == 0) {
      idleTextShown = 1;
      if (!PutStatusString(kStatusLine, kIdleText)) return;
    }
    SetDlgItemText(gSlaveWindow.dialog, kStatusJob, "");
    SetDlgItemText(gSlaveWindow.dialog, kStatusTask, "");
  }

 private:
  void TaskLine(int32_t text, const NetMessage& assignment) {
    idleTextShown = 0;
    PutStatusString(kStatusLine, text);
    PutTaskLines(assignment);
  }
  int32_t idleTextShown = 1;
};

void StartSlaveTimer(UINT period);

void SlaveTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  RenderNode* node = gSlaveWindow.node;
  if (gSlaveWindow.timer != 0) KillTimer(0, gSlaveWindow.timer);
  gSlaveWindow.timer = 0;
  if (node == nullptr) return;
  const int32_t busy = node->SlaveTick();
  // A stop read during the tick reaches the window at its next message.
  if (node->GetUserAbort() && gSlaveWindow.dialog != 0) PostMessage(gSlaveWindow.dialog, WM_NULL, 0, 0);
  StartSlaveTimer(busy == 1 ? node->timeouts.busyPeriod : node->timeouts.idlePeriod);
}

void StartSlaveTimer(UINT period) { gSlaveWindow.timer = SetTimer(0, 0, period, SlaveTimerProc); }

LRESULT NetStatusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (gSlaveWindow.node != nullptr && gSlaveWindow.node->GetUserAbort()) {
    gSlaveWindow.node->ClearUserAbort();
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  }
  switch (message) {
    case WM_INITDIALOG:
      CentreNetDialog(dialog, GetParent(dialog));
      gSlaveWindow.dialog = dialog;
      return TRUE;
    case WM_DESTROY:
      if (gSlaveWindow.dialog == dialog) gSlaveWindow.dialog = 0;
      return FALSE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::unique_ptr<NetListener> NewAppNetListener() { return std::make_unique<AppNetListener>(); }

void RunSlaveDialog(RenderNode& node) {
  gSlaveWindow = SlaveWindowState{};
  gSlaveWindow.node = &node;
  StartSlaveTimer(node.timeouts.idlePeriod);
  if (gSlaveWindow.timer == 0) {
    gSlaveWindow = SlaveWindowState{};
    ShowNetLockError();
    return;
  }
  node.ClearUserAbort();
  const HWND main = MainFrameWindow();
  DialogBoxParam(1, kStatusDialog, main != 0 ? main : GetForegroundWindow(), NetStatusDialogProc, 0);
  if (gSlaveWindow.timer != 0) KillTimer(0, gSlaveWindow.timer);
  gSlaveWindow = SlaveWindowState{};
}
