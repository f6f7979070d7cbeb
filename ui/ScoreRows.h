#pragma once
// The score's outline built from the model: one row per object, below it one row
// per animatable attribute (and one per track of an attribute keyed per point), and
// rows for the operations of the object's behaviour. The object-type filter hides
// rows; a rebuild keeps the old rows' expansion.
#include <cstddef>
#include <cstdint>

class CFilter;
class CGModel;
class COutlineList;
class HierObjRow;
class TNode;

// Adds the rows of the link, its following siblings and their descendants.
void AddScoreObjectRows(COutlineList* outline, CGModel* model, TNode* link, int32_t depth);
// A new outline of the model's rows, filtered; null without a model or memory.
COutlineList* BuildScoreOutline(CGModel* model, const CFilter* filter);
// The filter's verdict on every filterable row, then each row's kind from the shown
// rows below it (every row with shown deeper rows ends expanded).
void ApplyScoreRowFilter(COutlineList* outline, const CFilter* filter);
// Rows of the old outline that were collapsed (or expanded) are toggled in the new
// one to match, found by object and attribute.
void KeepScoreExpansion(COutlineList* fresh, const COutlineList* old);
// The top row of the fresh outline from the old one's, kept on a shown row and the
// list filled to its bottom with `visibleRows` rows.
void KeepScoreTopRow(COutlineList* fresh, const COutlineList* old, int32_t visibleRows);
// "%c%04ld%s": '+' collapsed, '-' expanded, blank leaf; the depth; the display name.
void FormatScoreRowText(const HierObjRow* row, char* text, size_t size);
// Every row's text into its name.
void UpdateScoreRowNames(COutlineList* outline);
// The row's track becomes the model's selected track.
void SelectScoreRowTrack(CGModel* model, HierObjRow* row);
