#include "surfaces/facets/HoleBridging.h"

#include <algorithm>
#include <cmath>

#include "platform/korvath/Memory.h"
#include "platform/korvath/Numbers.h"
#include "platform/korvath/Vect.h"
#include "surfaces/SurfaceErrors.h"

namespace {

// One past the last record of the contour that starts at `start`.
int32_t ContourEnd(const ContourPoint* records, int32_t count, int32_t start) {
  int32_t end = start + 1;
  while (end < count && records[end].code != kContourStart) ++end;
  return end;
}

void ReleaseWork(MemHandle h) {
  if (h == 0) return;
  while (MemLocked(h) > 0) MemHandleUnlock(h);
  MemHandleRelease(h);
}

// Writes records (with their entries) into the scratch arrays at *at.
struct Writer {
  const HoleBridgeWork& work;
  const uint16_t* values;
  const int16_t* tags;
  int32_t at = 0;

  void Put(const ContourPoint& p, uint16_t value, int16_t tag) {
    work.records[at] = p;
    if (values != nullptr) work.values[at] = value;
    if (tags != nullptr) work.tags[at] = tag;
    ++at;
  }
  void Copy(const ContourPoint* records, int32_t i) {
    Put(records[i], values != nullptr ? values[i] : 0, tags != nullptr ? tags[i] : 0);
  }
};

}  // namespace

int32_t HoleTopVertex(const ContourPoint* records, int32_t count, int32_t holeStart) {
  const int32_t end = ContourEnd(records, count, holeStart);
  int32_t top = holeStart;
  for (int32_t i = holeStart + 1; i < end; ++i)
    if (records[i].y > records[top].y) top = i;
  return top;
}

void FindBridgeEdge(const ContourPoint* records, int32_t count, int32_t holeTop, int32_t* edge, double* fraction) {
  const double xh = records[holeTop].x, yh = records[holeTop].y;
  double best = 1e50;
  *edge = 0;
  *fraction = 0;
  for (int32_t k = 0; k + 1 < count && records[k + 1].code != kContourStart; ++k) {
    const ContourPoint& a = records[k];
    const ContourPoint& b = records[k + 1];
    if (FpRCmp(std::max(a.x, b.x), xh) < 0 || FpRCmp(std::min(a.x, b.x), xh) > 0) continue;
    if (FpRCmp(std::max(a.y, b.y), yh) < 0 || FpRCmp(std::min(a.y, b.y), best) > 0) continue;
    // A vertical edge is met at its lower end.
    const double f = std::fabs(b.x - a.x) >= 1e-20 ? (xh - a.x) / (b.x - a.x) : (a.y >= b.y ? 1.0 : 0.0);
    const double y = a.y + (b.y - a.y) * f;
    if (FpRCmp(y, best) < 0 && FpRCmp(y, yh) > 0) {
      best = y;
      *edge = k;
      *fraction = f;
    }
  }
  // A hit at the edge's end is the next edge's start: no new point on the outline.
  if (FpCmp(*fraction, 1.0) == 0) {
    *edge += 1;
    *fraction = 0;
  }
}

