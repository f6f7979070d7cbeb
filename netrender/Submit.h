#pragma once
// Turning the current document's animation into a network job: the job record and
// folder, the document copy "job.mdl", the textures and the task list.

#include <cstdint>
#include <string>
#include <vector>

#include "netrender/RenderNode.h"

// The frames of a render range.
struct JobFrames {
  double firstTime = 0;
  double step = 0;
  int32_t firstFrame = 0;
  int32_t count = 1;
};
// Mode 1 renders the current frame only.
JobFrames ComputeJobFrames(double start, double end, double current, int32_t mode, double framesPerSecond);

struct NetJobRequest {
  std::string jobNameText;  // "clip.avi": the job is "clip", the animation file "clip.avi"
  JobFrames frames;
  int32_t width = 0;
  int32_t height = 0;
  int32_t mode = 0;
  int32_t rendererKind = kRendererFinal;
  int32_t outputKind = 2;
  ClassId fileType;          // the image writer's class
  std::string extension;     // of the frame files, with its dot
  bool animationWriter = false;
  bool pcLikeNames = false;
  std::vector<uint8_t> settings;
};

// What the job needs from the program's document.
class NetJobSource {
 public:
  virtual ~NetJobSource() = default;
  // Saves a copy of the document at path, leaving the document as it was.
  virtual ResultCode SaveDocumentCopy(const std::string& path) = 0;
  virtual std::vector<std::string> TextureFileNames() { return {}; }
  virtual std::string TextureFolder() { return ""; }
  virtual std::vector<ClassId> JobPlugInIds() { return {}; }
};

// "My long scene" + frame 7 gives "My long scene.0007"; PC-like names give five
// characters, four digits and the extension.
std::string MakeFrameFileName(const std::string& base, int32_t frame, const std::string& extension, bool pcLike);
// 0, or 8 (or the code of the job record or the folder) for a refusal.
ResultCode BuildNetworkJob(RenderNode& node, const NetJobRequest& request, NetJobSource& source);
