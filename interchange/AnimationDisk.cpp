/*
 * Renders the current model over a range of times and stores the result as a movie or as numbered
 * picture files, and binds the script words that set up and start such a run. The words fill one
 * shared settings record; RenderAnimationToDisk copies it, plans the frames, then for each frame
 * sets the time, redraws and writes a picture. At normal size the picture is fetched from the
 * renderer and written here, while at the output size the renderer calls back through an installed
 * image format, and shared counters tell the run what happened. The renderer format, output
 * stream, stream name and auto-keying are changed for the run and put back at its end. Model,
 * renderer and file access go through a replaceable table of operations.
 */
#include "interchange/AnimationDisk.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <vector>

#include "anim/AutoKey.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "core/GlobVars.h"
#include "interchange/MovieOutput.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/EscapeCheck.h"
#include "model/GeometryHelpers.h"
#include "model/document/ModelServices.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "platform/win/Win.h"
#include "render/RendererFacade.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/VextFormats.h"
#include "script/Intrprt.h"
#include "script/Registration.h"

namespace {

// Errors of group 16 the run and the movie words post.
constexpr int32_t kAnimDiskErrWrite = 24;
constexpr int32_t kAnimDiskErrNoMovies = 40;
constexpr int32_t kAnimDiskErrMovieOpen = 49;
constexpr int32_t kAnimDiskErrNoPicture = 50;
// Of group 20: an image-writer plug-in that refuses its settings.
constexpr int32_t kAnimDiskErrPluginRefused = 24;
constexpr int32_t kAnimDiskPromptOverwrite = 42;
constexpr int32_t kAnimDiskPromptWeirdMovie = 44;
constexpr int32_t kAnimDiskCaptionString = 32;
// Progress texts: "Rendering frame ", " of " and the text left when the run ends.
constexpr int32_t kAnimDiskFrameString = 1278;
constexpr int32_t kAnimDiskOfString = 1279;
constexpr int32_t kAnimDiskDoneString = 1271;
constexpr int32_t kAnimDiskProgressChars = 64;
// Times scripts may give, as for behaviours' keys.
constexpr double kAnimDiskTimeLimit = 1e8;
// Highest frame rate SetRenderAnimVars2 accepts; the lowest is 1, which also keeps the division in
// PlanAnimFrames away from zero.
constexpr int32_t kAnimDiskRateLimit = 1000;

// The table as the catalog holds it now: the program's two writers, then one entry
// per image-writer plug-in.
std::vector<ImageFormatEntry> gAnimDiskFormatTable;
const std::vector<ImageFormatEntry>& AnimDiskFormatTable() {
  const size_t count = kImageWriterFirstPlugin + static_cast<size_t>(VextFormatCount(VextFormatList::kImageWriters));
  // The entries hold nothing but numbers, so an unchanged count means an unchanged table. A
  // rebuild moves the entries, so a pointer from ImageFormatAt must not be kept across a change of
  // the plug-in count.
  if (gAnimDiskFormatTable.size() != count) {
    gAnimDiskFormatTable = {{kImageWriterBmp, 0}, {kImageWriterTga, 0}};
    for (int32_t p = kImageWriterFirstPlugin; static_cast<size_t>(p) < count; ++p) gAnimDiskFormatTable.push_back({p, 0});
  }
  return gAnimDiskFormatTable;
}
// Writer numbers from kImageWriterFirstPlugin up stand for catalog positions: subtracting that
// constant gives the index the catalog functions take. The count is asked anew on every call.
bool IsPluginWriter(int32_t plugin) {
  return plugin >= kImageWriterFirstPlugin &&
         plugin - kImageWriterFirstPlugin < VextFormatCount(VextFormatList::kImageWriters);
}

struct WriterTypes {
  const char* list;  // description, zero, patterns, zero
  // Length of the whole list. It has to be stored because the text contains zeros, so strlen would
  // stop after the description.
  int32_t bytes;
  ImageFileKind kind;
};
// Indexed by writer number in WriterOf, so the order must follow kImageWriterBmp and
// kImageWriterTga.
const WriterTypes kWriterTypes[] = {
    {"Windows bitmap\0*.bmp;*.dib\0", 27, ImageFileKind::Bmp},
    {"Targa picture\0*.tga;*.vda,*.icb\0", 33, ImageFileKind::Tga},
};

RenderAnimSettings gAnimDiskSettings;
// Set once the model's times have been copied into the settings, so that later calls keep what
// scripts stored.
bool gAnimDiskSettingsRead = false;

// ---- the program's own reaches ----

int32_t AnimDiskModelTimes(double* start, double* end, double* current, int32_t* rate) {
  // The time base is asked for only when there is a current model; without either, the outputs
  // stay untouched and 0 is returned.
  const CGTimeBase* base = GetCurrentModel() != nullptr ? CurrentTimeBase() : nullptr;
  if (base == nullptr) return 0;
  *start = base->GetStart();
  *end = base->GetEnd();
  *current = base->GetCurrent();
  *rate = base->GetFPS();
  return 1;
}
const RdrImage* AnimDiskFrameImage() { return RdrGetImage(); }
void AnimDiskFinalRender() {
  if (CGModel* model = GetCurrentModel()) model->RenderFinal();
}

const AnimDiskOps kAnimDiskDefaults{&AnimDiskModelTimes, &SetGlobalTime, &RefreshCurrentModel,
                                    &AnimDiskFrameImage, &RdrReleaseImage, &CheckEscape,
                                    &OpenFileSink,       &IsHighResRender, &AnimDiskFinalRender};
// Borrowed, not owned: null means the defaults above. RenderAnimationToDisk also looks at this
// pointer to decide how to refresh the views after a run.
const AnimDiskOps* gAnimDiskOps = nullptr;
const AnimDiskProgress* gAnimDiskProgress = nullptr;

// The installed operations with the program's own in the empty entries.
AnimDiskOps AnimDiskReach() {
  // Works on a copy, so filling the gaps changes neither the installed table nor the defaults. A
  // caller may therefore install a table with just the entries it wants to replace.
  AnimDiskOps o = gAnimDiskOps != nullptr ? *gAnimDiskOps : kAnimDiskDefaults;
  if (o.modelTimes == nullptr) o.modelTimes = kAnimDiskDefaults.modelTimes;
  if (o.showTime == nullptr) o.showTime = kAnimDiskDefaults.showTime;
  if (o.redrawViews == nullptr) o.redrawViews = kAnimDiskDefaults.redrawViews;
  if (o.frameImage == nullptr) o.frameImage = kAnimDiskDefaults.frameImage;
  if (o.releaseImage == nullptr) o.releaseImage = kAnimDiskDefaults.releaseImage;
  if (o.escape == nullptr) o.escape = kAnimDiskDefaults.escape;
  if (o.openSink == nullptr) o.openSink = kAnimDiskDefaults.openSink;
  if (o.isHighRes == nullptr) o.isHighRes = kAnimDiskDefaults.isHighRes;
  if (o.finalRender == nullptr) o.finalRender = kAnimDiskDefaults.finalRender;
  return o;
}

// Pictures the renderer wrote at the output size during a run, and whether one could
// not be written.
int32_t gAnimDiskOutputWrites = 0;
// Set by the renderer callbacks below and cleared at the start of a run. Once set it stays set, so
// the run ends at that frame.
bool gAnimDiskOutputFailed = false;

std::string AnimDiskStreamFolder(int32_t stream);
std::string AnimDiskStreamName(int32_t stream);

// The program's own writers as the renderer's image formats: the picture goes whole
// to the file of the current output stream, or leaves no file.
int32_t AnimDiskWriteOutput(const RdrImage* image, ImageFileKind kind) {
  // The callback receives an image and no path, so the file is found through the output stream,
  // which the run has renamed for the current frame. A missing image, stream or sink counts as a
  // failed write.
  const int32_t stream = GetOutputStream();
  std::unique_ptr<OutputSink> sink =
      image != nullptr && stream >= 0
          ? AnimDiskReach().openSink(AnimDiskStreamFolder(stream) + AnimDiskStreamName(stream))
          : nullptr;
  const int32_t failed = sink ? WriteImageFile(*image, kind, *sink) : 1;
  if (failed != 0) {
    gAnimDiskOutputFailed = true;
  } else {
    ++gAnimDiskOutputWrites;
  }
  return failed;
}
// The renderer's format entry passes just the image, so each file kind needs a function of its
// own.
int32_t AnimDiskWriteBmp(const RdrImage* image) { return AnimDiskWriteOutput(image, ImageFileKind::Bmp); }
int32_t AnimDiskWriteTga(const RdrImage* image) { return AnimDiskWriteOutput(image, ImageFileKind::Tga); }
// AnimDiskImageFormat indexes this array with the writer number, so its order must match that of
// kWriterTypes.
RdrImageFormat gAnimDiskFormats[] = {{&AnimDiskWriteBmp}, {&AnimDiskWriteTga}};

// The picture a plug-in writer is sent: the image in hand instead of the renderer's
// current one, so that the frame written is the frame the run took.
const RdrImage* gAnimDiskPluginImage = nullptr;
bool AnimDiskPluginPicture(HostPicture* picture) {
  const RdrImage* image = gAnimDiskPluginImage;
  // Only 24-bit pictures with pixels in memory are handed on; anything else tells the plug-in that
  // there is no picture.
  if (image == nullptr || image->bitsPerPixel != 24 || image->pixels == nullptr) return false;
  *picture = HostPicture{image->columns, image->rows, image->bytesPerRow, image->pixels, image->alpha};
  return true;
}

// The picture written to the file through image-writer plug-in `plugin`; the
// plug-in's code.
RuvResult AnimDiskExportThrough(const RdrImage* image, int32_t plugin, void* options, const std::string& path) {
  if (image == nullptr || !IsPluginWriter(plugin)) return kRuvMissingObject;
  // The host services are swapped for the length of one export and then restored. Without the
  // restore, later plug-in calls would go on asking AnimDiskPluginPicture, which has no image once
  // the export is over.
  const HostClassServices saved = GetHostClassServices();
  HostClassServices through = saved;
  through.getPicture = &AnimDiskPluginPicture;
  // The image belongs to the caller, which releases it itself, so the plug-in gets no release
  // function.
  through.releasePicture = nullptr;
  gAnimDiskPluginImage = image;
  SetHostClassServices(through);
  const RuvResult r = VextExportImage(path.c_str(), plugin - kImageWriterFirstPlugin, options);
  SetHostClassServices(saved);
  gAnimDiskPluginImage = nullptr;
  return r;
}

// The plug-in writer the renderer writes its output-size pictures with.
int32_t gAnimDiskPluginWriter = -1;
// Kept beside the writer number because the renderer's callback has no argument for either.
// AnimDiskImageFormat sets both.
void* gAnimDiskPluginOptions = nullptr;
int32_t AnimDiskWritePlugin(const RdrImage* image) {
  const int32_t stream = GetOutputStream();
  const RuvResult r =
      stream >= 0 ? AnimDiskExportThrough(image, gAnimDiskPluginWriter, gAnimDiskPluginOptions,
                                          AnimDiskStreamFolder(stream) + AnimDiskStreamName(stream))
                  : kRuvMissingObject;
  if (r != 0) {
    gAnimDiskOutputFailed = true;
  } else {
    ++gAnimDiskOutputWrites;
  }
  // The renderer's callback reports plain success or failure, so the plug-in's own code is reduced
  // to 0 or 1 here.
  return r != 0 ? 1 : 0;
}
RdrImageFormat gAnimDiskPluginFormat{&AnimDiskWritePlugin};

const WriterTypes* WriterOf(int32_t plugin) {
  return plugin >= 0 && plugin < static_cast<int32_t>(std::size(kWriterTypes)) ? &kWriterTypes[plugin] : nullptr;
}

// Cuts at most `bytes` bytes of the text without splitting a character.
std::string AnimDiskCut(const char* text, int32_t bytes) {
  // Null gives an empty text, and text beyond 255 bytes is dropped before the cut proper.
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "%s", text != nullptr ? text : "");
  IntlTruncText(buffer, bytes, 0);
  return buffer;
}

