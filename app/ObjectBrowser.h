#pragma once
// Two tools of UI-edit mode on the template tree: the object browser ("DLGBRW"),
// which walks the tree from the active link, makes children of the allowed types,
// opens a node's settings, and cuts, copies, pastes and removes nodes; and the link
// order dialog ("DLGORD"), which moves a block of a node's children up or down as
// one undoable step. Both are panels of the modal panel stack, one at a time.

#include <cstdint>

#include "platform/win/WinDefs.h"

class Link;
class TNode;

// The browser's items.
enum BrowserItem : int32_t {
  kBrowserSettings = 500, kBrowserTitle = 501, kBrowserTypes = 502, kBrowserCreate = 503, kBrowserChildren = 504,
  kBrowserParent = 505, kBrowserOpen = 506, kBrowserOrder = 507, kBrowserClose = 508, kBrowserReopen = 509
};
// The link order dialog's items.
enum LinkOrderItem : int32_t {
  kOrderTitle = 610, kOrderList = 611, kOrderTop = 612, kOrderUp = 613, kOrderDown = 614, kOrderBottom = 615,
  kOrderOk = 616, kOrderCancel = 617
};
// The browser's refresh message: code 0 the title and the types, else the children.
inline constexpr UINT kBrowserRefreshMessage = WM_USER + 20;

// Opens the browser on the active link (the application's command 82); nothing
// without one, a beep when the dialog cannot open.
void OpenBrowser();
// Tells an open browser that the tree changed (code 1: the children; 0: the rest).
void RefreshBrowser(int32_t code);
// The browser's window and its current node (none when closed).
HWND GetBrowserWindow();
Link* GetBrowserNode();

// Opens the link order dialog on a node of 2 to 511 children; a beep otherwise.
void ShowLinkOrderDialog(Link* node);
HWND GetLinkOrderWindow();
// Gives the node's children the order of the list of registry ids (count entries),
// when the count is the node's child count; answers whether it did.
bool ApplyChildOrder(TNode* node, const uint32_t* ids, int32_t count);
