/*
 * Holds the class tree as a constant table and answers questions about it from tags alone, with no
 * object needed. FindClassRow serves the other two functions: TagDerivesFrom calls it for each
 * level it climbs, and LoadClassDisplayName calls it to get from a tag to a resource string id.
 * ObjectDerivesFrom relies on this climb, so a row that names the wrong parent gives wrong class
 * tests whatever the C++ base class is.
 */
#include "core/ClassTable.h"

#include "platform/korvath/Text.h"

// A parent needs a row of its own, because a climb that meets a tag without one ends with false.
// The first row is the root and names itself as its parent. A new class also has to raise
// kClassTableRows: one row too many does not compile, while a count set too high leaves
// zero-filled rows at the end. String ids may repeat, as 253 does for EDOC and EDVW, so they
// cannot identify a class.
const ClassTableRow kClassTable[kClassTableRows] = {
    {MakeTag("????"), MakeTag("????"), 192},  // ClassTableEnd
    {MakeTag("BASE"), MakeTag("????"), 193},  // CObject
    {MakeTag("LLST"), MakeTag("BASE"), 198},  // LList
    {MakeTag("LNOD"), MakeTag("BASE"), 199},  // LNode
    {MakeTag("NTFY"), MakeTag("BASE"), 213},  // Notify
    {MakeTag("CCLS"), MakeTag("BASE"), 238},  // CCollection
    {MakeTag("CHOR"), MakeTag("BASE"), 289},  // Chore
    {MakeTag("NOBJ"), MakeTag("BASE"), 307},  // NamedObject
    {MakeTag("DDNO"), MakeTag("BASE"), 308},  // DDNode
    {MakeTag("TNOD"), MakeTag("DDNO"), 194},  // TNode
    {MakeTag("BURO"), MakeTag("TNOD"), 195},  // Bureaucr
    {MakeTag("LINK"), MakeTag("TNOD"), 200},  // Link
    {MakeTag("WING"), MakeTag("BURO"), 196},  // WinGener
    {MakeTag("APPG"), MakeTag("BURO"), 197},  // Applicat
    {MakeTag("LINT"), MakeTag("LINK"), 201},  // LnkTmplt
    {MakeTag("CGLK"), MakeTag("LINK"), 241},  // CGLink
    {MakeTag("CGST"), MakeTag("LINK"), 248},  // CGSelect
    {MakeTag("DDEN"), MakeTag("LINK"), 292},  // DDEntry
    {MakeTag("APPL"), MakeTag("LINT"), 202},  // AppHdr
    {MakeTag("WINH"), MakeTag("LINT"), 203},  // WndHdr
    {MakeTag("WINT"), MakeTag("LINT"), 204},  // WndTmplt
    {MakeTag("ITMT"), MakeTag("LINT"), 205},  // Item
    {MakeTag("PRTT"), MakeTag("LINT"), 206},  // PrmptHdr
    {MakeTag("IMAT"), MakeTag("LINT"), 207},  // ImageHdr
    {MakeTag("IMAG"), MakeTag("LINT"), 208},  // Image
    {MakeTag("PRMT"), MakeTag("LINT"), 209},  // Prompt
    {MakeTag("EMEN"), MakeTag("LINT"), 210},  // Menu
    {MakeTag("EMEI"), MakeTag("LINT"), 211},  // MenuItem
    {MakeTag("MBAR"), MakeTag("LINT"), 212},  // MenuBar
    {MakeTag("JRNL"), MakeTag("LLST"), 214},  // Journal
    {MakeTag("CHNG"), MakeTag("LNOD"), 215},  // Change
    {MakeTag("CLST"), MakeTag("CCLS"), 239},  // CList
    {MakeTag("EWND"), MakeTag("WING"), 216},  // EWindow
    {MakeTag("TPOP"), MakeTag("WING"), 258},  // HToolPop
    {MakeTag("EEFR"), MakeTag("WING"), 237},  // EditFrac
    {MakeTag("EPAN"), MakeTag("EWND"), 217},  // EPanel
    {MakeTag("ECTL"), MakeTag("EWND"), 218},  // EControl
    {MakeTag("EFLT"), MakeTag("EPAN"), 252},  // EFloatng
    {MakeTag("EDOC"), MakeTag("EPAN"), 253},  // EDocumnt
    {MakeTag("EDVW"), MakeTag("EPAN"), 253},  // EDocView
    {MakeTag("EENC"), MakeTag("ECTL"), 219},  // EEnclos
    {MakeTag("EBUT"), MakeTag("ECTL"), 220},  // EButton
    {MakeTag("ECHK"), MakeTag("ECTL"), 221},  // ECheck
    {MakeTag("ERAD"), MakeTag("ECTL"), 222},  // ERadio
    {MakeTag("ESTA"), MakeTag("ECTL"), 223},  // EStatic
    {MakeTag("EEDT"), MakeTag("ECTL"), 224},  // EEdit
    {MakeTag("ESCR"), MakeTag("ECTL"), 225},  // EScroll
    {MakeTag("ELST"), MakeTag("ECTL"), 229},  // EListLnk
    {MakeTag("ETRK"), MakeTag("ECTL"), 310},  // ETrack
    {MakeTag("ETMB"), MakeTag("ECTL"), 313},  // ETimeBar
    {MakeTag("EHLS"), MakeTag("ECTL"), 311},  // EHierList
    {MakeTag("EREL"), MakeTag("ECTL"), 231},  // EReal
    {MakeTag("ECMB"), MakeTag("ECTL"), 233},  // ECombo
    {MakeTag("EGAG"), MakeTag("ECTL"), 281},  // EGuage
    {MakeTag("EHOT"), MakeTag("ECTL"), 282},  // EHotkey
    {MakeTag("EIMG"), MakeTag("ECTL"), 285},  // EImage
    {MakeTag("EGRP"), MakeTag("EENC"), 226},  // EGroup
    {MakeTag("ETUL"), MakeTag("EENC"), 227},  // ETool
    {MakeTag("EUSR"), MakeTag("EENC"), 228},  // EUser
    {MakeTag("ESCO"), MakeTag("EENC"), 312},  // EScore
    {MakeTag("EMAP"), MakeTag("EENC"), 291},  // ETexMap
    {MakeTag("EMTX"), MakeTag("EENC"), 232},  // EMatrix
    {MakeTag("EDYN"), MakeTag("EENC"), 234},  // EDynEncl
    {MakeTag("ECLR"), MakeTag("EENC"), 235},  // EColor
    {MakeTag("EFRC"), MakeTag("EENC"), 236},  // EFract
    {MakeTag("ETSP"), MakeTag("EENC"), 278},  // EToolspc
    {MakeTag("EPRP"), MakeTag("EENC"), 283},  // EPropSht
    {MakeTag("EDSL"), MakeTag("EENC"), 325},  // EDualFract
    {MakeTag("ETIM"), MakeTag("EREL"), 313},  // ETime
    {MakeTag("EMEA"), MakeTag("EREL"), 279},  // EMeasure
    {MakeTag("EINT"), MakeTag("EREL"), 280},  // EInteger
    {MakeTag("EHTL"), MakeTag("ETUL"), 230},  // EHTool
    {MakeTag("EHPR"), MakeTag("EPRP"), 284},  // EHPropSheet
    {MakeTag("EFLB"), MakeTag("ELST"), 324},  // EFlatLnk
    {MakeTag("LGHT"), MakeTag("CGLK"), 240},  // CGLight
    {MakeTag("MODL"), MakeTag("CGLK"), 242},  // CGModel
    {MakeTag("OBJT"), MakeTag("CGLK"), 243},  // CGObj
    {MakeTag("LGTG"), MakeTag("CGLK"), 244},  // CGLghtGp
    {MakeTag("MATG"), MakeTag("CGLK"), 245},  // CGMatrGp
    {MakeTag("VGRP"), MakeTag("CGLK"), 246},  // CGViewGp
    {MakeTag("VIEW"), MakeTag("CGLK"), 247},  // CGView
    {MakeTag("RNVW"), MakeTag("CGLK"), 309},  // CGRenderView
    {MakeTag("MATR"), MakeTag("CGLK"), 249},  // CGMaterial
    {MakeTag("LLIT"), MakeTag("LGHT"), 254},  // CGLocLit
    {MakeTag("CSRF"), MakeTag("OBJT"), 251},  // CSurface
    {MakeTag("CURV"), MakeTag("OBJT"), 256},  // CCurve
    {MakeTag("AXIS"), MakeTag("OBJT"), 268},  // CAxis
    {MakeTag("PNTS"), MakeTag("CURV"), 257},  // CPoints
    {MakeTag("PLIN"), MakeTag("CURV"), 260},  // CPolyLine
    {MakeTag("RECT"), MakeTag("CURV"), 261},  // CRectangle
    {MakeTag("ARCS"), MakeTag("CURV"), 262},  // CArc
    {MakeTag("BEZI"), MakeTag("CURV"), 263},  // CBezier
    {MakeTag("LINE"), MakeTag("CURV"), 264},  // CLine
    {MakeTag("NGON"), MakeTag("CURV"), 287},  // CNgon
    {MakeTag("OLGT"), MakeTag("PNTS"), 255},  // GGeoLite
    {MakeTag("GEOV"), MakeTag("PNTS"), 303},  // GGeoView
    {MakeTag("TRIM"), MakeTag("PLIN"), 290},  // CTrimCurve
    {MakeTag("STRM"), MakeTag("TRIM"), 330},  // CTrimChain
    {MakeTag("MESH"), MakeTag("CSRF"), 250},  // CPolyMesh
    {MakeTag("PLST"), MakeTag("CSRF"), 259},  // CPolyList
    {MakeTag("BEZS"), MakeTag("CSRF"), 275},  // CBezSurf
    {MakeTag("IMPS"), MakeTag("CSRF"), 328},  // CImplicitSurf
    {MakeTag("PSYS"), MakeTag("CSRF"), 331},  // CParticleSys
    {MakeTag("GRID"), MakeTag("CSRF"), 265},  // CGrid
    {MakeTag("SURF"), MakeTag("BEZS"), 276},  // CPatchSurf
    {MakeTag("LATH"), MakeTag("SURF"), 266},  // CLathe
    {MakeTag("SKIN"), MakeTag("SURF"), 269},  // CSkin
    {MakeTag("SWEP"), MakeTag("SURF"), 267},  // CSweep
    {MakeTag("XSEC"), MakeTag("SURF"), 288},  // CCrossSection
    {MakeTag("BEVL"), MakeTag("SWEP"), 286},  // CBevel
    {MakeTag("DCLS"), MakeTag("DDEN"), 293},  // DDClass
    {MakeTag("DREL"), MakeTag("DDEN"), 294},  // DDReal
    {MakeTag("DLNG"), MakeTag("DDEN"), 295},  // DDLong
    {MakeTag("DCLR"), MakeTag("DDEN"), 296},  // DDColor
    {MakeTag("DBMP"), MakeTag("DDEN"), 297},  // DDBitmap
    {MakeTag("DBYT"), MakeTag("DDEN"), 298},  // DDByte
    {MakeTag("DPRS"), MakeTag("DDEN"), 299},  // DDPrs
    {MakeTag("DPRP"), MakeTag("DDEN"), 300},  // DDTabSheet
    {MakeTag("DMAT"), MakeTag("DDEN"), 301},  // DDMat
    {MakeTag("DENU"), MakeTag("DDEN"), 302},  // DDEnum
    {MakeTag("HNOB"), MakeTag("NOBJ"), 326},  // HierRow
    {MakeTag("TRAK"), MakeTag("NOBJ"), 304},  // Track
    {MakeTag("ROBJ"), MakeTag("NOBJ"), 322},  // RenderEntry
    {MakeTag("OPOB"), MakeTag("NOBJ"), 323},  // OpObject
    {MakeTag("HNEH"), MakeTag("HNOB"), 327},  // HierObjRow
    {MakeTag("TRKC"), MakeTag("TRAK"), 305},  // CoordTrack
    {MakeTag("TRKO"), MakeTag("TRAK"), 306},  // OrientTrack
    {MakeTag("TCLR"), MakeTag("TRAK"), 314},  // ColorTrack
    {MakeTag("TCON"), MakeTag("TRAK"), 316},  // StepTrack
    {MakeTag("TBOL"), MakeTag("TCON"), 317},  // BoolTrack
    {MakeTag("SLGT"), MakeTag("ROBJ"), 321},  // LightShaderEntry
    {MakeTag("SHDR"), MakeTag("ROBJ"), 320},  // ShaderEntry
};

