#pragma once
// The interface words of the score's keys: InitializeScore, InsertKeyFrame,
// NextKeyFrame, PreviousKeyFrame, IsAnyTrackSelected and ScoreIsActivated. Their
// first argument is a window template whose first item shows a score; the score
// element (an interface element) lends what they need through ScoreAccess. The keys
// themselves are read from and written to the tracks of the row's object.

#include <cstdint>
#include <vector>

class CObject;
class WndTmplt;

// A row of the score: the object whose behaviour holds the track and the track's
// attribute (kind, id) and point index (-1 for the whole attribute).
struct ScoreRowTarget {
  CObject* object = nullptr;
  int32_t kind = 0;
  int32_t id = 0;
  int32_t point = -1;
};

struct ScoreAccess {
  // The score element of the template's first item, or null.
  CObject* (*scoreOf)(WndTmplt* tmplt);
  // Finds the header controls and refreshes the score.
  void (*initialize)(CObject* score);
  // The current track row's target; false without a current row.
  bool (*currentRow)(CObject* score, ScoreRowTarget* target);
  // The target of the row selected in the hierarchy list; false without one.
  bool (*selectedRow)(CObject* score, ScoreRowTarget* target);
  // A key was added at the time to the selected row's track: the row shows a marker
  // there, selected, and redraws.
  void (*keyAdded)(CObject* score, double time);
};
// Answers the table it replaces; null removes it (no score: the words do nothing).
const ScoreAccess* SetScoreAccess(const ScoreAccess* access);

// Within this distance of a key the current time counts as on it.
inline constexpr double kKeyFrameTolerance = 0.001;

// The times of a row's markers: the start marker at 0 (for an attribute other than
// 0, 0), then one per key of the row's track, in time order.
std::vector<double> RowMarkerTimes(const ScoreRowTarget& row);

void BindKeyFrameWords();
void UnbindKeyFrameWords();
