#pragma once
// What the document model asks of a render view. Render views belong to the
// renderers, which sit above the model; the model keeps them in its chain, writes
// and reads their records in its render views section and resolves them after a
// read, all through this interface. They are made by type tag (RNVW): a document
// with render views can be read only once the renderers have registered the class.

#include <cstdint>

#include "model/objects/CGLink.h"

inline constexpr TypeTag kTagRenderView = MakeTag("RNVW");

class RenderViewLink : public CGLink {
 public:
  // Gives the frame rectangle {left, top, right, bottom} to its document view.
  virtual void ApplyViewFrame(const int32_t* rect) = 0;
  // The frame rectangle of its document view, as the window system places it.
  virtual void GetViewFrame(int32_t* rect) const = 0;

  // Drawing, as the model asks for it; a view without a renderer does nothing.
  // The object's screen area (null: the whole view) is due for redrawing.
  virtual void MarkObjChanged(CObject* /*object*/) {}
  // Redraws the object's screen area (null: the whole view) at once.
  virtual void InvalidateObjRect(CObject* /*object*/) {}
  // The screen rectangles of every object, for this view.
  virtual void UpdateObjScreenRects() {}
  // Makes its renderer the drawing target (nestable) and leaves it again.
  virtual void EnterRenderView() {}
  virtual void LeaveRenderView() {}
  // The render style of the view, the level objects are drawn at at most.
  virtual int32_t GetViewRenderLevel() const { return 0; }
  // The document view it shows, and its screen centre point in pixels.
  virtual CGLink* GetShownView() const { return nullptr; }
  virtual void SetShownView(CGLink* /*view*/) {}
  virtual void GetViewCentre(int32_t* centre) const { centre[0] = centre[1] = 0; }
  // Whether the view has a renderer to draw into, and the object's screen
  // rectangle in it (false when it does not show there).
  virtual int32_t HasDrawingPort() const { return 0; }
  virtual bool GetObjectScreenRect(CObject* /*object*/, int32_t* /*rect*/) { return false; }
  virtual void SetViewCentre(const int32_t* /*centre*/) {}
  virtual void SetViewRenderStyle(int32_t /*style*/) {}
  // The renderer's depth in bits; 1 while the view draws in its fast mode.
  virtual int32_t GetDepth() const { return 0; }
  // Sets its renderer up again for the kind, depth and rectangle; 1 on success.
  virtual int32_t AllocateRenderer(int32_t /*kind*/, int32_t /*depth*/, const int32_t* /*rect*/,
                                   int32_t /*openValue*/) {
    return 0;
  }
  // The area due for redrawing (window coordinates); false when none is.
  virtual bool GetDirtyArea(int32_t* /*rect*/) const { return false; }

  // The model the view shows (not owned); set by the model's AddRenderView.
  CObject* model = nullptr;
};
