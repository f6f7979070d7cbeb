// Eases on key flags, the time samples and the timing curve of a track.
#include <algorithm>
#include <cmath>

#include "anim/AnimErrors.h"
#include "anim/Track.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Numbers.h"

namespace {

// The out percentage is in bits 8 to 15 and the in percentage in bits 16 to 23: 0x321400 reads as
// out 20, in 50. The mask also drops the sign bits a right shift may bring in.
int32_t OutAmount(int32_t flags) { return (flags >> 8) & 0xff; }
int32_t InAmount(int32_t flags) { return (flags >> 16) & 0xff; }

}  // namespace

int32_t Track::GetEaseIn(int32_t index) const {
  // -1 means the track has no ease timing. The ease bit isn't tested, so a key without an ease-in
  // simply returns its stored amount.
  if (HasEaseTiming() == 0) return -1;
  return InAmount(GetKeyFlags(index));
}

int32_t Track::GetEaseOut(int32_t index) const {
  if (HasEaseTiming() == 0) return -1;
  return OutAmount(GetKeyFlags(index));
}

int32_t Track::GetKeyEaseFlag(int32_t index) const {
  if (HasEaseTiming() == 0) return 0;
  return (GetKeyFlags(index) & kKeyEaseShape) != 0 ? 1 : 0;
}

void Track::SetKeyEaseFlag(int32_t index, int32_t flag) {
  if (HasEaseTiming() == 0 || index < 0 || index >= keyCount) return;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  f = flag != 0 ? f | kKeyEaseShape : f & ~kKeyEaseShape;
}

// which 1 means the ease-in; any other value means the ease-out. The amount is masked to eight
// bits, not clamped. The link bit on the span's other key is not touched, so the caller must set
// it, and must rebuild the timing afterwards.
void Track::SetEase(int32_t index, int32_t amount, int32_t which) {
  if (HasEaseTiming() == 0 || index < 0 || index >= keyCount) return;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  if (which == 1) {
    f = (f & ~0xff0000) | kKeyEaseIn | ((amount & 0xff) << 16);
  } else {
    f = (f & ~0xff00) | kKeyEaseOut | ((amount & 0xff) << 8);
  }
}

void Track::ClearEase(int32_t index, int32_t which) {
  if (HasEaseTiming() == 0 || index < 0 || index >= keyCount) return;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  // Bit and amount go together, but the link on the other end of the span remains until
  // SetEaseLinkBit removes it.
  f = which == 1 ? f & ~(kKeyEaseIn | 0xff0000) : f & ~(kKeyEaseOut | 0xff00);
}

int32_t Track::SetEaseInAmount(int32_t index, int32_t percent) {
  if (HasEaseTiming() == 0 || index < 0 || index >= keyCount) return 0;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  // Only the amount changes: a key without the ease bit does not gain an ease here.
  f = (f & ~0xff0000) | ((percent & 0xff) << 16);
  return 1;
}

int32_t Track::SetEaseOutAmount(int32_t index, int32_t percent) {
  if (HasEaseTiming() == 0 || index < 0 || index >= keyCount) return 0;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  f = (f & ~0xff00) | ((percent & 0xff) << 8);
  return 1;
}

int32_t Track::SetEaseLinkBit(int32_t index, int32_t which, int32_t flag) {
  if (HasEaseTiming() == 0 || index < 0 || index >= keyCount) return 0;
  // Any bit other than the two links is ignored, yet reported as success; 0 is kept for a track or
  // key that can't take eases.
  if (which != kKeyEndsEaseOut && which != kKeyStartsEaseIn) return 1;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  f = flag != 0 ? f | which : f & ~which;
  return 1;
}

void Track::SetEaseSpan(int32_t s, int32_t e, int32_t out, int32_t in, int32_t shape) {
  if (HasEaseTiming() == 0 || s < 0 || e >= keyCount || s >= e) return;
  // A span over another's keys would leave spans that no longer pair up.
  if (EaseSpanBlocked(s, e) != 0) {
    pBeeper(kAnimBeep);
    PostAnimError(kAnimErrEaseOverlap);
    return;
  }
  // Amounts beyond a whole span would put the samples out of order: the ease-in
  // takes what the ease-out leaves.
  out = std::clamp(out, 0, 100);
  in = std::clamp(in, 0, 100 - out);
  // Both states are read before any flag changes. Each ease is then added, removed or given a new
  // amount, and its link goes on the opposite key: the ease-out of s is named at e, the ease-in of
  // e at s. With both amounts 0 the span disappears.
  const bool sOut = (GetKeyFlags(s) & kKeyEaseOut) != 0;
  const bool eIn = (GetKeyFlags(e) & kKeyEaseIn) != 0;
  if (out > 0 && !sOut) {
    SetEase(s, out, 2);
    SetEaseLinkBit(e, kKeyEndsEaseOut, 1);
  } else if (out == 0 && sOut) {
    ClearEase(s, 2);
    SetEaseLinkBit(e, kKeyEndsEaseOut, 0);
  } else if (out > 0) {
    SetEaseOutAmount(s, out);
  }
  if (in > 0 && !eIn) {
    SetEase(e, in, 1);
    SetEaseLinkBit(s, kKeyStartsEaseIn, 1);
  } else if (in == 0 && eIn) {
    ClearEase(e, 1);
    SetEaseLinkBit(s, kKeyStartsEaseIn, 0);
  } else if (in > 0) {
    SetEaseInAmount(e, in);
  }
  SetKeyEaseFlag(s, shape);
  // Merging reads the flags just written, and the timing curve is built from the final flags, so
  // this order must hold.
  MergeEaseSpans(s, e);
  MarkOwner();
  BuildTimingCurve();
}

