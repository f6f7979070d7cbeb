#include "netrender/front/NetJobs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "interchange/AnimationDisk.h"
#include "anim/Playback.h"
#include "app/EDocumnt.h"
#include "app/NetJobName.h"
#include "app/Preferences.h"
#include "interchange/AviReader.h"
#include "interchange/AviWriter.h"
#include "interchange/ImageOutput.h"
#include "model/document/CGModel.h"
#include "model/EscapeCheck.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderViewLink.h"
#include "netrender/Submit.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/VarSet.h"
#include "render/RendererFacade.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/VextFormats.h"
#include "render/plugin/VextOptionsBytes.h"

namespace {

// Two fixed ids, one per built-in writer, so that every node of the program and
// every job it submits agree on them.
constexpr ClassId kNetBmpWriterId{0x7A3E5B01, 0x2C4D, 0x4E6F, {0x8A, 0x10, 0x5B, 0x3C, 0x2D, 0x1E, 0x0F, 0x01}};
constexpr ClassId kNetTgaWriterId{0x7A3E5B01, 0x2C4D, 0x4E6F, {0x8A, 0x10, 0x5B, 0x3C, 0x2D, 0x1E, 0x0F, 0x02}};
// Movies: each node writes its frame as a movie of one frame, and the job's movie is
// assembled from those in frame order.
constexpr ClassId kNetAviWriterId{0x7A3E5B01, 0x2C4D, 0x4E6F, {0x8A, 0x10, 0x5B, 0x3C, 0x2D, 0x1E, 0x0F, 0x03}};

// A job's picture: no side beyond the window system's reach, at most 64 million
// pixels.
constexpr int32_t kNetMaxSide = 32767;
constexpr int64_t kNetMaxPixels = int64_t{1} << 26;
// The error of class 20 posted when the job's plug-in cannot write at the job's size.
constexpr int32_t kNetErrPluginRefused = 24;

ClassId NetClassIdOf(const RuvGuid& g) {
  ClassId id{};
  id.data1 = g.data1;
  id.data2 = g.data2;
  id.data3 = g.data3;
  for (int i = 0; i < 8; ++i) id.data4[i] = g.data4[i];
  return id;
}

// The class id of image-writer plug-in `writer` (its number in the catalog's list).
bool NetPluginWriterId(int32_t writer, ClassId* id) {
  RuvGuid g{};
  if (VextFormatClassId(VextFormatList::kImageWriters, writer, &g) != 0) return false;
  *id = NetClassIdOf(g);
  return true;
}

// How a job's frames are written: by one of the program's writers, or by the
// image-writer plug-in of the job's class.
struct NetWriter {
  enum class Kind { Image, Movie, Plugin } kind = Kind::Image;
  ImageFileKind image = ImageFileKind::Bmp;
  int32_t plugin = -1;  // in the catalog's list of image writers
};

// The writer of the job's file type; false when this node has none of that class.
bool NetWriterOf(const ClassId& id, NetWriter* writer) {
  if (id == kNetBmpWriterId || id == kNetTgaWriterId) {
    writer->kind = NetWriter::Kind::Image;
    writer->image = id == kNetBmpWriterId ? ImageFileKind::Bmp : ImageFileKind::Tga;
    return true;
  }
  if (id == kNetAviWriterId) {
    writer->kind = NetWriter::Kind::Movie;
    return true;
  }
  // Matched exactly: a job of a class the node lacks must not fall to another writer.
  for (int32_t i = 0; i < VextFormatCount(VextFormatList::kImageWriters); ++i)
    if (ClassId c{}; NetPluginWriterId(i, &c) && c == id) {
      writer->kind = NetWriter::Kind::Plugin;
      writer->plugin = i;
      return true;
    }
  return false;
}

// The picture a plug-in writer is handed: the frame in hand, not whatever the
// current renderer holds.
const RdrImage* gNetPluginImage = nullptr;
bool NetPluginPicture(HostPicture* picture) {
  const RdrImage* image = gNetPluginImage;
  if (image == nullptr || image->bitsPerPixel != 24 || image->pixels == nullptr) return false;
  *picture = HostPicture{image->columns, image->rows, image->bytesPerRow, image->pixels, image->alpha};
  return true;
}

// The plug-in writes into a scratch file beside the frame, which takes the frame's
// name only once it is whole: a node that dies or fails mid-write leaves no frame
// file cut short for the assembly or the user to take.
RuvResult NetExportThroughPlugin(const RdrImage& image, int32_t writer, const std::string& path, void* options) {
  const size_t slash = path.rfind('/');
  const std::string scratch = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".zpart-" +
                              std::to_string(::getpid());
  const HostClassServices saved = GetHostClassServices();
  HostClassServices through = saved;
  through.getPicture = &NetPluginPicture;
  through.releasePicture = nullptr;
  gNetPluginImage = &image;
  SetHostClassServices(through);
  RuvResult r = VextExportImage(scratch.c_str(), writer, options);
  SetHostClassServices(saved);
  gNetPluginImage = nullptr;
  if (r == 0 && std::rename(scratch.c_str(), path.c_str()) != 0) r = kRuvMissingObject;
  if (r != 0) std::remove(scratch.c_str());
  return r;
}

// A movie as read back from a job's folder (every size checked against its bytes).
using NetMovie = AviMovie;

RdrImage NetMovieFrame(const NetMovie& movie, std::vector<uint8_t>& pixels) {
  RdrImage image{};
  image.columns = movie.width;
  image.rows = movie.height;
  image.bytesPerRow = movie.stride;
  image.bitsPerPixel = movie.bits;
  image.pixels = pixels.data();
  return image;
}

// The movie's whole frames at the rate, written in one step: true when the file is whole.
bool WriteNetMovie(const std::string& path, const NetMovie& movie, int32_t framesPerSecond) {
  AviWriter writer;
  const RdrRect frame{0, 0, movie.width, movie.height};
  if (!writer.Begin(OpenFileSink(path), AviCodec::Uncompressed, movie.width, movie.height, movie.bits,
                    framesPerSecond, frame))
    return false;
  for (const std::vector<uint8_t>& f : movie.frames) {
    std::vector<uint8_t> pixels = f;
    if (!writer.WriteFrame(NetMovieFrame(movie, pixels))) {
      writer.Abandon();
      return false;
    }
  }
  return writer.End();
}

// The job's frame rate, from two of its render tasks' frames and times (one frame a
// second when it has a single frame).
int32_t NetJobFrameRate(const TaskList& job) {
  bool have = false;
  int32_t f0 = 0;
  double t0 = 0;
  for (size_t i = 0; i < job.Count(); ++i) {
    const TaskRecord* task = job.Task(i);
    int32_t frame = 0;
    double time = 0;
    OwnedString scene, output;
    if (task == nullptr || !ParseRenderCommand(*task, &frame, &time, &scene, &output)) continue;
    if (!have) {
      have = true;
      f0 = frame;
      t0 = time;
    } else if (frame != f0 && time != t0) {
      const double rate = std::fabs((frame - f0) / (time - t0));
      if (std::isfinite(rate) && rate >= 1 && rate <= 1000) return static_cast<int32_t>(std::lround(rate));
    }
  }
  return 1;
}

// The frame of a job at an output size other than the view's: the final render
// draws it again at that size and hands it here.
struct NetSizedFrame {
  const NetWriter* writer = nullptr;
  const TaskList* job = nullptr;
  std::string path;
  int32_t failed = 1;
  bool written = false;  // the renderer handed the frame over
};

// The view's picture stretched to the job's size, nearest pixel: the frame of a scene
// that the final render has nothing to draw again for still comes out at that size.
bool ScaleNetImage(const RdrImage& from, int32_t width, int32_t height, std::vector<uint8_t>& pixels, RdrImage* to) {
  if (from.bitsPerPixel <= 0 || from.bitsPerPixel % 8 != 0 || from.pixels == nullptr || from.columns < 1 ||
      from.rows < 1)
    return false;
  const int32_t bytes = from.bitsPerPixel / 8;
  const int32_t stride = (width * bytes + 3) / 4 * 4;
  pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    const auto sy = static_cast<int32_t>(int64_t{y} * from.rows / height);
    for (int32_t x = 0; x < width; ++x) {
      const auto sx = static_cast<int32_t>(int64_t{x} * from.columns / width);
      std::memcpy(pixels.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes,
                  from.pixels + static_cast<size_t>(sy) * from.bytesPerRow + static_cast<size_t>(sx) * bytes,
                  static_cast<size_t>(bytes));
    }
  }
  *to = from;
  to->columns = width;
  to->rows = height;
  to->bytesPerRow = stride;
  to->alpha = nullptr;
  to->pixels = pixels.data();
  to->header.width = width;
  to->header.height = height;
  to->header.sizeImage = static_cast<uint32_t>(stride) * static_cast<uint32_t>(height);
  return true;
}
NetSizedFrame* gNetSizedFrame = nullptr;

