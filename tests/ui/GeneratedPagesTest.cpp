// Property sheets that follow an object: the sheet bound to a link variable builds
// one tabbed page per tab-sheet field of the object's dictionary, a label and a
// control per shown field placed in the sheet's columns, shows the object's values
// in them and writes what the user types back to the object; clearing stores the
// values and removes the generated pages.
#include <array>
#include <map>
#include <vector>

#include "ControlsTestSupport.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "script/DDEntry.h"
#include "script/DDEnum.h"
#include "script/DDLong.h"
#include "script/DDReal.h"
#include "ui/CFilter.h"
#include "ui/ECheck.h"
#include "ui/EColor.h"
#include "ui/ECombo.h"
#include "ui/EPropSht.h"
#include "ui/EReal.h"
#include "ui/ETexMap.h"
#include "ui/ItemHook.h"
#include "app/Item.h"
#include "model/objects/CGObj.h"
#include "CurrentModelScope.h"
#include "platform/win/WinTest.h"

namespace uitest {
namespace {

constexpr int32_t kKindAttr = 15;

// An object of the model as the sheet sees it: its dictionary fields and attribute
// values kept as bytes by id.
class Record : public DDNode {
 public:
  int32_t CountDictFields() const override { return static_cast<int32_t>(fields.size()); }
  DDNode* GetDictField(int32_t i) const override {
    return i >= 1 && i <= CountDictFields() ? fields[static_cast<size_t>(i - 1)] : nullptr;
  }
  int32_t GetAttribute(const int32_t* key, void* out, int32_t) override {
    const auto v = values.find(key[1]);
    if (key[0] != kKindAttr || v == values.end()) return 0;
    std::memcpy(out, v->second.data(), v->second.size());
    return 1;
  }
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t) override {
    const auto v = values.find(key[1]);
    if (key[0] != kKindAttr || v == values.end()) return 0;
    std::memcpy(v->second.data(), value, v->second.size());
    ++writes;
    return 1;
  }
  template <class T>
  void Put(int32_t id, const std::vector<T>& value) {
    values[id].resize(value.size() * sizeof(T));
    std::memcpy(values[id].data(), value.data(), values[id].size());
  }
  template <class T>
  std::vector<T> Get(int32_t id) const {
    std::vector<T> out(values.at(id).size() / sizeof(T));
    std::memcpy(out.data(), values.at(id).data(), values.at(id).size());
    return out;
  }
  std::vector<DDNode*> fields;
  std::map<int32_t, std::vector<uint8_t>> values;
  int32_t writes = 0;
};

struct Bounds {
  int32_t left, top, right, bottom;
};

Bounds ItemBounds(Item* item) {
  int32_t b[4] = {};
  item->GetBounds(b);
  // Items keep their right and bottom edges inclusive.
  return Bounds{b[0], b[1], b[2] + 1, b[3] + 1};
}

std::string Caption(Item* item) {
  char text[kLinkNameSize] = "";
  item->GetCaption(text);
  return text;
}

std::vector<Item*> Children(const LnkTmplt* parent) {
  std::vector<Item*> out;
  for (TNode* n = parent->firstChild; n != nullptr; n = n->next)
    if (Item* item = AsItem(n)) out.push_back(item);
  return out;
}

class GeneratedPages : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    dictionary = CObject::New<DDEntry>();
    ASSERT_NE(dictionary, nullptr);
    SetAppDataDict(dictionary);
  }
  void TearDown() override {
    SetAppDataDict(nullptr);
    if (dictionary != nullptr) dictionary->DeleteTree();
    ControlsFixture::TearDown();
  }
  template <class T = DDEntry>
  T* Field(int32_t id, int32_t kind, const char* name, int32_t control = 0, int32_t flags = kDictFlagDisplay) {
    auto* entry = CObject::New<T>();
    entry->kind = kind;
    entry->key[0] = kKindAttr;
    entry->key[1] = id;
    entry->flags = flags;
    entry->controlType = control;
    entry->SetEntryName(name);
    InsertDictEntry(dictionary, entry);
    object.fields.push_back(entry);
    return entry;
  }
  // A sheet of the given size bound to the link variable "Shown".
  void OpenSheet(int32_t width, int32_t height) {
    LoadPane("window Pane\n  kind modeless\n  bounds 50 50 849 649\n  item Sheet\n    kind hpropsheet\n"
             "    bounds 10 10 " + std::to_string(9 + width) + " " + std::to_string(9 + height) +
             "\n    flags shown\n  end\nend\n");
    noteIndex = AddNote(notify, "Shown", &note, MakeTag("CLNK"));
    ASSERT_GE(noteIndex, 0);
    HookUpItem(ItemNamed("Sheet"), "Shown");
    OpenPane();
    sheet = Element<EHPropSheet>("Sheet");
    ASSERT_NE(sheet, nullptr);
  }
  void Publish(int32_t code) {
    note.object = &object;
    note.code = code;
    NotifyNote(notify, noteIndex);
    WinTestPump();
  }
  int32_t Width(const char* text) {
    HDC dc = GetDC(sheet->window);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE s{};
    GetTextExtentPoint32(dc, text, static_cast<int32_t>(std::strlen(text)), &s);
    SelectObject(dc, old);
    ReleaseDC(sheet->window, dc);
    return s.cx;
  }
  Item* PageItem(int32_t tab) { return AsItem(sheet->tabs[tab].page->tmplt); }
  // The element of the page's n-th generated item.
  template <class T>
  T* ControlOf(int32_t tab, size_t n) {
    const std::vector<Item*> items = Children(PageItem(tab));
    return n < items.size() ? dynamic_cast<T*>(items[n]->liveElements) : nullptr;
  }

  struct {
    CObject* object = nullptr;
    int32_t code = 0;
  } note;
  int16_t noteIndex = -1;
  DDEntry* dictionary = nullptr;
  Record object;
  EHPropSheet* sheet = nullptr;
};

