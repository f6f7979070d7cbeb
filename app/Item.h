#pragma once
// Items: the templates of single interface elements (buttons, fields, lists, tools,
// panes ...). An item says which element class to build (its kind), where (bounds
// and anchors), how, and which script words handle the element's events: each word
// is the event name followed by the item's interpreter name (ClickOKButton).

#include <cstdint>

#include "core/LnkTmplt.h"

class EWindow;
struct ItemOwnVariables;

inline constexpr TypeTag kTagItem = MakeTag("ITMT");
inline constexpr int32_t kItemKindCount = 33;
inline constexpr int32_t kItemKindTool = 7;
inline constexpr int32_t kItemKindToolBar = 10;
inline constexpr int32_t kItemKindNone = 24;
inline constexpr int32_t kItemCodeSize = 4000;
inline constexpr int32_t kItemEventCount = 20;
// Resource strings: the stem of default names, the default caption; undo texts.
inline constexpr int32_t kItemNameStringId = 64;
inline constexpr int32_t kItemCaptionStringId = 68;
inline constexpr int16_t kTextItemBounds = 69;

enum ItemEvent : int32_t {
  kItemInit = 0, kItemDispose, kItemClick, kItemUnClick, kItemOn, kItemOff, kItemDraw, kItemDrag, kItemDouble,
  kItemCursor, kItemIdle, kItemEnter, kItemNote, kItemTClick, kItemTUnClick, kItemTDrag, kItemTDouble, kItemTIdle,
  kItemTimer, kItemUpdateMenu
};
// The event names in the order of the stored words ("Note" is "TNote" for tools).
extern const char* const kItemEventNames[kItemEventCount];

class Item : public LnkTmplt {
 public:
  TypeTag GetTag() const override;
  void Init() override;
  void Delete() override;
  CObject* Clone() const override;
  int32_t Write(int32_t mode) override;
  int32_t Read(int32_t mode) override;
  void Activate() override;
  void Deactivate() override;
  // The settings dialog of UI-edit mode ("DLGITM").
  void Edit() override;
  void Detach(TNode** oldParent, int32_t* index) override;
  Link* NewChild(TypeTag type, int32_t position) override;
  Link* Duplicate() override;
  Link* Paste() override;
  void Remove() override;
  void NoteChanged(int16_t subscription) override;
  void MakeDefaultInterpName(char* buffer) override;
  void GetSizeLimits(int16_t* minWidth, int16_t* minHeight, int16_t* maxWidth, int16_t* maxHeight) override;
  void GetBounds(int32_t* bounds) override;
  // Outer rectangle of the element; undoable and applied to the live element on request.
  void SetBounds(const int32_t* bounds, int32_t undoable, int32_t apply) override;
  CObject* GetFirstInstance() override;
  void MoveInstanceFirst(CObject* instance) override;
  void LoadScript() override;
  void Open() override;
  void Close() override;
  void Reopen() override;
  void BindChildren() override;
  void EditKey(int32_t key) override;
  void RemoveInstance(CObject* instance) override;

  EWindow* liveElements = nullptr;
  int32_t kind = 0;
  int32_t bounds[4] = {10, 10, 50, 30};  // left, top, right, bottom (inclusive)
  int32_t anchors[4] = {};               // left, top, right, bottom
  int32_t shown = 1;
  int32_t defaultButton = 0;
  int32_t cancelButton = 0;
  int32_t fontChoice = 0;
  int32_t showsTitle = 0;
  int16_t spare = 0;
  int32_t subscription = -1;
  LanguageName helpText;
  const char* itemText = nullptr;  // a string-table copy
  int32_t dictKey[2] = {-1, 0};
  int32_t aux = -1;
  double minimum = 0;
  double maximum = 0;
  int16_t maxLength = 255;
  uint32_t eventWords[kItemEventCount] = {};
  ItemOwnVariables* ownVariables = nullptr;  // made as the item is read, never cloned
};
CObject* NewItem();

// The element tag the kind builds (0 for none) and the variable type HookUpItem uses.
TypeTag ItemKindElementTag(int32_t kind);
TypeTag ItemKindVariableType(int32_t kind);

Item* AsItem(CObject* object);
int32_t GetItemKind(const Item* item);
// Only while the item has no live element; a tool item is scripted, others not.
void SetItemKind(Item* item, int32_t kind);
uint32_t GetItemEventWord(const Item* item, ItemEvent event);
void GetItemHelpText(const Item* item, char* buffer);  // 256 bytes, caret markup removed
void SetItemHelpText(Item* item, const char* text);
void SetItemText(Item* item, const char* text);
const char* GetItemText(const Item* item);
Item* GetSelectedItem();
// Moves or stretches the item (and its item children) by its anchors when its parent
// goes from the old to the new rectangle (left, top, right, bottom).
void AdjustItemToParent(Item* item, const int32_t* oldParent, const int32_t* newParent);
void ScaleItemBounds(Item* item, int32_t xDivisor, int32_t yDivisor, int32_t xMultiplier, int32_t yMultiplier);
// The first template of the tree, children before parents, whose interpreter name
// is the name (case counts).
LnkTmplt* FindTemplateByName(const char* name);
// Own variables of an item, named after its interpreter name: user panes and dynamic
// enclosures get "<name>Vert" and "<name>Horiz" (SCRL: a handle of the 24-byte scroll
// record, 0, 0, 1024, 1, 8, 1 at first), link lists, hierarchical property sheets
// and flat lists "<name>Name" (STRN: 256 bytes, empty at first); the item subscribes
// to each. Nothing when the item has them already, when its kind needs none or
// without a shared-variable table. They go with the item.
void MakeItemOwnVariables(Item* item);
// The item's subscriptions to its own variables, -1 without them.
int16_t GetItemVertHook(const Item* item);
int16_t GetItemHorizHook(const Item* item);
int16_t GetItemNameHook(const Item* item);
void ResetItemState();