std::string AnimDiskStreamFolder(int32_t stream) {
  // Callers join this directly with the stream name, so the folder must carry its own closing
  // separator. The zeroed buffer yields an empty string if nothing is filled in.
  char folder[1024] = {};
  GetStreamPath(stream, folder, sizeof folder);
  return folder;
}

std::string AnimDiskStreamName(int32_t stream) {
  char name[512] = {};
  GetStreamName(stream, name, sizeof name);
  return name;
}

bool AnimDiskFileExists(const std::string& path) {
  struct stat info;
  // True for whatever exists under that path, a folder included.
  return ::stat(path.c_str(), &info) == 0;
}

int32_t AskOverwrite() {
  char caption[256] = {};
  char text[256] = {};
  UtlLoadString(kAnimDiskCaptionString, caption, sizeof caption);
  GetPromptText(text, 16, kAnimDiskPromptOverwrite, 0);
  // The box belongs to the current modal parent, or to the active window when there is none. Any
  // answer but OK counts as no.
  HWND owner = GetModalParent();
  if (owner == 0) owner = GetActiveWindow();
  return MessageBox(owner, text, caption, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK ? 1 : 0;
}

// Writes the current image to the file; 0, or 1 when it could not be written whole.
int32_t WriteFrameFile(const AnimDiskOps& ops, ImageFileKind kind, const std::string& path) {
  const RdrImage* image = ops.frameImage();
  // With no image there is nothing to release. From here on the image is released on both
  // outcomes, also when the sink could not be opened.
  if (image == nullptr) return 1;
  std::unique_ptr<OutputSink> sink = ops.openSink(path);
  const int32_t failed = sink ? WriteImageFile(*image, kind, *sink) : 1;
  ops.releaseImage();
  return failed;
}

// Writes the current image through the plug-in; 0, or 1 when it refused.
int32_t WritePluginFrame(const AnimDiskOps& ops, int32_t plugin, void* options, const std::string& path) {
  // The image stays held while the plug-in reads it through AnimDiskPluginPicture, so it must not
  // be released before the export returns.
  const RdrImage* image = ops.frameImage();
  if (image == nullptr) return 1;
  const RuvResult r = AnimDiskExportThrough(image, plugin, options, path);
  ops.releaseImage();
  return r != 0 ? 1 : 0;
}

// The progress of a run: open for more than one frame, each frame's text and value,
// and the closing text, whichever way the run ends.
class AnimDiskProgressScope {
 public:
  explicit AnimDiskProgressScope(int32_t count) : count_(count) {
    // progress_ stays null for a single frame or when no progress is installed, and the other
    // methods take null as nothing to do. Each callback in the table may be missing too.
    if (count_ > 1 && gAnimDiskProgress != nullptr) progress_ = gAnimDiskProgress;
    if (progress_ != nullptr && progress_->begin != nullptr) progress_->begin();
  }
  ~AnimDiskProgressScope() { Close(); }
  AnimDiskProgressScope(const AnimDiskProgressScope&) = delete;
  AnimDiskProgressScope& operator=(const AnimDiskProgressScope&) = delete;

  void Frame(int32_t i) {
    if (progress_ == nullptr) return;
    // The buffers are zeroed and one byte longer than the size passed on, so the texts stay
    // terminated. Two such texts and two 32-bit numbers fit easily into the 192 bytes of the
    // joined text.
    char frame[kAnimDiskProgressChars + 1] = {};
    char of[kAnimDiskProgressChars + 1] = {};
    UtlLoadString(kAnimDiskFrameString, frame, kAnimDiskProgressChars);
    UtlLoadString(kAnimDiskOfString, of, kAnimDiskProgressChars);
    char text[3 * kAnimDiskProgressChars] = {};
    // Frames are counted from 1 in the text and from 0 in the value. For 31 frames, the first
    // shows 1 of 31 with value 0, the last 31 of 31 with 30 / 31 * 100, cut to 96.
    std::snprintf(text, sizeof text, "%s%ld%s%ld", frame, static_cast<long>(i + 1), of, static_cast<long>(count_));
    if (progress_->text != nullptr) progress_->text(text);
    if (progress_->value != nullptr)
      progress_->value(static_cast<int32_t>(static_cast<double>(i) / count_ * 100.0));
  }
  void Close() {
    if (progress_ == nullptr) return;
    char done[kAnimDiskProgressChars + 1] = {};
    UtlLoadString(kAnimDiskDoneString, done, kAnimDiskProgressChars);
    if (progress_->text != nullptr) progress_->text(done);
    if (progress_->end != nullptr) progress_->end();
    // Makes a second call harmless: the run closes the progress itself and the destructor calls
    // Close again.
    progress_ = nullptr;
  }

 private:
  int32_t count_;
  const AnimDiskProgress* progress_ = nullptr;
};

}  // namespace

