/*
 * Turns a model's object tree into a flat list of rows and carries the view state over from an
 * earlier list. AddScoreObjectRows appends each object, then its attributes, its operations and
 * its child objects, so a row's descendants are the deeper rows directly after it; the later
 * passes read the tree from order and depth alone. ApplyScoreRowFilter recomputes the kinds and
 * would undo KeepScoreExpansion, so it comes first. KeepScoreTopRow counts shown rows and
 * therefore belongs after both.
 */
#include "ui/ScoreRows.h"

#include <cstdio>
#include <cstring>

#include "anim/Behaviour.h"
#include "anim/OpObject.h"
#include "anim/Track.h"
#include "core/DDNode.h"
#include "core/GlobVars.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/views/CGView.h"
#include "platform/korvath/ObjectRegistry.h"
#include "script/DDEntry.h"
#include "ui/CFilter.h"
#include "ui/COutlineList.h"
#include "ui/HierRow.h"

namespace {

constexpr int32_t kScoreRowGroupKind = kDictTabSheet;  // a group heading
constexpr int32_t kScoreRowPosition = 2569;
constexpr int32_t kScoreRowFirstPart = 2570, kScoreRowLastPart = 2572;
constexpr int32_t kScoreRowAttrKind = 15;
// Object nesting beyond this is not listed (a corrupt tree must not recurse forever).
constexpr int32_t kScoreRowMaxDepth = 200;

// The indentation of fields under a group heading, carried from one field to the next.
struct FieldIndent {
  // -1 means that no field of the object has been seen yet.
  int32_t previousDepth = -1;
  int32_t groupIndent = 0;
} gScoreFieldIndent;

// Null when the object is no DDNode or has no Behaviour, so callers must test the result.
Behaviour* BehaviourOfNode(CObject* object) {
  auto* node = dynamic_cast<DDNode*>(object);
  return node != nullptr ? dynamic_cast<Behaviour*>(node->GetBehavior()) : nullptr;
}

bool IsObjectOf(const CObject* o, const char (&tag)[5]) { return o != nullptr && ObjectDerivesFrom(o, MakeTag(tag)); }

// Fills an attribute row; false when it is to be dropped.
bool InitFieldRow(DDEntry* field, HierObjRow* row, int32_t depth, DDNode* object) {
  const int32_t type = field->GetEntryKind();
  const bool group = type == kScoreRowGroupKind;
  FieldIndent& fi = gScoreFieldIndent;
  if (fi.previousDepth < 0) fi.previousDepth = depth;
  const int32_t kind = group || field->FirstFieldChild() != nullptr ? kRowCollapsed : kRowLeaf;
  int32_t d = depth;
  // Fields after a kept heading go one level deeper: with a heading at depth 2, the next fields at
  // depth 2 are listed at 3.
  if (fi.previousDepth == depth && !group && fi.groupIndent != 0) ++d;
  row->InitHierRow();
  row->SetDepth(d);
  row->SetRowKind(kind);
  row->SetFilterable(1);
  row->SetFilteredOut(0);
  row->SetShown(1);
  row->SetRowObject(object);
  bool keep = true;
  if (group) {
    // Headings are kept only for these three families of objects. A dropped heading also ends the
    // indentation begun by the one before it.
    keep = IsObjectOf(object, "LGHT") || IsObjectOf(object, "MATR") || IsObjectOf(object, "ROBJ");
    fi.groupIndent = keep ? 1 : 0;
  } else if (depth < fi.previousDepth) {
    fi.groupIndent = 0;
  }
  // Updated before the row can be dropped, so fields that are not listed still count for the
  // indentation.
  fi.previousDepth = depth;
  if (!keep) return false;
  int32_t key[2] = {};
  field->GetEntryKey(key);
  Behaviour* b = BehaviourOfNode(object);
  // The part attributes are listed only when the object has a track for that very part.
  if (key[1] >= kScoreRowFirstPart && key[1] <= kScoreRowLastPart && (b == nullptr || !b->HasTrack(key[0], key[1], -1)))
    return false;
  if (kind == kRowLeaf) row->SetWholeAttribute(1);
  // A position row with children stands for the whole attribute unless at least one of its parts
  // has a track of its own.
  if (kind == kRowCollapsed && key[1] == kScoreRowPosition) {
    row->SetWholeAttribute(1);
    for (int32_t id = kScoreRowFirstPart; id <= kScoreRowLastPart; ++id)
      if (b != nullptr && b->HasTrack(kScoreRowAttrKind, id, -1)) row->SetWholeAttribute(0);
  }
  if (object->IsAttributeEnabled(key) == 0) return false;
  row->SetRowAttribute(key);
  return true;
}

void AddFieldRows(COutlineList* outline, DDEntry* field, DDNode* object, int32_t objectDepth, int32_t nesting) {
  const int32_t flags = field->GetEntryFlags();
  if ((flags & kDictFlagDisplay) == 0) return;
  // Group headings need not be animatable; other fields must be.
  if ((flags & kDictFlagAnimatable) == 0 && field->GetEntryKind() != kScoreRowGroupKind) return;
  HierObjRow* row = NewHierObjRow();
  if (row == nullptr) return;
  const int32_t depth = objectDepth + nesting + 1;
  if (!InitFieldRow(field, row, depth, object)) {
    // The row has not been appended yet, so it must be disposed here.
    row->Delete();
    return;
  }
  outline->AppendRow(row);
  Behaviour* b = BehaviourOfNode(object);
  if ((flags & kDictFlagArray) == 0 || b == nullptr) return;
  int32_t key[2] = {};
  field->GetEntryKey(key);
  // An array field gets an extra row for each track with its key, one level deeper. Tracks count
  // from 1.
  for (int32_t t = 1; t <= b->GetTrackCount(); ++t) {
    const Track* track = b->GetTrack(t);
    if (track == nullptr || track->attrKind != key[0] || track->attrId != key[1]) continue;
    HierObjRow* sub = NewHierObjRow();
    if (sub == nullptr) return;
    if (!InitFieldRow(field, sub, depth + 1, object)) {
      sub->Delete();
      continue;
    }
    // The point index is what tells apart rows with the same object and attribute.
    sub->SetRowIndex(track->pointIndex);
    outline->AppendRow(sub);
  }
}

void AddOperationRows(COutlineList* outline, DDNode* object, int32_t depth) {
  Behaviour* b = BehaviourOfNode(object);
  int32_t guard = 0;
  // The count limit ends the walk even if the chain of operations loops back on itself.
  for (OpObject* op = b != nullptr ? b->GetFirstOperation() : nullptr; op != nullptr && guard < 10000;
       op = op->GetNextOperation(), ++guard) {
    for (int32_t i = 1; i <= op->CountDictFields(); ++i) {
      auto* field = dynamic_cast<DDEntry*>(op->GetDictField(i));
      if (field == nullptr) continue;
      constexpr int32_t kShown = kDictFlagDisplay | kDictFlagAnimatable;
      if ((field->GetEntryFlags() & kShown) != kShown || field->GetEntryKind() == kScoreRowGroupKind) continue;
      HierObjRow* row = NewHierObjRow();
      if (row == nullptr) return;
      row->SetDepth(depth + 1);
      row->SetRowKind(kRowLeaf);
      row->SetFilterable(1);
      row->SetShown(1);
      // The row holds the operation, not the object that owns it; filtering and selection treat
      // such rows specially.
      row->SetRowObject(op);
      int32_t key[2] = {};
      field->GetEntryKey(key);
      row->SetRowAttribute(key);
      row->SetWholeAttribute(1);
      outline->AppendRow(row);
    }
  }
}

// An object whose class the dictionary does not describe lists the attributes its
// behaviour keeps tracks of, one row per track.
void AddTrackRows(COutlineList* outline, DDNode* object, int32_t depth) {
  Behaviour* b = BehaviourOfNode(object);
  for (int32_t t = 1; b != nullptr && t <= b->GetTrackCount(); ++t) {
    const Track* track = b->GetTrack(t);
    if (track == nullptr) continue;
    const int32_t key[2] = {track->attrKind, track->attrId};
    if (object->IsAttributeEnabled(key) == 0) continue;
    HierObjRow* row = NewHierObjRow();
    if (row == nullptr) return;
    row->SetDepth(depth + 1);
    row->SetRowKind(kRowLeaf);
    row->SetFilterable(1);
    row->SetShown(1);
    row->SetRowObject(object);
    row->SetRowAttribute(key);
    row->SetRowIndex(track->pointIndex);
    // A negative point index marks a track of the whole attribute; a track of point 3, for
    // example, gives 0 here.
    row->SetWholeAttribute(track->pointIndex < 0 ? 1 : 0);
    outline->AppendRow(row);
  }
}

// The model's own group and helper objects are left out, together with everything below them.
bool SkippedLink(const CGModel* model, const TNode* link) {
  if (model == nullptr) return false;
  const auto* object = static_cast<const CObject*>(link);
  return object == static_cast<const CObject*>(model->viewGroup) ||
         object == static_cast<const CObject*>(model->wpObject) || object == static_cast<const CObject*>(model->gpObject);
}

// Compares the object by address without following it, so old rows can be matched even if their
// object is gone.
bool SameTarget(const HierObjRow* a, const HierObjRow* b) {
  return a->object == b->object && a->attribute[0] == b->attribute[0] && a->attribute[1] == b->attribute[1] &&
         a->index == b->index;
}

}  // namespace