// Writes one frame of the job: 0, or 1 when it could not be written whole. A frame
// file appears whole or not at all, but is not waited for on its way to the disk, as
// the job's lists are not: a frame lost with the machine is rendered again.
int32_t WriteNetFrame(const RdrImage& image, const NetWriter& writer, const TaskList& job, const std::string& path) {
  switch (writer.kind) {
    case NetWriter::Kind::Image:
      return WriteImageFile(image, writer.image, path, FileSync::CacheOnly);
    case NetWriter::Kind::Plugin: {
      // The writer's options as the job was queued with them.
      void* options = nullptr;
      if (RebuildVextOptions(job.settings, &options) != 0) return 1;
      const RuvResult r = NetExportThroughPlugin(image, writer.plugin, path, options);
      ReleaseVextOptions(options);
      return r == 0 ? 0 : 1;
    }
    case NetWriter::Kind::Movie: {
      AviWriter movie;
      const RdrRect frame{0, 0, image.columns, image.rows};
      return movie.Begin(OpenFileSink(path), AviCodec::Uncompressed, image.columns, image.rows, image.bitsPerPixel,
                         NetJobFrameRate(job), frame, image.palette) &&
                     movie.WriteFrame(image) && movie.End()
                 ? 0
                 : 1;
    }
  }
  return 1;
}

