// The stored records of items, window templates and the application header, and
// the geometry that follows anchors and screen sizes.

#include "UITestSupport.h"
#include "core/Notify.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace uitest {
namespace {

using TemplateRecords = UIFixture;

// The record of a template alone, as the stream writes it after the node header.
std::string RecordOf(LnkTmplt* t) {
  return BytesWrittenBy([t] { EXPECT_EQ(t->Write(0), 0); });
}

// Hands back what Read returns, so that a caller can expect a failure as well as a success.
int32_t ReadRecord(LnkTmplt* t, const std::string& bytes) {
  return ReadFromBytes(bytes, [t] { return t->Read(0); });
}

// Copies the bytes because a field may start at an odd offset, where reading through a cast
// pointer would not be valid. The caller must make sure that two bytes are there.
int16_t ShortAt(const std::string& s, size_t at) {
  int16_t v;
  std::memcpy(&v, s.data() + at, 2);
  return v;
}
int32_t LongAt(const std::string& s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
// Overwrites four bytes in place, so the record keeps its length and the fields after it stay
// where they were.
void PutLong(std::string& s, size_t at, int32_t v) { std::memcpy(s.data() + at, &v, 4); }

// The cast is unchecked: the tag must be that of T or of a class derived from it.
template <class T>
T* Make(TypeTag tag) {
  return static_cast<T*>(CreateByTag(tag));
}

TEST_F(TemplateRecords, ItemBoundsTravelAsTopLeftBottomRightPlusOne) {
  Item* item = Make<Item>(kTagItem);
  EXPECT_EQ(item->scriptSpaceSize, kItemCodeSize);
  EXPECT_EQ(item->kind, 0);
  const std::string first = RecordOf(item);
  // kind, dictionary key, then top, left, bottom + 1, right + 1.
  EXPECT_EQ(LongAt(first, 4), -1);
  EXPECT_EQ(ShortAt(first, 12), 10);
  EXPECT_EQ(ShortAt(first, 14), 10);
  // In memory the bounds run left, top, right, bottom with inclusive edges, here 10, 10, 50, 30.
  // Stored, the bottom comes before the right and each is one larger: 30 + 1 = 31 and 50 + 1 = 51.
  EXPECT_EQ(ShortAt(first, 16), 31);
  EXPECT_EQ(ShortAt(first, 18), 51);
  // A second write must give the same bytes, so writing may not leave the added ones behind in the
  // item's own bounds.
  EXPECT_EQ(RecordOf(item), first);

  Item* copy = Make<Item>(kTagItem);
  ASSERT_EQ(ReadRecord(copy, first), 0);
  EXPECT_EQ(std::vector<int32_t>(copy->bounds, copy->bounds + 4), (std::vector<int32_t>{10, 10, 50, 30}));
  EXPECT_EQ(RecordOf(copy), first);

  // A stored kind outside the table reads as a static text; a small code size is raised.
  std::string odd = first;
  PutLong(odd, 0, 40);
  ASSERT_EQ(ReadRecord(copy, odd), 0);
  EXPECT_EQ(copy->kind, 3);
  item->DeleteTree();
  copy->DeleteTree();
}

// Items that keep variables of their own make them as they are read, named after
// their script name: panes and dynamic enclosures two scroll records, lists and
// hierarchical sheets a name; they go with the item, and a copy has none.
TEST_F(TemplateRecords, ReadItemsMakeTheirOwnVariables) {
  Notify* notify = NewNotify();
  ASSERT_NE(notify, nullptr);
  AllocNotes(notify, 50);
  SetNotify("test", notify);
  auto* probe = CObject::New<Link>();
  // Looks a shared variable up by type and name by hooking the probe to it for a moment; a
  // negative hook means there is none. The data is fetched before the hook is given back, and the
  // probe keeps no subscription that could affect later checks. The pointer is good only as long
  // as the variable exists.
  const auto variable = [&](TypeTag type, const std::string& name) -> void* {
    const int16_t hook = HookNote(notify, probe, type, name.c_str());
    if (hook < 0) return nullptr;
    void* data = GetNoteData(notify, hook);
    UnhookNote(notify, hook);
    return data;
  };
  // The last three kinds are there to show that other items make no variables. No row sets both
  // flags, and the check after the clone is deleted relies on that.
  const struct {
    int32_t kind;
    const char* name;
    bool scrolls, named;
  } cases[] = {{8, "Pane", true, false},  {14, "Rows", true, false}, {9, "Links", false, true},
               {25, "Sheet", false, true}, {30, "Flat", false, true}, {4, "Field", false, false},
               {5, "Bar", false, false},   {22, "Page", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Item* item = Make<Item>(kTagItem);
    item->kind = c.kind;
    // The name has to be set before the record is written, since the reading item builds its
    // variables' names from it: Pane gives PaneVert and PaneHoriz, Links gives LinksName.
    SetInterpName(item, c.name);
    // Made in memory, an item has none.
    EXPECT_EQ(GetItemVertHook(item), -1);
    EXPECT_EQ(GetItemNameHook(item), -1);
    Item* copy = Make<Item>(kTagItem);
    ASSERT_EQ(ReadRecord(copy, RecordOf(item)), 0);
    const std::string stem = c.name;
    for (const char* axis : {"Vert", "Horiz"}) {
      // The data of a scroll variable is a handle to a block of six 32-bit values, hence the size
      // of 24. The data of a name variable further down is the text itself.
      auto* handle = static_cast<MemHandle*>(variable(MakeTag("SCRL"), stem + axis));
      EXPECT_EQ(handle != nullptr, c.scrolls) << axis;
      if (handle == nullptr) continue;
      ASSERT_EQ(MemHandleSize(*handle), 24);
      int32_t record[6];
      std::memcpy(record, MemHandleDref(*handle), sizeof record);
      EXPECT_EQ(std::vector<int32_t>(record, record + 6), (std::vector<int32_t>{0, 0, 1024, 1, 8, 1}));
    }
    const auto* name = static_cast<const char*>(variable(MakeTag("STRN"), stem + "Name"));
    EXPECT_EQ(name != nullptr, c.named);
    if (name != nullptr) {
      EXPECT_STREQ(name, "");
    }
    // The item subscribes to its own variables.
    EXPECT_EQ(GetItemVertHook(copy) >= 0, c.scrolls);
    EXPECT_EQ(GetItemHorizHook(copy) >= 0, c.scrolls);
    EXPECT_EQ(GetItemNameHook(copy) >= 0, c.named);
    if (c.scrolls) {
      EXPECT_EQ(GetNoteType(notify, GetItemHorizHook(copy)), MakeTag("SCRL"));
    }
    // Read again, it keeps the variables it has.
    const int16_t vert = GetItemVertHook(copy), named = GetItemNameHook(copy);
    ASSERT_EQ(ReadRecord(copy, RecordOf(item)), 0);
    EXPECT_EQ(GetItemVertHook(copy), vert);
    EXPECT_EQ(GetItemNameHook(copy), named);
    auto* clone = AsItem(copy->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(GetItemVertHook(clone), -1);
    EXPECT_EQ(GetItemNameHook(clone), -1);
    // The clone goes first while the copy lives on. Its deletion must not take away the variables
    // that belong to the copy, which the next check looks up again.
    clone->Delete();
    EXPECT_EQ(variable(c.named ? MakeTag("STRN") : MakeTag("SCRL"), stem + (c.named ? "Name" : "Vert")) != nullptr,
              c.scrolls || c.named);
    copy->DeleteTree();
    EXPECT_EQ(variable(MakeTag("SCRL"), stem + "Vert"), nullptr);
    EXPECT_EQ(variable(MakeTag("SCRL"), stem + "Horiz"), nullptr);
    EXPECT_EQ(variable(MakeTag("STRN"), stem + "Name"), nullptr);
    item->DeleteTree();
  }
  // Without a table of shared variables nothing is entered.
  SetNotify("test", nullptr);
  // Kind 8 is one that made scroll variables above, so the missing hook here comes from the
  // missing table alone. The read itself must still succeed.
  Item* pane = Make<Item>(kTagItem);
  pane->kind = 8;
  Item* copy = Make<Item>(kTagItem);
  ASSERT_EQ(ReadRecord(copy, RecordOf(pane)), 0);
  EXPECT_EQ(GetItemVertHook(copy), -1);
  copy->DeleteTree();
  pane->DeleteTree();
  // The probe was hooked into the table, so it is deleted before the table is.
  probe->Delete();
  notify->Delete();
}

TEST_F(TemplateRecords, TruncatedItemRecordFailsWithTheStreamError) {
  Item* item = Make<Item>(kTagItem);
  const std::string record = RecordOf(item);
  Item* copy = Make<Item>(kTagItem);
  // The cuts fall inside the first field, past the bounds that end at byte 20, and one byte short
  // of the end, so both an early and a late short read must be reported.
  for (size_t cut : {size_t{2}, size_t{30}, record.size() - 1}) {
    EXPECT_NE(ReadRecord(copy, record.substr(0, cut)), 0) << cut;
    EXPECT_NE(ErrGet(kErrStreamIO), 0);
    // The error stays pending until it is cleared; left in place, it would let the next cut pass
    // on the old one.
    ClearErrors();
  }
  item->DeleteTree();
  copy->DeleteTree();
}

TEST_F(TemplateRecords, WindowKindsAreStoredPlusOne) {
  WndTmplt* t = Make<WndTmplt>(kTagWndTmplt);
  EXPECT_EQ(t->kind, kWindowModeless);
  // This holds only while no other window template has been made before it in the test, so the two
  // Make calls must stay first and in this order.
  EXPECT_EQ(GetWindowNumber(t), kFirstWindowNumber) << "the first window template made";
  WndTmplt* second = Make<WndTmplt>(kTagWndTmplt);
  EXPECT_EQ(GetWindowNumber(second), kFirstWindowNumber + 1);
  t->kind = kWindowDocView;
  std::string record = RecordOf(t);
  EXPECT_EQ(LongAt(record, 0), 4);
  // Stored values 1 to 4 are the kinds 0 to 3 plus one. 0 and 7 would give -1 and 6, which are no
  // kinds, and both read as modeless.
  const struct {
    int32_t stored;
    int32_t kind;
  } cases[] = {{1, kWindowModal}, {2, kWindowModeless}, {3, kWindowChild}, {4, kWindowDocView}, {7, kWindowModeless},
               {0, kWindowModeless}};
  for (const auto& c : cases) {
    PutLong(record, 0, c.stored);
    ASSERT_EQ(ReadRecord(second, record), 0);
    EXPECT_EQ(second->kind, c.kind) << c.stored;
    EXPECT_EQ(std::vector<int32_t>(second->bounds, second->bounds + 4),
              (std::vector<int32_t>{100, 100, 250, 250}));
  }
  t->DeleteTree();
  second->DeleteTree();
}

TEST_F(TemplateRecords, ClientAndFrameRectanglesConvertBothWays) {
  WndTmplt* t = Make<WndTmplt>(kTagWndTmplt);
  // Goes through all sixteen mixes of kind, floating and sizable, since the frame's borders may
  // depend on each. The way there and back must give the client rectangle exactly, and the frame
  // must begin above it in every mix.
  for (int32_t kind = 0; kind < 4; ++kind)
    for (int32_t floating = 0; floating < 2; ++floating)
      for (int32_t sizable = 0; sizable < 2; ++sizable) {
        t->kind = kind;
        t->floating = floating;
        t->sizable = sizable;
        const int32_t client[4] = {100, 120, 349, 299};
        int32_t frame[4], back[4];
        ClientToFrameRect(t, client, frame);
        FrameToClientRect(t, frame, back);
        EXPECT_EQ(std::vector<int32_t>(back, back + 4), std::vector<int32_t>(client, client + 4))
            << kind << floating << sizable;
        EXPECT_LT(frame[1], client[1]);
      }
  t->DeleteTree();
}

TEST_F(TemplateRecords, ItemsFollowTheirAnchors) {
  Item* item = Make<Item>(kTagItem);
  // The parent grows by 40 on the right. An item anchored only there moves whole, 100 to 140 and
  // 150 to 190; anchored on both sides it stretches to 100 and 190; in the other cases it stays.
  const int32_t oldParent[4] = {0, 0, 300, 200}, newParent[4] = {0, 0, 340, 200};
  const struct {
    int32_t left, right;  // anchors
    int32_t wantLeft, wantRight;
  } cases[] = {{0, 1, 140, 190}, {1, 1, 100, 190}, {1, 0, 100, 150}, {0, 0, 100, 150}};
  for (const auto& c : cases) {
    const int32_t b[4] = {100, 10, 150, 30};
    // The adjustment changes the bounds in place, so each case starts from a fresh copy.
    std::memcpy(item->bounds, b, sizeof b);
    item->anchors[0] = c.left;
    item->anchors[2] = c.right;
    AdjustItemToParent(item, oldParent, newParent);
    EXPECT_EQ(item->bounds[0], c.wantLeft);
    EXPECT_EQ(item->bounds[2], c.wantRight);
  }
  item->DeleteTree();
}

TEST_F(TemplateRecords, WindowsFitAnotherScreenByTheirAnchors) {
  // Laid out for 1000 by 700; the headless screen is another size.
  const int32_t sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
  auto* header = Make<AppHdr>(kTagAppHdr);
  auto* windows = static_cast<Link*>(CreateByTag(kTagWndHdr));
  windows->Attach(header, kAttachLast);
  WndTmplt* right = Make<WndTmplt>(kTagWndTmplt);
  WndTmplt* both = Make<WndTmplt>(kTagWndTmplt);
  right->Attach(windows, kAttachLast);
  both->Attach(windows, kAttachLast);
  const int32_t b[4] = {700, 100, 900, 300};
  std::memcpy(right->bounds, b, sizeof b);
  std::memcpy(both->bounds, b, sizeof b);
  // Only the right anchor is set, so the case relies on a new template having its left anchor
  // clear. Otherwise the window would stretch like the other one.
  right->anchors[2] = 1;
  both->anchors[0] = both->anchors[2] = 1;
  header->screenWidth = 1000;
  header->screenHeight = 700;
  header->BindChildren();
  EXPECT_EQ(header->windowHeader, windows);
  // The header takes over the real screen's width once the windows are fitted. That is what makes
  // the second BindChildren below find no difference; had it stayed at 1000, the windows would
  // shift again.
  EXPECT_EQ(header->screenWidth, sx);
  EXPECT_EQ(right->bounds[2] - right->bounds[0], 200) << "keeps its width";
  // The right edge was 1000 - 900 = 100 from the side. On a screen 1024 wide, this window would
  // run from 724 to 924 and the other from 700 to 924.
  EXPECT_EQ(sx - right->bounds[2], 100) << "and its distance from the right edge";
  EXPECT_EQ(both->bounds[0], 700);
  EXPECT_EQ(both->bounds[2], sx - 100);
  // The same size again moves nothing.
  header->BindChildren();
  EXPECT_EQ(right->bounds[2], sx - 100);
  (void)sy;
  header->DeleteTree();
}

TEST_F(TemplateRecords, ApplicationHeaderRecord) {
  auto* header = Make<AppHdr>(kTagAppHdr);
  header->screenWidth = 800;
  header->screenHeight = 600;
  std::string record = RecordOf(header);
  EXPECT_EQ(LongAt(record, 0), kAppCodeSize);
  auto* copy = Make<AppHdr>(kTagAppHdr);
  // The two sizes at the front of the record are spoiled, one with zero and one with a negative
  // number. The read must raise both to the standard size and not take them as they stand.
  PutLong(record, 0, 0);
  PutLong(record, 4, -5);
  ASSERT_EQ(ReadRecord(copy, record), 0);
  EXPECT_EQ(copy->scriptSpaceSize, kAppCodeSize);
  EXPECT_EQ(copy->reserveSize, kAppCodeSize);
  EXPECT_EQ(copy->screenWidth, 800);
  EXPECT_EQ(copy->codeSpace, 2) << "an unfrozen header starts in the global space";
  // A header with no size writes the screen's.
  header->screenWidth = header->screenHeight = 0;
  const std::string current = RecordOf(header);
  // The script name is stored with its own length, so the offset of what follows has to be worked
  // out: two sizes of four bytes, four more bytes, then the characters. A name of four letters
  // gives 8 + 4 + 4 = 16, and the width is read at 18.
  const size_t name = 8 + 4 + std::strlen(header->interpName);
  EXPECT_EQ(ShortAt(current, name + 2), GetSystemMetrics(SM_CXSCREEN));
  header->DeleteTree();
  copy->DeleteTree();
}

}  // namespace
}  // namespace uitest
