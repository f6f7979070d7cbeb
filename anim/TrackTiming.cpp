// Eases on key flags, the time samples and the timing curve of a track.
#include <algorithm>

#include "anim/Track.h"
#include "platform/korvath/Numbers.h"

namespace {

int32_t OutAmount(int32_t flags) { return (flags >> 8) & 0xff; }
int32_t InAmount(int32_t flags) { return (flags >> 16) & 0xff; }

}  // namespace

int32_t Track::GetEaseIn(int32_t index) const {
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
  f = which == 1 ? f & ~(kKeyEaseIn | 0xff0000) : f & ~(kKeyEaseOut | 0xff00);
}

int32_t Track::SetEaseInAmount(int32_t index, int32_t percent) {
  if (index < 0 || index >= keyCount) return 0;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  f = (f & ~0xff0000) | ((percent & 0xff) << 16);
  return 1;
}

int32_t Track::SetEaseOutAmount(int32_t index, int32_t percent) {
  if (index < 0 || index >= keyCount) return 0;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  f = (f & ~0xff00) | ((percent & 0xff) << 8);
  return 1;
}

int32_t Track::SetEaseLinkBit(int32_t index, int32_t which, int32_t flag) {
  if (index < 0 || index >= keyCount) return 0;
  if (which != kKeyEndsEaseOut && which != kKeyStartsEaseIn) return 1;
  int32_t& f = keyFlags[static_cast<size_t>(index)];
  f = flag != 0 ? f | which : f & ~which;
  return 1;
}

void Track::SetEaseSpan(int32_t s, int32_t e, int32_t out, int32_t in, int32_t shape) {
  if (HasEaseTiming() == 0 || s < 0 || e >= keyCount || s >= e) return;
  // Amounts beyond a whole span would put the samples out of order: the ease-in
  // takes what the ease-out leaves.
  out = std::clamp(out, 0, 100);
  in = std::clamp(in, 0, 100 - out);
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
  MergeEaseSpans(s, e);
  MarkOwner();
  BuildTimingCurve();
}

void Track::MergeEaseSpans(int32_t s, int32_t e) {
  const int32_t fs = GetKeyFlags(s), fe = GetKeyFlags(e);
  const int32_t bare = kKeyEaseIn | kKeyEaseOut, link = kKeyEndsEaseOut | kKeyStartsEaseIn;
  if (s > 0 && (fs & bare) == 0 && (fs & link) == link && (fe & kKeyEaseIn) != 0) {
    int32_t d = s - 1;
    while (d >= 0 && (GetKeyFlags(d) & kKeyEaseOut) == 0) --d;
    if (d >= 0 && OutAmount(GetKeyFlags(d)) == 100 && InAmount(fe) == 100) {
      SetEaseOutAmount(d, 50);
      SetEaseInAmount(e, 50);
      SetEaseLinkBit(s, kKeyEndsEaseOut, 0);
      SetEaseLinkBit(s, kKeyStartsEaseIn, 0);
      SetSelStartKey(d);
      return;
    }
  }
  if (e < keyCount - 1 && (fe & bare) == 0 && (fe & link) == link && (fs & kKeyEaseOut) != 0) {
    int32_t f = e + 1;
    while (f < keyCount - 1 && (GetKeyFlags(f) & kKeyEaseIn) == 0) ++f;
    if (OutAmount(fs) == 100 && InAmount(GetKeyFlags(f)) == 100) {
      SetEaseOutAmount(s, 50);
      SetEaseInAmount(f, 50);
      SetEaseLinkBit(e, kKeyEndsEaseOut, 0);
      SetEaseLinkBit(e, kKeyStartsEaseIn, 0);
      SetSelEndKey(f);
    }
  }
}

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
    if ((GetKeyFlags(k) & (kKeyEaseOut | kKeyStartsEaseIn)) != 0 && seen++ == n) {
      s = k;
      break;
    }
  }
  if (s < 0) return 0;
  int32_t e = s + 1;
  while (e < keyCount && (GetKeyFlags(e) & (kKeyEaseIn | kKeyEndsEaseOut)) == 0) ++e;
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