TEST_F(GeneratedPages, EachShownFieldGetsALabelAndAControlInTheColumn) {
  Field(100, kDictTabSheet, "Shape");
  Field(101, kDictReal, "Radius");
  auto* sides = Field<DDLong>(102, kDictLong, "Sides", 19);
  sides->SetMinimum(3);
  sides->SetMaximum(12);
  Field(103, kDictLong, "Closed", 1);
  auto* style = Field<DDEnum>(104, kDictEnum, "Style");
  style->SetItemCount(2);
  style->SetItemText(1, "Flat");
  style->SetItemText(2, "Round");
  Field(105, kDictVector, "Centre", 32);
  Field(106, kDictReal, "Hidden", 0, 0);  // not shown
  Field(107, kDictColor, "Tint");
  Field(108, kDictRecord, "Inner");  // no control
  Field(109, kDictTabSheet, "More");
  Field(110, kDictBytes, "Note");
  object.Put<double>(101, {2.5});
  object.Put<int32_t>(102, {5});
  object.Put<int32_t>(103, {1});
  object.Put<int32_t>(104, {1});
  object.Put<double>(105, {1, 2, 3});
  object.Put<double>(107, {1.0, 0.5, 0.0, 1.0});
  object.Put<char>(110, std::vector<char>(256, 0));
  std::memcpy(object.values[110].data(), "hello", 6);
  // 302 wide: (302 - 12) / 162 = one column from 12 to 162.
  ASSERT_NO_FATAL_FAILURE(OpenSheet(302, 300));
  ASSERT_EQ(sheet->GetTabCount(), 0);
  Publish(3);

  ASSERT_EQ(sheet->GetTabCount(), 2);
  EXPECT_EQ(Caption(PageItem(0)), "Shape");
  EXPECT_EQ(Caption(PageItem(1)), "More");
  EXPECT_EQ(sheet->tabs[0].generated, 1);
  EXPECT_EQ(sheet->tabs[1].generated, 1);
  EXPECT_EQ(sheet->GetCurrentTab(), 0);

  // Rows of 18 pixels from y 7; each field takes its rows + 1 each, then the 3-pixel
  // gap + 1. Number fields sit at the column's right, as wide as "00.000000" + 4,
  // their labels up to one pixel before; the label width is the text's + 8.
  const int32_t numW = Width("00.000000") + 4;
  const int32_t centreW = Width("Centre: ") + 8;
  struct Expected {
    int32_t kind;
    const char* caption;
    Bounds bounds;
    int32_t id;  // -1: a label without a key
  };
  const Expected page1[] = {
      {3, "Radius: ", {12, 7, 161 - numW, 25}, -1},
      {11, "Radius", {162 - numW, 7, 162, 25}, 101},
      {3, "Sides: ", {12, 30, 161 - numW, 48}, -1},
      {19, "Sides", {162 - numW, 30, 162, 48}, 102},
      {1, "Closed", {17, 53, 157, 71}, 103},  // a check box is its own label, 5 in at each side
      {3, "Style: ", {12, 76, 162, 94}, -1},  // two spans: the label on a row of its own
      {13, "Style", {12, 95, 162, 113}, 104},
      // A vector: its name across the row, then three rows indented by 32.
      {3, "Centre: ", {12, 118, 162, 136}, -1},
      {3, "X: ", {44, 137, 12 + centreW + 32, 155}, -1},
      {11, "X: ", {12 + centreW + 1 + 32, 137, 162, 155}, 105},
      {3, "Y: ", {44, 155, 12 + centreW + 32, 173}, -1},
      {11, "Y: ", {12 + centreW + 1 + 32, 155, 162, 173}, 105},
      {3, "Z: ", {44, 173, 12 + centreW + 32, 191}, -1},
      {11, "Z: ", {12 + centreW + 1 + 32, 173, 162, 191}, 105},
      {3, "Tint: ", {12, 195, 161 - numW, 213}, -1},
      {15, "Tint", {162 - numW, 195, 162, 213}, 107},
  };
  const Expected page2[] = {
      {3, "Note: ", {12, 7, 162, 25}, -1},
      {4, "Note", {12, 26, 162, 44}, 110},
  };
  const auto check = [&](int32_t tab, const Expected* rows, size_t n) {
    const std::vector<Item*> items = Children(PageItem(tab));
    ASSERT_EQ(items.size(), n) << tab;
    for (size_t i = 0; i < n; ++i) {
      const Expected& e = rows[i];
      const Bounds b = ItemBounds(items[i]);
      EXPECT_EQ(GetItemKind(items[i]), e.kind) << tab << " " << i;
      EXPECT_EQ(Caption(items[i]), e.caption) << tab << " " << i;
      EXPECT_EQ(b.left, e.bounds.left) << e.caption;
      EXPECT_EQ(b.top, e.bounds.top) << e.caption;
      EXPECT_EQ(b.right, e.bounds.right) << e.caption;
      EXPECT_EQ(b.bottom, e.bounds.bottom) << e.caption;
      if (e.id >= 0) {
        EXPECT_EQ(items[i]->dictKey[1], e.id) << e.caption;
      }
      EXPECT_NE(items[i]->liveElements, nullptr) << e.caption;
    }
  };
  check(0, page1, std::size(page1));
  check(1, page2, std::size(page2));

  // The object's values show; the integer takes the field's range, the combo box
  // lists the enumeration's values.
  auto* radius = ControlOf<EReal>(0, 1);
  auto* count = ControlOf<EReal>(0, 3);
  auto* closed = ControlOf<ECheck>(0, 4);
  auto* shape = ControlOf<ECombo>(0, 6);
  auto* y = ControlOf<EReal>(0, 11);
  auto* z = ControlOf<EReal>(0, 13);
  auto* tint = ControlOf<EColor>(0, 15);
  ASSERT_TRUE(radius && count && closed && shape && y && z && tint);
  // The page's first field has the focus, which shows the entry precision.
  EXPECT_EQ(GetFocus(), radius->window);
  EXPECT_EQ(Text(radius->window), "2.500000");
  EXPECT_EQ(Text(count->window), "5");
  EXPECT_EQ(count->minimum, 3);
  EXPECT_EQ(count->maximum, 12);
  EXPECT_EQ(closed->GetValue(), 1);
  EXPECT_EQ(shape->count, 2);
  EXPECT_EQ(GetComboSelection(shape), 2);
  EXPECT_EQ(Text(y->window), "2.000");
  EXPECT_EQ(Text(z->window), "3.000");
  EXPECT_EQ(tint->colour[0], 255);
  EXPECT_EQ(tint->colour[1], 127);
  EXPECT_EQ(tint->colour[2], 0);
  EXPECT_EQ(Text(ControlOf<EControl>(1, 1)->window), "hello");
  EXPECT_EQ(object.writes, 0) << "showing values wrote the object";

  // Typed values go to the object: a whole number, and one component of the vector.
  TypeInto(radius->window, "4");
  EXPECT_EQ(object.Get<double>(101)[0], 4.0);
  TypeInto(z->window, "7");
  EXPECT_EQ(object.Get<double>(105), (std::vector<double>{1, 2, 7}));
  // Beyond the field's range the integer is held at its maximum.
  TypeInto(count->window, "40");
  EXPECT_EQ(object.Get<int32_t>(102)[0], 12);

  // Clearing stores what the controls show and removes the generated pages with
  // their items.
  object.Put<double>(101, {9.0});
  Publish(2);
  EXPECT_EQ(object.Get<double>(101)[0], 4.0);
  EXPECT_EQ(sheet->GetTabCount(), 0);
  EXPECT_TRUE(Children(ItemNamed("Sheet")).empty());
}

