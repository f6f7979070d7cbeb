#pragma once
// Motion paths as scene geometry: the path of a coordinate track shown as a Bezier
// curve that stays linked to the track (editing the curve edits the track, an added
// control point adds a key), turned into an independent curve, a curve made into an
// object's position track, and the speed along a path plotted as a polyline.
//
// A linked curve is held (fixed and internal link bits), names the track as its
// owner with the motion-path role, and lies in the space the track's values are
// given in: under the object's parent for the object's own position, else under the
// object, with an identity local matrix.

#include <cstdint>

class CBezier;
class CCurve;
class CGObj;
class CoordTrack;
class Track;

// The path reference a track record carries for the rebuild marker.
inline constexpr int32_t kPathRebuildRef = 1;

// The first coordinate track of the object's behaviour (not an orientation) whose
// point index is the given one; null when none.
CoordTrack* ObjectCoordTrack(CGObj* object, int32_t point);
// The linked curve the track shows; null for none, the rebuild marker or a curve
// that no longer names the track.
CBezier* LinkedPathCurve(const Track* track);

// Shows the path of the object's coordinate track for the point. Linked: at most one
// curve per track. Answers the curve made, or null when nothing was made.
CBezier* ShowPathCurve(CGObj* object, const int32_t* attributeKey, int32_t point, int32_t recordUndo,
                       int32_t linked);
// The linked curve of the object's track for the point leaves the track and the
// tree (the undo step keeps it); the track's attribute is written out.
void RemoveTrackPathCurve(CGObj* object, int32_t* attributeKey, int32_t point);
// For each selected point of the object, else for the object's own position.
void RemoveObjectPathCurve(CGObj* object);
// The shown curve takes a fresh copy of the track's value curve.
void UpdatePathCurve(CGObj* object, const int32_t* attributeKey, int32_t point);
void RefreshTrackPathCurve(Track* track);
// The linked curve of `from` goes over to `to` (a track taking the other's place) and
// shows its shape.
void HandPathCurve(Track* from, Track* to);
// A track marked for a path (or showing one) gets a new linked curve; true when it did.
bool RebuildTrackPath(Track* track);
int32_t CanShowObjectPath(CGObj* object, int32_t onlyWhenNotShown);
int32_t IsObjectPathShown(CGObj* object);

// Edits arriving from a linked curve: its control points moved, or a control point is
// to be inserted at (segment, u) of its present shape (1: the track took it as a key
// and the curve now holds the track's new shape).
void UpdateTrackFromPath(CCurve* curve);
int32_t AddKeyFromPathPoint(CCurve* curve, int32_t segment, double u);

// A position track (15/2569, point -1) along the curve's world shape from start to
// end, keys at its joints spaced in time by arc length; null when it cannot be made.
Track* MakePositionTrackFromCurve(CCurve* curve, double start, double end);
// Speed along the track's path at the time (arc length per second for tracks timed
// by arc length).
double SpeedAtTime(Track* track, double time);
// The current curve of the selection replaces the current animated object's position
// track (or the selected coordinate track). 1 when done; else an error is pending.
int32_t ReplaceTrackWithGeom();

// The path reference of the track's record: its linked curve's reference id as the
// document numbers it, the rebuild marker, or what the track was read with.
int32_t PathRefToWrite(const Track* track);
// After a document was read: the track whose record names the held path curve (a
// position track of an object beside it, or another coordinate track of the object
// above it) shows it again. 1 when linked.
int32_t RelinkPathCurve(CCurve* curve);

void InstallMotionPathWords();
void RemoveMotionPathWords();
