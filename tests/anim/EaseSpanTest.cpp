// Ease spans and the timing curve: spans set, merged, blocked and cut by key
// deletions must leave a timing curve that passes every key exactly and never runs
// backwards, on the track and on its copies alike.
#include <array>
#include <random>
#include <sstream>
#include <string>

#include "anim/CoordTrack.h"
#include "tests/anim/AnimTestSupport.h"

namespace {

using EaseSpanTest = AnimTest;

int32_t OutOf(int32_t flags) { return (flags >> 8) & 0xff; }
int32_t InOf(int32_t flags) { return (flags >> 16) & 0xff; }

// Spans pair up in key order: every start has the next flagged key as its end, the
// link bits name the eases of the other end, and one span's amounts fit in it.
std::string FlagProblem(const Track& t) {
  int32_t open = -1;
  for (int32_t k = 0; k < t.GetKeyCount(); ++k) {
    const int32_t f = t.GetKeyFlags(k);
    if (((f & kKeyEaseOut) != 0 && (OutOf(f) < 1 || OutOf(f) > 100)) ||
        ((f & kKeyEaseIn) != 0 && (InOf(f) < 1 || InOf(f) > 100)))
      return "amount out of range at key " + std::to_string(k);
    const bool ends = (f & (kKeyEaseIn | kKeyEndsEaseOut)) != 0;
    const bool starts = (f & (kKeyEaseOut | kKeyStartsEaseIn)) != 0;
    if (ends) {
      if (open < 0) return "span end without a start at key " + std::to_string(k);
      const int32_t s = t.GetKeyFlags(open);
      if (((f & kKeyEndsEaseOut) != 0) != ((s & kKeyEaseOut) != 0) ||
          ((f & kKeyEaseIn) != 0) != ((s & kKeyStartsEaseIn) != 0))
        return "link bits disagree between keys " + std::to_string(open) + " and " + std::to_string(k);
      if ((((s & kKeyEaseOut) != 0) ? OutOf(s) : 0) + (((f & kKeyEaseIn) != 0) ? InOf(f) : 0) > 100)
        return "amounts over a whole span ending at key " + std::to_string(k);
      open = -1;
    } else if (starts && open >= 0) {
      return "span start inside a span at key " + std::to_string(k);
    }
    if (starts) open = k;
  }
  return open >= 0 ? "span without an end" : "";
}

double TimingAt(const Track& t, double time) {
  int32_t index = 0;
  double fraction = 0;
  const int32_t code = FindKeyInterval(time, t.samples.data(), t.sampleCount, &index, &fraction);
  if (code == kBetweenKeys) {
    double u = 0;
    EvalBezierSegment(t.timing.points.data() + 3 * index, 3, 1, fraction, &u);
    return u;
  }
  return t.timing.points[static_cast<size_t>(3 * (code == kBeforeKeys ? 0 : index))];
}

// The first fault of the timing, or "".
std::string TimingProblem(Track& t) {
  std::string flags = FlagProblem(t);
  if (!flags.empty()) return flags;
  const int32_t n = t.sampleCount, keys = t.GetKeyCount();
  if (n != static_cast<int32_t>(t.samples.size()) || t.timing.Count() != 3 * n - 2) return "sizes disagree";
  for (int32_t i = 1; i < n; ++i)
    if (!(t.samples[i] > t.samples[i - 1])) return "samples out of order at " + std::to_string(i);
  const double first = t.keyParams.front(), last = t.keyParams.back();
  for (int32_t k = 0; k < keys; ++k) {
    int32_t sample = -1;
    const double time = t.KeyTimeAndSampleIndex(k, &sample);
    const bool spanKey = (t.GetKeyFlags(k) & kKeySpanFlags) != 0;
    if (sample < 0) {
      if (k == 0 || k == keys - 1 || spanKey) return "key " + std::to_string(k) + " has no sample";
      continue;
    }
    if (t.samples[sample] != time || t.timing.points[static_cast<size_t>(3 * sample)] != t.keyParams[k])
      return "timing misses key " + std::to_string(k);
    std::vector<double> value(static_cast<size_t>(t.ValueDimension())), expected(value.size());
    t.ReadKeyValue(k, expected.data());
    if (t.ValueAtTime(time, value.data()) != 1) return "no value at key " + std::to_string(k);
    for (size_t c = 0; c < value.size(); ++c)
      if (std::fabs(value[c] - expected[c]) > 1e-9 * (1 + std::fabs(expected[c])))
        return "value misses key " + std::to_string(k);
  }
  const double tolerance = 1e-12 * (1 + std::fabs(last - first));
  double previous = first;
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t step = 0; step <= 32; ++step) {
      const double u = TimingAt(t, t.samples[i] + (t.samples[i + 1] - t.samples[i]) * step / 32);
      if (u < previous - tolerance || u < first - tolerance || u > last + tolerance) {
        std::ostringstream where;
        where << "timing leaves its course in sample interval " << i << " at step " << step << ": " << u;
        return where.str();
      }
      previous = std::max(previous, u);
    }
  }
  return "";
}