TEST_F(GeneratedPages, FullPagesMoveToTheNextColumnThenToANumberedPageUpToSixteen) {
  // Every real field takes 23 pixels from y 7; a page 200 high ends at
  // 200 - 2 - 19 = 179, so seven fit a column (the eighth would start at 168).
  for (int32_t i = 0; i < 16 * 14 + 3; ++i) Field(200 + i, kDictReal, ("R" + std::to_string(i)).c_str());
  // 476 wide: (476 - 12) / 162 = two columns, the second from 12 + 162 = 174.
  ASSERT_NO_FATAL_FAILURE(OpenSheet(476, 200));
  Publish(3);
  ASSERT_EQ(sheet->GetTabCount(), 16) << "a 17th page ends the generation";
  EXPECT_EQ(Caption(PageItem(0)), "R0");
  EXPECT_EQ(Caption(PageItem(1)), "R0 2");
  EXPECT_EQ(Caption(PageItem(15)), "R0 16");
  const std::vector<Item*> first = Children(PageItem(0));
  ASSERT_EQ(first.size(), 28u);
  EXPECT_EQ(ItemBounds(first[12]).top, 145);  // the seventh field
  EXPECT_EQ(ItemBounds(first[14]).left, 174);  // the eighth: the second column
  EXPECT_EQ(ItemBounds(first[14]).top, 7);
  EXPECT_EQ(Caption(Children(PageItem(1))[0]), "R14: ");
  EXPECT_EQ(Children(PageItem(15)).size(), 28u);
}

