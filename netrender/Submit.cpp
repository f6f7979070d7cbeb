/*
 * Turns a render request into a queued network job. The job is entered in the shared queue under
 * the folder lock, the lock is let go while the model and textures are copied into the job's
 * folder, and it is taken again to write the task list. Because the queue can change in between,
 * the job is found again by name, folder and id rather than by a kept pointer or index. A cancel
 * during the copying or task building takes the queued job out again.
 */
#include "netrender/Submit.h"

#include <cmath>
#include <cstdio>

// Both ends of the range are rendered: 0 to 2 s at 25 fps gives 2 * 25 rounded, plus 1, so 51
// frames. Mode 1, a frame rate that is not positive or a range that is not finite falls back to
// one frame at the current time with step 0.
JobFrames ComputeJobFrames(double start, double end, double current, int32_t mode, double fps) {
  JobFrames f;
  if (mode == 1 || !(fps > 0) || !std::isfinite(start) || !std::isfinite(end)) {
    f.firstTime = current;
    f.step = 0;
    f.count = 1;
    f.firstFrame = std::isfinite(current) && fps > 0 ? static_cast<int32_t>(fps * current + 0.5) : 0;
    return f;
  }
  f.step = 1.0 / fps;
  f.count = static_cast<int32_t>(std::fabs(end - start) * fps + 0.5) + 1;
  f.firstTime = start;
  if (end < start) f.step = -f.step;
  // A backward range steps through time from start down to end, but its numbers still rise from
  // the lower end: 2 s to 0 s at 25 fps gives number 0 to time 2.0 and number 50 to time 0.
  const double t = end < start ? end : start;
  f.firstFrame = static_cast<int32_t>(fps * t + 0.5);
  return f;
}

// The number is always four digits: 7 gives "0007", a negative frame "0000", and 12345 wraps to
// "2345". Only the PC-like form carries the extension; the other is at most 23 + 1 + 4 = 28
// characters.
std::string MakeFrameFileName(const std::string& base, int32_t frame, const std::string& extension, bool pcLike) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(frame < 0 ? 0 : frame % 10000));
  if (pcLike) return base.substr(0, 5) + digits + extension;
  return base.substr(0, 23) + "." + digits;
}

namespace {

// Tries the lock without waiting; if it cannot be had, the job stays in the queue.
void AbandonJob(RenderNode& node, const std::string& name, const std::string& folder) {
  if (node.LockFolder(0) != kNetOk) return;
  if (node.LoadList(0) == kNetOk) {
    for (size_t i = 0; i < node.Count(); ++i)
      if (const JobRecord* j = node.Job(i); j && j->name.Str() == name && j->folder.Str() == folder) {
        // Gets a record of its own, so the argument does not depend on the queue entry being
        // removed.
        node.RemoveJob(JobRecord(name.c_str(), folder.c_str(), 0, j->id));
        break;
      }
    node.CloseList();
  }
  node.UnlockFolder();
}

}  // namespace

