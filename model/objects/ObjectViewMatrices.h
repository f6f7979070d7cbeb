#pragma once
// The objects' view-space matrices kept up to date for the current view; single
// objects, lines and marks drawn at once in the current view; the depth test of a
// point; drag frames, view directions and rotation centres for the interactive
// tools; and the mirroring of the selected objects.
//
// Matrices are row-vector 4x4s (p x M). An object's view-space matrix takes object
// space to the view's pixels: its local matrices up the tree, the view's
// world-to-view matrix, then 72 points per inch with y and z turned.

#include <cstdint>

class CGObj;
class CObject;
class TNode;

// ---- View-space matrices ----
// Every object of the current model for its current view.
void UpdateAllObjMatrices();
// One object from its parent chain (up to the model's object root).
void UpdateObjMatrix(CGObj* object);
// The direct children of an object from the object's own view-space matrix.
void UpdateChildMatrices(CGObj* object);
// The node and its following siblings (while they are objects), with their subtrees,
// from the transform in force.
void UpdateChildViewMatrices(TNode* first);
// The drawing of a final render at s times the size: projection centre and eye
// distance scaled, the scale joined to the renderer's transform, and every object's
// view-space matrix under it.
void ScaleViewMatrices(double scale);

// ---- Drawing at once ----
void DrawObjImmediate(CGObj* object);
// The object and its first-child chain in every render view with a renderer; 1
// when some view was handled.
int32_t DrawObjInViews(CGObj* object);
// After a property edit: an object is invalidated and the model refreshed; a render
// entry, material, light or view redraws the model.
void RefreshAfterEdit(CObject* thing);
void UpdateModel();
// The model's DrawModel: every view showing the current view, then the model.
void DrawCurrentModel();
void DrawObjID(int32_t number);
void DrawLine(const double* from, const double* to);
void MarkPoint(const double* point);

// ---- Depth, frames, directions ----
// A view-space point: 1 when the drawing render view's depth buffer does not hide it
// (at the point or 2 pixels off diagonally, with a margin of 4).
int32_t IsPointVisible(const double* point);
// An orthonormal drag frame from a drag direction d and two candidate axes (either
// may be null: then the view direction is the third axis). 0, and nothing
// normalised, when the frame would be degenerate.
int32_t PickDragFrame(const double* d, const double* a, const double* b, double* n, double* u, double* w);
// The unit view direction of the object root; (0, 0, 1) without a model.
void GetViewDirection(double* out);
// By the "ViewRotMode" setting: the eye (1), the centre of the selection (2) or the
// view pivot, in view space.
void GetViewRotationCenter(double* out);
// The point about which view changes turn (world space); the view words keep it.
void SetViewPivot(const double* point);
void GetViewPivot(double* out);
// m := m x (rotation by angle radians about the axis through point along direction).
// A zero angle or a zero direction changes nothing.
void MatRotateAxis(double* m, const double* point, const double* direction, double angle);

// ---- Mirroring ----
// Every selected object replaced by (or, with the mirror-copy setting, joined by) a
// copy mirrored about the plane {nx, ny, nz, d}, as one undo step. A plane without a
// normal mirrors nothing.
void MirrorSelected(const double* plane);
void SetMirrorCopy(int32_t flag);
int32_t GetMirrorCopy();
// The plain object's ResetFrame: its placement mirrored about the world plane, its
// children keeping their places in the world.
void MirrorObjFrame(CGObj* object, const double* plane);


// Binds (unbinds) the natives of the view and mirroring words by name.
void BindObjectViewWords();
void UnbindObjectViewWords();
// Mirror-copy setting, view pivot and urgent help back to the start-up state.
void ResetObjectViewState();

// Error {13, 59}: the object root cannot be mirrored.
inline constexpr int32_t kToolErrMirrorRoot = 59;
inline constexpr int16_t kUndoTextMirror = 630;