void SpliceHole(ContourPoint* records, int32_t* count, int32_t edge, double fraction, int32_t holeStart,
                int32_t holeTop, uint16_t* values, int16_t* tags, const HoleBridgeWork& work) {
  const int32_t n = *count, e = edge, f0 = fraction == 0 ? 1 : 0, s = holeStart, t = holeTop;
  const int32_t outerEnd = ContourEnd(records, n, 0), holeEnd = ContourEnd(records, n, s);
  // Each hole adds at most two records; the scratch arrays were sized for that.
  if (n + 2 > work.capacity || e < 0 || e >= outerEnd || (f0 == 0 && e + 1 >= outerEnd) || s < outerEnd ||
      s >= n || t < s || t >= holeEnd) {
    *count = 0;
    return;
  }
  Writer out{work, values, tags};
  for (int32_t i = 0; i <= e; ++i) out.Copy(records, i);
  // The bridge point on the outline, or the outline vertex itself.
  ContourPoint bridge = records[e];
  bridge.code = kContourBridge;
  uint16_t bridgeValue = values != nullptr ? values[e] : 0;
  const int16_t bridgeTag = tags != nullptr ? tags[e] : 0;
  if (f0 == 0) {
    const ContourPoint& a = records[e];
    const ContourPoint& b = records[e + 1];
    bridge.x = a.x + (b.x - a.x) * fraction;
    bridge.y = a.y + (b.y - a.y) * fraction;
    bridge.z = a.z + (b.z - a.z) * fraction;
    if (values != nullptr)
      bridgeValue = static_cast<uint16_t>(
          std::trunc(double(values[e]) + (double(values[e + 1]) - double(values[e])) * fraction));
    out.Put(bridge, bridgeValue, bridgeTag);
  }
  // Round the hole from its top vertex to its end...
  for (int32_t i = t; i < holeEnd; ++i) {
    records[i].code = kContourBridge;
    out.Copy(records, i);
    if (i == s) records[i].code = kContourStart;
  }
  if (FpRSign(VectDist(3, &records[s].x, &records[holeEnd - 1].x)) != 0) {
    *count = 0;
    return;
  }
  // ...and on from its start back to the top vertex, then back over the bridge.
  for (int32_t i = s + 1; i <= t; ++i) out.Copy(records, i);
  out.Put(bridge, bridgeValue, bridgeTag);
  for (int32_t i = e + 1; i < outerEnd; ++i) out.Copy(records, i);
  for (int32_t i = outerEnd; i < n; ++i)
    if (i < s || i >= holeEnd) out.Copy(records, i);
  std::copy(work.records, work.records + out.at, records);
  if (values != nullptr) std::copy(work.values, work.values + out.at, values);
  if (tags != nullptr) std::copy(work.tags, work.tags + out.at, tags);
  *count = out.at;
}

int32_t BridgeHoles(ContourPoint* records, int32_t* count, int32_t room, uint16_t* values, int16_t* tags) {
  if (records == nullptr || count == nullptr || *count < 1) return 0;
  const int32_t n = *count;
  int64_t holes = 0;
  for (int32_t i = 1; i < n; ++i)
    if (records[i].code == kContourStart) ++holes;
  if (holes == 0) return n;
  const int64_t capacity = n + 2 * holes;
  // The arrays are merged in place: the caller must have left room for the bridges.
  if (capacity > room || (capacity + 10) * int64_t{sizeof(ContourPoint)} > 0x7fff0000) {
    PostSurfaceError(kSurfErrMemory);
    return 0;
  }
  const MemHandle recordWork = MemNewHandle(static_cast<int32_t>((capacity + 10) * sizeof(ContourPoint)));
  const MemHandle valueWork = values != nullptr ? MemNewHandle(static_cast<int32_t>(capacity * 2)) : 0;
  const MemHandle tagWork = tags != nullptr ? MemNewHandle(static_cast<int32_t>(capacity * 2)) : 0;
  if (recordWork == 0 || (values != nullptr && valueWork == 0) || (tags != nullptr && tagWork == 0)) {
    for (MemHandle h : {recordWork, valueWork, tagWork}) ReleaseWork(h);
    PostSurfaceError(kSurfErrMemory);
    return 0;
  }
  HoleBridgeWork work;
  work.records = static_cast<ContourPoint*>(MemHandleLock(recordWork));
  work.values = valueWork != 0 ? static_cast<uint16_t*>(MemHandleLock(valueWork)) : nullptr;
  work.tags = tagWork != 0 ? static_cast<int16_t*>(MemHandleLock(tagWork)) : nullptr;
  work.capacity = static_cast<int32_t>(capacity);
  for (;;) {
    const int32_t outerEnd = ContourEnd(records, *count, 0);
    if (outerEnd >= *count) break;
    // The highest hole first, so a lower one can bridge onto it.
    int32_t chosen = -1;
    double highest = 0;
    for (int32_t s = outerEnd; s < *count; s = ContourEnd(records, *count, s)) {
      const double y = records[HoleTopVertex(records, *count, s)].y;
      if (chosen < 0 || y > highest) {
        chosen = s;
        highest = y;
      }
    }
    const int32_t top = HoleTopVertex(records, *count, chosen);
    int32_t edge = 0;
    double fraction = 0;
    FindBridgeEdge(records, *count, top, &edge, &fraction);
    SpliceHole(records, count, edge, fraction, chosen, top, values, tags, work);
    if (*count == 0) break;
  }
  for (MemHandle h : {recordWork, valueWork, tagWork}) ReleaseWork(h);
  return *count;
}
