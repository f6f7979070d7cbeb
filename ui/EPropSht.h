#pragma once
// Property sheets: a tabbed sheet (EHPropSheet, at most 16 tabs) whose pages
// (EPropSht) are the designer's page items below it; each page registers itself as
// a tab, a click on a tab shows its page and hides the one before, and tabs that do
// not fit share the sheet's width.
#include <string>

#include "platform/win/GdiDefs.h"
#include "ui/EControl.h"

class CFilter;
class DDEntry;
class DDNode;
class Item;

inline constexpr TypeTag kTagEPropSht = MakeTag("EPRP");
inline constexpr TypeTag kTagEHPropSheet = MakeTag("EHPR");
inline constexpr TypeTag kTagEEntry = MakeTag("EENT");
inline constexpr int32_t kMaxTabs = 16;
// The text of a sheet's own "Name" variable.
inline constexpr int32_t kSheetNameSize = 256;
inline constexpr int32_t kTabHeight = 19;

class EPropSht : public EEnclos {
 public:
  TypeTag GetTag() const override;
  // A page leaving its sheet leaves its tab without a window.
  void Delete() override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // A change on the page goes to its sheet, whatever the class table says of it.
  void ChildChanged(EWindow* child) override;

  int32_t tabIndex = -1;
};

// Where generated controls go: the columns of a page and the next free row.
struct LayoutGrid {
  int32_t columns = 0;
  int32_t column = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct SheetTab {
  RECT rect{};
  EPropSht* page = nullptr;
  // The page's item, which outlives its element; a tree deleted children first takes
  // it before the sheet.
  KeptObject<LnkTmplt> item;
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
  // In UI-edit mode every page item of the sheet takes the page area, and its
  // element moves there.
  virtual void LayoutPages();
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

  // ---- Pages generated from the data dictionary ----
  // The control kind and span of a field; 1 when the field gets no control.
  virtual int32_t MapFieldToControl(DDEntry* field, int32_t* kind, int32_t* span);
  virtual LayoutGrid GetLayoutGrid();
  // Places a field's label and control on the grid (rectangles right and bottom
  // exclusive, in page coordinates); 0 when the page is full or the kind is not placed.
  virtual int32_t PlaceControl(int32_t kind, int32_t span, RECT* label, const char* labelText, RECT* control,
                               LayoutGrid* grid);
  // A generated page item under the sheet's item, opened; null when no tab is left.
  virtual EPropSht* AddPage(const char* title);
  virtual void AddFieldControls(EPropSht* page, int32_t withLabel, const RECT& label, const char* labelText,
                                int32_t kind, const RECT& control, const int32_t* key);
  // 1 when a control was made.
  virtual int32_t BuildObjectPages(DDNode* object);
  virtual void RemoveGeneratedPages();
  virtual int32_t HasGeneratedTab() const;
  // Moves one value between a control and the object's attribute: direction 0 shows
  // the attribute, 1 writes the control's value when it differs. 1 when handled.
  virtual int32_t ExchangeValue(EWindow* control, DDEntry* entry, int32_t direction);
  virtual void StoreAllValues();
  virtual int32_t TextWidth(const char* text);
  void ShowVariable() override;
  void ChildChanged(EWindow* child) override;
  // The object whose values the sheet shows: from its CLNK or EHPR variable.
  DDNode* ShownObject() const;
  // A sheet's value is the number of its own variable (-1 without one), which scripts
  // send the object to show: GetItemValue gives it.
  int16_t GetValue() override;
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
  int32_t building = 0;
  int32_t removing = 0;
  int32_t columnWidth = 150;
  int32_t columnGap = 12;
  int32_t topMargin = 7;
  int32_t bottomMargin = 2;
  int32_t rowHeight = 18;
  int32_t rowGap = 3;
  int32_t labelGap = 8;
  int32_t wideLayout = 1;
  int32_t entryLayout = 0;
  int32_t singleColumn = 0;
  // The sheet's own variable (type EHPR, {object, code}), named after its item with
  // "Note" appended, so that what one sheet is sent shows in no other; the score's
  // entry control has "ScoreEntry" instead.
  int16_t ownNote = -1;
  struct {
    void* object = nullptr;
    int32_t code = 0;
  } ownValue;

 private:
  // Pages of the sheet's generation: the page and the grid being filled.
  EPropSht* NewGeneratedPage(const std::string& title, int32_t* number, LayoutGrid* grid);
  int32_t PlaceField(DDEntry* field, int32_t kind, int32_t span, const std::string& title, int32_t* number,
                     EPropSht** page, LayoutGrid* grid);
  void ExchangeAll(int32_t direction);
  void ShowPage(int32_t oldIndex, int32_t newIndex);
  // The text of the item's own "Name" variable, null without one.
  char* NameVariable() const;
  // Writes the object's name (empty without one) into the name variable and tells
  // its other subscribers.
  void PublishObjectName(CObject* object);
  // A name typed into the name variable renames the object of the link variable;
  // true when the name variable had changed (nothing else is then done).
  bool RenameFromNameVariable();
  char shownName[kSheetNameSize] = {};
};

// What the score asks its entry control to show: one attribute of one object.
struct EntryKeyRecord {
  CObject* object = nullptr;
  int32_t kind = 0;
  int32_t id = 0;
  int32_t index = 0;
};

// The score's entry control: a sheet without tabs showing the one field of its key,
// one label and control per row, bound to the shared variable "ScoreEntry".
class EEntry : public EHPropSheet {
 public:
  TypeTag GetTag() const override;
  void BuildFromTemplate(LnkTmplt* item, EWindow* parentInstance, EWindow* container, EWindow* previous) override;
  void Delete() override;
  void DrawUnderlay(HDC dc) override;
  SIZE GetTabTextSize(const char* text) override;
  int32_t TabAtPoint(POINT point) override;
  LayoutGrid GetLayoutGrid() override;
  // The value always goes to the object; then the superior hears of the change.
  void ChildChanged(EWindow* child) override;
  // Shows the record's attribute: rebuilt for a new key or type, refreshed otherwise.
  virtual void SetEntryKey(const EntryKeyRecord& record);

  int32_t lastType = 10;
  int32_t lastKey[2] = {0, 0};
  int16_t entryNote = -1;
  struct {
    CObject* object = nullptr;
    int32_t state = 0;
  } entryValue;
};
