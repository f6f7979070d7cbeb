/*
 * Keeps the points, segments and list nodes of a cut operation in three shared pools, linked by
 * index instead of by pointer because a pool may move its records as it grows. CreateCutPools has
 * to come first; until then allocations and lookups give null. The same node type serves the
 * program-wide point list and the segment list of each point, with `item` indexing the matching
 * pool and -1 ending a list.
 */
#include "surfaces/trims/CutRecords.h"

#include "core/RecordPool.h"
#include "platform/korvath/Vect.h"

namespace {

CutPools gPools;

template <class T>
T* At(RecordPool* pool, int32_t index) {
  // Mapping a negative index to null is what ends the list walks, since the last node's `next` is
  // -1.
  return pool != nullptr && index >= 0 ? static_cast<T*>(PoolRecordPtr(pool, index)) : nullptr;
}

template <class T>
T* Alloc(RecordPool* pool, int32_t* index) {
  if (pool == nullptr) return nullptr;
  return static_cast<T*>(PoolAllocPtr(pool, index));
}

void Drop(RecordPool** pool) {
  if (*pool != nullptr) (*pool)->Delete();
  *pool = nullptr;
}

}  // namespace

CutPools& GetCutPools() { return gPools; }

bool CreateCutPools(int32_t points, int32_t segments, int32_t params) {
  // Records of an earlier operation are dropped first, so their indices and pointers are no longer
  // valid after this call.
  DeleteCutPools();
  gPools.points = NewRecordPool(static_cast<int32_t>(sizeof(CutPoint)), points);
  gPools.segments = NewRecordPool(static_cast<int32_t>(sizeof(CutSegment)), segments);
  gPools.params = NewRecordPool(static_cast<int32_t>(sizeof(CutParam)), params);
  if (gPools.points == nullptr || gPools.segments == nullptr || gPools.params == nullptr) {
    DeleteCutPools();
    return false;
  }
  PoolLock(gPools.points);
  PoolLock(gPools.segments);
  PoolLock(gPools.params);
  return true;
}

void DeleteCutPools() {
  Drop(&gPools.points);
  Drop(&gPools.segments);
  Drop(&gPools.params);
  // The head is an index into the deleted node pool and would otherwise refer to an unrelated
  // record in the next one.
  gPools.pointList = -1;
}

CutPoint* GetCutPoint(int32_t index) { return At<CutPoint>(gPools.points, index); }
CutSegment* GetCutSegment(int32_t index) { return At<CutSegment>(gPools.segments, index); }
CutParam* GetCutParam(int32_t index) { return At<CutParam>(gPools.params, index); }

CutParam* NewCutParam() {
  int32_t index = -1;
  auto* c = Alloc<CutParam>(gPools.params, &index);
  if (c == nullptr) return nullptr;
  *c = CutParam{-1.0, index, -1, -1, -1};
  return c;
}

// Adds the point at the head of the shared list, so after points 0, 1 and 2 a walk meets 2, 1, 0.
// A null position leaves the coordinates at zero.
CutPoint* NewCutPoint(const double* position) {
  int32_t index = -1;
  auto* p = Alloc<CutPoint>(gPools.points, &index);
  if (p == nullptr) return nullptr;
  *p = CutPoint{};
  p->index = index;
  p->segmentList = -1;
  p->sideA.reference = p->sideB.reference = -1;
  if (position != nullptr) VectCopy(3, position, p->position);
  CutParam* node = NewCutParam();
  if (node == nullptr) return nullptr;
  // The pool may have grown: the point is fetched again by its index.
  node->item = index;
  node->next = gPools.pointList;
  gPools.pointList = node->index;
  return GetCutPoint(index);
}

CutSegment* NewCutSegment() {
  int32_t index = -1;
  auto* s = Alloc<CutSegment>(gPools.segments, &index);
  if (s == nullptr) return nullptr;
  *s = CutSegment{index, 0, -1, -1};
  return s;
}

// Links one end only, so a segment to be found from both points needs a call for each. The point
// indices inside the segment are not set here, and linking twice adds two nodes.
void LinkCutSegment(CutPoint* point, CutSegment* segment) {
  if (point == nullptr || segment == nullptr) return;
  const int32_t p = point->index, s = segment->index;
  CutParam* node = NewCutParam();
  if (node == nullptr) return;
  CutPoint* at = GetCutPoint(p);
  node->item = s;
  node->next = at->segmentList;
  if (CutParam* head = GetCutParam(at->segmentList)) head->previous = node->index;
  at->segmentList = node->index;
}

// Searches the list of `p` alone, so the segment must have been linked to `p`; the order of its
// two end points does not matter.
CutSegment* FindCutSegment(const CutPoint* p, const CutPoint* q) {
  if (p == nullptr || q == nullptr) return nullptr;
  for (CutParam* n = GetCutParam(p->segmentList); n != nullptr; n = GetCutParam(n->next)) {
    CutSegment* s = GetCutSegment(n->item);
    if (s == nullptr) continue;
    if ((s->pointA == p->index && s->pointB == q->index) || (s->pointA == q->index && s->pointB == p->index)) return s;
  }
  return nullptr;
}