TEST_F(GeneratedPages, TheFilterChoosesTheFields) {
  Field(100, kDictTabSheet, "Shape");
  Field(101, kDictReal, "Radius");
  Field(102, kDictReal, "Height");
  ASSERT_NO_FATAL_FAILURE(OpenSheet(302, 300));
  sheet->GetFilter()->SetFilterMode(kFilterOneKey);
  const int32_t key[2] = {kKindAttr, 102};
  sheet->GetFilter()->SetFilterKey(key);
  Publish(3);
  // The tab-sheet field is filtered out too: the one field's name titles its page.
  ASSERT_EQ(sheet->GetTabCount(), 1);
  EXPECT_EQ(Caption(PageItem(0)), "Height");
  const std::vector<Item*> items = Children(PageItem(0));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->dictKey[1], 102);
  // Nothing shown: no page is left.
  sheet->GetFilter()->SetFilterKey(std::array<int32_t, 2>{kKindAttr, 300}.data());
  Publish(3);
  EXPECT_EQ(sheet->GetTabCount(), 0);
}

TEST_F(GeneratedPages, TheScoreEntryShowsOneFieldInOneRow) {
  Field(100, kDictTabSheet, "Shape");
  Field(101, kDictReal, "Radius");
  Field(105, kDictVector, "Centre");  // no stored kind: the entry shows vectors all the same
  object.Put<double>(101, {2.5});
  object.Put<double>(105, {1, 2, 3});
  LoadPane("window Pane\n  kind modeless\n  bounds 50 50 849 649\n  item Entry\n    kind hpropsheet\n"
           "    bounds 10 10 309 109\n    flags shown\n  end\nend\n");
  OpenPane();
  // The score builds its entry control itself, from an item of its own.
  Item* item = ItemNamed("Entry");
  item->Close();
  auto* entry = CObject::New<EEntry>();
  ASSERT_NE(entry, nullptr);
  entry->Init();
  auto* panel = static_cast<EWindow*>(WintFirstInstance(pane));
  item->liveElements = entry;
  entry->BuildFromTemplate(item, panel, panel, nullptr);
  sheet = entry;
  ASSERT_NE(entry->window, 0);
  ASSERT_GE(entry->entryNote, 0);
  EXPECT_EQ(GetNoteType(notify, entry->entryNote), kTagEHPropSheet);
  EXPECT_EQ(entry->GetFilter()->GetFilterMode(), kFilterOneKey);

  entry->SetEntryKey(EntryKeyRecord{&object, kKindAttr, 105, 4});
  EXPECT_EQ(item->aux, 4);
  ASSERT_EQ(entry->GetTabCount(), 1);
  EXPECT_EQ(entry->TabAtPoint(POINT{0, 0}), -1);
  // One row from (2, 2): each label as wide as its text, its field 2 to the right
  // and as wide as "00.000000" + 4; the next pair 12 further on.
  const int32_t labelW = Width("X: "), numW = Width("00.000000") + 4;
  const int32_t step = 12 + labelW + numW + 1;
  const std::vector<Item*> items = Children(PageItem(0));
  ASSERT_EQ(items.size(), 6u);
  for (int32_t i = 0; i < 3; ++i) {
    const std::string axis = std::string(1, static_cast<char>('X' + i)) + ": ";
    Item* label = items[static_cast<size_t>(2 * i)];
    Item* field = items[static_cast<size_t>(2 * i + 1)];
    EXPECT_EQ(Caption(label), axis);
    EXPECT_EQ(Caption(field), axis);
    EXPECT_EQ(GetItemKind(field), 11);
    const Bounds l = ItemBounds(label), c = ItemBounds(field);
    EXPECT_EQ(l.left, 2 + i * step) << axis;
    EXPECT_EQ(l.right, 2 + labelW + i * step) << axis;
    EXPECT_EQ(c.left, 4 + labelW + i * step) << axis;
    EXPECT_EQ(c.right, 4 + labelW + numW + i * step) << axis;
    EXPECT_EQ(l.top, 2);
    EXPECT_EQ(c.bottom, 20);
  }
  auto* y = dynamic_cast<EReal*>(items[3]->liveElements);
  auto* z = dynamic_cast<EReal*>(items[5]->liveElements);
  ASSERT_TRUE(y && z);
  EXPECT_EQ(y->value, 2.0);
  TypeInto(z->window, "8");
  EXPECT_EQ(object.Get<double>(105), (std::vector<double>{1, 2, 8}));

  // The same key again refreshes the values in the same controls; another key rebuilds.
  object.Put<double>(105, {1, 6, 8});
  entry->SetEntryKey(EntryKeyRecord{&object, kKindAttr, 105, 4});
  ASSERT_EQ(Children(PageItem(0)).size(), 6u);
  EXPECT_EQ(Children(PageItem(0))[3], items[3]);
  EXPECT_EQ(y->value, 6.0);
  entry->SetEntryKey(EntryKeyRecord{&object, kKindAttr, 101, 0});
  ASSERT_EQ(entry->GetTabCount(), 1);
  const std::vector<Item*> radius = Children(PageItem(0));
  ASSERT_EQ(radius.size(), 2u);
  EXPECT_EQ(Caption(radius[0]), "Radius: ");
  EXPECT_EQ(dynamic_cast<EReal*>(radius[1]->liveElements)->value, 2.5);

  // Closing it takes "ScoreEntry" out of the table.
  const int16_t note = entry->entryNote;
  item->Close();
  sheet = nullptr;
  EXPECT_EQ(GetNoteType(notify, note), 0u);
}

