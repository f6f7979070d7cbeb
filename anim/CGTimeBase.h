#pragma once
// The time base of a model: the current time at which the scene is shown, the latest
// key time, the animation range, the range the score and time bar show, the frame
// rates of rendered animations and of on-screen playback, how times are shown and
// how playback ends. The model owns it (CGModel::timeBase); its record is the
// model's time-base section.

#include <cstdint>

#include "anim/CTimeValue.h"

class CGModel;

inline constexpr TypeTag kTagTimeBase = MakeTag("CGTM");
// From this stream version on the record holds the preview rate.
inline constexpr int32_t kTimeBasePreviewFrom = 0x2022;

enum PlaybackMode : int16_t { kPlayOnce = 0, kPlayLoop = 1, kPlayPingPong = 2 };

class CGTimeBase : public CObject {
 public:
  CGTimeBase() = default;
  TypeTag GetTag() const override;
  // Deletes the six values, then the block.
  void Delete() override;
  // A time base is never copied with its model.
  CObject* Clone() const override;

  // Makes the six values at 0.0 and the defaults; non-zero when memory ran out.
  virtual int32_t InitTimeBase();
  // The record on the current streams; 0, or non-zero with an error pending. Read
  // is given the version of the stream being read.
  virtual int32_t Write();
  virtual int32_t Read(int32_t version);

  double GetCurrent() const { return current->GetTime(); }
  // Publishes "TimeNote" when the time changed.
  void SetCurrent(double time);
  double GetLatest() const { return latest->GetTime(); }
  void SetLatest(double time) { latest->SetTime(time); }
  double GetStart() const { return start->GetTime(); }
  void SetStart(double time) { start->SetTime(time); }
  double GetEnd() const { return end->GetTime(); }
  void SetEnd(double time) { end->SetTime(time); }
  double GetViewStart() const { return viewStart->GetTime(); }
  void SetViewStart(double time) { viewStart->SetTime(time); }
  double GetViewEnd() const { return viewEnd->GetTime(); }
  void SetViewEnd(double time) { viewEnd->SetTime(time); }
  // View end minus view start; 1.0 for a range of (nearly) no length.
  double ViewLength() const;
  int32_t GetFPS() const { return fps; }
  // Snaps the view range to whole frames of the new rate; refreshes the time
  // controls when the rate changed.
  void SetFPS(int32_t rate);
  int32_t GetPreviewFPS() const { return previewFps; }
  void SetPreviewFPS(int32_t rate) { previewFps = rate; }
  int32_t GetTimeMode() const { return timeMode; }
  void SetTimeMode(int32_t mode);
  int16_t GetPlaybackMode() const { return playbackMode; }
  void SetPlaybackMode(int16_t mode) { playbackMode = mode; }

  // Rounds half away from zero.
  int32_t TimeToFrame(double time) const;
  double FrameToTime(int32_t frame) const;

  CTimeValue* current = nullptr;
  CTimeValue* latest = nullptr;
  CTimeValue* start = nullptr;
  CTimeValue* end = nullptr;
  CTimeValue* viewStart = nullptr;
  CTimeValue* viewEnd = nullptr;
  int32_t fps = 30;
  int32_t previewFps = 30;
  int32_t timeMode = 1;
  int16_t playbackMode = kPlayOnce;

 private:
  void SnapViewRange();
};

// The model's time base, made with the defaults on first use; null for a null
// model or when memory runs out.
CGTimeBase* TimeBaseOf(CGModel* model);
// The time base of the current model, or null.
CGTimeBase* CurrentTimeBase();

// The texts of the time fields and the time bar.
void FormatFrameNumber(int32_t frame, char* text);
int32_t ParseFrameNumber(const char* text);
// Two decimals when the current model's view range is at least 1 s long (or there
// is no model), three otherwise; in the user's number notation.
void FormatTimeSeconds(double seconds, char* text);
double ParseLocalizedReal(char* text);

// ExtendLatestTime(time, recompute): the latest time becomes the larger of the time
// and the latest time, or, with recompute, of the time and the last key of the
// current model (so it can fall). Nothing without a current model.
void ExtendLatestTime(double time, int32_t recompute);

// Runs the interface's "UpdateTimeControls" (installed by the application).
using TimeControlsRefresher = void (*)();
TimeControlsRefresher SetTimeControlsRefresher(TimeControlsRefresher refresher);
void RefreshTimeControls();