int32_t ImageFormatCount() { return static_cast<int32_t>(AnimDiskFormatTable().size()); }

const ImageFormatEntry* ImageFormatAt(int32_t i) {
  // An index outside the table gives null, so callers may pass unchecked numbers such as -1 for no
  // choice.
  return i >= 0 && i < ImageFormatCount() ? &AnimDiskFormatTable()[static_cast<size_t>(i)] : nullptr;
}

// Fills in the description and pattern list a file dialog needs and returns the bytes used, or 0
// when the writer is unknown, has no name or patterns, or does not fit.
int32_t ImageWriterFileTypes(int32_t plugin, char* out, int32_t size) {
  if (IsPluginWriter(plugin)) {
    const int32_t writer = plugin - kImageWriterFirstPlugin;
    const std::string name = VextFormatName(VextFormatList::kImageWriters, writer);
    const std::string patterns = VextFormatPatterns(VextFormatList::kImageWriters, writer);
    // Two is added for the zero after each part: a name of 3 letters with the patterns "*.abc"
    // takes 3 + 5 + 2 = 10 bytes.
    const int32_t bytes = static_cast<int32_t>(name.size() + patterns.size() + 2);
    if (name.empty() || patterns.empty() || out == nullptr || bytes > size || bytes > 255) return 0;
    std::memcpy(out, name.c_str(), name.size() + 1);
    std::memcpy(out + name.size() + 1, patterns.c_str(), patterns.size() + 1);
    return bytes;
  }
  const WriterTypes* w = WriterOf(plugin);
  if (w == nullptr || out == nullptr || size < w->bytes) return 0;
  std::memcpy(out, w->list, static_cast<size_t>(w->bytes));
  return w->bytes;
}

