#pragma once
// The track bar: one row of the score's keys. Its track row draws the keys and
// spans and keeps the selection; the bar turns the mouse into key selection, key
// drags snapped to frames and held between the neighbouring keys, and scrolling at
// its ends, and reports each step to the score with a change code.
#include <cstdint>

#include "ui/EControl.h"

class TrackRow;

inline constexpr TypeTag kTagETrack = MakeTag("ETRK");

inline constexpr int32_t kTrackRowClicked = 401;
inline constexpr int32_t kTrackKeysDragged = 402;
inline constexpr int32_t kTrackAtLeftEnd = 403;
inline constexpr int32_t kTrackAtRightEnd = 404;

class ETrack : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowVariable() override;
  // The commands of its menu go to the score that holds the bar.
  void HandleCommand(int32_t command) override;

  void SetTrackRow(TrackRow* row);
  TrackRow* GetTrackRow() const { return trackRow; }
  // Draws the row (an empty frame without one) now.
  void RedrawRow();
  // The scale width: the bar's width plus the system vertical scroll bar's.
  int32_t ScaleWidth() const;

  void Press(int32_t x, int32_t y, WPARAM keys);
  void Move(int32_t x, WPARAM keys);
  void Release(int32_t x);
  // The right button's menu at the pointer (client coordinates): the playback
  // commands while an animation plays, else the row made current and its edit,
  // key and motion commands.
  void ContextMenu(int32_t x, int32_t y);

  double value = 0;
  double pressFraction = 0;
  int32_t hit = 0;
  int32_t isDragging = 0;
  TrackRow* trackRow = nullptr;  // owned
};

// Draws a track row on a device context over a bar of the width and height.
void DrawTrackRow(TrackRow* row, HDC dc, int32_t width, int32_t height);
// Forgets the drag state shared by the bars (tests).
void ResetTrackBarState();
