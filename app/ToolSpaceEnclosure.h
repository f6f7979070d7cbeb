#pragma once
// The tool space enclosure: the strip of the main frame above the status bar that
// holds the tool space control. It is made from a window template and an item of
// its own, kept in memory, so that the control is an ordinary element of an item.

#include <cstdint>

#include "app/EPanel.h"

class Item;
class WndTmplt;

inline constexpr TypeTag kTagToolSpaceEnclosure = MakeTag("EPAN");
inline constexpr int32_t kToolSpaceItemKind = 17;
inline constexpr int32_t kToolSpaceHelpStringId = 1434;

class ToolSpaceEnclosure : public EPanel {
 public:
  TypeTag GetTag() const override;
  // The tool space control goes with its item, then the window template.
  void Delete() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  Item* toolSpaceItem = nullptr;
  Item* editItem = nullptr;
  WndTmplt* windowTemplate = nullptr;
  // 0: the non-client area is left unpainted (the main frame's strip draws none).
  int32_t drawsFrame = 1;
};

// Makes the enclosure as a child of the parent window at the rectangle (client
// coordinates of the parent) and opens its tool space item; null on failure.
ToolSpaceEnclosure* CreateToolSpaceEnclosure(HWND parent, const RECT& bounds);
// Whether the main frame's tool space enclosure paints its non-client area; nothing
// before the enclosure exists.
void SetEnclosureDrawsFrame(int32_t flag);