int32_t ConfirmWarning(int32_t group, int32_t number) {
  char caption[256] = {};
  char text[256] = {};
  UtlLoadString(kAnimDiskCaptionString, caption, sizeof caption);
  GetPromptText(text, static_cast<int16_t>(group), static_cast<int16_t>(number), 0);
  HWND owner = GetModalParent();
  if (owner == 0) owner = GetActiveWindow();
  return MessageBox(owner, text, caption, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK ? 1 : 0;
}

// Builds one frame's file name; returns 0 and leaves out unwritten when no name can be made. With
// prefix "walk" and frame 7, the Targa types give "walk0007.tga", and a plug-in type without
// extension gives "walk.0007". Types other than plug-in get their extension whatever withExtension
// says.
int32_t MakeFrameFileName(const char* prefix, int32_t type, char* out, int32_t size, int32_t frame, int32_t plugin,
                          int32_t withExtension) {
  if (out == nullptr || size < 1) return 0;
  std::string extension;
  if (type == kFrameTypeTarga || type == kFrameTypeTarga2) {
    extension = ".tga";
    withExtension = 1;
  } else if (type != kFrameTypePlugin) {
    extension = ".bmp";
    withExtension = 1;
  } else {
    char list[256] = {};
    // Built-in writer numbers work here as well, since ImageWriterFileTypes answers for both
    // sorts. The run relies on this and passes kFrameTypePlugin for every writer.
    const int32_t bytes = ImageWriterFileTypes(plugin, list, sizeof list);
    if (bytes == 0) return 0;
    // The first pattern: after the description and the pattern's "*".
    const size_t description = std::strlen(list);
    // Stops when nothing follows the star, so that the read below stays inside the list.
    if (static_cast<int32_t>(description) + 2 >= bytes) return 0;
    // For "Foo", a zero and "*.foo;*.fo2", the description is 3 long, the star stands at 4 and the
    // extension starts at 5. The next line then cuts ".foo;*.fo2" down to ".foo".
    extension = list + description + 2;
    extension = extension.substr(0, extension.find_first_of(";,"));
  }
  // Pads to four digits: 7 becomes 0007, 42 becomes 0042, and 12345 stays as it is, making the
  // name longer.
  const char* zeros = frame <= 9 ? "000" : (frame < 100 ? "00" : (frame < 1000 ? "0" : ""));
  char number[16];
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(frame));
  std::string name = withExtension != 0 ? AnimDiskCut(prefix, 5) + zeros + number + extension
                                        : AnimDiskCut(prefix, 23) + "." + zeros + number;
  // Equal length is refused too, because the closing zero needs a byte.
  if (static_cast<int32_t>(name.size()) >= size) return 0;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 1;
}

RenderAnimSettings& GetRenderAnimSettings() {
  if (!gAnimDiskSettingsRead) {
    // Marked before asking, so the model is tried once. If there was no model then, the defaults
    // stay until ResetRenderAnimSettings.
    gAnimDiskSettingsRead = true;
    double start = 0, end = 0, current = 0;
    int32_t rate = 30;
    if (AnimDiskReach().modelTimes(&start, &end, &current, &rate) != 0) {
      gAnimDiskSettings.range = RenderAnimRange{start, end, current};
      gAnimDiskSettings.frameRate = rate;
    }
  }
  return gAnimDiskSettings;
}

void ResetRenderAnimSettings() {
  gAnimDiskSettings = RenderAnimSettings{};
  gAnimDiskSettingsRead = false;
}

const AnimDiskOps* SetAnimDiskOps(const AnimDiskOps* ops) {
  const AnimDiskOps* previous = gAnimDiskOps;
  // The pointer is kept, not the contents, so the table must outlive its installation. The
  // returned previous pointer lets a caller restore what was there.
  gAnimDiskOps = ops;
  return previous;
}