void AddScoreObjectRows(COutlineList* outline, CGModel* model, TNode* link, int32_t depth) {
  if (outline == nullptr || depth > kScoreRowMaxDepth) return;
  // Siblings are handled by the loop and only children by recursion, so the depth limit bounds
  // nesting, not the number of objects.
  for (; IsNodeLink(link); link = link->next) {
    if (SkippedLink(model, link)) continue;
    auto* node = dynamic_cast<DDNode*>(static_cast<CObject*>(link));
    if (node == nullptr) continue;
    // The object root gets a row, but no attribute or operation rows.
    const bool root = model != nullptr && link == static_cast<TNode*>(model->objectRoot);
    HierObjRow* row = NewHierObjRow();
    if (row == nullptr) return;
    row->SetDepth(depth);
    row->SetFilterable(1);
    row->SetShown(1);
    row->SetRowObject(node);
    const int32_t fieldCount = root ? 0 : node->CountDictFields();
    const Behaviour* b = root ? nullptr : BehaviourOfNode(node);
    const bool described = fieldCount > 0 || (b != nullptr && !b->IsEmpty());
    // This kind is provisional; ApplyScoreRowFilter sets it again from the rows that follow.
    row->SetRowKind(IsNodeLink(link->firstChild) || described ? kRowCollapsed : kRowLeaf);
    outline->AppendRow(row);
    if (!root) {
      // Without this reset, the last heading of the previous object would indent the first fields
      // of this one.
      gScoreFieldIndent = FieldIndent{};
      if (fieldCount > 0) {
        for (int32_t i = 1; i <= fieldCount; ++i)
          if (auto* field = dynamic_cast<DDEntry*>(node->GetDictField(i))) AddFieldRows(outline, field, node, depth, 0);
      } else {
        AddTrackRows(outline, node, depth);
      }
      AddOperationRows(outline, node, depth);
    }
    // Child objects come after the attributes and at the same depth, so both count as direct
    // descendants of this row.
    if (IsNodeLink(link->firstChild)) AddScoreObjectRows(outline, model, link->firstChild, depth + 1);
  }
}

