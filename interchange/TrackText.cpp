#include "interchange/TrackText.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/MotionPaths.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "anim/TransformAttributes.h"
#include "interchange/TranslatorErrors.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Rotation.h"
#include "platform/korvath/SaveFile.h"
#include "platform/korvath/Text.h"

namespace {

constexpr double kTrackTextToRadians = 0.017453292519943295;
constexpr double kTrackTextToDegrees = 57.29577951308232;
constexpr uint8_t kTrackTextAxes[3] = {0, 1, 2};
// More sample lines than this in one block are not taken (a damaged file).
constexpr size_t kTrackTextMaxSamples = 1000000;
// Values past this (a billion units, the reach of coordinates) are refused.
constexpr double kTrackTextValueLimit = 1.0e9;

int32_t gTrackTextLine = 1;

int TrackGet(FILE* f) {
  const int c = std::fgetc(f);
  if (c == '\n') ++gTrackTextLine;
  return c;
}

void TrackUnget(int c, FILE* f) {
  if (c == EOF) return;
  if (c == '\n') --gTrackTextLine;
  std::ungetc(c, f);
}

// Posts the error with the line it was found on (the current line by default).
void TrackTextError(int32_t code, int32_t line = -1) {
  static char text[64];
  std::snprintf(text, sizeof text, "Line %ld", static_cast<long>(line >= 0 ? line : gTrackTextLine));
  const ErrRecord r{kSevError, code, code, 0, text, 0};
  ErrSet(kErrTranslator, &r);
}

// ---- Writing ----

void WriteTrackNumber(FILE* f, double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", FpRCmp(v, 0.0) == 0 ? 0.0 : v);
  LocalizeNumberString(text);
  std::fprintf(f, "\t%s", text);
}

// One line a frame from the first key to the last: false (nothing written) when the
// track spans more frames than a block of track text may hold.
bool WriteTrackBlock(FILE* f, CGObj* object, Track* track, bool orientation, int32_t fps) {
  char name[256] = {};
  object->GetName(name);
  const double start = track->GetFirstKeyTime(), end = track->GetLastKeyTime();
  const double frames = (end - start) * (fps > 0 ? fps : 30);
  if (!std::isfinite(frames) || !(frames < static_cast<double>(kTrackTextMaxSamples) - 1)) {
    TransErr(kTransErrTrackWrite);
    return false;
  }
  char times[2][64];
  std::snprintf(times[0], sizeof times[0], "%g", FpRCmp(start, 0.0) == 0 ? 0.0 : start);
  std::snprintf(times[1], sizeof times[1], "%g", FpRCmp(end, 0.0) == 0 ? 0.0 : end);
  LocalizeNumberString(times[0]);
  LocalizeNumberString(times[1]);
  std::fprintf(f, "Track\n%s; %s\nUniform %s %s\n", name, orientation ? "orientation" : "position", times[0], times[1]);
  const double d = 1.0 / (fps > 0 ? fps : 30);
  const auto first = static_cast<int64_t>(start / d);
  auto last = static_cast<int64_t>(end / d);
  if (FpRCmp(static_cast<double>(last) * d, end) < 0) ++last;
  for (int64_t frame = first; frame <= last; ++frame) {
    const double t = static_cast<double>(frame) * d;
    double v[3] = {0, 0, 0};
    track->ValueAtTime(t, v);
    if (orientation) {
      const double radians[3] = {v[0] * kTrackTextToRadians, v[1] * kTrackTextToRadians, v[2] * kTrackTextToRadians};
      double m[16];
      MatFromEuler(m, kTrackTextAxes, radians, nullptr, nullptr);
      double q[4];
      MatToQuat(m, q);
      for (double x : q) WriteTrackNumber(f, x);
    } else {
      for (double x : v) WriteTrackNumber(f, x);
    }
    std::fputc('\n', f);
  }
  std::fprintf(f, "End Track\n\n");
  return std::ferror(f) == 0;
}

// False at the first block that cannot be written.
bool ExportTracksOf(FILE* f, CGObj* object, int32_t fps) {
  for (CGObj* o = object; o != nullptr;) {
    if (auto* b = dynamic_cast<Behaviour*>(o->GetBehavior())) {
      if (Track* t = b->FindTrack(kTransformAttrKind, kTrackTextPositionId, -1, nullptr))
        if (!WriteTrackBlock(f, o, t, false, fps)) return false;
      if (Track* t = b->FindTrack(kTransformAttrKind, kTrackTextOrientationId, -1, nullptr))
        if (!WriteTrackBlock(f, o, t, true, fps)) return false;
    }
    if (IsNodeLink(o->firstChild) && !ExportTracksOf(f, dynamic_cast<CGObj*>(o->firstChild), fps)) return false;
    TNode* next = o->next;
    o = IsNodeLink(next) ? dynamic_cast<CGObj*>(next) : nullptr;
  }
  return true;
}

// ---- Reading ----

bool TrackIsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Skips to the next t or T and takes the word "track" in any case.
bool FindTrackWord(FILE* f) {
  int c;
  while ((c = TrackGet(f)) != EOF && c != 't' && c != 'T') {
  }
  if (c == EOF) return false;
  for (const char* rest = "rack"; *rest != '\0'; ++rest)
    if (std::tolower(TrackGet(f)) != *rest) return false;
  return true;
}

void ReadTrackName(FILE* f, std::string& name) {
  int c;
  while ((c = TrackGet(f)) != EOF && TrackIsSpace(c)) {
  }
  name.clear();
  while (c != EOF && c != ';' && !(c >= 0 && c < 32)) {
    if (name.size() < 255) name.push_back(static_cast<char>(c));
    c = TrackGet(f);
  }
  if (c != ';') TrackUnget(c, f);
  while (!name.empty() && TrackIsSpace(static_cast<unsigned char>(name.back()))) name.pop_back();
}

// The next word, as the C run-time reads one.
std::string ReadTrackWord(FILE* f) {
  int c;
  while ((c = TrackGet(f)) != EOF && std::isspace(c) != 0) {
  }
  std::string word;
  while (c != EOF && std::isspace(c) == 0) {
    if (word.size() < 255) word.push_back(static_cast<char>(c));
    c = TrackGet(f);
  }
  TrackUnget(c, f);
  return word;
}

void SkipTrackLine(FILE* f) {
  int c;
  while ((c = TrackGet(f)) != EOF && c != '\n') {
  }
}

// Whether something other than white space follows on this line (nothing consumed
// but blanks and tabs).
bool MoreOnTrackLine(FILE* f) {
  int c;
  while ((c = TrackGet(f)) == ' ' || c == '\t' || c == '\r') {
  }
  TrackUnget(c, f);
  return c != EOF && c != '\n' && c != '\0';
}

struct TrackSample {
  double time = 0.0;
  double v[4] = {0, 0, 0, 0};
};

// One sample line; false at a line that does not give the required numbers (its rest
// is skipped).
bool ReadTrackSample(FILE* f, bool keyed, bool orientation, TrackSample* s) {
  if (keyed && ReadTrackNumbers(f, 1, &s->time) != 1) {
    SkipTrackLine(f);
    return false;
  }
  if (!orientation) {
    if (ReadTrackNumbers(f, 2, s->v) != 2) {
      SkipTrackLine(f);
      return false;
    }
    s->v[2] = 0.0;
    if (MoreOnTrackLine(f)) ReadTrackNumbers(f, 1, &s->v[2]);
  } else {
    double first = 0.0;
    if (ReadTrackNumbers(f, 1, &first) != 1) {
      SkipTrackLine(f);
      return false;
    }
    double rest[3] = {0, 0, 0};
    if (MoreOnTrackLine(f) && ReadTrackNumbers(f, 3, rest) == 3) {
      s->v[0] = first, s->v[1] = rest[0], s->v[2] = rest[1], s->v[3] = rest[2];
    } else {
      const double half = first * kTrackTextToRadians / 2;
      s->v[0] = std::cos(half), s->v[1] = 0, s->v[2] = 0, s->v[3] = std::sin(half);
    }
  }
  SkipTrackLine(f);
  for (double x : s->v)
    if (!std::isfinite(x)) return false;
  return std::isfinite(s->time);
}

// A key time a time base holds, and a value a track can be built from (its spans
// are worked out with products of the values).
bool TrackTimeHeld(double t) { return t >= -kKeyTimeLimit && t <= kKeyTimeLimit; }
bool TrackValueHeld(double v) { return v >= -kTrackTextValueLimit && v <= kTrackTextValueLimit; }

// The key value of a sample: the position, or the quaternion as degrees about X, Y, Z.
void TrackKeyValue(const TrackSample& s, bool orientation, double* out) {
  if (!orientation) {
    std::memcpy(out, s.v, 3 * sizeof(double));
    return;
  }
  double q[4] = {s.v[0], s.v[1], s.v[2], s.v[3]};
  const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (length > 0) {
    for (double& x : q) x /= length;
  } else {
    q[0] = 1;  // no rotation at all reads as none
  }
  double m[16];
  QuatToMat(q, m);
  double angles[3] = {0, 0, 0}, translation[3], scale[3];
  MatDecompose(m, kTrackTextAxes, angles, translation, scale);
  for (int i = 0; i < 3; ++i) out[i] = angles[i] * kTrackTextToDegrees;
}

Track* EnsureTrack(CGObj* object, int32_t id) {
  Behaviour* b = GetOrMakeBehaviour(object);
  if (b == nullptr) return nullptr;
  int32_t index = 0;
  if (b->FindTrack(kTransformAttrKind, id, -1, &index) != nullptr) b->DeleteTrackAt(index);
  return b->MakeTrack(kTransformAttrKind, id, -1);
}

void KeyTrack(CGObj* object, int32_t id, bool orientation, const std::vector<TrackSample>& samples) {
  if (!orientation) {
    int32_t key[2] = {kTransformAttrKind, id};
    RemoveTrackPathCurve(object, key, -1);
  }
  Track* track = EnsureTrack(object, id);
  if (track == nullptr) return;
  Behaviour* b = dynamic_cast<Behaviour*>(object->GetBehavior());
  track->EnableRebuild(0);
  for (const TrackSample& s : samples) {
    double value[3];
    TrackKeyValue(s, orientation, value);
    b->SetKey(kTransformAttrKind, id, value, -1, s.time, 0);
  }
  // SetKey may have dropped a track it could not key.
  if (Track* kept = b->FindTrack(kTransformAttrKind, id, -1, nullptr)) {
    kept->EnableRebuild(1);
    kept->NormalizeKeyTimes();
    kept->BuildTimingCurve();
  }
}

// One block after its "Track" word; false stops the import.
bool ImportTrackBlock(FILE* f, CGObj* root) {
  std::string name;
  ReadTrackName(f, name);
  CGObj* object = FindObjectByName(name.c_str(), root);
  if (object == nullptr) {
    TrackTextError(kTransErrTrackObject);
    return false;
  }
  SendChangeNote(object);
  object->objFlags |= kObjChanged | kObjBoundsDirty;
  const std::string kind = ReadTrackWord(f);
  bool orientation;
  if (kind == "position" || kind == "pos") {
    orientation = false;
  } else if (kind == "orientation" || kind == "orient") {
    orientation = true;
  } else {
    TrackTextError(kTransErrTrackKind);
    return false;
  }
  const int32_t id = orientation ? kTrackTextOrientationId : kTrackTextPositionId;
  int c;
  while ((c = TrackGet(f)) != EOF && (TrackIsSpace(c) || (c >= 0 && c < 32))) {
  }
  if (c == EOF) {
    TrackTextError(kTransErrTrackTimes);
    return false;
  }
  bool keyed = false;
  double times[2] = {0, 0};
  if (std::isdigit(c) != 0 || c == 'u' || c == 'U') {
    if (std::isdigit(c) != 0) {
      TrackUnget(c, f);
    } else {
      while ((c = TrackGet(f)) != EOF && !std::isspace(c)) {
      }
      TrackUnget(c, f);
    }
    if (ReadTrackNumbers(f, 2, times) != 2 || !std::isfinite(times[0]) || !std::isfinite(times[1])) {
      TrackTextError(kTransErrTrackTimes);
      return false;
    }
    if (!TrackTimeHeld(times[0]) || !TrackTimeHeld(times[1])) {
      TrackTextError(kTransErrTrackReach);
      return false;
    }
    SkipTrackLine(f);
    if (!(times[0] < times[1])) {
      // The block is passed over with its samples: left in place, the "Track" of
      // its "End Track" line would be taken for the next block.
      TrackTextError(kTransErrTrackRange);
      TrackSample ignored;
      for (size_t n = 0; n < kTrackTextMaxSamples && ReadTrackSample(f, false, orientation, &ignored); ++n) {
      }
      return true;
    }
  } else {
    keyed = true;
    TrackUnget(c, f);
    SkipTrackLine(f);
  }
  std::vector<TrackSample> samples;
  for (TrackSample s; samples.size() < kTrackTextMaxSamples;) {
    const int32_t line = gTrackTextLine;
    if (!ReadTrackSample(f, keyed, orientation, &s)) break;
    // A time or value the document cannot hold stops the import at its line, before
    // the object is keyed.
    if (!TrackTimeHeld(s.time) || !std::all_of(std::begin(s.v), std::end(s.v), TrackValueHeld)) {
      TrackTextError(kTransErrTrackReach, line);
      return false;
    }
    samples.push_back(s);
    // A failure of memory or of the model stops the samples; the range error of an
    // earlier block does not.
    if (ErrGet(kErrMemory) != 0 || ErrGet(kErrModel) != 0) break;
    s = TrackSample{};
  }
  if (!keyed) {
    const auto n = samples.size();
    if (n > 1) {
      for (size_t i = 0; i < n; ++i)
        samples[i].time = times[0] + static_cast<double>(i) * (times[1] - times[0]) / static_cast<double>(n - 1);
      KeyTrack(object, id, orientation, samples);
    }
  } else {
    KeyTrack(object, id, orientation, samples);
  }
  if (auto* b = dynamic_cast<Behaviour*>(object->GetBehavior())) {
    const int32_t wasKeying = IsAutoKeying();
    AutoKeyOff();
    b->ApplyAtTime(GetGlobalTime());
    if (wasKeying != 0) AutoKeyOn();
  }
  SendChangeNote(object);
  return true;
}

}  // namespace