const AnimDiskProgress* SetAnimDiskProgress(const AnimDiskProgress* progress) {
  const AnimDiskProgress* previous = gAnimDiskProgress;
  gAnimDiskProgress = progress;
  return previous;
}

const AnimDiskProgress* GetAnimDiskProgress() { return gAnimDiskProgress; }

RdrImageFormat* AnimDiskImageFormat(int32_t plugin, void* options) {
  if (plugin == kImageWriterBmp || plugin == kImageWriterTga) return &gAnimDiskFormats[plugin];
  if (!IsPluginWriter(plugin)) return nullptr;
  // All plug-in writers share one format object, so asking for another plug-in redirects a format
  // returned earlier.
  gAnimDiskPluginWriter = plugin;
  gAnimDiskPluginOptions = options;
  return &gAnimDiskPluginFormat;
}

AnimFramePlan PlanAnimFrames(const RenderAnimRange& range, int32_t rangeMode, int32_t frameRate) {
  // A single picture, or a rate that cannot be divided by, gives one frame at the current time
  // with number 0.
  if (rangeMode == 1 || frameRate < 1) return AnimFramePlan{1, range.current, 0.0, 0};
  AnimFramePlan plan{};
  plan.step = 1.0 / frameRate;
  // Adding 0.5 rounds to whole steps, and the extra 1 counts both ends: 0 to 1 at 30 frames a
  // second gives 30 steps and 31 frames.
  plan.count = static_cast<int32_t>(std::fabs(range.end - range.start) * frameRate + 0.5) + 1;
  plan.first = range.start;
  if (range.end < range.start) {
    plan.step = -plan.step;
    // A backward range plays from the later time down while file numbers still rise from the lower
    // end. From 2 to 1 at 10 a second there are 11 frames with step -0.1, and the files are
    // numbered 10 to 20.
    plan.firstNumber = static_cast<int32_t>(frameRate * range.end + 0.5);
  } else {
    plan.firstNumber = static_cast<int32_t>(frameRate * range.start + 0.5);
  }
  return plan;
}

