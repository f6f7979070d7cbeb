#pragma once
// Selecting and moving the selection in a render view, for the tools of document
// views. Points are pixels of the render view's picture (window points after the
// window's AdjustMousePoint). The view's model must be the current model.

#include <cstdint>

class CGRenderView;

// The object under the point is selected (with extend, added to the selection;
// on empty background without extend, everything is deselected); the view shows
// the selection's highlights at once. Answers the model's SelectByHit answer: 1
// when the point was handled, 0 when nothing was there.
int32_t SelectInView(CGRenderView* view, const int32_t* point, int32_t extend);

// A drag of the selection in the view's plane: Begin at the pressed point, DragTo
// for each pointer position (the selection follows and the view is redrawn), End
// when the button is released: the whole drag is one undo step. A drag without a
// selection, or in a view of another model, does nothing.
void BeginSelectionDrag(CGRenderView* view, const int32_t* point);
void DragSelectionTo(const int32_t* point);
void EndSelectionDrag();
// Whether a drag is under way.
int32_t SelectionDragging();
