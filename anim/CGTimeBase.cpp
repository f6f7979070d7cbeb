/*
 * Keeps a model's six times and its rates, converts between seconds and frames, and formats times
 * as text. TimeBaseOf makes the object on first use, and InitTimeBase must succeed before the
 * getters are called, because they dereference the six values without a check. Changes of the
 * current time go through SetCurrent, which publishes them, while Read stores silently.
 * ExtendLatestTime walks the model's tree to find the last key.
 */
#include "anim/CGTimeBase.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/Behaviour.h"
#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/document/ModelNotes.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"

namespace {

TimeControlsRefresher gRefresher = nullptr;

// The note must exist and be of type REAL, because its data is written as a double. The value goes
// in before the notification, so that receivers find the new time.
void PublishTime(double time) {
  Notify* notify = CurrentNotify();
  const int16_t index = GetModelNoteIndexes().timeNote;
  if (notify == nullptr || index < 0 || GetNoteType(notify, index) != MakeTag("REAL")) return;
  auto* data = static_cast<double*>(GetNoteData(notify, index));
  if (data == nullptr) return;
  *data = time;
  NotifyNote(notify, index);
}

// The smallest first key and the largest last key of every behaviour in the tree.
void GatherTimeRange(TNode* node, double* first, double* last) {
  // Siblings are handled by the loop and children by recursion, so the call depth follows the
  // depth of the tree and not the number of nodes.
  for (; IsNodeLink(node); node = node->next) {
    if (auto* b = dynamic_cast<Behaviour*>(node->GetBehavior())) {
      // These start values lose both comparisons below, so a behaviour without keys leaves the
      // gathered range unchanged.
      double f = 1e8, l = -1e8;
      b->GetTimeRange(&f, &l);
      if (f < *first) *first = f;
      if (l > *last) *last = l;
    }
    GatherTimeRange(node->firstChild, first, last);
  }
}

}  // namespace

TypeTag CGTimeBase::GetTag() const { return kTagTimeBase; }

// The null checks let this run on a base whose InitTimeBase stopped halfway.
void CGTimeBase::Delete() {
  for (CTimeValue** v : {&current, &latest, &start, &end, &viewStart, &viewEnd}) {
    if (*v != nullptr) (*v)->Delete();
    *v = nullptr;
  }
  DeleteBlock();
}

CObject* CGTimeBase::Clone() const {
  RefuseClone();
  return nullptr;
}

// Values that already exist are kept and reset to 0.0. On failure those made so far remain, and
// the caller has to call Delete.
int32_t CGTimeBase::InitTimeBase() {
  for (CTimeValue** v : {&current, &latest, &start, &end, &viewStart, &viewEnd}) {
    if (*v == nullptr) *v = NewTimeValue();
    if (*v == nullptr) return 1;
    (*v)->ClearTime();
  }
  fps = 30;
  previewFps = 30;
  timeMode = 1;
  playbackMode = kPlayOnce;
  return 0;
}

void CGTimeBase::SetCurrent(double time) {
  const double old = current->GetTime();
  current->SetTime(time);
  // Published after the store, so a receiver that asks the time base gets the new time too.
  if (time != old) PublishTime(time);
}

double CGTimeBase::ViewLength() const {
  const double length = GetViewEnd() - GetViewStart();
  // Testing the magnitude keeps the negative length of a reversed range; only a length near zero
  // becomes 1.0.
  return std::fabs(length) <= 0.00001 ? 1.0 : length;
}