COutlineList* BuildScoreOutline(CGModel* model, const CFilter* filter) {
  COutlineList* outline = NewOutline(-1);
  // Without a model the caller gets an empty outline, not null.
  if (outline == nullptr || model == nullptr) return outline;
  AddScoreObjectRows(outline, model, model->firstChild, 0);
  // Needed even with a null filter, which accepts each filterable row, because this pass also
  // settles the kinds.
  ApplyScoreRowFilter(outline, filter);
  return outline;
}

void ApplyScoreRowFilter(COutlineList* outline, const CFilter* filter) {
  if (outline == nullptr) return;
  const int32_t count = PtrListCount(outline);
  for (int32_t i = 1; i <= count; ++i) {
    auto* row = dynamic_cast<HierObjRow*>(outline->RowAt(i));
    // Rows that are not filterable keep their shown and filtered flags in this pass.
    if (row == nullptr || row->filterable == 0) continue;
    auto* node = dynamic_cast<DDNode*>(row->object);
    // An operation row stands for its owner.
    if (auto* op = dynamic_cast<OpObject*>(row->object)) node = op->GetOwner();
    const bool pass = filter == nullptr || (node != nullptr && filter->FilterAccepts(node, row->attribute) != 0);
    row->shown = pass ? 1 : 0;
    row->filteredOut = pass ? 0 : 1;
    // A rejected row must not remain the current one.
    if (!pass && outline->current == row) outline->current = nullptr;
  }
  // Brings back rejected rows that lead to an accepted one. With depths 0, 1, 2 and only the last
  // accepted, row 3 becomes a leaf, then rows 2 and 1 become expanded and shown. A row with no
  // shown descendant ends as a leaf, and none is left collapsed.
  for (int32_t i = count; i >= 1; --i) {
    HierRow* row = outline->RowAt(i);
    HierRow* next = outline->RowAt(i + 1);
    if (next == nullptr || next->depth <= row->depth) {
      row->kind = kRowLeaf;
      continue;
    }
    row->kind = kRowLeaf;
    for (int32_t j = i + 1; HierRow* d = outline->RowAt(j); ++j) {
      // The first row that is not deeper ends the descendants.
      if (d->depth <= row->depth) break;
      if (d->shown != 0) {
        row->kind = kRowExpanded;
        row->filteredOut = 0;
        row->shown = 1;
        break;
      }
    }
  }
}