// Returns the number of frames written, 0 when the run is refused or cancelled beforehand. Up to
// the overwrite question nothing has been changed, so those early returns need no restoring.
int32_t RenderAnimationToDisk() {
  const AnimDiskOps ops = AnimDiskReach();
  double modelStart = 0, modelEnd = 0, modelCurrent = 0;
  int32_t modelRate = 0;
  if (ops.modelTimes(&modelStart, &modelEnd, &modelCurrent, &modelRate) == 0) return 0;
  // A copy, so a script that changes the settings while frames are drawn does not affect this run.
  const RenderAnimSettings s = GetRenderAnimSettings();
  const int32_t highRes = ops.isHighRes();
  const AnimFramePlan plan = PlanAnimFrames(s.range, s.rangeMode, s.frameRate);
  const bool movie = s.formatKind == 1;
  // Kind 1 is the movie and the table starts at kind 2, so kind 2 is entry 0, the bitmap writer.
  const ImageFormatEntry* entry = movie ? nullptr : ImageFormatAt(s.formatKind - 2);
  const WriterTypes* writer = entry != nullptr ? WriterOf(entry->plugin) : nullptr;
  const bool throughPlugin = entry != nullptr && IsPluginWriter(entry->plugin);
  // Past this test, a run that is not a movie has an entry with either a built-in writer or a
  // plug-in, never both. The loop uses both pointers without asking again.
  if ((!movie && writer == nullptr && !throughPlugin) || GetStreamType(s.stream) != kStreamFile || s.frameRate < 1) {
    pBeeper(kBeepRefused);
    return 0;
  }
  // The settings hold the options as a number from KeepVextOptions; this turns it back into the
  // pointer the plug-in takes.
  void* options = throughPlugin ? VextOptionsOf(static_cast<uint32_t>(s.exportSettings)) : nullptr;
  // At the output size the renderer writes the pictures: the plug-in must take them.
  if (throughPlugin && highRes != 0 &&
      ProbeVextExport(entry->plugin - kImageWriterFirstPlugin, options) != 0) {
    ErrQSet(20, 2, kAnimDiskErrPluginRefused);
    return 0;
  }
  // A single picture goes to the stream's own name; otherwise the names are numbered.
  const bool single = s.rangeMode == 1 || (entry != nullptr && entry->singleFile != 0);
  const std::string folder = AnimDiskStreamFolder(s.stream);
  const std::string ownName = AnimDiskStreamName(s.stream);
  char base[256] = {};
  GetStreamBaseName(s.stream, base, sizeof base);
  // Four bytes of the base name are kept: "walkcycle" with the bitmap writer and frame 7 gives
  // "walk0007.bmp".
  const std::string prefix = std::string(base).substr(0, 4);
  // Reads the entry's writer number, so it must not be called for a movie, where entry is null.
  auto frameName = [&](int32_t i, std::string* name) {
    char buffer[64] = {};
    if (MakeFrameFileName(prefix.c_str(), kFrameTypePlugin, buffer, sizeof buffer, plan.firstNumber + i,
                          entry->plugin, 1) == 0)
      return false;
    *name = buffer;
    return true;
  };

  // Files of a range that would be replaced: the user is asked once.
  if (!movie && !single) {
    for (int32_t i = 0; i < plan.count; ++i) {
      std::string name;
      if (frameName(i, &name) && AnimDiskFileExists(folder + name)) {
        // One yes covers the whole range, so the search ends at the first file found. Cancel
        // leaves before anything is switched over.
        if (AskOverwrite() == 0) return 0;
        break;
      }
    }
  }

  // Every way out after this point has to turn auto-keying on again if it was on.
  const int32_t wasAutoKeying = IsAutoKeying();
  AutoKeyOff();
  if (movie) {
    const int32_t opened = BeginMovie(0, s.stream, s.frameRate);
    if (opened != kMovieReady) {
      // A cancelled movie needs no message; other failures beep and post an error.
      if (opened != kMovieCancelled) {
        pBeeper(kBeepRefused);
        PostError(16, kAnimDiskErrMovieOpen);
      }
      if (wasAutoKeying != 0) AutoKeyOn();
      return 0;
    }
  }
  // Escape is cleared before the first check, so that an earlier press does not end the new run.
  ResetEscape();
  gAnimDiskOutputWrites = 0;
  gAnimDiskOutputFailed = false;
  // The output stream is the run's only while it lasts.
  const int32_t previousOutput = GetOutputStream();
  // The renderer writes the pictures of a run at the output size itself.
  if (!movie) {
    // Installed for the whole run and taken out again after it. At the output size, the renderer
    // writes through this format during finalRender.
    RdrSetImageFormat(AnimDiskImageFormat(entry->plugin, options));
    RdrSetExportSettings(options);
  }
  // In mode 2 showTime is told to do the full redraw itself; in other modes redrawViews follows
  // it.
  const int32_t fullRedraw = s.redrawMode == 2 ? 1 : 0;
  int32_t written = 0;
  double time = plan.first;
  AnimDiskProgressScope progress(plan.count);
  for (int32_t i = 0; i < plan.count; ++i) {
    progress.Frame(i);
    if (movie) {
      ops.showTime(time, fullRedraw);
      if (fullRedraw == 0) ops.redrawViews();
      if (WriteMovieFrame() != 0) {
        PostError(16, kAnimDiskErrWrite);
        break;
      }
      ++written;
      // Escape is looked at after the frame is counted, so pressing it on the last frame still
      // leaves a complete movie.
      if (ops.escape() != 0) break;
    } else {
      std::string name = ownName;
      if (!single && !frameName(i, &name)) {
        PostError(16, kAnimDiskErrWrite);
        break;
      }
      // The name must be set before the stream becomes the output, because the renderer callbacks
      // take folder and name from the output stream.
      SetStreamName(s.stream, name.c_str());
      SetOutputStream(s.stream);
      if (ErrGet(kErrStreamIO) != 0) {
        // A stream that cannot take this name: the frame is skipped.
        time += plan.step;
        continue;
      }
      // Comparing the counter with this value after the render shows whether the renderer
      // delivered a picture for this frame.
      const int32_t writesBefore = gAnimDiskOutputWrites;
      ops.showTime(time, fullRedraw);
      if (fullRedraw == 0) ops.redrawViews();
      // A picture on disk is the final render's, at the output size.
      ops.finalRender();
      // An Escape during the render also leaves no picture; that is a normal end, so it posts no
      // error and the check further down stops the run.
      if (highRes != 0 && !gAnimDiskOutputFailed && gAnimDiskOutputWrites == writesBefore && ops.escape() == 0) {
        // The renderer gave no picture at the output size: said, not passed over.
        pBeeper(kBeepRefused);
        PostError(16, kAnimDiskErrNoPicture);
        break;
      }
      if (highRes == 0) {
        // At normal size the finished image is fetched here and written either through the plug-in
        // or by the built-in writer.
        const int32_t failed = throughPlugin ? WritePluginFrame(ops, entry->plugin, options, folder + name)
                                             : WriteFrameFile(ops, writer->kind, folder + name);
        if (failed != 0) {
          PostError(16, kAnimDiskErrWrite);
          break;
        }
        ++written;
      } else {
        if (gAnimDiskOutputFailed) {
          PostError(16, kAnimDiskErrWrite);
          break;
        }
        // The callbacks did the writing, so their count is taken over instead of adding one.
        written = gAnimDiskOutputWrites;
      }
    }
    time += plan.step;
    // Escape comes before the error check, so a run the user stops does not post a write error on
    // top.
    if (ops.escape() != 0) break;
    if (ErrAnyPending()) {
      PostError(16, kAnimDiskErrWrite);
      break;
    }
  }
  // A movie cut short (Escape, a failure) never takes the old movie's place.
  if (movie && written == plan.count) {
    if (EndMovie() != 0) PostError(16, kAnimDiskErrWrite);
  } else if (movie) {
    AbandonMovie();
  }
  progress.Close();
  // The views show the model again, not the last final render's buffers.
  if (!movie) {
    // With the program's own operations, all objects are marked changed before the redraw. With an
    // installed table, its redrawViews does the refresh instead.
    if (CGModel* model = GetCurrentModel(); model != nullptr && gAnimDiskOps == nullptr) {
      if (model->objectRoot != nullptr) model->objectRoot->SetObjFlagsTree(kObjChanged, 1);
      model->NotifyObjChanged(nullptr);
      model->RedrawAllViews();
    } else {
      ops.redrawViews();
    }
  }
  if (!movie) {
    // The loop left the last frame's name on the stream; its own name comes back first. The
    // renderer then loses the format and options, which were meant for this run alone.
    SetStreamName(s.stream, ownName.c_str());
    SetOutputStream(previousOutput);
    RdrSetImageFormat(nullptr);
    RdrSetExportSettings(nullptr);
  }
  if (wasAutoKeying != 0) AutoKeyOn();
  return written;
}

// ---- script words ----