int32_t WriteNetSizedFrame(const RdrImage* image) {
  NetSizedFrame* f = gNetSizedFrame;
  if (f == nullptr || image == nullptr) return 1;
  f->failed = WriteNetFrame(*image, *f->writer, *f->job, f->path);
  f->written = true;
  return f->failed;
}
RdrImageFormat gNetSizedFormat{&WriteNetSizedFrame};

// While a frame is rendered at the job's size: the renderer has that output size,
// the format above and an output stream, and gets back what it had afterwards.
class NetOutputSize {
 public:
  NetOutputSize(int32_t width, int32_t height, NetSizedFrame* frame) {
    RdrGetOutputResolution(&savedWidth, &savedHeight);
    stream = NewStream(kStreamFile);
    if (stream >= 0) SetStreamName(stream, frame->path.c_str());
    savedStream = SetOutputStream(stream);
    gNetSizedFrame = frame;
    RdrSetOutputResolution(width, height);
    RdrSetImageFormat(&gNetSizedFormat);
  }
  ~NetOutputSize() {
    RdrSetImageFormat(nullptr);
    if (savedWidth > 0 && savedHeight > 0) RdrSetOutputResolution(savedWidth, savedHeight);
    gNetSizedFrame = nullptr;
    SetOutputStream(savedStream);
    if (stream >= 0) ReleaseStream(stream);
  }
  NetOutputSize(const NetOutputSize&) = delete;
  NetOutputSize& operator=(const NetOutputSize&) = delete;