// Compares the rows one after another, so a tag without a row costs a pass over the whole table.
// The answer points into the constant table and is not the caller's to free.
const ClassTableRow* FindClassRow(TypeTag tag) {
  for (const ClassTableRow& row : kClassTable) {
    if (row.tag == tag) return &row;
  }
  return nullptr;
}

// Climbs from t through the parent tags. For CHNG and BASE it goes to LNOD and then to BASE, so
// the second pass answers true. For CHNG and TNOD it goes through LNOD and BASE to the root, and
// the fourth pass answers false. The longest climb starts at BEVL, ten levels below BASE, and each
// level costs another table search.
bool TagDerivesFrom(TypeTag t, TypeTag wanted) {
  // This has to come before any lookup, or a tag without a row would not even match itself.
  if (t == wanted) return true;
  // The table is a tree rooted at "????", so a walk ends within the row count.
  for (int32_t steps = 0; steps < kClassTableRows; ++steps) {
    // The root is its own parent, so without this test the climb would repeat the same row until
    // the passes ran out.
    if (t == kTagEnd) return false;
    const ClassTableRow* row = FindClassRow(t);
    if (row == nullptr) return false;
    t = row->parent;
    // The new tag is compared before the next pass tests for the root, so asking for the root tag
    // answers true for a class whose chain is complete.
    if (t == wanted) return true;
  }
  // Reached only if parent links form a ring; with the rows above, the climb returns from inside
  // the loop.
  return false;
}

void LoadClassDisplayName(TypeTag tag, char* buffer, int16_t length) {
  // The shortest answer, a question mark and its terminator, takes two bytes. The same test
  // refuses a negative length.
  if (buffer == nullptr || length <= 1) return;
  const ClassTableRow* row = FindClassRow(tag);
  // The root tag has a row, so it loads string 192 and does not take this branch.
  if (row == nullptr) {
    buffer[0] = '?';
    buffer[1] = '\0';
    return;
  }
  UtlLoadString(row->stringId, buffer, length);
}
