// What a node does with an accepted assignment: render one frame of the job into its
// file, or append rendered frames to the job's output, through the program's
// renderer.
#include "netrender/RenderNode.h"

ResultCode RenderNode::RenderTask(const NetMessage& a) {
  const TaskRecord* first = nullptr;
  for (size_t t = 0; t < a.tasks.Count() && first == nullptr; ++t) first = a.tasks.Task(t);
  if (first == nullptr || renderer == nullptr || !IsFileSafeName(a.jobFolder.Str(), 8)) return kNetFailed;
  const std::string folder = JobFolderPath(a.jobFolder.Get());
  const std::string& command = first->command.Str();
  if (command.compare(0, 6, "Render") == 0) {
    int32_t frame = 0;
    double time = 0;
    OwnedString scene, output;
    // The names come from the shared task list: only a file inside the job folder
    // is ever written.
    if (!ParseRenderCommand(*first, &frame, &time, &scene, &output) || output.IsNull() ||
        !IsPlainFileName(output.Str()))
      return kNetFailed;
    const int32_t i = FindJobIndex(a.jobName.Get());
    if (i < 0) return kNetFailed;
    return renderer->RenderFrameToFile(*this, folder + output.Str(), folder, Job(static_cast<size_t>(i))->id, a.tasks,
                                       time);
  }
  if (command.compare(0, 8, "Assemble") == 0) {
    ResultCode result = kNetOk;
    for (size_t t = 0; t < a.tasks.Count(); ++t) {
      const TaskRecord* task = a.tasks.Task(t);
      if (task == nullptr) continue;
      int32_t frame = 0;
      OwnedString source, output;
      // The source is deleted once it is in: neither name may lead out of the folder.
      if (!ParseAssembleCommand(*task, &frame, &source, &output, a.jobName.Get()) || !IsPlainFileName(source.Str()) ||
          !IsPlainFileName(output.Str())) {
        result = kNetFailed;
        continue;
      }
      const std::string sourcePath = folder + source.Str();
      const ResultCode rc = renderer->AssembleFrame(*this, sourcePath, frame, folder + output.Str(), a.tasks);
      // The frame file goes only once it is safely in the output.
      if (rc == kNetOk)
        NetDeleteFile(sourcePath);
      else
        result = rc;
    }
    return result;
  }
  return kNetFailed;
}