int32_t Track::EaseSpanBlocked(int32_t a, int32_t b) const {
  if (a < 0 || b >= keyCount) return 1;
  for (int32_t k = a + 1; k < b; ++k)
    if ((GetKeyFlags(k) & kKeySpanFlags) != 0) return 1;
  bool settled = false;
  if ((GetKeyFlags(a) & (kKeyEaseIn | kKeyEndsEaseOut)) == 0) {
    for (int32_t k = a - 1; k >= 0; --k) {
      const int32_t f = GetKeyFlags(k);
      if ((f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0) return 1;
      if ((f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) {
        settled = true;
        break;
      }
    }
  }
  if ((GetKeyFlags(b) & (kKeyEaseOut | kKeyStartsEaseIn)) == 0 && !settled) {
    for (int32_t k = b + 1; k < keyCount; ++k) {
      const int32_t f = GetKeyFlags(k);
      if ((f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0) return 1;
      if ((f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0) break;
    }
  }
  return 0;
}

double Track::KeyTimeAndSampleIndex(int32_t index, int32_t* sample) {
  *sample = -1;
  if (index < 0 || index >= keyCount) return -1.0;
  if (static_cast<int32_t>(keySample.size()) != keyCount) BuildTimeSamples();
  *sample = keySample[static_cast<size_t>(index)];
  return GetKeyTime(index);
}

void Track::BuildTimeSamples() {
  if (HasEaseTiming() == 0) return;
  samples.clear();
  keySample.assign(static_cast<size_t>(keyCount), -1);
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
    keySample[static_cast<size_t>(k)] = static_cast<int32_t>(samples.size());
    samples.push_back(t);
  };
  for (int32_t k = 0; k < keyCount; ++k) {
    const double t = GetKeyTime(k);
    const int32_t f = GetKeyFlags(k);
    if ((f & kKeyEaseIn) != 0) {
      const int32_t a = InAmount(f);
      if (!(a == 100 || (afterOut && lastOut + a == 100))) samples.push_back(anchor + (t - anchor) * (a * -0.01 + 1));
      addOwn(k, t);
      outside = true;
      afterOut = false;
      if ((f & kKeyEaseOut) != 0) {
        const int32_t b = OutAmount(f);
        afterOut = true;
        outside = false;
        lastOut = b;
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
  // Pass 1: the joints of every stretch and the controls of the eased ones.
  for (int32_t i = 0; i < keyCount - 1;) {
    const int32_t j = next(i);
    const int32_t fi = GetKeyFlags(i), fj = GetKeyFlags(j);
    const double t = GetKeyTime(i), T = GetKeyTime(j);
    const double Ui = keyParams[static_cast<size_t>(i)], Uj = keyParams[static_cast<size_t>(j)];
    const int32_t si = keySample[static_cast<size_t>(i)], sj = keySample[static_cast<size_t>(j)];
    if (si < 0 || sj < 0) break;
    const bool constant = (fi & kKeyEaseShape) != 0;
    const int32_t b0 = 3 * si;
    P[b0] = Ui;
    P[3 * sj] = Uj;
    const bool iOut = (fi & kKeyEaseOut) != 0, jIn = (fj & kKeyEaseIn) != 0;
    if (iOut && jIn && OutAmount(fi) + InAmount(fj) == 100) {
      const double B = s[si + 1];
      const double jb = Ui + (Uj - Ui) * (B - t) / (T - t);
      P[b0 + 3] = jb;
      P[b0 + 1] = Ui;
      P[b0 + 5] = Uj;
      if (constant) {
        P[b0 + 2] = Ui + (jb - Ui) / 3;
        P[b0 + 4] = Uj + (jb - Uj) / 3;
      } else {
        P[b0 + 2] = (Ui + jb) / 2;
        P[b0 + 4] = (jb + Uj) / 2;
      }
    } else if (iOut && jIn) {
      const double B1 = s[si + 1], B2 = s[sj - 1];
      double j1 = 0, j2 = 0;
      if (constant) {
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
    } else if (iOut && (fj & kKeyEndsEaseOut) != 0) {
      if (OutAmount(fi) == 100) {
        P[b0 + 1] = Ui;
        P[b0 + 2] = constant ? (2 * Ui + Uj) / 3 : (Ui + Uj) / 2;
      } else {
        const double B1 = s[si + 1];
        double j1 = 0;
        P[b0 + 1] = Ui;
        if (constant) {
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
      }
    } else if ((fi & kKeyStartsEaseIn) != 0 && jIn) {
      if (InAmount(fj) == 100) {
        P[b0 + 2] = Uj;
        P[b0 + 1] = constant ? (2 * Uj + Ui) / 3 : (Uj + Ui) / 2;
      } else {
        const double B2 = s[sj - 1];
        double j2 = 0;
        if (constant) {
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
      }
    } else {
      for (int32_t k = 0; k <= j - i && si + k < n; ++k) P[3 * (si + k)] = keyParams[static_cast<size_t>(i + k)];
    }
    i = j;
  }
  // Pass 2: the plain runs between the eased stretches.
  for (int32_t i = 0; i < keyCount - 1;) {
    const int32_t j = next(i);
    const int32_t si = keySample[static_cast<size_t>(i)];
    if (si < 0) break;
    if ((GetKeyFlags(i) & kKeyEaseOut) == 0 && (GetKeyFlags(j) & kKeyEaseIn) == 0) ShapePlainRun(si, j - i);
    i = j;
  }
}

void Track::ShapePlainRun(int32_t a, int32_t m) {
  std::vector<double>& pts = timing.points;
  const std::vector<double>& s = samples;
  const int32_t n = sampleCount, b = a + m;
  if (pts.size() < 4 || m < 1 || b > n - 1) return;
  auto J = [&](int32_t k) -> double& { return pts[static_cast<size_t>(3 * k)]; };
  auto C1 = [&](int32_t k) -> double& { return pts[static_cast<size_t>(3 * k + 1)]; };
  auto C2 = [&](int32_t k) -> double& { return pts[static_cast<size_t>(3 * k + 2)]; };
  auto ratio = [](double num, double den) { return FpRSign(den) == 0 ? 0.0 : num / den; };
  // 1: the inner joints.
  for (int32_t k = a + 1; k <= b - 1; ++k) {
    const double dm = s[k] - s[k - 1], dp = s[k + 1] - s[k];
    const double q = FpRSign(dm) == 0 || FpRSign(dp) == 0 ? 0.0 : ((J(k + 1) - J(k)) / dp + (J(k) - J(k - 1)) / dm) / 6;
    C1(k) = J(k) + q * dp;
    if (C1(k) > J(k + 1)) {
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
    const double w = ratio(J(a) - C2(a - 1), s[a] - s[a - 1]);
    if (w != 0) {
      C1(a) = J(a) + w * (s[a + 1] - s[a]);
      startSlope = true;
    } else {
      C1(a) = J(a) + (C2(a) - J(a)) / 2;
    }
  } else {
    C1(a) = m == 1 ? J(a) + (J(a + 1) - J(a)) / 3 : J(a) + (C2(a) - J(a)) / 2;
  }
  // 3: the end handle.
  if (b < n - 1 && FpRCmp(J(b), C1(b)) != 0) {
    const double w = ratio(C1(b) - J(b), s[b + 1] - s[b]);
    if (w != 0) {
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
    if (k == a && startSlope) {
      const double o = (C1(k) + J(k + 1)) / 2;
      if (J(k + 1) <= o) {
        C2(k) = J(k + 1);
      } else {
        C2(k) = o;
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
      C1(k) = std::min(C1(k), J(k) + 0.4 * (J(k + 1) - J(k)));
      C2(k) = std::max(C2(k), J(k) + 0.6 * (J(k + 1) - J(k)));
      if (k > a) C2(k - 1) = J(k) - (C1(k) - J(k)) * ratio(s[k] - s[k - 1], s[k + 1] - s[k]);
      if (k < b - 1) C1(k + 1) = J(k + 1) + (J(k + 1) - C2(k)) * ratio(s[k + 2] - s[k + 1], s[k + 1] - s[k]);
    }
  }
}
