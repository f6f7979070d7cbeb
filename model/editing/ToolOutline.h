#pragma once
// The outline a drawing tool shows while it is used: the shape a drag would make,
// the band to the pointer, the curve being clicked. Its lines lie in pixels of the
// current model's active view and are drawn on the view's window over the picture,
// never into the picture: picking, the picture's own redraws and what a later
// redraw copies stay untouched, and taking the outline away copies the picture
// back where it lay. Every copy of the picture onto the window draws the outline
// again, so a repaint in between keeps it.

#include <cstdint>

class CGObj;

// Starts collecting a new outline; the one shown stays until ShowToolOutline.
void BeginToolOutline();
// Lines of the collected outline, between world points projected through the
// current view (a point behind the eye breaks the line there).
void ToolOutlineMoveTo(const double* world);
void ToolOutlineLineTo(const double* world);
// A small cross at the world point's pixel.
void ToolOutlineMark(const double* world);
// The collected outline replaces the shown one on the window at once; an empty one
// takes it away. `source` is the object the outline shows (null: a shape of no
// object): its deletion takes the outline away.
void ShowToolOutline(const CGObj* source = nullptr);
// Takes the shown outline away; nothing when none is shown.
void ClearToolOutline();
// Counts the outlines shown so far, so that a caller sees whether a word showed one.
int32_t ToolOutlineSerial();
// Whether an outline is shown; its pixel bounds (left, top, right, bottom, all
// inclusive) into `bounds` when given.
bool ToolOutlineShown(int32_t* bounds);
// The shown outline onto a device context of the window, after the picture was
// copied there; nothing for another window.
void DrawToolOutline(uint32_t window, uint32_t dc);
// An object goes: an outline showing it goes too.
void ToolOutlineObjectGone(const CGObj* object);

// How an object that no tree holds shows as an outline (the curves fill it in when
// they start): 1 when it is an object the outline shows (its lines, as many as it
// has, are collected), 0 when it draws as any other object.
using ObjectOutlineProc = int32_t (*)(CGObj* object);
ObjectOutlineProc SetObjectOutlineProc(ObjectOutlineProc proc);
// The object's lines into the collected outline through the installed procedure.
int32_t CollectObjectOutline(CGObj* object);

void ResetToolOutline();