// The half is added away from zero before the cast truncates: at 30 fps, 0.25 s gives 7.5 + 0.5 =
// 8 and -0.25 s gives -8. The range tests are negated so that a NaN also returns there instead of
// reaching the cast.
int32_t CGTimeBase::TimeToFrame(double time) const {
  const double frames = time > 0 ? fps * time + 0.5 : fps * time - 0.5;
  // A time beyond what a frame number holds stays at the end of the range.
  if (!(frames > -2147483648.0)) return INT32_MIN;
  if (!(frames < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(frames);
}

double CGTimeBase::FrameToTime(int32_t frame) const {
  // A rate of 0 would divide by zero: the frame counts as seconds then.
  return fps != 0 ? static_cast<double>(frame) / fps : static_cast<double>(frame);
}

// At 30 fps a view start of 1.01 s is frame 30 and moves to 1.0 s.
void CGTimeBase::SnapViewRange() {
  SetViewStart(FrameToTime(TimeToFrame(GetViewStart())));
  SetViewEnd(FrameToTime(TimeToFrame(GetViewEnd())));
}

void CGTimeBase::SetFPS(int32_t rate) {
  const int32_t old = fps;
  fps = rate;
  // Needs the new rate already stored, since both conversions use it.
  SnapViewRange();
  if (rate != old) RefreshTimeControls();
}

void CGTimeBase::SetTimeMode(int32_t mode) {
  const int32_t old = timeMode;
  timeMode = mode;
  if (mode == 1) SnapViewRange();
  if (mode != old) RefreshTimeControls();
}

int32_t CGTimeBase::Write() {
  ObjLock(this);
  const double times[6] = {GetCurrent(), GetLatest(), GetStart(), GetEnd(), GetViewStart(), GetViewEnd()};
  const int32_t scalars[4] = {fps, previewFps, timeMode, playbackMode};
  // The reals come before the integers, the order Read expects, and a failed first write skips the
  // second.
  const int32_t failed = WriteReals(times, 6) != 0 || WriteLongs(scalars, 4) != 0 ? 1 : 0;
  ObjUnlock(this);
  return failed;
}

int32_t CGTimeBase::Read(int32_t version) {
  ObjLock(this);
  // The record is read into locals and stored only once complete, so a failed read leaves the time
  // base unchanged.
  double times[6] = {};
  int32_t failed = ReadReals(times, 6);
  int32_t rate = 0;
  if (failed == 0) failed = ReadLongs(&rate, 1);
  // Records older than the preview rate keep the value the object already has.
  int32_t preview = previewFps;
  if (failed == 0 && version >= kTimeBasePreviewFrom) failed = ReadLongs(&preview, 1);
  int32_t tail[2] = {};
  if (failed == 0) failed = ReadLongs(tail, 2);
  if (failed == 0) {
    // Stored through SetTime: reading does not publish the time.
    CTimeValue* values[6] = {current, latest, start, end, viewStart, viewEnd};
    for (int i = 0; i < 6; ++i) values[i]->SetTime(times[i]);
    fps = rate;
    previewFps = preview;
    timeMode = tail[0];
    playbackMode = static_cast<int16_t>(tail[1]);
  }
  ObjUnlock(this);
  return failed != 0 ? 1 : 0;
}

CGTimeBase* TimeBaseOf(CGModel* model) {
  if (model == nullptr) return nullptr;
  if (auto* base = dynamic_cast<CGTimeBase*>(model->timeBase)) return base;
  auto* base = CObject::New<CGTimeBase>();
  if (base == nullptr) return nullptr;
  if (base->InitTimeBase() != 0) {
    base->Delete();
    return nullptr;
  }
  // An object of another type in this place is deleted only after its replacement is ready, so
  // running out of memory leaves the model as it was.
  if (model->timeBase != nullptr) model->timeBase->Delete();
  model->timeBase = base;
  return base;
}

CGTimeBase* CurrentTimeBase() { return TimeBaseOf(GetCurrentModel()); }

void FormatFrameNumber(int32_t frame, char* text) { std::sprintf(text, "%ld", static_cast<long>(frame)); }

// Null or text that doesn't start with a number gives 0; trailing characters are ignored, so
// "12abc" gives 12.
int32_t ParseFrameNumber(const char* text) {
  long value = 0;
  if (text == nullptr || std::sscanf(text, "%ld", &value) != 1) return 0;
  return static_cast<int32_t>(value);
}

void FormatTimeSeconds(double seconds, char* text) {
  const char* format = "%.2lf";
  if (GetCurrentModel() != nullptr) {
    const CGTimeBase* base = CurrentTimeBase();
    const double length = base != nullptr ? base->ViewLength() : 1.0;
    if (!(length >= 1.0)) format = "%.3lf";
  }
  // The buffer passed in must hold at least 64 characters.
  std::snprintf(text, 64, format, seconds);
  LocalizeNumberString(text);
}

double ParseLocalizedReal(char* text) {
  if (text == nullptr) return 0.0;
  // The text is converted in place and back again, so it must be writable.
  DelocalizeNumberString(text);
  double value = 0.0;
  if (std::sscanf(text, "%lf", &value) != 1) value = 0.0;
  LocalizeNumberString(text);
  return value;
}

void ExtendLatestTime(double time, int32_t recompute) {
  if (GetCurrentModel() == nullptr) return;
  CGTimeBase* base = CurrentTimeBase();
  if (base == nullptr) return;
  double candidate = base->GetLatest();
  if (recompute != 0) {
    double first = 1e8, last = -1e8;
    GatherTimeRange(GetCurrentModel()->firstChild, &first, &last);
    // Without a key in the model the old latest time stays the candidate.
    if (last != -1e8) candidate = last;
  }
  base->SetLatest(FpRCmp(time, candidate) <= 0 ? candidate : time);
}

// Returns the previous function so that a caller can put it back; null turns refreshing off.
TimeControlsRefresher SetTimeControlsRefresher(TimeControlsRefresher refresher) {
  TimeControlsRefresher previous = gRefresher;
  gRefresher = refresher;
  return previous;
}

void RefreshTimeControls() {
  if (gRefresher != nullptr) gRefresher();
}