CGObj* FindObjectByName(const char* name, CGObj* start) {
  if (start == nullptr || name == nullptr) return nullptr;
  char own[256] = {};
  start->GetName(own);
  if (std::strcmp(own, name) == 0) return start;
  for (TNode* n = start->firstChild; IsNodeLink(n); n = n->next)
    if (CGObj* found = FindObjectByName(name, dynamic_cast<CGObj*>(n))) return found;
  return nullptr;
}

int32_t ReadNumberToken(FILE* f, char* buffer) {
  int c;
  for (;;) {
    c = TrackGet(f);
    if (c == EOF || c == '\n' || c == '\0') {
      TrackUnget(c, f);
      buffer[0] = '\0';
      return 0;
    }
    if (std::isdigit(c) != 0 || c == '+' || c == '-') break;
  }
  int32_t n = 0;
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\0' && n < 256) {
    const bool kept = std::isdigit(c) != 0 || c == 'e' || c == 'E' || c == '+' || c == '-';
    buffer[n++] = kept ? static_cast<char>(c) : '.';
    c = TrackGet(f);
  }
  TrackUnget(c, f);
  buffer[n] = '\0';
  return n;
}

int32_t ReadTrackNumbers(FILE* f, int32_t n, double* out) {
  int32_t read = 0;
  char buffer[257];
  while (read < n && ReadNumberToken(f, buffer) > 0) out[read++] = std::strtod(buffer, nullptr);
  return read;
}