// The sheet's own "Name" variable: the object of a link change (codes 2 to 5) shows
// its name there, and a name typed there renames the object; an object that keeps
// its name beeps and the name goes back.
class KeptNameLink : public Link {
 public:
  void SetCaption(const char*) override {}
};

TEST_F(GeneratedPages, TheNameVariableShowsAndRenamesTheObject) {
  ASSERT_NO_FATAL_FAILURE(OpenSheet(302, 300));
  Item* item = ItemNamed("Sheet");
  const int16_t nameHook = GetItemNameHook(item);
  ASSERT_GE(nameHook, 0) << "the sheet's item owns SheetName";
  auto* name = static_cast<char*>(GetNoteData(notify, nameHook));
  auto* red = CObject::New<Link>();
  red->SetName("Red");
  auto* kept = CObject::New<KeptNameLink>();
  kept->SetName("Fixed");
  const auto publish = [&](CObject* object, int32_t code) {
    note.object = object;
    note.code = code;
    NotifyNote(notify, noteIndex);
    WinTestPump();
  };
  // Codes 1 and 6 leave the name alone; 2 to 5 show the object's.
  const struct {
    CObject* object;
    int32_t code;
    const char* shown;
  } rows[] = {{red, 1, ""}, {red, 6, ""}, {red, 5, "Red"}, {kept, 4, "Fixed"}, {red, 3, "Red"}, {nullptr, 2, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    publish(row.object, row.code);
    EXPECT_STREQ(name, row.shown);
  }
  // Typed into the variable: the object takes the name.
  publish(red, 3);
  std::strcpy(name, "Blue");
  NotifyNote(notify, nameHook);
  char now[kLinkNameSize] = "";
  red->GetName(now);
  EXPECT_STREQ(now, "Blue");
  EXPECT_STREQ(name, "Blue");
  // Refused: a beep, and the object's own name is shown again.
  publish(kept, 3);
  const size_t beeps = WinTestBeeps().size();
  std::strcpy(name, "Other");
  NotifyNote(notify, nameHook);
  EXPECT_EQ(WinTestBeeps().size(), beeps + 1);
  EXPECT_STREQ(name, "Fixed");
  publish(nullptr, 2);
  red->Delete();
  kept->Delete();
}

// A texture-map field: the object's texture is bound by the preview; a texture the
// preview holds goes back to the object, while a preview holding none (no catalog
// manager keeps one here) leaves the object's texture alone, also when the sheet is
// cleared.
TEST_F(GeneratedPages, ATextureMapFieldExchangesKindAndName) {
  Field(120, kDictBitmap, "Bump");
  std::vector<char> value(4 + 256, 0);
  const int32_t kind = 3;
  std::memcpy(value.data(), &kind, 4);
  std::memcpy(value.data() + 4, "wood", 5);
  object.Put<char>(120, value);
  ASSERT_NO_FATAL_FAILURE(OpenSheet(302, 300));
  Publish(3);
  ASSERT_EQ(sheet->GetTabCount(), 1);
  ETexMap* map = nullptr;
  for (size_t n = 0; n < Children(PageItem(0)).size() && map == nullptr; ++n) map = ControlOf<ETexMap>(0, n);
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->GetTextureMap(nullptr, nullptr), 0) << "the object's texture is bound";
  const int32_t writes = object.writes;
  sheet->StoreAllValues();
  EXPECT_EQ(object.writes, writes);
  EXPECT_EQ(object.Get<char>(120), value);
  // As the texture chooser leaves it.
  map->kind = 5;
  std::strcpy(map->fileName, "marble");
  sheet->StoreAllValues();
  EXPECT_EQ(object.writes, writes + 1);
  const std::vector<char> stored = object.Get<char>(120);
  int32_t storedKind = 0;
  std::memcpy(&storedKind, stored.data(), 4);
  EXPECT_EQ(storedKind, 5);
  EXPECT_STREQ(stored.data() + 4, "marble");
  sheet->StoreAllValues();
  EXPECT_EQ(object.writes, writes + 1) << "an unchanged texture is not written again";
  map->fileName[0] = 0;
  Publish(2);
  EXPECT_STREQ(object.Get<char>(120).data() + 4, "marble");
}

