#pragma once
// Document views: the panels through which the user sees and edits a document. Each
// shows the document's model through a render view, carries the number the document
// gave it, and hands its commands to its document.

#include <cstdint>

#include "app/EPanel.h"
#include "core/CObject.h"

class CGRenderView;
class DropTarget;
class EDocumnt;
class WndTmplt;

inline constexpr TypeTag kTagEDocView = MakeTag("EDVW");
inline constexpr int32_t kDefaultViewWidth = 512;
inline constexpr int32_t kDefaultViewHeight = 342;

class EDocView : public EPanel {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void HandleCommand(int32_t command) override;
  int32_t DoClose() override;
  int32_t ConfirmClose() override;
  // The model's picture of the damaged area, drawn first where the view's objects
  // changed.
  void PaintContent(HDC dc, const RECT& area) override;
  // The mouse and keys of the view go to the active tool's words (TClick, TDrag,
  // TUnClick, TDouble; Enter runs its Enter word, Shift-Enter reverts the tool),
  // with the point in the view's client coordinates as the last mouse point.
  void DoMouseDown(int32_t x, int32_t y, WPARAM keys) override;
  void DoMouseUp(int32_t x, int32_t y, WPARAM keys) override;
  void DoDoubleClick(int32_t x, int32_t y, WPARAM keys) override;
  // The wheel zooms about the pointer, a notch at a time (towards the picture: in);
  // the middle button drags the picture along. Each is a step of Undo.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Places the scroll bars along the right and bottom edges and the user pane in the
  // rest of the client area, lets the picture grow to cover the pane and tells the
  // scroll bars how far the picture scrolls.
  void ResizeChildren();

  // Takes drags of data over the window (null when it could not be registered).
  DropTarget* dropTarget = nullptr;
  KeptObject<CGRenderView> renderView;
  KeptObject<EDocumnt> document;
  int32_t viewNumber = 0;
  int32_t closing = 0;
  int32_t creating = 0;
  // The button went down in the view and is still held; the drag has begun.
  int32_t toolHeld = 0;
  int32_t toolDragging = 0;
  int32_t toolDown[2] = {};
  // The middle button drags the picture along: held, and where it was last.
  int32_t panHeld = 0;
  POINT panAt{};
  // Wheel turns short of a notch, kept for the next.
  int32_t wheelRest = 0;
  // The content rectangle the view last gave its pane (the picture's); scroll bounds
  // that a script gave the pane stay.
  int32_t paneExtent[4] = {0, 0, -1, -1};
};

// Builds a new view of the document from the kind-3 template (the window templates'
// view builder calls it with the active document).
EDocView* BuildDocView(WndTmplt* tmplt, EDocumnt* document, EWindow* nextInstance, int32_t* bounds);
void CloseDocView(EDocView* view);
// Data dropped on the view (the drop message): pasted under the active link at the
// point, the document marked changed. 0 for data that carry file names (they arrive
// as dropped files) and for nothing to drop.
struct DropRequest;
int32_t DropDataOnView(EDocView* view, const DropRequest* request);
// A file dropped on the view at a point of its client area: a document file is opened
// (messages 2005 at the document limit, 2004 when it cannot be read; nothing while
// embedding); a file of no known kind gives message 2006.
void DropFileOnView(EDocView* view, const char* path, POINT point);
void ActivateDocView(EDocView* view);
void SetViewGopher(EDocView* view, int32_t on);
void SwitchViewDocument(EDocView* view, int32_t makeCurrent, EDocumnt* newDocument, EDocumnt* oldDocument);
void ShowDocViews(EDocumnt* document, int32_t show);
// "%s:%s:%d": the document's name, the shown model view's name, the view number.
void GetDocViewName(const EDocView* view, char* buffer, int32_t size);
// Every view of the document (all) or its active view takes its name as title.
void RetitleViews(EDocumnt* document, int32_t all);
// The view keeps its top-left corner and takes the size whose client area shows its
// render view's whole image beside the scroll bars; nothing for a view without a
// parent window or a render view.
void SizeToRenderView(EDocView* view);
int32_t GetViewNumber(const EDocView* view);
void SetViewNumber(EDocView* view, int32_t number);
EDocumnt* GetViewDocument(const EDocView* view);
// Binds each view of the document to the model's render view of the same place,
// making one where the model has too few (after a document was read into it).
void BindDocViewsToModel(EDocumnt* document);
// A render view that goes while its renderer is current leaves none: the
// application's renderer takes over, so that new models can still be made.
void KeepARendererCurrent();
int16_t GetLiveViewCount();
// What the view's mouse needs of the interface elements, which install it when the
// program starts: the active tool (null: none) and the last mouse point that the
// controls keep for scripts.
struct ViewToolOps {
  EWindow* (*activeTool)();
  void (*setLastMousePoint)(int32_t x, int32_t y);
  // The element that holds the button in a view forgets it; 1 when one held it.
  int32_t (*cancelHeldButton)();
};
// Answers the table it replaces; null removes it.
const ViewToolOps* SetViewToolOps(const ViewToolOps* ops);
// What the view needs of its user pane (the interface elements install it): the
// pane's scroll origin added to a point of its window, its content rectangle, and
// the pane the tools and drawing words act on.
struct ViewPaneOps {
  void (*adjustMousePoint)(EWindow* pane, int32_t* point);
  void (*setExtent)(EWindow* pane, const int32_t* rect);
  void (*makeCurrent)(EWindow* pane);
  void (*getExtent)(EWindow* pane, int32_t* rect);
};
const ViewPaneOps* SetViewPaneOps(const ViewPaneOps* ops);
// After the window template built the view's elements: they are laid out, and the
// model of the document's active view draws into its pane. Nothing for other windows.
void DocViewElementsBuilt(EWindow* made);
// The first user pane among the view's elements, in post-order; null without one.
EWindow* FindUserPane(const EDocView* view);
// Invalidates the view's user pane (erasing), when it has one.
void InvalUserPane(EDocView* view);
// The window the view's model draws into: its user pane's, else its own.
HWND GetViewDrawingWindow(const EDocView* view);
// The pane's paint: the view's picture of the damaged area (pane window coordinates,
// right and bottom exclusive) onto the pane's context, whose viewport origin has been
// moved by the scroll origin. Nothing for a pane outside a document view.
void PaintViewPane(EWindow* pane, HDC dc, const RECT& area);
// Where the world origin lies on the view's picture, in pixels right and down from
// its middle as the view's pan measures them; false without a model view shown.
bool GetViewPictureOffset(EDocView* view, int32_t* offset);
// Carries the view's picture `dx` pixels right and `dy` down, as one step of Undo
// (the view becomes the active one; a camera view that watches an object refuses,
// saying why). The scroll bars of a view whose picture fills its pane do it.
void MoveViewPicture(EDocView* view, int32_t dx, int32_t dy);
// A point of a window to the picture drawn in it: the scroll origin of a document
// view's pane is added; other windows keep the point.
void AdjustViewPanePoint(HWND window, int32_t* point);
// A device context of the window for drawing outside a paint, set like the pane's
// paint context: its viewport origin moved by the pane's scroll origin.
HDC GetViewPaneDC(HWND window);
void ResetDocViewState();
