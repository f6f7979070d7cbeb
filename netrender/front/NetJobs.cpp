#include "netrender/front/NetJobs.h"

#include <cmath>
#include <cstring>

#include "anim/AnimationDisk.h"
#include "anim/Playback.h"
#include "app/EDocumnt.h"
#include "app/NetJobName.h"
#include "app/Preferences.h"
#include "interchange/ImageOutput.h"
#include "model/CGModel.h"
#include "model/EscapeCheck.h"
#include "model/ModelServices.h"
#include "model/RenderViewLink.h"
#include "netrender/Submit.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/VarSet.h"
#include "render/RendererFacade.h"

namespace {

// Two fixed ids, one per built-in writer, so that every node of the program and
// every job it submits agree on them.
constexpr ClassId kNetBmpWriterId{0x7A3E5B01, 0x2C4D, 0x4E6F, {0x8A, 0x10, 0x5B, 0x3C, 0x2D, 0x1E, 0x0F, 0x01}};
constexpr ClassId kNetTgaWriterId{0x7A3E5B01, 0x2C4D, 0x4E6F, {0x8A, 0x10, 0x5B, 0x3C, 0x2D, 0x1E, 0x0F, 0x02}};

bool NetWriterKindOf(const ClassId& id, ImageFileKind* kind) {
  if (id == kNetBmpWriterId) {
    *kind = ImageFileKind::Bmp;
    return true;
  }
  if (id == kNetTgaWriterId) {
    *kind = ImageFileKind::Tga;
    return true;
  }
  return false;
}

class ProgramRenderer : public TaskRenderer {
 public:
  ResultCode RenderFrameToFile(RenderNode& node, const std::string& outputPath, const std::string& jobFolderPath,
                               uint32_t jobId, const TaskList& job, double time) override {
    ImageFileKind kind = ImageFileKind::Bmp;
    if (!NetWriterKindOf(job.fileType, &kind) || !std::isfinite(time)) return kNetFailed;
    if (!documentOpen || openJobId != jobId) {
      if (documentOpen && CloseJobDocuments(1) != 1) return kNetFailed;
      const std::string document = jobFolderPath + "job.mdl";
      if (OpenDocumentFile(document.c_str()) == 0 || GetActiveDocument() == nullptr) {
        const bool memory = ErrGet(kErrMemory) != 0;
        ResetErrorHandler(kErrStreamFormat);
        ResetErrorHandler(kErrStreamIO);
        ResetErrorHandler(kErrReader);
        return memory ? kNetNoMemory : kNetFailed;
      }
      documentOpen = true;
      openJobId = jobId;
    }
    CGModel* model = GetCurrentModel();
    if (model == nullptr || model->activeRenderView == nullptr) return kNetFailed;
    ResetEscape();
    SetGlobalTime(time, 1);
    if (job.renderer == kRendererFinal)
      model->RenderFinal();
    else
      RefreshCurrentModel();
    if (CheckEscape() != 0 || node.GetUserAbort()) return kNetCancelled;
    if (ErrGet(kErrMemory) != 0) {
      ResetErrorHandler(kErrMemory);
      ResetErrorHandler(kErrModel);
      return kNetNoMemory;
    }
    // The image is the render view's own: it is taken with the view current.
    RenderViewLink* view = model->activeRenderView;
    view->EnterRenderView();
    const RdrImage* image = RdrGetImage();
    const int32_t failed = image != nullptr ? WriteImageFile(*image, kind, outputPath) : 1;
    if (image != nullptr) RdrReleaseImage();
    view->LeaveRenderView();
    if (image == nullptr) return kNetFailed;
    if (failed != 0) return kNetNoDisk;
    if (ErrAnyPending()) {
      ResetErrorHandler(kErrModel);
      return kNetFailed;
    }
    return kNetOk;
  }

