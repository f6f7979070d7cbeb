/*
 * Runs the modal window on a node's render queue, along with the message boxes, overwrite question
 * and folder choice that go with network jobs. RunQueueWindow puts the node into the shared
 * gQueueWindow and blocks in the dialog, whose procedure passes button presses to RunJobCommand or
 * RunNodeCommand. Those turn the selected row into a job index or node name and call the node.
 * RefreshQueueWindow fills the list boxes and the vectors behind them in one pass, so a row number
 * is also a vector index, and the two must always change together.
 */
#include "netrender/front/NetQueueWindow.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "netrender/RenderNode.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/Text.h"
#include "platform/win/ControlDefs.h"
#include "platform/win/Dialog.h"
#include "platform/win/Win.h"

namespace {

// These numbers have to match the program's resources: the dialog template, the question's string
// and the controls inside the template.
constexpr int32_t kQueueDialog = 112;
constexpr int32_t kOverwriteQuestion = 1726;
constexpr int32_t kQueueRefresh = 1305;
constexpr int32_t kQueueNodes = 1306;
constexpr int32_t kQueueJobs = 1307;
constexpr int32_t kQueueToTop = 1308;
constexpr int32_t kQueueToBottom = 1309;
constexpr int32_t kQueueReset = 1310;
constexpr int32_t kQueueDelete = 1311;
constexpr int32_t kQueueErrorsDone = 1312;
constexpr int32_t kQueueSpare = 1314;
constexpr int32_t kQueueUp = 1315;
constexpr int32_t kQueueDown = 1316;
constexpr int32_t kQueueStopNode = 1317;
constexpr int32_t kQueueCancelTask = 1318;

// The open queue window: the node it shows, the names of its two lists' entries
// (selections are kept by name across a refresh) and, for each job entry, the
// job's index in the job queue (jobs being prepared are not listed).
struct QueueWindowState {
  // Not owned. Null means that no queue window is open, which is what RunQueueWindow tests.
  RenderNode* node = nullptr;
  std::vector<std::string> nodeNames;
  std::vector<std::string> jobNames;
  // Runs parallel to jobNames. If jobs 0, 1 and 2 exist and job 1 is still being prepared, this
  // holds {0, 2}, so row 1 stands for job 2.
  std::vector<size_t> jobIndex;
};
QueueWindowState gQueueWindow;

// Can be 0 when no window is in the foreground; CentreNetDialog then falls back to the screen.
HWND NetDialogOwner() { return GetForegroundWindow(); }

LRESULT NetMessageDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CentreNetDialog(dialog, GetParent(dialog));
      return TRUE;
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

void ShowNetMessageDialog(int32_t id) { DialogBoxParam(1, id, NetDialogOwner(), NetMessageDialogProc, 0); }

// LB_GETCURSEL gives a negative value when nothing is selected, so callers test the lower bound
// before using the result as an index.
LRESULT QueueSelection(HWND dialog, int32_t list) { return SendDlgItemMessage(dialog, list, LB_GETCURSEL, 0, 0); }

void EnableQueueItem(HWND dialog, int32_t id, bool on) {
  if (const HWND item = GetDlgItem(dialog, id)) EnableWindow(item, on ? TRUE : FALSE);
}

// True as soon as one task is in error or being processed. A job without a task queue counts as
// having no such work.
bool SelectedJobHasWork(const RenderNode& node, size_t jobIndex) {
  const TaskQueue* q = node.JobTasks(jobIndex);
  if (q == nullptr) return false;
  for (size_t t = 0; t < q->Count(); ++t)
    if (const TaskRecord* task = q->Task(t); task != nullptr && (task->state == kTaskError || task->state == kTaskProcessing))
      return true;
  return false;
}

void UpdateQueueButtons(HWND dialog) {
  const LRESULT s = QueueSelection(dialog, kQueueJobs);
  const auto n = static_cast<LRESULT>(gQueueWindow.jobIndex.size());
  const bool job = s >= 0 && s < n;
  // The order of the tests matters: the row is known to be in range before it indexes jobIndex.
  const bool work = job && gQueueWindow.node != nullptr &&
                    SelectedJobHasWork(*gQueueWindow.node, gQueueWindow.jobIndex[static_cast<size_t>(s)]);
  EnableQueueItem(dialog, kQueueReset, work);
  EnableQueueItem(dialog, kQueueErrorsDone, work);
  // The moves go by the row among the listed jobs, not by the queue index. With three rows, row 0
  // can only go down, row 2 only up and row 1 both ways; a single row cannot move.
  EnableQueueItem(dialog, kQueueToTop, job && s != 0);
  EnableQueueItem(dialog, kQueueUp, job && s != 0);
  EnableQueueItem(dialog, kQueueToBottom, job && s + 1 != n);
  EnableQueueItem(dialog, kQueueDown, job && s + 1 != n);
  EnableQueueItem(dialog, kQueueDelete, job);
  EnableQueueItem(dialog, kQueueSpare, job);
  const LRESULT node = QueueSelection(dialog, kQueueNodes);
  const bool nodeChosen = node >= 0 && node < static_cast<LRESULT>(gQueueWindow.nodeNames.size());
  EnableQueueItem(dialog, kQueueStopNode, nodeChosen);
  EnableQueueItem(dialog, kQueueCancelTask, nodeChosen);
}

// An empty string stands for no selection, so callers check for it before comparing names.
std::string SelectedName(HWND dialog, int32_t list, const std::vector<std::string>& names) {
  const LRESULT s = QueueSelection(dialog, list);
  return s >= 0 && s < static_cast<LRESULT>(names.size()) ? names[static_cast<size_t>(s)] : std::string();
}

// The vectors are indexed by row, so the list boxes must keep the order of insertion; a sorting
// style in the template would pair rows with the wrong entries.
void AddQueueLine(HWND dialog, int32_t list, const std::string& line, bool select) {
  const LRESULT at = SendDlgItemMessage(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  if (select && at >= 0) SendDlgItemMessage(dialog, list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

void RefreshQueueWindow(HWND dialog) {
  RenderNode* node = gQueueWindow.node;
  if (node == nullptr) return;
  const ResultCode rc = node->RefreshNetLists(false);
  // On failure the old rows and vectors both stay, still matching each other, and only the buttons
  // are worked out again.
  if (rc != kNetOk) {
    // A wait the user cancelled says nothing more; a damaged list is named.
    if (rc != kNetCancelled && !node->ShowDamage()) ShowNetLockError();
    UpdateQueueButtons(dialog);
    return;
  }
  // Read before the reset, which drops the selection, and before the names it is looked up in are
  // cleared.
  const std::string node0 = SelectedName(dialog, kQueueNodes, gQueueWindow.nodeNames);
  SendDlgItemMessage(dialog, kQueueNodes, LB_RESETCONTENT, 0, 0);
  gQueueWindow.nodeNames.clear();
  for (size_t i = 0; i < node->nodeList.Count(); ++i) {
    const NodeRecord* record = node->nodeList.Node(i);
    if (record == nullptr) continue;
    gQueueWindow.nodeNames.push_back(record->name.Str());
    AddQueueLine(dialog, kQueueNodes, node->FormatNodeLine(i), !node0.empty() && record->name.Str() == node0);
  }
  const std::string job0 = SelectedName(dialog, kQueueJobs, gQueueWindow.jobNames);
  SendDlgItemMessage(dialog, kQueueJobs, LB_RESETCONTENT, 0, 0);
  gQueueWindow.jobNames.clear();
  gQueueWindow.jobIndex.clear();
  for (size_t i = 0; i < node->Count(); ++i) {
    const JobRecord* job = node->Job(i);
    const TaskQueue* q = node->JobTasks(i);
    if (job == nullptr || q == nullptr || q->IsPlaceholder()) continue;
    gQueueWindow.jobNames.push_back(job->name.Str());
    gQueueWindow.jobIndex.push_back(i);
    AddQueueLine(dialog, kQueueJobs, node->FormatJobLine(i), !job0.empty() && job->name.Str() == job0);
  }
  // Setting a selection by message sends no LBN_SELCHANGE, so the buttons have to be brought up to
  // date here.
  UpdateQueueButtons(dialog);
}

// The selected entry's job index, false when no job is selected.
bool SelectedJobIndex(HWND dialog, size_t* index) {
  const LRESULT s = QueueSelection(dialog, kQueueJobs);
  // On failure the caller's index is left as it was.
  if (s < 0 || s >= static_cast<LRESULT>(gQueueWindow.jobIndex.size())) return false;
  *index = gQueueWindow.jobIndex[static_cast<size_t>(s)];
  return true;
}

void RunJobCommand(HWND dialog, int32_t id) {
  RenderNode* node = gQueueWindow.node;
  size_t job = 0;
  if (node == nullptr || !SelectedJobIndex(dialog, &job)) return;
  switch (id) {
    case kQueueToTop: node->MoveJobToTop(job); break;
    case kQueueToBottom: node->MoveJobToBottom(job); break;
    case kQueueUp: node->MoveJobUp(job); break;
    case kQueueDown: node->MoveJobDown(job); break;
    case kQueueReset: node->ResetJob(job); break;
    case kQueueErrorsDone: node->MarkErrorsComplete(job); break;
    case kQueueDelete: node->DeleteJob(job); break;
    default: return;
  }
  // A command can change the order or number of jobs, so jobIndex is rebuilt before the next one
  // uses it. The selection follows the job by name to its new row.
  RefreshQueueWindow(dialog);
}

void RunNodeCommand(HWND dialog, int32_t id) {
  RenderNode* node = gQueueWindow.node;
  const LRESULT s = QueueSelection(dialog, kQueueNodes);
  if (node == nullptr || s < 0 || s >= static_cast<LRESULT>(gQueueWindow.nodeNames.size())) return;
  // The node list may have changed under the window: the entry is found by name.
  const std::string& name = gQueueWindow.nodeNames[static_cast<size_t>(s)];
  for (size_t i = 0; i < node->nodeList.Count(); ++i)
    if (const NodeRecord* record = node->nodeList.Node(i); record != nullptr && record->name.Str() == name) {
      if (id == kQueueStopNode)
        node->StopNode(i);
      else
        node->CancelNodeTask(i);
      // Only the first entry with the name is acted on. If the name is no longer in the list, the
      // loop ends and nothing happens.
      return;
    }
}

LRESULT QueueDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      CentreNetDialog(dialog, GetParent(dialog));
      // Needs gQueueWindow.node, which RunQueueWindow sets before it opens the dialog.
      RefreshQueueWindow(dialog);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wParam);
      switch (id) {
        case IDOK:
        case IDCANCEL: EndDialog(dialog, id); return TRUE;
        case kQueueNodes:
        case kQueueJobs:
          // List boxes report other events through the same message, and only a changed selection
          // affects the buttons.
          if (HIWORD(wParam) == LBN_SELCHANGE) UpdateQueueButtons(dialog);
          return TRUE;
        case kQueueRefresh: RefreshQueueWindow(dialog); return TRUE;
        case kQueueToTop:
        case kQueueToBottom:
        case kQueueUp:
        case kQueueDown:
        case kQueueReset:
        case kQueueErrorsDone:
        case kQueueDelete: RunJobCommand(dialog, id); return TRUE;
        case kQueueStopNode:
        case kQueueCancelTask: RunNodeCommand(dialog, id); return TRUE;
        default: return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

// Null until SetNetFolderChooser is called; until then ChooseNetFolderInto returns 0.
NetFolderChooser gNetFolderChooser = nullptr;

}  // namespace

// Over the owner, kept on the screen.
void CentreNetDialog(HWND dialog, HWND owner) {
  RECT d{}, o{};
  if (!GetWindowRect(dialog, &d)) return;
  const int32_t width = d.right - d.left, height = d.bottom - d.top;
  const int32_t screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  if (owner == 0 || !GetWindowRect(owner, &o)) o = RECT{0, 0, screenW, screenH};
  // Half the spare width goes on each side: an owner from 100 to 900 and a dialog 400 wide give
  // 100 + (800 - 400) / 2 = 300.
  int32_t x = o.left + (o.right - o.left - width) / 2;
  int32_t y = o.top + (o.bottom - o.top - height) / 2;
  if (screenW > 0 && x + width > screenW) x = screenW - width;
  if (screenH > 0 && y + height > screenH) y = screenH - height;
  // The left and top limits come last so that they win for a dialog larger than the screen. At
  // 1200 wide on a screen of 1024, x becomes -176 and then 0, which keeps the top left corner in
  // view.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  SetWindowPos(dialog, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Returns 1 only for Yes. No is the default button, so pressing Enter at once does not agree to
// overwriting.
int32_t AskNetOverwriteFolder(const char* jobName, const char* path) {
  char format[256] = {};
  if (LoadResString(kOverwriteQuestion, format) == 0) std::strcpy(format, "Overwrite the folder \"%s\" in %s?");
  // The texts go in where the string says, as texts only.
  std::string text;
  int32_t filled = 0;
  for (const char* c = format; *c != 0; ++c) {
    // The first "%s" takes the job name and the second the path; a further one stays in the text
    // as written. A percent sign inside a name is copied like any other character.
    if (c[0] == '%' && c[1] == 's' && filled < 2) {
      text += filled++ == 0 ? (jobName != nullptr ? jobName : "") : (path != nullptr ? path : "");
      // Steps over the 's'; the loop's own increment steps over the '%'.
      ++c;
    } else {
      text += *c;
    }
  }
  const HWND main = MainFrameWindow();
  return MessageBox(main != 0 ? main : NetDialogOwner(), text.c_str(), "Zentora",
                    MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES
             ? 1
             : 0;
}

void ShowNetListDamaged(const char* text) {
  const HWND main = MainFrameWindow();
  MessageBox(main != 0 ? main : NetDialogOwner(), text != nullptr ? text : "", "Zentora", MB_OK | MB_ICONEXCLAMATION);
}

void ShowNetLockError() { ShowNetMessageDialog(111); }
void ShowNoNetPath() { ShowNetMessageDialog(113); }
void ShowNetServerBusy() { ShowNetMessageDialog(114); }

void RunQueueWindow(RenderNode& node) {
  // One queue window at a time; a second request while it is open does nothing.
  if (gQueueWindow.node != nullptr) return;
  gQueueWindow = QueueWindowState{};
  gQueueWindow.node = &node;
  const HWND main = MainFrameWindow();
  // Blocks until the dialog ends, so the node must outlive this call. Messages are still
  // dispatched meanwhile, which is how a second request can arrive.
  DialogBoxParam(1, kQueueDialog, main != 0 ? main : NetDialogOwner(), QueueDialogProc, 0);
  // Clears the node pointer, which lets the window be opened again.
  gQueueWindow = QueueWindowState{};
}

void SetNetFolderChooser(NetFolderChooser chooser) { gNetFolderChooser = chooser; }

// The path is both the folder offered at the start and the result. Returns 1 when a folder was
// taken; on 0 the path is unchanged.
int32_t ChooseNetFolderInto(std::string* path) {
  if (path == nullptr || gNetFolderChooser == nullptr) return 0;
  char title[256] = {};
  UtlLoadString(kNetFolderTitleStringId, title, sizeof title);
  // 255 characters and the terminator: a longer folder is not offered back.
  char buffer[256] = {};
  std::strncpy(buffer, path->c_str(), sizeof buffer - 1);
  // The chooser works on the buffer in place, and any result other than 1 counts as no choice.
  if (gNetFolderChooser(buffer, sizeof buffer, title) != 1) return 0;
  std::string folder = buffer;
  // Added before the length test so that the separator is counted: 254 characters without one
  // become 255 and pass, while 255 become 256 and are refused.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // Only a folder that is there now, and whose name with its separator fits, is taken.
  if (folder.empty() || folder.size() > 255 || !IsFolder(folder)) return 0;
  *path = folder;
  return 1;
}
