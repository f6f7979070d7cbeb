#pragma once
// Holes of a flat cap merged into its outline before ear clipping: each hole is
// joined to the outline by a pair of coincident bridge edges running straight up
// (+y) from the hole's top vertex, so the cap becomes one simple contour. The
// points already lie in the cap's plane (its normal turned onto z), so only x and y
// count. Holes must run against the outline, as the surface builders make them.

#include <cstdint>

#include "surfaces/meshes/FaceList.h"

// Contour point codes (ContourPoint): 1.0 on the first point of a contour, 4.0
// after, 6.0 on what the bridging wrote (bridge points and a joined hole's points).
inline constexpr double kContourStart = 1.0;
inline constexpr double kContourNext = 4.0;
inline constexpr double kContourBridge = 6.0;

// Joins every hole (each contour after the first, closed by repeating its first
// point) to the outline, highest hole first. `room` is how many records the
// caller's arrays hold: each hole adds at most two. The parallel arrays (one entry a
// record, either may be null) travel with the records: values are interpolated at
// a new bridge point and truncated, tags copied. Answers the merged count, also
// left in *count; 0 and *count 0 when a hole is not closed. 0 with *count and the
// arrays untouched when the arrays have too little room or memory runs out (13/32
// pending).
int32_t BridgeHoles(ContourPoint* records, int32_t* count, int32_t room, uint16_t* values, int16_t* tags);

// The first record of the hole starting at holeStart with the greatest y.
int32_t HoleTopVertex(const ContourPoint* records, int32_t count, int32_t holeStart);

// The outline edge (records e, e + 1) first met by the ray straight up from the
// hole's top vertex, and where along it; a hit at an edge's end moves to the next
// edge's start (fraction 0). Edge 0, fraction 0 when nothing lies above.
void FindBridgeEdge(const ContourPoint* records, int32_t count, int32_t holeTop, int32_t* edge, double* fraction);

// Scratch arrays one bridging shares across its holes.
struct HoleBridgeWork {
  ContourPoint* records = nullptr;
  uint16_t* values = nullptr;
  int16_t* tags = nullptr;
  int32_t capacity = 0;  // records (and entries) the scratch arrays hold
};

// Joins the hole starting at holeStart, whose top vertex is holeTop, through the
// outline point at `fraction` along edge `edge`; the hole leaves the list of
// contours. *count becomes the new count, or 0 when the hole is not closed.
void SpliceHole(ContourPoint* records, int32_t* count, int32_t edge, double fraction, int32_t holeStart,
                int32_t holeTop, uint16_t* values, int16_t* tags, const HoleBridgeWork& work);