  // The program's writers put each frame in a file of its own: a job of theirs has
  // no frames to append.
  ResultCode AssembleFrame(RenderNode&, const std::string&, int32_t, const std::string&, const TaskList&) override {
    return kNetFailed;
  }

  int32_t CloseJobDocuments(int32_t discard) override {
    for (EDocumnt* d = GetActiveDocument(); d != nullptr; d = GetActiveDocument()) {
      if (discard == 1) DocSetDirty(d, 0);
      if (DocClose(d) == 0 || GetActiveDocument() == d) return 0;
    }
    documentOpen = false;
    return 1;
  }

 private:
  bool documentOpen = false;
  uint32_t openJobId = 0;
};

// The active document as the job's "job.mdl"; the document keeps its changed flag
// and its tie to its own file.
class ActiveDocumentSource : public NetJobSource {
 public:
  ResultCode SaveDocumentCopy(const std::string& path) override {
    EDocumnt* document = GetActiveDocument();
    if (document == nullptr) return kNetFailed;
    const int32_t dirty = DocIsDirty(document);
    const int32_t hasFile = DocHasFile(document);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const int32_t saved = DocSaveToPath(document, folder.c_str(), name.c_str());
    DocSetDirty(document, dirty);
    DocSetHasFile(document, hasFile);
    return saved == 1 && !ErrAnyPending() ? kNetOk : kNetFailed;
  }
};

int32_t NetPrefInt(const char* name) {
  int32_t value = 0;
  const MemHandle prefs = GetPrefs();
  if (prefs == 0 || GetVarValue(prefs, name, kVarINTR, &value) != 0) return 0;
  return value;
}

}  // namespace

ClassId ImageWriterClassId(int32_t plugin) {
  if (plugin == kImageWriterBmp) return kNetBmpWriterId;
  if (plugin == kImageWriterTga) return kNetTgaWriterId;
  return ClassId{};
}

std::vector<ClassId> ProgramPlugInIds() { return {kNetBmpWriterId, kNetTgaWriterId}; }

TaskRenderer& ProgramTaskRenderer() {
  static ProgramRenderer renderer;
  return renderer;
}

ResultCode QueueCurrentAnimation(RenderNode& node) {
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr || GetCurrentModel() == nullptr) return kNetFailed;
  const RenderAnimSettings& s = GetRenderAnimSettings();
  const ImageFormatEntry* format = ImageFormatAt(s.formatKind - 2);
  if (format == nullptr) return kNetFailed;
  // The extension: the writer's first pattern without its asterisk.
  char types[128] = {};
  const int32_t bytes = ImageWriterFileTypes(format->plugin, types, sizeof types);
  std::string extension;
  if (bytes > 0) {
    const char* pattern = types + std::strlen(types) + 1;
    if (*pattern != 0) ++pattern;
    extension = pattern;
    extension = extension.substr(0, extension.find_first_of(";,"));
  }
  NetJobRequest request;
  request.jobNameText = GetNetJobName();
  request.mode = s.rangeMode == 1 ? 1 : 0;
  request.frames = ComputeJobFrames(s.range.start, s.range.end, s.range.current, request.mode, s.frameRate);
  int32_t width = 0, height = 0;
  RdrGetOutputResolution(&width, &height);
  if (width <= 0 || height <= 0) {
    RdrRect rect{};
    RdrGetViewRect(&rect);
    width = rect.right - rect.left + 1;
    height = rect.bottom - rect.top + 1;
  }
  request.width = width;
  request.height = height;
  request.rendererKind = s.redrawMode == kRendererInteractive ? kRendererInteractive : kRendererFinal;
  request.outputKind = s.formatKind;
  request.fileType = ImageWriterClassId(format->plugin);
  request.extension = extension;
  request.animationWriter = format->singleFile != 0;
  request.pcLikeNames = NetPrefInt("PCLikeNames") != 0;
  ActiveDocumentSource source;
  return BuildNetworkJob(node, request, source);
}
