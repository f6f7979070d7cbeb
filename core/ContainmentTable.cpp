/*
 * Says which types of node may stand directly under which parent type, and in what order they are
 * offered. ContainmentRow finds the parent's list, and the other functions either search that list
 * for a type or pick an entry by position. Both the parent and the child are compared by exact
 * tag, without the class tree: a class does not inherit its base's list, and listing a base does
 * not admit the classes below it.
 */
#include "core/ContainmentTable.h"

#include "core/CObject.h"

namespace {

// The parameter is an array of five characters, so a literal that is not four characters long plus
// its terminator does not compile.
constexpr TypeTag T(const char (&s)[5]) { return MakeTag(s); }

// One row: the parent type, then its children in table order, ended by "????".
// Rows are at most 25 entries long.
struct Row {
  TypeTag parent;
  // The end mark counts as one of the 25 entries. The IMPS and PSYS rows use them all, 24 children
  // and the mark, so another child there needs a larger array. A row of 25 children without the
  // mark would still compile, but the loops below would run past its end. Shorter rows are
  // zero-filled behind the mark, where no loop reads.
  TypeTag children[25];
};

// The list of eleven dictionary types brings its own end mark, so a row that uses it adds none. A
// type added here becomes a legal child in all seven rows that share the list.
#define DICT_KINDS T("DDEN"), T("DCLS"), T("DREL"), T("DLNG"), T("DCLR"), T("DBMP"), T("DBYT"), T("DPRS"), \
                   T("DPRP"), T("DMAT"), T("DENU"), kTagEnd

// A type without a row can hold nothing: DREL, DLNG, DBYT and DPRP are listed as children but have
// no row, so they are leaves. Derived types have to be listed by themselves, as LGTG does with
// both LGHT and LLIT. Most geometry rows begin with AXIS, but XSEC begins with TRIM, and GEOV does
// not list itself. Reordering a row changes the answers of the position queries, not those of the
// yes or no tests.
const Row kRows[kContainmentRows] = {
    {T("APPL"), {T("WINH"), T("PRTT"), T("IMAT"), T("MBAR"), T("DDEN"), kTagEnd}},
    {T("WINH"), {T("WINT"), kTagEnd}},
    {T("WINT"), {T("ITMT"), T("PRMT"), T("IMAG"), kTagEnd}},
    {T("DDEN"), {DICT_KINDS}},
    {T("DCLS"), {DICT_KINDS}},
    {T("DCLR"), {DICT_KINDS}},
    {T("DBMP"), {DICT_KINDS}},
    {T("DPRS"), {DICT_KINDS}},
    {T("DMAT"), {DICT_KINDS}},
    {T("DENU"), {DICT_KINDS}},
    {T("ITMT"), {T("ITMT"), T("PRTT"), T("IMAT"), T("EMEN"), kTagEnd}},
    {T("PRTT"), {T("PRMT"), kTagEnd}},
    {T("IMAT"), {T("IMAG"), kTagEnd}},
    {T("MBAR"), {T("EMEN"), kTagEnd}},
    {T("EMEN"), {T("EMEI"), T("EMEN"), kTagEnd}},
    {T("MODL"), {T("OBJT"), T("LGTG"), T("VGRP"), T("RNVW"), T("MATG"), kTagEnd}},
    {T("LGTG"), {T("LGHT"), T("LLIT"), kTagEnd}},
    {T("VGRP"), {T("VIEW"), T("CAMR"), kTagEnd}},
    {T("MATG"), {T("MATR"), kTagEnd}},
    {T("OBJT"), {T("AXIS"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("IMPS"), T("PSYS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("MESH"), {T("AXIS"), T("MESH"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"),
                 T("PLST"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("PLIN"), {T("AXIS"), T("PLIN"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("PLST"), {T("AXIS"), T("PLST"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("RECT"), {T("AXIS"), T("RECT"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("ARCS"), {T("AXIS"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("BEZI"), {T("AXIS"), T("BEZI"), T("ARCS"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("LINE"), {T("AXIS"), T("LINE"), T("ARCS"), T("BEZI"), T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("AXIS"), {T("AXIS"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("PNTS"), {T("AXIS"), T("PNTS"), T("ARCS"), T("BEZI"), T("LINE"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("GEOV"), {T("AXIS"), T("PNTS"), T("ARCS"), T("BEZI"), T("LINE"), T("PLIN"), T("RECT"), T("OLGT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), kTagEnd}},
    {T("GRID"), {T("AXIS"), T("GRID"), T("PSYS"), T("IMPS"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"),
                 T("PLIN"), T("RECT"), T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("SURF"), {T("AXIS"), T("SURF"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("OLGT"), {T("AXIS"), T("OLGT"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("SWEP"), {T("AXIS"), T("SWEP"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("LATH"), {T("AXIS"), T("LATH"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("SKIN"), {T("AXIS"), T("SKIN"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("LATH"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"), T("PLST"),
                 T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("NGON"), {T("AXIS"), T("NGON"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"),
                 T("PLST"), T("MESH"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("BEVL"), {T("AXIS"), T("BEVL"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"), T("RECT"),
                 T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"), T("IMPS"),
                 T("PLST"), T("MESH"), T("NGON"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"), kTagEnd}},
    {T("XSEC"), {T("TRIM"), T("AXIS"), T("XSEC"), T("ARCS"), T("BEZI"), T("LINE"), T("PNTS"), T("PLIN"),
                 T("RECT"), T("OLGT"), T("SURF"), T("LATH"), T("SKIN"), T("SWEP"), T("GRID"), T("PSYS"),
                 T("IMPS"), T("PLST"), T("MESH"), T("NGON"), T("BEVL"), T("GEOV"), T("STRM"), kTagEnd}},
    // Rows 40 and 41 list LATH twice; the order is kept as it is for the position queries.
    {T("IMPS"), {T("LATH"), T("PSYS"), T("IMPS"), T("AXIS"), T("LATH"), T("ARCS"), T("BEZI"), T("LINE"),
                 T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"), T("SURF"), T("SKIN"), T("SWEP"), T("GRID"),
                 T("PLST"), T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"),
                 kTagEnd}},
    {T("PSYS"), {T("IMPS"), T("LATH"), T("PSYS"), T("AXIS"), T("LATH"), T("ARCS"), T("BEZI"), T("LINE"),
                 T("PNTS"), T("PLIN"), T("RECT"), T("OLGT"), T("SURF"), T("SKIN"), T("SWEP"), T("GRID"),
                 T("PLST"), T("MESH"), T("NGON"), T("BEVL"), T("XSEC"), T("TRIM"), T("STRM"), T("GEOV"),
                 kTagEnd}},
};

#undef DICT_KINDS

}  // namespace

// Answers the child list itself, not a copy and without a length, so a caller has to test for null
// and then stop at kTagEnd.
const TypeTag* ContainmentRow(TypeTag parentType) {
  for (const Row& row : kRows) {
    if (row.parent == parentType) return row.children;
  }
  return nullptr;
}

bool TypeCanContain(TypeTag parentType, TypeTag type) {
  // Zero is the filler of short rows and not a type, so it is refused before any search.
  if (type == 0) return false;
  const TypeTag* row = ContainmentRow(parentType);
  if (row == nullptr) return false;
  // The loop ends at the mark before comparing it, so asking whether a parent can contain kTagEnd
  // answers false.
  for (; *row != kTagEnd; ++row) {
    if (*row == type) return true;
  }
  return false;
}

// The tag comes from the object's virtual GetTag, so a class without a tag of its own is judged by
// its parent's row.
bool CanContainType(const CObject* node, TypeTag type) {
  return node != nullptr && TypeCanContain(node->GetTag(), type);
}

// For a MODL node this is OBJT, and for an XSEC node it is TRIM. A null node or one without a row
// gives kTagEnd, as in the function below.
TypeTag FirstAllowedChildType(const CObject* node) { return NthAllowedChildType(node, 0); }

// Counts from 0 and answers kTagEnd when there is no such child. For a MODL node, 0 to 4 give
// OBJT, LGTG, VGRP, RNVW and MATG, and 5 gives kTagEnd. A caller can therefore raise n until
// kTagEnd comes back. Positions are not unique to a type: in the IMPS row both 0 and 4 give LATH.
TypeTag NthAllowedChildType(const CObject* node, uint16_t n) {
  if (node == nullptr) return kTagEnd;
  const TypeTag* row = ContainmentRow(node->GetTag());
  if (row == nullptr) return kTagEnd;
  // The row is walked rather than indexed with n, because n may lie far beyond the 25 entries. An
  // argument of -1 arrives as 65535 and also ends at the mark.
  for (uint16_t i = 0; row[i] != kTagEnd; ++i) {
    if (i == n) return row[i];
  }
  return kTagEnd;
}