int32_t TrackTextImportLine() { return gTrackTextLine; }

void TrackTextExport(const char* fileName) {
  CGModel* model = GetCurrentModel();
  if (model == nullptr || model->objectRoot == nullptr) return;
  // The old file stays until the new one is whole.
  SaveFile save(fileName);
  FILE* f = save.File();
  if (f == nullptr) {
    ResetErrorHandler(kErrStreamIO);
    TransErr(kTransErrTrackFile);
    return;
  }
  const CGTimeBase* base = TimeBaseOf(model);
  const int32_t fps = base != nullptr ? base->GetFPS() : 30;
  TNode* first = model->objectRoot->firstChild;
  if (IsNodeLink(first) && !ExportTracksOf(f, dynamic_cast<CGObj*>(first), fps)) {
    // A block too long is reported; a write that failed is reported by the commit.
    if (TransErrPending()) return;
  }
  save.Commit();
}

void TrackTextImport(const char* fileName) {
  gTrackTextLine = 1;
  FILE* f = fileName != nullptr ? std::fopen(fileName, "r") : nullptr;
  if (f == nullptr) {
    TransErr(kTransErrTrackFile);
    return;
  }
  CGModel* model = GetCurrentModel();
  CGObj* root = model != nullptr ? model->objectRoot : nullptr;
  SetMajorNoteFilter(1);
  while (root != nullptr && FindTrackWord(f)) {
    if (!ImportTrackBlock(f, root)) break;
    if (ErrGet(kErrMemory) != 0 || ErrGet(kErrModel) != 0) break;
  }
  SetMajorNoteFilter(0);
  std::fclose(f);
}