std::string Describe(const Track& t) {
  std::ostringstream out;
  for (int32_t k = 0; k < t.GetKeyCount(); ++k)
    out << " [" << t.GetKeyTime(k) << " 0x" << std::hex << t.GetKeyFlags(k) << std::dec << "]";
  return out.str();
}

// The user's report: a full ease-out meeting a partial ease-in at key 1, then key 1
// deleted. The copy has a timing array of exactly its size.
TEST_F(EaseSpanTest, DeletingTheKeyBetweenAFullAndAPartialEaseKeepsTheTimingSound) {
  Owned t(LevelTrack({{0, 0}, {1, 1}, {2, 2}}));
  t->SetEaseSpan(0, 1, 100, 0, 0);
  t->SetEaseSpan(1, 2, 0, 50, 0);
  ASSERT_EQ(t->DeleteKey(1), 1);
  Owned copy(static_cast<Track*>(t->Clone()));
  copy->BuildTimingCurve();
  EXPECT_EQ(TimingProblem(*t.track), "") << Describe(*t.track);
  EXPECT_EQ(TimingProblem(*copy.track), "") << Describe(*copy.track);
  // The ease-out lasted the first second and the ease-in the last half second: the
  // joined span keeps both where they were.
  EXPECT_EQ(copy->GetEaseOut(0), 50);
  EXPECT_EQ(copy->GetEaseIn(1), 25);
}

