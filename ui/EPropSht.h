#pragma once
// Property sheets: a tabbed sheet (EHPropSheet, at most 16 tabs) whose pages
// (EPropSht) are the designer's page items below it; each page registers itself as
// a tab, a click on a tab shows its page and hides the one before, and tabs that do
// not fit share the sheet's width.
#include "platform/win/GdiDefs.h"
#include "ui/EControl.h"

class CFilter;

inline constexpr TypeTag kTagEPropSht = MakeTag("EPRP");
inline constexpr TypeTag kTagEHPropSheet = MakeTag("EHPR");
inline constexpr int32_t kMaxTabs = 16;
inline constexpr int32_t kTabHeight = 19;

class EPropSht : public EEnclos {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  int32_t tabIndex = -1;
};

struct SheetTab {
  RECT rect{};
  EPropSht* page = nullptr;
  int32_t enabled = 1;
  int32_t generated = 0;
  int32_t truncated = 0;
};

class EHPropSheet : public EPropSht {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void Delete() override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void DrawUnderlay(HDC dc) override;
  void DrawFrame(HDC dc, const RECT& client) override;

  // Height 19; width the text's width (3 to 30 characters) in the interface font + 10.
  virtual SIZE GetTabTextSize(const char* text);
  // The first enabled tab holding the point, -1 when none.
  virtual int32_t TabAtPoint(POINT point);
  virtual void SelectTabAt(POINT point);
  virtual void ActivateTab(int32_t index);
  // The item's bounds at 0,0 less one tab height at the top.
  virtual RECT GetPageArea();
  virtual int32_t AddTab(EPropSht* page);
  virtual int32_t GetTabCount() const;
  virtual int32_t GetCurrentTab() const;
  virtual int32_t IsTabEnabled(int32_t index) const;
  // Answers the old flag; disabling the current tab makes the nearest enabled one current.
  virtual int32_t SetTabEnabled(int32_t index, int32_t enabled);
  virtual void RaiseCurrentPage();
  virtual void InvalidateTabs(int32_t mode);
  virtual void RelayoutTabs();
  virtual void FitTabs();
  virtual CFilter* GetFilter() const;
  // Whether the current object is a surface without the flag 0x20 (told by scripts).
  void SetPlainSurface(int32_t on) { plainSurface = on; }
  int32_t GetPlainSurface() const { return plainSurface; }

  bool hasTabs = false;
  int32_t current = -1;
  int32_t count = 0;
  int32_t requested = -1;
  SheetTab tabs[kMaxTabs];
  CFilter* filter = nullptr;
  int32_t plainSurface = 0;

 private:
  void ShowPage(int32_t oldIndex, int32_t newIndex);
};