void Track::MergeEaseSpans(int32_t s, int32_t e) {
  const int32_t fs = GetKeyFlags(s), fe = GetKeyFlags(e);
  const int32_t bare = kKeyEaseIn | kKeyEaseOut, link = kKeyEndsEaseOut | kKeyStartsEaseIn;
  // The merged span runs from d to f: its ends name each other's eases, so the
  // samples time it as one span wherever it ends.
  auto merge = [this](int32_t d, int32_t junction, int32_t f) {
    // The outer keys already carry their ease bits, so only the amounts change. They become 50 and
    // 50 wherever the junction lies in time.
    SetEaseOutAmount(d, 50);
    SetEaseInAmount(f, 50);
    SetEaseLinkBit(junction, kKeyEndsEaseOut, 0);
    SetEaseLinkBit(junction, kKeyStartsEaseIn, 0);
    SetEaseLinkBit(d, kKeyStartsEaseIn, 1);
    SetEaseLinkBit(f, kKeyEndsEaseOut, 1);
  };
  // s must be a pure junction: it ends an ease-out and starts an ease-in but has no ease of its
  // own. For example, d with out 100, s, then e with in 100 become one span from d to e.
  if (s > 0 && (fs & bare) == 0 && (fs & link) == link && (fe & kKeyEaseIn) != 0) {
    // The start of the span that ends at s.
    int32_t d = s - 1;
    while (d > 0 && (GetKeyFlags(d) & kKeySpanFlags) == 0) --d;
    const int32_t fd = GetKeyFlags(d);
    if ((fd & kKeyEaseOut) != 0 && OutAmount(fd) == 100 && InAmount(fe) == 100) {
      merge(d, s, e);
      SetSelStartKey(d);
      // At most one merge is made per call, and the selection grows to cover the merged span.
      return;
    }
  }
  if (e < keyCount - 1 && (fe & bare) == 0 && (fe & link) == link && (fs & kKeyEaseOut) != 0) {
    // The end of the span that starts at e.
    int32_t f = e + 1;
    while (f < keyCount - 1 && (GetKeyFlags(f) & kKeySpanFlags) == 0) ++f;
    const int32_t ff = GetKeyFlags(f);
    if ((ff & kKeyEaseIn) != 0 && OutAmount(fs) == 100 && InAmount(ff) == 100) {
      merge(s, e, f);
      SetSelEndKey(f);
    }
  }
}

// The first flagged key can't end a span and the last can't start one, because no partner lies
// beyond them. Only those two keys are changed, and the timing curve is not rebuilt.
void Track::TrimEaseAtEnds() {
  if (HasEaseTiming() == 0) return;
  for (int32_t k = 0; k < keyCount; ++k) {
    const int32_t f = GetKeyFlags(k);
    if ((f & kKeySpanFlags) == 0) continue;
    if ((f & kKeyEaseIn) != 0) ClearEase(k, 1);
    if ((f & kKeyEndsEaseOut) != 0) SetEaseLinkBit(k, kKeyEndsEaseOut, 0);
    break;
  }
  for (int32_t k = keyCount - 1; k >= 0; --k) {
    const int32_t f = GetKeyFlags(k);
    if ((f & kKeySpanFlags) == 0) continue;
    if ((f & kKeyEaseOut) != 0) ClearEase(k, 2);
    if ((f & kKeyStartsEaseIn) != 0) SetEaseLinkBit(k, kKeyStartsEaseIn, 0);
    break;
  }
}