// Rows are matched by what they stand for, not by position, so expansion survives added or removed
// rows. Old leaves are passed over because they have no expansion to keep.
void KeepScoreExpansion(COutlineList* fresh, const COutlineList* old) {
  if (fresh == nullptr || old == nullptr) return;
  for (int32_t i = 1; const HierRow* o = old->RowAt(i); ++i) {
    const auto* oldRow = dynamic_cast<const HierObjRow*>(o);
    if (oldRow == nullptr || (oldRow->kind != kRowExpanded && oldRow->kind != kRowCollapsed)) continue;
    for (int32_t j = 1; HierRow* n = fresh->RowAt(j); ++j) {
      const auto* row = dynamic_cast<const HierObjRow*>(n);
      if (row == nullptr || !SameTarget(row, oldRow)) continue;
      // A row that is now a leaf has nothing to expand or collapse. Otherwise a differing kind
      // needs one toggle.
      if (row->kind != oldRow->kind && row->kind != kRowLeaf) fresh->ToggleExpansion(j);
      break;
    }
  }
}

void KeepScoreTopRow(COutlineList* fresh, const COutlineList* old, int32_t visibleRows) {
  if (fresh == nullptr) return;
  const int32_t count = PtrListCount(fresh);
  int32_t t = old != nullptr ? old->GetTopRow() : 1;
  while (t + 1 < count && fresh->RowAt(t) != nullptr && fresh->RowAt(t)->shown == 0) ++t;
  // The search for a shown row ran to the end, so start again from the first row.
  if (t + 1 >= count) t = 1;
  const int32_t n = fresh->CountShownFrom(1);
  const int32_t r = visibleRows;
  // Keeps the last page full. With 30 shown rows, 10 visible and the top at the 25th, 25 + 10 - 1
  // = 34 exceeds 30, so the 21st shown row becomes the top. If everything fits, the first shown
  // row is used.
  if (n > r && fresh->CountShownUpTo(t) + r - 1 > n) t = fresh->IndexOfNthShown(n - r + 1);
  else if (n <= r) t = fresh->IndexOfNthShown(1);
  fresh->SetTopRow(t);
}