// Spans that meet at a bare key, each easing all the way, become one span eased
// 50 % at each end; the span ends before the last key, so its break lies halfway.
TEST_F(EaseSpanTest, TwoFullEasesMeetingAtABareKeyBecomeOneSpan) {
  struct Case {
    const char* name;
    std::array<int32_t, 4> first, second;  // start, end, out, in
    double selStart, selEnd;
  } cases[] = {
      {"ease-in set last", {0, 1, 100, 0}, {1, 2, 0, 100}, 0, -1},
      {"ease-out set last", {1, 2, 0, 100}, {0, 1, 100, 0}, -1, 2},
  };
  for (const Case& c : cases) {
    Owned t(LevelTrack({{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    t->SetEaseSpan(c.first[0], c.first[1], c.first[2], c.first[3], 0);
    t->SetEaseSpan(c.second[0], c.second[1], c.second[2], c.second[3], 0);
    EXPECT_EQ(t->GetKeyFlags(0), kKeyEaseOut | kKeyStartsEaseIn | 50 << 8) << c.name;
    EXPECT_EQ(t->GetKeyFlags(1), 0) << c.name;
    EXPECT_EQ(t->GetKeyFlags(2), kKeyEaseIn | kKeyEndsEaseOut | 50 << 16) << c.name;
    EXPECT_EQ(t->samples, (std::vector<double>{0, 1, 2, 3})) << c.name;
    EXPECT_EQ(t->CountEaseSpans(), 1) << c.name;
    EXPECT_EQ(t->GetSelStartTime(), c.selStart) << c.name;
    EXPECT_EQ(t->GetSelEndTime(), c.selEnd) << c.name;
    EXPECT_EQ(TimingProblem(*t.track), "") << c.name << Describe(*t.track);
  }
}

// A path that leaves an ease-out at full speed and then has only a short way to go
// in a long time: the timing slows down instead of passing the next key and coming
// back.
TEST_F(EaseSpanTest, APathNeverRunsBackAfterAnEase) {
  for (const int32_t shape : {0, 1}) {
    Owned t(MakeTrackByTag(kTagCoordTrack));
    t->InitTrack(kAttrKind, kAttrPosition, -1);
    const double p[3][3] = {{0, 0, 0}, {10, 0, 0}, {10.1, 0, 0}};
    for (int i = 0; i < 3; ++i) t->AddKey(i, p[i]);
    t->SetEaseSpan(0, 1, 100, 0, shape);
    EXPECT_EQ(TimingProblem(*t.track), "") << shape;
  }
}

TEST_F(EaseSpanTest, ASpanMayNotOverlapAnother) {
  // Spans 0 to 1 and 2 to 5 on keys 0 to 6.
  Owned t(LevelTrack({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}));
  t->SetEaseSpan(0, 1, 30, 0, 0);
  t->SetEaseSpan(2, 5, 20, 20, 0);
  struct Case {
    int32_t a, b, blocked;
  } cases[] = {{2, 4, 1}, {2, 5, 0}, {1, 2, 0}, {3, 4, 1}, {0, 3, 1}, {1, 3, 1}, {4, 6, 1},
               {5, 6, 0}, {0, 1, 0}, {-1, 2, 1}, {5, 7, 1}};
  for (const Case& c : cases) EXPECT_EQ(t->EaseSpanBlocked(c.a, c.b), c.blocked) << c.a << " " << c.b;
  // A span that would overlap is refused and changes nothing.
  const std::vector<int32_t> before = t->keyFlags;
  pBeeperReset();
  ResetErrorHandler(kErrViews);
  t->SetEaseSpan(2, 4, 40, 0, 0);
  EXPECT_EQ(AnimErrorCode(), kAnimErrEaseOverlap);
  EXPECT_EQ(pBeeperCount(), 1);
  EXPECT_EQ(t->keyFlags, before);
  ResetErrorHandler(kErrViews);
}

// Many random ease settings, key additions and deletions, on plain and on path
// tracks; every state is checked on the track and on a copy rebuilt from scratch.
TEST_F(EaseSpanTest, RandomEditsKeepTheTimingThroughEveryKey) {
  const int32_t amounts[] = {0, 10, 25, 50, 70, 100};
  for (const TypeTag tag : {kTagTrack, kTagCoordTrack}) {
    for (uint32_t seed = 0; seed < 250; ++seed) {
      std::mt19937 rng(seed);
      auto below = [&](int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); };
      auto real = [&](double lo, double hi) { return lo + (hi - lo) * (rng() % 10001) / 10000.0; };
      auto amount = [&] { return below(3) == 0 ? 1 + below(100) : amounts[below(6)]; };
      Owned t(MakeTrackByTag(tag));
      t->InitTrack(kAttrKind, tag == kTagTrack ? kAttrLevel : kAttrPosition, -1);
      const int32_t dim = t->ValueDimension();
      auto randomValue = [&] {
        std::vector<double> v(static_cast<size_t>(dim));
        for (double& x : v) x = below(4) == 0 ? 0.0 : real(-5, 5);
        return v;
      };
      double time = 0;
      for (int32_t k = 3 + below(6); k > 0; --k, time += real(0.2, 2)) t->AddKey(time, randomValue().data());
      for (int32_t step = 0; step < 16; ++step) {
        const int32_t keys = t->GetKeyCount(), op = below(6);
        std::string what;
        if (op < 3) {
          const int32_t s = below(keys - 1), e = s + 1 + below(std::min(3, keys - 1 - s));
          const int32_t out = amount(), in = amount(), shape = below(2);
          t->SetEaseSpan(s, e, out, in, shape);
          what = "ease " + std::to_string(s) + "-" + std::to_string(e) + " " + std::to_string(out) + "/" +
                 std::to_string(in) + " shape " + std::to_string(shape);
        } else if (op < 5 && keys > 2) {
          const int32_t k = below(keys);
          t->DeleteKey(k);
          what = "delete " + std::to_string(k);
        } else {
          const double at = real(t->GetFirstKeyTime() - 1, t->GetLastKeyTime() + 1);
          t->AddKey(std::max(0.0, at), randomValue().data());
          what = "add at " + std::to_string(at);
        }
        ResetErrorHandler(kErrViews);
        ASSERT_EQ(TimingProblem(*t.track), "") << "seed " << seed << " after " << what << Describe(*t.track);
        Owned copy(static_cast<Track*>(t->Clone()));
        copy->BuildTimingCurve();
        ASSERT_EQ(copy->timing.points, t->timing.points) << "seed " << seed << " after " << what;
      }
    }
  }
}

// Key flags come from documents too: flags the program never writes are refused.
TEST_F(EaseSpanTest, RecordsWithUnsoundKeyFlagsAreRefused) {
  Owned t(LevelTrack({{0, 0}, {1, 1}, {2, 2}}));
  const std::string bytes = Written([&] { return t->Write(0); });
  const size_t flagsAt = bytes.size() - 4 - 3 * 4;
  struct Case {
    const char* name;
    std::array<int32_t, 3> flags;
    bool sound;
  } cases[] = {
      {"no eases", {0, 0, 0}, true},
      {"one span", {0x2 | 0x8 | 30 << 8, 0x1 | 0x4 | 40 << 16, 0}, true},
      {"two spans meeting", {0x2 | 100 << 8, 0x4 | 0x8, 0x1 | 50 << 16}, true},
      {"full ease-out meeting a partial ease-in", {0x2 | 0x8 | 100 << 8, 0x1 | 0x4 | 50 << 16, 0}, false},
      {"amounts over a whole span", {0x2 | 0x8 | 60 << 8, 0x1 | 0x4 | 60 << 16, 0}, false},
      {"ease-out without its end", {0x2 | 40 << 8, 0, 0}, false},
      {"end without a start", {0, 0x4, 0}, false},
      {"link bit without its ease", {0x2 | 0x8 | 40 << 8, 0x4, 0}, false},
      {"start inside a span", {0x2 | 40 << 8, 0x8, 0x1 | 0x4 | 20 << 16}, false},
      {"ease on the last key", {0, 0, 0x2 | 20 << 8}, false},
      {"an amount of nothing", {0x2 | 0 << 8, 0x4, 0}, false},
      {"an amount over 100", {0x2 | 200 << 8, 0x4, 0}, false},
  };
  for (const Case& c : cases) {
    std::string crafted = bytes;
    std::memcpy(crafted.data() + flagsAt, c.flags.data(), 12);
    ResetErrorHandler(kErrViews);
    Owned copy(MakeTrackByTag(kTagTrack));
    const int32_t failed = Reading(crafted, 0x2022, [&] { return copy->Read(0x2022); });
    EXPECT_EQ(failed == 0, c.sound) << c.name;
    if (!c.sound) {
      EXPECT_EQ(AnimErrorCode(), kAnimErrBadRecord) << c.name;
      continue;
    }
    // What is read can be edited: a new key rebuilds the timing.
    copy->AddKey(1.0, std::array{7.0}.data());
    EXPECT_EQ(TimingProblem(*copy.track), "") << c.name;
  }
  ResetErrorHandler(kErrViews);
  ResetErrorHandler(kErrStreamIO);
}

}  // namespace