ResultCode BuildNetworkJob(RenderNode& node, const NetJobRequest& request, NetJobSource& source) {
  const NetFrontEndOps* ui = node.FrontEnd();
  if (node.GetNetPath() == nullptr) {
    if (ui != nullptr && ui->showNoNetPath != nullptr) ui->showNoNetPath();
    return kNetFailed;
  }
  // Cuts at the first dot: "scene.v2.mdl" becomes "scene", and ".mdl" becomes empty and is refused
  // below.
  const std::string jobName = request.jobNameText.substr(0, request.jobNameText.find('.'));
  if (jobName.empty() || request.frames.count < 1) return kNetFailed;
  if (node.LockFolder(node.timeouts.lockWait) != kNetOk) {
    if (ui != nullptr && ui->showLockError != nullptr) ui->showLockError();
    return kNetFailed;
  }
  if (node.LoadList(0) != kNetOk) {
    node.UnlockFolder();
    // A damaged queue takes no job: the user is told why.
    if (node.Refused()) node.ShowDamage();
    return kNetFailed;
  }
  JobRecord* created = nullptr;
  node.CreateJobRecord(jobName.c_str(), &created);
  // Copied now, since the record behind the pointer may not survive a reread of the queue in
  // MakeJobFolder.
  const std::string folder = created->folder.Str();
  const ResultCode made = node.MakeJobFolder(*created);
  if (made != kNetOk) {
    // MakeJobFolder read the queue again if it asked; the new job goes either way.
    if (!node.HoldsFolderLock()) return made;
    if (!node.IsOpened()) node.OpenList(0);
    for (size_t i = 0; i < node.Count(); ++i)
      if (const JobRecord* j = node.Job(i); j && j->name.Str() == jobName && j->folder.Str() == folder) {
        node.RemoveJob(JobRecord(jobName.c_str(), folder.c_str(), 0, j->id));
        break;
      }
    node.CloseList();
    node.UnlockFolder();
    return made;
  }
  uint32_t jobId = 0;
  if (const int32_t i = node.FindJobIndex(jobName.c_str()); i >= 0) jobId = node.Job(static_cast<size_t>(i))->id;
  if (!node.IsOpened()) node.OpenList(0);
  node.CloseList();
  // The copying below can take long, so other nodes get the folder meanwhile.
  node.UnlockFolder();

  const std::string jobFolder = node.JobFolderPath(folder.c_str());
  if (source.SaveDocumentCopy(jobFolder + "job.mdl") != kNetOk || node.CheckCancel() != 0) {
    AbandonJob(node, jobName, folder);
    return kNetFailed;
  }
  NetCopyFileList(jobFolder, source.TextureFolder(), source.TextureFileNames(), nullptr);
  if (node.CheckCancel() != 0) {
    AbandonJob(node, jobName, folder);
    return kNetFailed;
  }
  // The description only points to this record, so it must outlive the building of the task list.
  JobRecord record(jobName.c_str(), folder.c_str(), 0, jobId);
  JobDescriptionRecord description;
  description.job = &record;
  description.renderer = request.rendererKind;
  description.width = request.width;
  description.height = request.height;
  description.fileTypeKind = request.outputKind < 2 ? request.outputKind : 2;
  description.fileType = request.fileType;
  description.settings = request.settings;
  description.vextIds = source.JobPlugInIds();
  TaskList tasks(description, node.Folder());
  double t = request.frames.firstTime;
  for (int32_t L = 0; L < request.frames.count; ++L) {
    const int32_t n = request.frames.firstFrame + L;
    std::string output;
    int32_t frame = n;
    if (request.mode == 1) {
      // A single picture needs no frame number in its name, and its task carries frame 0.
      output = request.pcLikeNames ? folder.substr(0, 8) + request.extension : jobName.substr(0, 30);
      frame = 0;
    } else {
      const std::string base = request.pcLikeNames ? folder.substr(0, 4) : jobName.substr(0, 26);
      output = MakeFrameFileName(base, n, request.extension, request.pcLikeNames);
    }
    auto render = std::make_unique<TaskRecord>();
    // The scene a render task names is its job's folder, where "job.mdl" lies.
    SetRenderCommand(*render, frame, t, folder.c_str(), output.c_str());
    // A task's number is its position in the list, so it is taken before the append. With an
    // animation writer the second frame gets render task 2 and assemble task 3.
    render->number = static_cast<int32_t>(tasks.Count());
    const int32_t renderNumber = render->number;
    tasks.Append(std::move(render));
    if (request.animationWriter) {
      auto assemble = std::make_unique<TaskRecord>();
      SetAssembleCommand(*assemble, frame, output.c_str(), request.jobNameText.c_str());
      // Holds the assembly back until its own frame is rendered; the dependency names the job and
      // the render task's number.
      assemble->dependencies.emplace_back(jobName.c_str(), renderNumber);
      assemble->number = static_cast<int32_t>(tasks.Count());
      tasks.Append(std::move(assemble));
    }
    t += request.frames.step;
  }
  if (node.CheckCancel() != 0) {
    AbandonJob(node, jobName, folder);
    return kNetFailed;
  }
  if (node.LockFolder(node.timeouts.lockWait) != kNetOk) {
    if (ui != nullptr && ui->showLockError != nullptr) ui->showLockError();
    return kNetFailed;
  }
  // The job may have gone meanwhile (deleted from the queue window, or given up as
  // abandoned): its tasks are written only while it is still queued.
  bool queued = false;
  if (node.LoadList(0) == kNetOk) {
    for (size_t i = 0; i < node.Count() && !queued; ++i)
      if (const JobRecord* j = node.Job(i); j && j->name.Str() == jobName && j->folder.Str() == folder && j->id == jobId)
        queued = true;
    node.Abandon();
  }
  if (!queued) {
    node.UnlockFolder();
    return kNetFailed;
  }
  // Written while the folder lock is still held; a failure to open or to close is what the caller
  // gets.
  ResultCode rc = tasks.OpenList(0);
  if (rc == kNetOk) rc = tasks.CloseList();
  node.UnlockFolder();
  return rc;
}
