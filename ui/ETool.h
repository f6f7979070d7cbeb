#pragma once
// Tools: picture buttons on a tool panel that choose what the mouse does in the
// document views. The tool chosen last on a tool panel is the program's active tool;
// its item's TClick, TDrag, TUnClick and TDouble words handle the views' mouse. A
// tool shows its prompts on the status line, runs its On and Off words as tools
// change, and can run its Idle word at each idle pass. A tool bar is a tool that
// wears one of several tool items at a time; holding the button on it opens the
// tool popup to choose another.

#include <cstdint>

#include "core/Chore.h"
#include "core/CObject.h"
#include "ui/EControl.h"

class Item;
class TNode;
class HToolPop;

inline constexpr TypeTag kTagETool = MakeTag("ETUL");
inline constexpr TypeTag kTagEHTool = MakeTag("EHTL");
inline constexpr TypeTag kTagControlChore = MakeTag("CCHR");
// The change code a tool reports when it becomes current.
inline constexpr int32_t kToolChangeCode = 501;
// Posted by the tool popup to its tool bar: wParam is the chosen cell.
inline constexpr UINT kToolBarCellMessage = WM_USER + 20;
// A button held longer than this on a tool bar opens the popup.
inline constexpr DWORD kToolBarHoldTicks = 100;
// The value an idle chore of a control reports to the idle pass.
inline constexpr int32_t kControlChoreTime = 6;

// Runs a control's Idle word at each idle pass while scheduled.
class ControlChore : public Chore {
 public:
  TypeTag GetTag() const override;
  CObject* Clone() const override;
  void DoChore(int32_t* nextTime) override;
  virtual int32_t IsScheduled() const;
  virtual void SetScheduled(int32_t on);

  KeptObject<EControl> control;
  int32_t scheduled = 0;
};

class ETool : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void SetHilite(int32_t on) override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawUnderlay(HDC dc) override;

  // Makes the tool current: the active tool (on a tool panel), the panel's current
  // tool, with the Off word of the tool it replaces and its own On word.
  void Activate() override;
  virtual void ClearPanelTool();
  virtual void SetModelToolFlag(int32_t on);
  virtual int32_t GetModelToolFlag() const;
  // 1 when the idle chore was added (on) or removed (off), else 0.
  virtual int32_t SetToolIdleChore(int32_t on);

  // Finds the image and prompts among the children of the item (none: cleared).
  void LoadToolTemplates(LnkTmplt* item);
  // The tool's teardown (the Dispose word has run).
  void ToolTeardown();

  int32_t currentPrompt = 0;
  int32_t promptCount = 0;
  TNode* image = nullptr;
  TNode* firstPrompt = nullptr;
  int32_t modelTool = 0;
  ControlChore* idleChore = nullptr;
};

class EHTool : public ETool {
 public:
  TypeTag GetTag() const override;
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawUnderlay(HDC dc) override;

  HToolPop* popup = nullptr;
  int16_t currentCell = 0;
};

// The active tool (the tool chosen last on a tool panel) and the revert tool.
ETool* GetActiveToolElement();
ETool* GetRevertToolElement();
void SetRevertToolElement(ETool* tool);
// Prompt n (1-based) becomes current and, for the active tool, goes to the status line.
void SetToolPrompt(ETool* tool, int32_t n);
// The current prompt's title, or resource string 512; buffer of 256 bytes.
void GetToolPrompt(const ETool* tool, char* buffer);
TNode* GetToolImage(const ETool* tool);

// Tool bars.
int32_t GetToolBarCell(const EHTool* bar, int32_t value);
// The n-th child of the bar's item when it is a tool item, else null.
Item* GetToolBarItem(const EHTool* bar, int32_t n);
// The number of tool items in a row from the bar item's first child.
int32_t CountToolBarCells(const EHTool* bar);
void SelectToolBarCell(EHTool* bar, int32_t n);
void DrawToolBarCell(const EHTool* bar, int32_t n, HDC dc, const RECT& rect);

// Makes RevertToolNow and the document views' mouse work on these tools (the
// application's start-up).
void InstallTools();
// Removes what InstallTools installed and forgets the active and revert tools and
// the hold state.
void ResetToolState();