// Spans are counted by the keys that end them, while GetEaseSpan finds them by the keys that start
// them. The two agree only while every start has its end, the condition EaseSpansSound checks.
int32_t Track::CountEaseSpans() const {
  if (HasEaseTiming() == 0) return 0;
  int32_t count = 0;
  for (int32_t k = 0; k < keyCount; ++k)
    if ((GetKeyFlags(k) & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) ++count;
  return count;
}

int32_t Track::GetEaseSpan(int32_t n, int32_t* hasOut, int32_t* hasIn, double* outAmount, double* inAmount,
                           double* startTime, double* endTime) const {
  *hasOut = *hasIn = 0;
  *outAmount = *inAmount = *startTime = *endTime = -1.0;
  if (HasEaseTiming() == 0 || n < 0 || n >= CountEaseSpans()) return 0;
  int32_t s = -1;
  for (int32_t k = 0, seen = 0; k < keyCount; ++k) {
    // seen advances only on keys that start a span, so n counts spans from 0.
    if ((GetKeyFlags(k) & (kKeyEaseOut | kKeyStartsEaseIn)) != 0 && seen++ == n) {
      s = k;
      break;
    }
  }
  if (s < 0) return 0;
  // The search begins after s because s may itself end the previous span.
  int32_t e = s + 1;
  while (e < keyCount && (GetKeyFlags(e) & (kKeyEaseIn | kKeyEndsEaseOut)) == 0) ++e;
  // A start without an end is reported as no span, and the outputs keep their preset 0 and -1.
  if (e >= keyCount) return 0;
  const int32_t fs = GetKeyFlags(s), fe = GetKeyFlags(e);
  *hasOut = (fs & kKeyEaseOut) != 0 ? 1 : 0;
  if (*hasOut != 0) *outAmount = OutAmount(fs);
  *hasIn = (fe & kKeyEaseIn) != 0 ? 1 : 0;
  if (*hasIn != 0) *inAmount = InAmount(fe);
  *startTime = GetKeyTime(s);
  *endTime = GetKeyTime(e);
  return 1;
}

// Returns 1 when a span from a to b would cross or nest with an existing one. The exact span
// already running from a to b is not blocked, so its amounts can be edited again.
int32_t Track::EaseSpanBlocked(int32_t a, int32_t b) const {
  if (a < 0 || b >= keyCount) return 1;
  for (int32_t k = a + 1; k < b; ++k)
    if ((GetKeyFlags(k) & kKeySpanFlags) != 0) return 1;
  if ((GetKeyFlags(a) & (kKeyEaseIn | kKeyEndsEaseOut)) == 0) {
    for (int32_t k = a - 1; k >= 0; --k) {
      const int32_t f = GetKeyFlags(k);
      // Walking back, the nearest flagged key decides. Its start bits are tested first, since a
      // key that ends one span and starts the next leaves a span open over a.
      if ((f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0) return 1;
      if ((f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) break;
    }
  }
  // A start outside every span says nothing of the end: b may still lie inside the
  // span that a itself starts.
  if ((GetKeyFlags(b) & (kKeyEaseOut | kKeyStartsEaseIn)) == 0) {
    for (int32_t k = b + 1; k < keyCount; ++k) {
      const int32_t f = GetKeyFlags(k);
      if ((f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) return 1;
      if ((f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0) break;
    }
  }
  return 0;
}

// open is the key whose span still waits for its end, or -1. Sound spans don't nest or overlap,
// have amounts from 1 to 100, and are closed by the last key.
bool Track::EaseSpansSound() const {
  int32_t open = -1;
  for (int32_t k = 0; k < keyCount; ++k) {
    const int32_t f = GetKeyFlags(k);
    if ((f & kKeyEaseOut) != 0 && (OutAmount(f) < 1 || OutAmount(f) > 100)) return false;
    if ((f & kKeyEaseIn) != 0 && (InAmount(f) < 1 || InAmount(f) > 100)) return false;
    const bool starts = (f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0;
    if ((f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) {
      if (open < 0) return false;
      const int32_t fs = GetKeyFlags(open);
      const bool out = (fs & kKeyEaseOut) != 0, in = (f & kKeyEaseIn) != 0;
      // Each ease must be matched by its link at the other end, and each link by its ease.
      if (out != ((f & kKeyEndsEaseOut) != 0) || in != ((fs & kKeyStartsEaseIn) != 0)) return false;
      if ((out ? OutAmount(fs) : 0) + (in ? InAmount(f) : 0) > 100) return false;
      // The end is handled before the start, so one key may close a span and open the next.
      open = -1;
    } else if (starts && open >= 0) {
      return false;
    }
    if (starts) open = k;
  }
  return open < 0;
}

void Track::ReleaseEaseSpansAt(int32_t k) {
  if (HasEaseTiming() == 0) return;
  const int32_t f = GetKeyFlags(k);
  const bool ends = (f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0, starts = (f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0;
  // d and e are the nearest flagged keys on either side, or fall outside the track when there are
  // none. The flags of k itself are not changed here.
  int32_t d = k - 1, e = k + 1;
  while (d >= 0 && (GetKeyFlags(d) & kKeySpanFlags) == 0) --d;
  while (e < keyCount && (GetKeyFlags(e) & kKeySpanFlags) == 0) ++e;
  if (ends && starts && d >= 0 && e < keyCount) {
    // One span from d to e: the ease-out of d and the ease-in of e keep their
    // length in seconds; the eases at k go with it.
    const double whole = GetKeyTime(e) - GetKeyTime(d);
    auto kept = [whole](int32_t percent, double part) {
      if (FpRSign(whole) <= 0) return percent;
      // The percentage is rescaled to the longer span. With d at 0, k at 2 and e at 4, an ease-out
      // of 50 lasted 1 and becomes 25. The lower limit of 1 keeps a short ease from rounding away
      // to 0, which would no longer be a sound amount.
      return std::clamp(static_cast<int32_t>(std::lround(percent * part / whole)), 1, 100);
    };
    const int32_t fd = GetKeyFlags(d), fe = GetKeyFlags(e);
    const int32_t out = (fd & kKeyEaseOut) != 0 ? kept(OutAmount(fd), GetKeyTime(k) - GetKeyTime(d)) : 0;
    const int32_t in =
        std::min((fe & kKeyEaseIn) != 0 ? kept(InAmount(fe), GetKeyTime(e) - GetKeyTime(k)) : 0, 100 - out);
    if (out > 0) SetEaseOutAmount(d, out);
    if (in > 0) {
      SetEaseInAmount(e, in);
    } else {
      ClearEase(e, 1);
    }
    // Both links are written anew because the partner of each ease is now a different key.
    SetEaseLinkBit(e, kKeyEndsEaseOut, out > 0 ? 1 : 0);
    SetEaseLinkBit(d, kKeyStartsEaseIn, in > 0 ? 1 : 0);
    return;
  }
  // A span that loses its start or its end goes.
  if (ends && d >= 0) {
    // Here k has no span to join on the other side, so the span it closes is removed from d
    // completely; the next block does the same for the span it opens.
    ClearEase(d, 2);
    SetEaseLinkBit(d, kKeyStartsEaseIn, 0);
  }
  if (starts && e < keyCount) {
    ClearEase(e, 1);
    SetEaseLinkBit(e, kKeyEndsEaseOut, 0);
  }
}

double Track::KeyTimeAndSampleIndex(int32_t index, int32_t* sample) {
  *sample = -1;
  if (index < 0 || index >= keyCount) return -1.0;
  // Only a size mismatch triggers a rebuild; moved times or changed flags need BuildTimingCurve. A
  // key inside an eased span has no sample of its own and returns -1.
  if (static_cast<int32_t>(keySample.size()) != keyCount) BuildTimeSamples();
  *sample = keySample[static_cast<size_t>(index)];
  return GetKeyTime(index);
}

void Track::BuildTimeSamples() {
  if (HasEaseTiming() == 0) return;
  samples.clear();
  keySample.assign(static_cast<size_t>(keyCount), -1);
  // outside says no span is open, and afterOut that the open one began with an ease-out of lastOut
  // percent. anchor is the time at which the open span began. Samples are the times of flagged
  // keys and of keys outside spans, plus the breaks where an ease stops or begins.
  bool outside = true, afterOut = false;
  int32_t lastOut = 0;
  double anchor = keyCount > 0 ? keyTimes[0] : 0.0;
  // The end of the span an ease-out starts: the next key that ends it, else the last.
  auto spanEnd = [this](int32_t k) {
    for (int32_t j = k + 1; j < keyCount; ++j)
      if ((GetKeyFlags(j) & kKeyEndsEaseOut) != 0) return GetKeyTime(j);
    return GetKeyTime(keyCount - 1);
  };
  auto addOwn = [&](int32_t k, double t) {
    // The index is taken before the push, so it is the position the new sample gets.
    keySample[static_cast<size_t>(k)] = static_cast<int32_t>(samples.size());
    samples.push_back(t);
  };
  for (int32_t k = 0; k < keyCount; ++k) {
    const double t = GetKeyTime(k);
    const int32_t f = GetKeyFlags(k);
    if ((f & kKeyEaseIn) != 0) {
      const int32_t a = InAmount(f);
      // The break where the ease-in begins goes before the key's own sample to keep time order:
      // anchor 0, key at 10 and 30 percent give 7. It is left out when it would repeat the span's
      // start (100 percent) or the break of an ease-out that meets it (70 and 30).
      if (!(a == 100 || (afterOut && lastOut + a == 100))) samples.push_back(anchor + (t - anchor) * (a * -0.01 + 1));
      addOwn(k, t);
      outside = true;
      afterOut = false;
      if ((f & kKeyEaseOut) != 0) {
        const int32_t b = OutAmount(f);
        afterOut = true;
        outside = false;
        lastOut = b;
        // The ease-out's break follows its key at once: a span from 10 to 20 with 20 percent gets
        // one at 12. At 100 percent it would repeat the span's end.
        if (b != 100) samples.push_back(t + (b / 100.0) * (spanEnd(k) - t));
      } else if ((f & kKeyStartsEaseIn) != 0) {
        afterOut = false;
        outside = false;
      }
      anchor = t;
    } else if ((f & kKeyEaseOut) != 0) {
      const int32_t b = OutAmount(f);
      addOwn(k, t);
      lastOut = b;
      if (b != 100) samples.push_back(t + (b / 100.0) * (spanEnd(k) - t));
      afterOut = true;
      outside = false;
      anchor = t;
    } else if ((f & (kKeyEndsEaseOut | kKeyStartsEaseIn)) != 0) {
      addOwn(k, t);
      // Closing comes before opening, so a key that does both leaves outside false. Clearing
      // afterOut also keeps a later ease-in from being paired with an old lastOut.
      if (afterOut && (f & kKeyEndsEaseOut) != 0) {
        afterOut = false;
        outside = true;
      }
      if ((f & kKeyStartsEaseIn) != 0) {
        outside = false;
        anchor = t;
      }
    } else if (outside) {
      addOwn(k, t);
    }
  }
  sampleCount = static_cast<int32_t>(samples.size());
}

void Track::BuildTimingCurve() {
  if (HasEaseTiming() == 0 || keyCount < 1) return;
  BuildTimeSamples();
  const int32_t n = sampleCount;
  timing.present = true;
  timing.degree = 3;
  timing.dimension = 1;
  // n samples give 3n-2 points: 3 samples make 7 points with joints at 0, 3 and 6. The lower limit
  // covers a track with no samples.
  timing.points.assign(static_cast<size_t>(std::max(0, 3 * n - 2)), 0.0);
  if (n < 2) {
    if (n == 1) timing.points[0] = keyParams[0];
    return;
  }
  std::vector<double>& P = timing.points;
  const std::vector<double>& s = samples;
  auto next = [this](int32_t i) {
    for (int32_t j = i + 1; j < keyCount; ++j)
      if ((GetKeyFlags(j) & kKeySpanFlags) != 0) return j;
    return keyCount - 1;
  };
  // The comparison goes through FpRSign, so stretches with no measurable length fail it. The
  // branches below rely on this before dividing by time differences.
  auto rising = [](double from, double to) { return FpRSign(to - from) > 0; };
  // Pass 1: the joints of every stretch and the controls of the eased ones. Each
  // shape is chosen by the flags and by the break samples the stretch really has.
  std::vector<std::pair<int32_t, int32_t>> plainRuns;
  for (int32_t i = 0; i < keyCount - 1;) {
    const int32_t j = next(i);
    const int32_t fi = GetKeyFlags(i), fj = GetKeyFlags(j);
    const double t = GetKeyTime(i), T = GetKeyTime(j);
    const double Ui = keyParams[static_cast<size_t>(i)], Uj = keyParams[static_cast<size_t>(j)];
    const int32_t si = keySample[static_cast<size_t>(i)], sj = keySample[static_cast<size_t>(j)];
    if (si < 0 || sj <= si) break;
    // Number of samples strictly between the two keys: out 20 with in 30 gives two breaks, out 70
    // with in 30 one, and out 100 alone none.
    const int32_t breaks = sj - si - 1;
    const bool constant = (fi & kKeyEaseShape) != 0;
    const int32_t b0 = 3 * si;
    P[b0] = Ui;
    P[3 * sj] = Uj;
    const bool iOut = (fi & kKeyEaseOut) != 0, jIn = (fj & kKeyEaseIn) != 0;
    const bool iInLink = (fi & kKeyStartsEaseIn) != 0, jOutLink = (fj & kKeyEndsEaseOut) != 0;
    // B1 is the first break and B2 the last; with one break they are equal, and with none they
    // fall back to t and T.
    const double B1 = s[si + std::min(1, breaks)], B2 = s[sj - std::min(1, breaks)];
    if (iOut && jIn && breaks == 1 && rising(t, B1) && rising(B1, T)) {
      const double B = B1;
      // The eases meet on the straight line between the keys, which makes the speeds on both sides
      // of the break equal: from 0 to 10 over equal time, a break at 4 gives 4.
      const double jb = Ui + (Uj - Ui) * (B - t) / (T - t);
      P[b0 + 3] = jb;
      P[b0 + 1] = Ui;
      P[b0 + 5] = Uj;
      if (constant) {
        // Controls at 0, 0, 1/3 and 1 of the rise make an exact square, so acceleration is
        // constant. The other shape uses 0, 0, 1/2 and 1, whose acceleration fades to zero at the
        // break.
        P[b0 + 2] = Ui + (jb - Ui) / 3;
        P[b0 + 4] = Uj + (jb - Uj) / 3;
      } else {
        P[b0 + 2] = (Ui + jb) / 2;
        P[b0 + 4] = (jb + Uj) / 2;
      }
    } else if (iOut && jIn && breaks == 2 && rising(t, B1) && !rising(B2, B1) && rising(B2, T)) {
      double j1 = 0, j2 = 0;
      if (constant) {
        // j1 and j2 solve two conditions: the straight middle must have the speed at which the
        // ease-out ends and the ease-in begins. With times 0, 2, 8, 10 and values 0 to 8, g and h
        // are 6, j2 is 7 and j1 is 1, so the speed is 1 throughout the middle.
        const double h = 2 * (B2 - B1) / (T - B2), g = 2 * (B2 - B1) / (B1 - t);
        j2 = (h * (g + 1) * Uj + g * Ui) / ((g + 1) * (h + 1) - 1);
        j1 = (h + 1) * j2 - h * Uj;
        P[b0 + 1] = Ui;
        P[b0 + 2] = Ui + (j1 - Ui) / 3;
        P[b0 + 4] = j1 + (j2 - j1) / 3;
        P[b0 + 5] = j1 + (j2 - j1) * 2 / 3;
        P[b0 + 7] = Uj + (j2 - Uj) / 3;
        P[b0 + 8] = Uj;
      } else {
        // The same matching for the fading shape, whose ease ends at 1.5 times its mean speed
        // instead of 2. Times 0, 2, 8, 10 and values 0 to 13 give k 5.5, j2 11 and j1 2, with
        // speed 1.5 in the middle.
        const double k = (1.5 * (B2 - B1) + (B1 - t)) / (T - B2);
        j2 = (Ui + k * Uj) / (1 + k);
        j1 = Ui + (Uj - j2) * (B1 - t) / (T - B2);
        P[b0 + 1] = Ui;
        P[b0 + 2] = (Ui + j1) / 2;
        P[b0 + 4] = j1 + (j1 - P[b0 + 2]) * (B2 - B1) / (B1 - t);
        P[b0 + 7] = (j2 + Uj) / 2;
        P[b0 + 8] = Uj;
        P[b0 + 5] = j2 - (P[b0 + 7] - j2) * (B2 - B1) / (T - B2);
      }
      P[b0 + 3] = j1;
      P[b0 + 6] = j2;
    } else if (iOut && !jIn && jOutLink && breaks == 0) {
      P[b0 + 1] = Ui;
      // The ease-out fills the whole stretch, so the curve reaches j still moving.
      P[b0 + 2] = constant ? (2 * Ui + Uj) / 3 : (Ui + Uj) / 2;
    } else if (iOut && !jIn && jOutLink && breaks == 1 && rising(t, B1) && rising(B1, T)) {
      double j1 = 0;
      P[b0 + 1] = Ui;
      if (constant) {
        // After the break the curve runs straight at the speed the ease reached. Times 0, 4, 10
        // and values 0 to 8 give g 1/3 and j1 2, so the speed is 1 on both sides.
        const double g = 0.5 * (B1 - t) / (T - B1);
        j1 = (Ui + g * Uj) / (g + 1);
        P[b0 + 2] = Ui + (j1 - Ui) / 3;
        P[b0 + 4] = j1 + (Uj - j1) / 3;
        P[b0 + 5] = j1 + (Uj - j1) * 2 / 3;
      } else {
        const double r = 1.5 * (T - B1) / (B1 - t);
        j1 = (r * Ui + Uj) / (r + 1);
        P[b0 + 2] = (Ui + j1) / 2;
        P[b0 + 4] = j1 + (j1 - P[b0 + 2]) * (T - B1) / (B1 - t);
        P[b0 + 5] = j1 + Uj - P[b0 + 4];
      }
      P[b0 + 3] = j1;
    } else if (!iOut && iInLink && jIn && breaks == 0) {
      P[b0 + 2] = Uj;
      P[b0 + 1] = constant ? (2 * Uj + Ui) / 3 : (Uj + Ui) / 2;
    } else if (!iOut && iInLink && jIn && breaks == 1 && rising(t, B2) && rising(B2, T)) {
      double j2 = 0;
      if (constant) {
        // Mirror of the ease-out alone: straight first, then slowing to rest at j. Times 0, 6, 10
        // and values 0 to 8 give j2 6, again with speed 1 at the break.
        const double g = 0.5 * (T - B2) / (B2 - t);
        j2 = (Uj + g * Ui) / (g + 1);
        P[b0 + 1] = Ui + (j2 - Ui) / 3;
        P[b0 + 2] = Ui + (j2 - Ui) * 2 / 3;
        P[b0 + 4] = j2 + (Uj - j2) * 2 / 3;
        P[b0 + 5] = Uj;
      } else {
        const double r = (2.0 / 3) * (T - B2) / (B2 - t);
        j2 = (r * Ui + Uj) / (r + 1);
        P[b0 + 5] = Uj;
        P[b0 + 4] = (j2 + Uj) / 2;
        P[b0 + 2] = j2 - (P[b0 + 4] - j2) * (B2 - t) / (T - B2);
        P[b0 + 1] = j2 + Ui - P[b0 + 2];
      }
      P[b0 + 3] = j2;
    } else if (!iOut && !iInLink && !jIn && !jOutLink && breaks == j - i - 1) {
      // A plain run: every key between has its own sample; pass 2 shapes it.
      for (int32_t k = 1; k < j - i; ++k) P[3 * (si + k)] = keyParams[static_cast<size_t>(i + k)];
      // Plain runs wait because ShapePlainRun takes its end slopes from the controls of the
      // neighbouring stretches, which must already be in place.
      plainRuns.emplace_back(si, j - i);
    } else {
      // Flags the edits never leave (or keys at one time): no ease, no overshoot.
      ShapeStraightStretch(si, sj);
    }
    i = j;
  }
  // Pass 2: the plain runs between the eased stretches.
  for (const auto& [a, m] : plainRuns) ShapePlainRun(a, m);
  // This runs last because both passes write controls, and carried slopes can push them past a
  // joint.
  KeepTimingMonotone();
}

void Track::ShapeStraightStretch(int32_t si, int32_t sj) {
  std::vector<double>& P = timing.points;
  const std::vector<double>& s = samples;
  const double t = s[si], T = s[sj], Ui = P[3 * si], Uj = P[3 * sj];
  // The joints at si and sj must already be set. Breaks between them are placed in proportion to
  // time, or at the first value when the stretch has no duration.
  for (int32_t k = si + 1; k < sj; ++k) P[3 * k] = FpRSign(T - t) > 0 ? Ui + (Uj - Ui) * (s[k] - t) / (T - t) : Ui;
  for (int32_t k = si; k < sj; ++k) {
    P[3 * k + 1] = P[3 * k] + (P[3 * k + 3] - P[3 * k]) / 3;
    P[3 * k + 2] = P[3 * k] + (P[3 * k + 3] - P[3 * k]) * 2 / 3;
  }
}

void Track::KeepTimingMonotone() {
  // A slope carried into a short step of the parameter would overshoot the next
  // key and run back: the controls stay between the joints, in their order.
  std::vector<double>& P = timing.points;
  for (size_t k = 0; k + 3 < P.size(); k += 3) {
    const double lo = std::min(P[k], P[k + 3]), hi = std::max(P[k], P[k + 3]);
    double c1 = std::clamp(P[k + 1], lo, hi), c2 = std::clamp(P[k + 2], lo, hi);
    // Controls running against their joints are merged at their middle. Joints 0 and 9 with
    // controls 12 and 4 clamp to 9 and 4, then both become 6.5.
    if ((P[k] <= P[k + 3]) != (c1 <= c2)) c1 = c2 = (c1 + c2) / 2;
    P[k + 1] = c1;
    P[k + 2] = c2;
  }
}

// a is a sample index and m the number of segments, so the run covers joints a to b = a + m. The
// joints must be set before the call; the steps below rewrite the controls, and step 5 may also
// adjust one just outside the run.
void Track::ShapePlainRun(int32_t a, int32_t m) {
  std::vector<double>& pts = timing.points;
  const std::vector<double>& s = samples;
  const int32_t n = sampleCount, b = a + m;
  if (pts.size() < 4 || m < 1 || b > n - 1) return;
  auto J = [&](int32_t k) -> double& { return pts[static_cast<size_t>(3 * k)]; };
  auto C1 = [&](int32_t k) -> double& { return pts[static_cast<size_t>(3 * k + 1)]; };
  auto C2 = [&](int32_t k) -> double& { return pts[static_cast<size_t>(3 * k + 2)]; };
  // Samples at the same time give a ratio of 0, hence no slope, instead of a division by zero.
  auto ratio = [](double num, double den) { return FpRSign(den) == 0 ? 0.0 : num / den; };
  // 1: the inner joints.
  for (int32_t k = a + 1; k <= b - 1; ++k) {
    const double dm = s[k] - s[k - 1], dp = s[k + 1] - s[k];
    // q is a third of the mean of the two neighbouring slopes, the form a cubic's controls need.
    // Times 0, 1, 3 with joints 0, 4, 8 have slopes 4 and 2, so q is 1 and the controls around the
    // middle joint are 3 and 6.
    const double q = FpRSign(dm) == 0 || FpRSign(dp) == 0 ? 0.0 : ((J(k + 1) - J(k)) / dp + (J(k) - J(k - 1)) / dm) / 6;
    C1(k) = J(k) + q * dp;
    if (C1(k) > J(k + 1)) {
      // A control past the next joint is pulled back to nine tenths of the way. The control on the
      // other side is scaled to match, so the slope stays the same through the joint.
      C1(k) = J(k) + 0.9 * (J(k + 1) - J(k));
      C2(k - 1) = J(k) - (C1(k) - J(k)) * ratio(dm, dp);
    } else {
      C2(k - 1) = J(k) - q * dm;
      if (C2(k - 1) < J(k - 1)) {
        C2(k - 1) = J(k) - 0.9 * (J(k) - J(k - 1));
        C1(k) = J(k) + (J(k) - C2(k - 1)) * ratio(dp, dm);
      }
    }
  }
  // 2: the start handle.
  bool startSlope = false, endSlope = false;
  if (a > 0 && FpRCmp(J(a), C2(a - 1)) != 0) {
    // The slope with which the previous stretch arrives is carried on: a control 1 below the joint
    // over a step of 2 gives w 0.5, so a following step of 4 puts C1 2 above it. startSlope then
    // protects this handle in step 5.
    const double w = ratio(J(a) - C2(a - 1), s[a] - s[a - 1]);
    if (w != 0) {
      C1(a) = J(a) + w * (s[a + 1] - s[a]);
      startSlope = true;
    } else {
      C1(a) = J(a) + (C2(a) - J(a)) / 2;
    }
  } else {
    // With no arriving slope the handle goes halfway to C2(a), which step 1 has set when m > 1.
    // For a single segment C2(a) isn't known yet, so a third of the rise stands in until step 4.
    C1(a) = m == 1 ? J(a) + (J(a + 1) - J(a)) / 3 : J(a) + (C2(a) - J(a)) / 2;
  }
  // 3: the end handle.
  if (b < n - 1 && FpRCmp(J(b), C1(b)) != 0) {
    const double w = ratio(C1(b) - J(b), s[b + 1] - s[b]);
    if (w != 0) {
      // The end handle mirrors the start, extending the departing slope of the next stretch
      // backwards.
      C2(b - 1) = J(b) - w * (s[b] - s[b - 1]);
      endSlope = true;
    } else {
      C2(b - 1) = (C1(b - 1) + J(b)) / 2;
    }
  } else {
    C2(b - 1) = m == 1 ? J(b) - (J(b) - J(b - 1)) / 3 : (C1(b - 1) + J(b)) / 2;
  }
  // 4
  if (m == 1 && !startSlope) C1(a) = J(a) + (C2(a) - J(a)) / 2;
  // 5: controls that cross.
  for (int32_t k = a; k < b; ++k) {
    if (!(C1(k) > C2(k))) continue;
    // C1 holds the slope carried in, so C2 gives way: it moves midway between C1 and the next
    // joint, or onto that joint if C1 has already reached it.
    if (k == a && startSlope) {
      const double o = (C1(k) + J(k + 1)) / 2;
      if (J(k + 1) <= o) {
        C2(k) = J(k + 1);
      } else {
        C2(k) = o;
        // Moving C2 changes the slope at joint k+1, so the control beyond it is realigned. The
        // index test makes sure a further sample exists.
        if (k + 2 <= n - 1) C1(k + 1) = J(k + 1) + (J(k + 1) - C2(k)) * ratio(s[k + 2] - s[k + 1], s[k + 1] - s[k]);
      }
    } else if (k == b - 1 && endSlope) {
      const double o = (J(k) + C2(k)) / 2;
      if (J(k) < o) {
        C1(k) = o;
        if (k > 0) C2(k - 1) = J(k) - (C1(k) - J(k)) * ratio(s[k] - s[k - 1], s[k + 1] - s[k]);
      } else {
        C1(k) = J(k);
      }
    } else {
      // Neither handle is fixed here, so they are held to 40 and 60 percent of the rise and can't
      // cross: joints 0 and 10 allow at most 4 and at least 6. The controls across the two joints
      // are then realigned, but only inside the run.
      C1(k) = std::min(C1(k), J(k) + 0.4 * (J(k + 1) - J(k)));
      C2(k) = std::max(C2(k), J(k) + 0.6 * (J(k + 1) - J(k)));
      if (k > a) C2(k - 1) = J(k) - (C1(k) - J(k)) * ratio(s[k] - s[k - 1], s[k + 1] - s[k]);
      if (k < b - 1) C1(k + 1) = J(k + 1) + (J(k + 1) - C2(k)) * ratio(s[k + 2] - s[k + 1], s[k + 1] - s[k]);
    }
  }
}