// A sheet bound to a matrix variable shows the current object's values again on its
// generated pages when the matrix changes; without generated pages or a current
// object it does nothing.
class RecordObject : public CGObj {
 public:
  int32_t CountDictFields() const override { return record->CountDictFields(); }
  DDNode* GetDictField(int32_t i) const override { return record->GetDictField(i); }
  int32_t GetAttribute(const int32_t* key, void* out, int32_t index) override {
    return record->GetAttribute(key, out, index);
  }
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t index) override {
    return record->SetAttribute(key, value, index);
  }
  Record* record = nullptr;
};

TEST_F(GeneratedPages, AMatrixChangeRefreshesTheCurrentObjectsValues) {
  Field(101, kDictReal, "Radius");
  object.Put<double>(101, {2.5});
  LoadPane("window Pane\n  kind modeless\n  bounds 50 50 849 649\n  item Sheet\n    kind hpropsheet\n"
           "    bounds 10 10 311 309\n    flags shown\n  end\nend\n");
  double matrix[16] = {};
  const int16_t matrixIndex = AddNote(notify, "aObjMat", matrix, MakeTag("MATX"));
  ASSERT_GE(matrixIndex, 0);
  HookUpItemAs(ItemNamed("Sheet"), "aObjMat", MakeTag("MATX"));
  OpenPane();
  sheet = Element<EHPropSheet>("Sheet");
  ASSERT_NE(sheet, nullptr);
  CurrentModelScope scope;
  ASSERT_NE(scope.model, nullptr);
  auto* current = CObject::New<RecordObject>();
  current->record = &object;
  // No generated pages yet: a matrix change builds none.
  scope.model->currentObject = current;
  NotifyNote(notify, matrixIndex);
  EXPECT_EQ(sheet->GetTabCount(), 0);
  ASSERT_EQ(sheet->BuildObjectPages(current), 1);
  ASSERT_EQ(sheet->GetTabCount(), 1);
  auto* radius = ControlOf<EReal>(0, 1);
  ASSERT_NE(radius, nullptr);
  object.Put<double>(101, {4.0});
  NotifyNote(notify, matrixIndex);
  EXPECT_EQ(radius->value, 4.0);
  // Without a current object the values stay.
  scope.model->currentObject = nullptr;
  object.Put<double>(101, {6.0});
  NotifyNote(notify, matrixIndex);
  EXPECT_EQ(radius->value, 4.0);
  sheet->RemoveGeneratedPages();
  current->Delete();
}

// The description deleted at shut-down with a sheet still open: the tree goes children
// first, so the generated pages' items are gone before the sheet removes its pages.
TEST_F(GeneratedPages, ADescriptionDeletedWithItsSheetOpenLeavesNothingBehind) {
  Field(100, kDictTabSheet, "Shape");
  Field(101, kDictReal, "Radius");
  Field(109, kDictTabSheet, "More");
  Field(110, kDictColor, "Tint");
  object.Put<double>(101, {2.5});
  object.Put<double>(110, {1.0, 0.5, 0.0, 1.0});
  ASSERT_NO_FATAL_FAILURE(OpenSheet(302, 300));
  Publish(3);
  ASSERT_EQ(sheet->GetTabCount(), 2);
  auto* root = static_cast<Link*>(GetTemplate());
  ASSERT_NE(root, nullptr);
  SetTemplate("test", nullptr);
  root->DeleteTree();
  sheet = nullptr;
  WinTestPump();
  EXPECT_EQ(FindTemplateByName("Sheet"), nullptr);
}

}  // namespace
}  // namespace uitest