namespace {

// A range from a script: three finite times within the limit, else script error 11.
bool AnimDiskRangeIn(ScriptCall& call, int32_t i, RenderAnimRange* out) {
  double t[3] = {0, 0, 0};
  // The output is written only after all three values pass, so a refused range leaves the caller's
  // copy as it was.
  if (!call.GetReals(i, t, 3)) return false;
  for (double v : t)
    if (!std::isfinite(v) || std::fabs(v) > kAnimDiskTimeLimit) {
      IntrprtError(kScrErrTypeMismatch);
      return false;
    }
  *out = RenderAnimRange{t[0], t[1], t[2]};
  return true;
}

ScriptResult GetRenderAnimVars1Word(ScriptCall& call) {
  const RenderAnimSettings& s = GetRenderAnimSettings();
  const double range[3] = {s.range.start, s.range.end, s.range.current};
  // An argument whose address is 0 is skipped, so a script can ask for just some of the values. A
  // failed store ends the word early.
  if (call.Address(0) != 0 && !call.SetReals(0, range, 3)) return ScriptLong(0);
  if (call.Address(1) != 0 && !call.SetLongs(1, &s.redrawMode, 1)) return ScriptLong(0);
  if (call.Address(2) != 0 && !call.SetLongs(2, &s.rangeMode, 1)) return ScriptLong(0);
  if (call.Address(3) != 0) call.SetLongs(3, s.scriptLongs, 2);
  return ScriptLong(0);
}

ScriptResult SetRenderAnimVars1Word(ScriptCall& call) {
  RenderAnimSettings& s = GetRenderAnimSettings();
  RenderAnimRange range = s.range;
  int32_t longs[2] = {s.scriptLongs[0], s.scriptLongs[1]};
  // Both arrays are read into locals first, so a bad argument leaves the stored settings
  // untouched. Arguments without an address keep their old values.
  if (call.Address(0) != 0 && !AnimDiskRangeIn(call, 0, &range)) return ScriptLong(0);
  if (call.Address(3) != 0 && !call.GetLongs(3, longs, 2)) return ScriptLong(0);
  s.range = range;
  // The two modes are stored unchecked. The run tests only for redraw mode 2 and range mode 1 and
  // treats other numbers alike.
  s.redrawMode = call.Long(1);
  s.rangeMode = call.Long(2);
  s.scriptLongs[0] = longs[0];
  s.scriptLongs[1] = longs[1];
  return ScriptLong(0);
}

ScriptResult GetRenderAnimVars2Word(ScriptCall& call) {
  const RenderAnimSettings& s = GetRenderAnimSettings();
  const int32_t values[4] = {s.formatKind, s.frameRate, s.stream, s.exportSettings};
  for (int32_t i = 0; i < 4; ++i)
    if (call.Address(i) != 0 && !call.SetLongs(i, &values[i], 1)) break;
  return ScriptLong(0);
}

ScriptResult SetRenderAnimVars2Word(ScriptCall& call) {
  int32_t kind = 0, rate = 0;
  // With a table of three entries the kinds 1 to 4 pass: the movie and entries 0 to 2. Nothing is
  // stored unless both values are in range.
  if (!call.LongIn(0, 1, ImageFormatCount() + 1, &kind) || !call.LongIn(1, 1, kAnimDiskRateLimit, &rate))
    return ScriptLong(0);
  RenderAnimSettings& s = GetRenderAnimSettings();
  const int32_t stream = call.Long(2);
  // Storing no stream lets the stored one go.
  if (stream == 0 && s.stream != 0 && s.stream != 1 && s.stream != stream) ReleaseStream(s.stream);
  s.formatKind = kind;
  s.frameRate = rate;
  s.stream = stream;
  s.exportSettings = call.Long(3);
  return ScriptLong(0);
}

// Lets the user choose the output file and, for a plug-in writer, its options. Arguments are the
// stream (0 to make one), the format kind, and two optional outputs for name and options. Returns
// the stream, or 0 on refusal or cancel.
ScriptResult GetAnimOutStreamWord(ScriptCall& call) {
  int32_t stream = call.Long(0);
  const int32_t format = call.Long(1);
  const ImageFormatEntry* entry = format >= 2 ? ImageFormatAt(format - 2) : nullptr;
  if (format != 1 && entry == nullptr) return ScriptLong(0);
  if (stream != 0 && GetStreamType(stream) != kStreamFile) return ScriptLong(0);
  const bool owned = stream == 0;
  if (owned && (stream = NewStream(kStreamFile)) < 0) return ScriptLong(0);
  // Only a stream made by this call is released; one the script passed in stays the script's.
  auto refuse = [&] {
    if (owned) ReleaseStream(stream);
    return ScriptLong(0);
  };
  if (format == 1) {
    // The movie chosen is only named: a file there stays whole until the new movie
    // replaces it complete (BeginMovie). A save opened and dropped at once checks
    // that it can be written (folder and file), touching nothing.
    if (PutStreamFile(stream, 14) != 0 || OpenStreamForSave(stream) != 0) return refuse();
    AbandonStreamSave(stream);
  } else {
    char list[256] = {};
    if (ImageWriterFileTypes(entry->plugin, list, sizeof list) == 0) return refuse();
    if (PutStreamFile(stream, 15, list) != 0) return refuse();
    // A plug-in asks its options of the user; cancelling them goes back to the file.
    // The program's own writers have none.
    uint32_t settings = 0;
    // Entered only for plug-in writers. Cancelling the options opens the file dialog again and
    // then asks anew; cancelling that dialog ends the word.
    while (IsPluginWriter(entry->plugin)) {
      void* options = nullptr;
      const RuvResult r = VextAskExportOptions(entry->plugin - kImageWriterFirstPlugin, &options);
      if (r == kRuvCancelled) {
        if (PutStreamFile(stream, 15, list) != 0) return refuse();
        continue;
      }
      if (r != 0) {
        ReportRuvError(r);
        return refuse();
      }
      // The options pointer is exchanged for a number a script can hold in a long; the run turns
      // it back with VextOptionsOf.
      settings = KeepVextOptions(options);
      break;
    }
    if (call.Address(3) != 0) {
      const int32_t value = static_cast<int32_t>(settings);
      if (!call.SetLongs(3, &value, 1)) return refuse();
    }
  }
  if (call.Address(2) != 0) {
    const std::string name = AnimDiskStreamName(stream);
    // One more than the name's length is requested, so the closing zero fits.
    char* out = call.Chars(2, static_cast<int32_t>(name.size()) + 1);
    if (out == nullptr) return refuse();
    std::memcpy(out, name.c_str(), name.size() + 1);
  }
  return ScriptLong(stream);
}

ScriptResult RenderAnimationToDiskWord(ScriptCall&) {
  RenderAnimationToDisk();
  return ScriptLong(0);
}

ScriptResult CheckMoviesEnabledWord(ScriptCall&) {
  if (MoviesEnabled() != 0) return ScriptLong(1);
  pBeeper(kBeepRefused);
  PostError(16, kAnimDiskErrNoMovies);
  return ScriptLong(0);
}

ScriptResult CheckForWeirdMovieSettingsWord(ScriptCall& call) {
  // Any value but 1 needs no question and counts as agreed.
  if (call.Long(0) != 1) return ScriptLong(1);
  pBeeper(kBeepRefused);
  return ScriptLong(ConfirmWarning(16, kAnimDiskPromptWeirdMovie));
}

// The export file type the scripts chose (by its number: entry number - 2 of the
// image-format table) and the options the user gave its plug-in last.
int32_t gVextFileType = -1;
uint32_t gVextOptionsValue = 0;

// The format entry a script's file type names (the entry's number + 2), or null; any
// long is taken, the smallest too.
const ImageFormatEntry* VextFormatOfType(int32_t type, int32_t* index) {
  // Checked before subtracting, since taking 2 from the smallest long would overflow. Type 2 gives
  // index 0.
  if (type < 2) return nullptr;
  *index = type - 2;
  return ImageFormatAt(*index);
}

ScriptResult SetVextFileTypeWord(ScriptCall& call) {
  int32_t index = -1;
  // An unknown type leaves the previous choice in force.
  if (VextFormatOfType(call.Long(0), &index) != nullptr) gVextFileType = index;
  return ScriptLong(0);
}

ScriptResult CanVextAnimateWord(ScriptCall& call) {
  int32_t index = -1;
  const ImageFormatEntry* entry = VextFormatOfType(call.Long(0), &index);
  return ScriptLong(entry != nullptr && entry->singleFile != 0 ? 1 : 0);
}

ScriptResult GetVextOptionsFromUserWord(ScriptCall&) {
  const ImageFormatEntry* chosen = ImageFormatAt(gVextFileType);
  if (chosen == nullptr) return ScriptLong(static_cast<int32_t>(kRuvMissingObject));
  // Cleared before asking, so a cancelled or failed dialog leaves no options from an earlier
  // plug-in. The plug-in's code goes back to the script, cancel included.
  gVextOptionsValue = 0;
  if (!IsPluginWriter(chosen->plugin)) return ScriptLong(0);
  void* options = nullptr;
  const RuvResult r = VextAskExportOptions(chosen->plugin - kImageWriterFirstPlugin, &options);
  if (r == 0) gVextOptionsValue = KeepVextOptions(options);
  return ScriptLong(static_cast<int32_t>(r));
}

ScriptResult GetVextOptionsWord(ScriptCall& call) {
  const int32_t value = static_cast<int32_t>(gVextOptionsValue);
  if (call.Address(0) != 0) call.SetLongs(0, &value, 1);
  return ScriptLong(0);
}

ScriptResult SetImageFileFormatWord(ScriptCall& call) {
  // Takes the table index itself, without the offset of 2 used by the file types. Plug-in writers
  // get the options the user gave last; an index outside the table changes nothing.
  if (const ImageFormatEntry* entry = ImageFormatAt(call.Long(0)))
    RdrSetImageFormat(AnimDiskImageFormat(entry->plugin, VextOptionsOf(gVextOptionsValue)));
  return ScriptLong(0);
}

// The same table serves binding and unbinding, so a word added here is installed and removed
// without further changes.
const ScriptNativeBinding kAnimDiskWords[] = {
    {"RenderAnimationToDisk", RenderAnimationToDiskWord},
    {"GetRenderAnimVars1", GetRenderAnimVars1Word},
    {"SetRenderAnimVars1", SetRenderAnimVars1Word},
    {"GetRenderAnimVars2", GetRenderAnimVars2Word},
    {"SetRenderAnimVars2", SetRenderAnimVars2Word},
    {"GetAnimOutStream", GetAnimOutStreamWord},
    {"CheckMoviesEnabled", CheckMoviesEnabledWord},
    {"CheckForWeirdMovieSettings", CheckForWeirdMovieSettingsWord},
    {"GetVextOptions", GetVextOptionsWord},
    {"GetVextOptionsFromUser", GetVextOptionsFromUserWord},
    {"SetVextFileType", SetVextFileTypeWord},
    {"CanVextAnimate", CanVextAnimateWord},
    {"SetImageFileFormat", SetImageFileFormatWord},
};

}  // namespace

void InstallAnimationDiskWords() {
  // Choices from an earlier installation are dropped: -1 names no format, and 0 stands for no
  // options given.
  gVextFileType = -1;
  gVextOptionsValue = 0;
  BindScriptNatives(kAnimDiskWords, static_cast<int32_t>(std::size(kAnimDiskWords)));
}

void RemoveAnimationDiskWords() {
  UnbindScriptNatives(kAnimDiskWords, static_cast<int32_t>(std::size(kAnimDiskWords)));
}