 private:
  int32_t savedWidth = 0, savedHeight = 0;
  int32_t stream = -1;
  int32_t savedStream = -1;
};

class ProgramRenderer : public TaskRenderer {
 public:
  ResultCode RenderFrameToFile(RenderNode& node, const std::string& outputPath, const std::string& jobFolderPath,
                               uint32_t jobId, const TaskList& job, double time) override {
    NetWriter writer;
    if (!NetWriterOf(job.fileType, &writer) || !std::isfinite(time) || !JobSizeIsSound(job)) return kNetFailed;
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
    RenderViewLink* view = model->activeRenderView;
    // A job at another size than the view's: the final render draws the frame again
    // at the job's size (the scene scaled, not a corner of the view) and writes it.
    view->EnterRenderView();
    RdrRect shown{};
    RdrGetViewRect(&shown);
    view->LeaveRenderView();
    const bool sized = job.width > 0 && (job.width != shown.right - shown.left + 1 ||
                                         job.height != shown.bottom - shown.top + 1);
    NetSizedFrame sizedFrame{&writer, &job, outputPath, 1};
    ResetEscape();
    SetGlobalTime(time, 1);
    if (sized) {
      view->EnterRenderView();
      {
        const NetOutputSize output(job.width, job.height, &sizedFrame);
        model->RenderFinal();
      }
      view->LeaveRenderView();
    } else if (job.renderer == kRendererFinal) {
      model->RenderFinal();
    } else {
      RefreshCurrentModel();
    }
    if (CheckEscape() != 0 || node.GetUserAbort()) return kNetCancelled;
    if (ErrGet(kErrMemory) != 0) {
      ResetErrorHandler(kErrMemory);
      ResetErrorHandler(kErrModel);
      return kNetNoMemory;
    }
    int32_t failed = 1;
    if (sized && sizedFrame.written) {
      failed = sizedFrame.failed;
    } else if (sized) {
      view->EnterRenderView();
      const RdrImage* image = RdrGetImage();
      if (image != nullptr) {
        std::vector<uint8_t> pixels;
        RdrImage scaled{};
        if (ScaleNetImage(*image, job.width, job.height, pixels, &scaled))
          failed = WriteNetFrame(scaled, writer, job, outputPath);
        RdrReleaseImage();
      }
      view->LeaveRenderView();
      if (image == nullptr) return kNetFailed;
    } else {
      // The image is the render view's own: it is taken with the view current.
      view->EnterRenderView();
      const RdrImage* image = RdrGetImage();
      if (image != nullptr) {
        failed = WriteNetFrame(*image, writer, job, outputPath);
        RdrReleaseImage();
      }
      view->LeaveRenderView();
      if (image == nullptr) return kNetFailed;
    }
    if (failed != 0) {
      ResetErrorHandler(kErrModel);
      return kNetNoDisk;
    }
    if (ErrAnyPending()) {
      ResetErrorHandler(kErrModel);
      return kNetFailed;
    }
    return kNetOk;
  }

  // A size read from the folder is bounded before anything is drawn at it; a job
  // without a size keeps the view's.
  static bool JobSizeIsSound(const TaskList& job) {
    if (job.width <= 0 && job.height <= 0) return true;
    return job.width > 0 && job.height > 0 && job.width <= kNetMaxSide && job.height <= kNetMaxSide &&
           int64_t{job.width} * job.height <= kNetMaxPixels;
  }

