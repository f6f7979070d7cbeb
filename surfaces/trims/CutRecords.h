#pragma once
// Where a polyline or the meeting of two surfaces crosses the faces, edges and
// vertices of a mesh topology: cut points (a place on each of two surfaces), cut
// segments joining two points, and list nodes that thread points onto the cut lists
// of faces and edges and segments onto the lists of points. The records live in three
// program-wide pools that one operation at a time creates, fills and deletes.

#include <cstdint>

class RecordPool;

struct CutSide {
  double u, v;
  int32_t reference;
  uint8_t kind;  // 0 not placed, 1 in a face, 2 on an edge, 3 at a vertex
};

struct CutPoint {
  double position[3];
  int32_t index;
  int32_t state;
  int32_t segmentList;
  CutSide sideA, sideB;
};

struct CutSegment {
  int32_t index;
  int32_t flags;
  int32_t pointA, pointB;
};

struct CutParam {
  double t;
  int32_t index;
  int32_t item;
  int32_t next, previous;
};

struct CutPools {
  RecordPool* points = nullptr;
  RecordPool* segments = nullptr;
  RecordPool* params = nullptr;
  int32_t pointList = -1;
};

CutPools& GetCutPools();
// Makes the three pools (locked) with room for the counts; false with the memory
// error pending.
bool CreateCutPools(int32_t points, int32_t segments, int32_t params);
// Deletes them and clears the list head.
void DeleteCutPools();

CutPoint* NewCutPoint(const double* position);
CutSegment* NewCutSegment();
CutParam* NewCutParam();
CutPoint* GetCutPoint(int32_t index);
CutSegment* GetCutSegment(int32_t index);
CutParam* GetCutParam(int32_t index);
void LinkCutSegment(CutPoint* point, CutSegment* segment);
CutSegment* FindCutSegment(const CutPoint* p, const CutPoint* q);