// Writes a mark for the kind, the depth in four digits, the name and an optional number. A
// collapsed row at depth 2 named Lamp with index 3 gives "+0002Lamp 3".
void FormatScoreRowText(const HierObjRow* row, char* text, size_t size) {
  if (size == 0) return;
  text[0] = 0;
  if (row == nullptr) return;
  char name[kNamedObjectNameSize] = "";
  // An attribute row is named by its caption in the dictionary, other rows by their object. If
  // neither is found, the name stays empty.
  if (row->attribute[0] != 0 || row->attribute[1] != 0) {
    auto* dictionary = dynamic_cast<DDEntry*>(GetAppDataDict());
    int32_t key[2] = {row->attribute[0], row->attribute[1]};
    if (DDEntry* entry = dictionary != nullptr ? dictionary->FindEntryByKey(key) : nullptr) entry->GetCaptionText(name);
  } else if (const auto* node = dynamic_cast<const DDNode*>(row->object)) {
    node->GetName(name);
  }
  char suffix[24] = "";
  // Operation rows show the operation's number in place of a point index.
  if (const auto* op = dynamic_cast<const OpObject*>(row->object))
    std::snprintf(suffix, sizeof suffix, " %ld", static_cast<long>(op->GetOperationNumber()));
  else if (row->index >= 0)
    std::snprintf(suffix, sizeof suffix, " %ld", static_cast<long>(row->index));
  const char mark = row->kind == kRowCollapsed ? '+' : row->kind == kRowExpanded ? '-' : ' ';
  // The remainder keeps the depth within four digits, and text that does not fit is cut off.
  std::snprintf(text, size, "%c%04ld%s%s", mark, static_cast<long>(row->depth % 10000), name, suffix);
}

// The text contains the expansion mark and depth, so names go stale when a row's kind changes and
// must then be rebuilt.
void UpdateScoreRowNames(COutlineList* outline) {
  if (outline == nullptr) return;
  for (int32_t i = 1; HierRow* r = outline->RowAt(i); ++i) {
    auto* row = dynamic_cast<HierObjRow*>(r);
    if (row == nullptr) continue;
    // The extra 32 characters hold the mark, the depth, the suffix and the end of the string.
    char text[kNamedObjectNameSize + 32] = "";
    FormatScoreRowText(row, text, sizeof text);
    row->SetName(text);
  }
}

void SelectScoreRowTrack(CGModel* model, HierObjRow* row) {
  if (model == nullptr) return;
  // A row whose object went since the rows were built selects nothing.
  if (row == nullptr || row->object == nullptr || !ValidObjectPtr(row->object)) {
    model->SetSelectedTrack(nullptr, nullptr);
    return;
  }
  Track* track = nullptr;
  if (Behaviour* b = BehaviourOfNode(row->object)) {
    int32_t at = -1;
    // The behaviour's current track follows the selection; if no track matches, it is cleared so
    // that an earlier choice does not linger.
    track = b->FindTrack(row->attribute[0], row->attribute[1], row->index, &at);
    if (track != nullptr && at > 0) b->SetCurrentIndex(at);
    else b->ClearCurrent();
  }
  if (row->attribute[0] != 0 || row->attribute[1] != 0) {
    // For an operation the second argument is the operation itself; otherwise it is the track,
    // which is null for an attribute without one.
    model->SetSelectedTrack(row->object, IsObjectOf(row->object, "OPOB") ? row->object : track);
  } else if (IsObjectOf(row->object, "OBJT")) {
    // An object row has no attribute, so an object of this family is passed as its own track,
    // while others pass null.
    model->SetSelectedTrack(row->object, row->object);
  } else {
    model->SetSelectedTrack(row->object, nullptr);
  }
}