  // A frame's one-frame movie joins the job's movie: the first frame starts it, any
  // other goes after the frames already there. The job's movie is replaced whole, and
  // the frame's file goes only once it is in.
  ResultCode AssembleFrame(RenderNode&, const std::string& sourcePath, int32_t frame, const std::string& outputPath,
                           const TaskList& job) override {
    if (job.fileType != kNetAviWriterId) return kNetFailed;
    NetMovie source;
    if (!ReadAviMovieFile(sourcePath, &source) || source.frames.size() != 1) return kNetFailed;
    NetMovie movie;
    if (frame != 0 && std::filesystem::exists(outputPath)) {
      if (!ReadAviMovieFile(outputPath, &movie) || movie.width != source.width || movie.height != source.height ||
          movie.bits != source.bits)
        return kNetFailed;
    } else {
      movie = source;
      movie.frames.clear();
    }
    movie.frames.push_back(std::move(source.frames.front()));
    if (!WriteNetMovie(outputPath, movie, NetJobFrameRate(job))) return kNetFailed;
    std::error_code gone;
    std::filesystem::remove(sourcePath, gone);
    return kNetOk;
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
  ClassId id{};
  if (plugin >= kImageWriterFirstPlugin && NetPluginWriterId(plugin - kImageWriterFirstPlugin, &id)) return id;
  return ClassId{};
}

std::vector<ClassId> ProgramPlugInIds() {
  std::vector<ClassId> ids{kNetBmpWriterId, kNetTgaWriterId, kNetAviWriterId};
  // Every image-writer plug-in too: the master gives a node only jobs whose writer
  // it has.
  for (int32_t i = 0; i < VextFormatCount(VextFormatList::kImageWriters); ++i)
    if (ClassId id{}; NetPluginWriterId(i, &id) && std::find(ids.begin(), ids.end(), id) == ids.end())
      ids.push_back(id);
  return ids;
}

TaskRenderer& ProgramTaskRenderer() {
  static ProgramRenderer renderer;
  return renderer;
}

ResultCode QueueCurrentAnimation(RenderNode& node) {
  EDocumnt* document = GetActiveDocument();
  if (document == nullptr || GetCurrentModel() == nullptr) return kNetFailed;
  const RenderAnimSettings& s = GetRenderAnimSettings();
  // A movie: every frame is a movie of its own, assembled into "<job>.avi".
  const bool movie = s.formatKind == 1;
  const ImageFormatEntry* format = movie ? nullptr : ImageFormatAt(s.formatKind - 2);
  if (format == nullptr && !movie) return kNetFailed;
  // The extension: the writer's first pattern without its asterisk.
  char types[128] = {};
  const int32_t bytes = movie ? 0 : ImageWriterFileTypes(format->plugin, types, sizeof types);
  std::string extension = movie ? ".avi" : "";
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
  if (!movie && format->plugin >= kImageWriterFirstPlugin) {
    // The job names the plug-in by its class: without one no node could take it.
    if (ImageWriterClassId(format->plugin) == ClassId{}) return kNetFailed;
    // The nodes write with the options chosen here: options that cannot travel with
    // the job would have the frames written otherwise, so the job is refused.
    if (!FlattenVextOptions(VextOptionsOf(static_cast<uint32_t>(s.exportSettings)), &request.settings))
      return kNetFailed;
    // At another size than the view's the renderer hands the plug-in its pictures:
    // a plug-in that refuses them is refused here, before anything is queued.
    RdrRect view{};
    RdrGetViewRect(&view);
    if ((view.right - view.left + 1 != width || view.bottom - view.top + 1 != height) &&
        ProbeVextExport(format->plugin - kImageWriterFirstPlugin,
                        VextOptionsOf(static_cast<uint32_t>(s.exportSettings))) != 0) {
      ErrQSet(20, 2, kNetErrPluginRefused);
      return kNetFailed;
    }
  }
  request.rendererKind = s.redrawMode == kRendererInteractive ? kRendererInteractive : kRendererFinal;
  request.outputKind = s.formatKind;
  request.fileType = movie ? kNetAviWriterId : ImageWriterClassId(format->plugin);
  request.extension = extension;
  request.animationWriter = movie || format->singleFile != 0;
  if (movie && request.jobNameText.find('.') == std::string::npos) request.jobNameText += ".avi";
  request.pcLikeNames = NetPrefInt("PCLikeNames") != 0;
  ActiveDocumentSource source;
  return BuildNetworkJob(node, request, source);
}
