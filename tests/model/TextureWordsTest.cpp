// The texture-placement words run from scripts on surfaces that keep their texture
// space in a handle as the surface classes do: reading and writing offset, scale,
// orientation and map type, the undo of each change byte for byte, and the fitting
// of a texture to a surface as the current view shows it.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/services/RenderServices.h"
#include "model/editing/UndoRecords.h"
#include "platform/korvath/Mat.h"
#include "model/words/TextureWords.h"
#include "platform/korvath/Memory.h"
#include "tests/model/WordTestSupport.h"

namespace {

// In the scripts pr goes with arrays of reals and pi with arrays of longs. Words without a third
// field hand their results back through those arrays.
const std::vector<ScriptWordSlot> kTextureWordSlots = {
    {"GetTextureMatrix", "pr", nullptr},   {"SetTextureMatrix", "pr,i", nullptr},
    {"GetTextureUV", "pr,pr", nullptr},    {"SetTextureUV", "pr,pr,i", nullptr},
    {"GetTextureMapType", "", "i"},        {"SetTextureMapType", "i,i", nullptr},
    {"SetSelectedTexSpace", "pi,pr,i", nullptr}, {"GetSelectedTexSpace", "pi,pr", nullptr},
    {"SetIntrinsicUV", "pr,pr,i", nullptr}, {"DrawIntrinsicBounds", "", nullptr},
};

// What a surface keeps of its texture placement.
struct TexRecord {
  // The UV words carry two offsets, u and v; the third component stays 0 when they write.
  double offset[3] = {0, 0, 0};
  double scale[2] = {1, 1};
  // Held in degrees: a quarter turn about Z is stored as 90 in size in the third angle.
  double angles[3] = {0, 0, 0};
  int32_t mapType = 0;
  // Fills the record to 72 bytes, eight reals and two longs, so that the whole can be copied with
  // memcpy without hidden padding between or after the fields.
  int32_t pad = 0;
};

// A vertex-grid surface whose texture space is a handle of one TexRecord, and whose
// geometry spans `extent`.
class TexSurface : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("MESH"); }
  // The handle must be released before the base Delete, after which the object may no longer be
  // touched. A surface without a texture space holds 0 and skips the release.
  void Delete() override {
    if (space != 0) MemHandleRelease(space);
    space = 0;
    CGObj::Delete();
  }
  // Answers keys of group 15 while a texture space exists and passes the rest to the base. The
  // room needed at out depends on the key: three reals for 2591 and 2598, one real for 2592 and
  // 2593, one long for 2594.
  int32_t GetObjProperty(const int32_t* key, void* out, int32_t qualifier) override {
    if (key[0] != 15 || space == 0) return CGObj::GetObjProperty(key, out, qualifier);
    const TexRecord r = Record();
    if (key[1] == 2591) std::memcpy(out, r.offset, sizeof r.offset);
    if (key[1] == 2592) std::memcpy(out, &r.scale[0], sizeof(double));
    if (key[1] == 2593) std::memcpy(out, &r.scale[1], sizeof(double));
    if (key[1] == 2594) std::memcpy(out, &r.mapType, sizeof(int32_t));
    if (key[1] == 2598) std::memcpy(out, r.angles, sizeof r.angles);
    return 1;
  }
  // Writes into the handle's own memory, so the lock must last until the last copy is done. The
  // keys and sizes match those of GetObjProperty, which lets a value read there be put back here
  // unchanged.
  int32_t SetObjProperty(const int32_t* key, const void* value, int32_t qualifier) override {
    if (key[0] != 15 || space == 0) return CGObj::SetObjProperty(key, value, qualifier);
    auto* r = static_cast<TexRecord*>(MemHandleLock(space));
    if (key[1] == 2591) std::memcpy(r->offset, value, sizeof r->offset);
    if (key[1] == 2592) std::memcpy(&r->scale[0], value, sizeof(double));
    if (key[1] == 2593) std::memcpy(&r->scale[1], value, sizeof(double));
    if (key[1] == 2594) std::memcpy(&r->mapType, value, sizeof(int32_t));
    if (key[1] == 2598) std::memcpy(r->angles, value, sizeof r->angles);
    MemHandleUnlock(space);
    return 1;
  }
  // Widens the box and never shrinks it, with the minima in the first three places and the maxima
  // in the last three, so the caller has to start it off. The extent goes in as it stands, without
  // the object's matrix.
  void AddToBounds(int32_t, double* box) override {
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], extent[k]);
      box[3 + k] = std::max(box[3 + k], extent[3 + k]);
    }
  }
  // Puts the placement into the written form, so that a changed offset, scale, angle or map type
  // can show up when documents are compared. Writing stops with 1 at the first failure. A new
  // field in TexRecord has to be added here too, or the undo checks cannot notice it.
  int32_t Write(int32_t) override {
    const TexRecord r = Record();
    if (WriteReals(localMatrix, 16) != 0 || WriteReals(r.offset, 3) != 0 || WriteReals(r.scale, 2) != 0 ||
        WriteReals(r.angles, 3) != 0 || WriteLongs(&r.mapType, 1) != 0)
      return 1;
    return WriteNames();
  }
  // Returns a copy, so later changes do not show in it. Without a handle it gives the defaults:
  // scale 1, everything else 0.
  TexRecord Record() const {
    TexRecord r;
    if (space != 0) {
      std::memcpy(&r, MemHandleLock(space), sizeof r);
      MemHandleUnlock(space);
    }
    return r;
  }
  // Owned by the surface; 0 means that it has no texture space.
  MemHandle space = 0;
  double extent[6] = {0, 0, 0, 0, 0, 0};
};

// Swaps handles without copying their contents. The surface owns the new one from then on and the
// caller gets the old one, to keep or release. For an object that is no TexSurface it returns 0
// and the handle given stays with the caller.
MemHandle ExchangeSpace(CGObj* object, MemHandle space) {
  auto* s = dynamic_cast<TexSurface*>(object);
  if (s == nullptr) return 0;
  const MemHandle old = s->space;
  s->space = space;
  return old;
}

// Connects the texture words to TexSurface through the exchange operation. The former operations
// are put back before the base TearDown, because the installed table is a member of the fixture
// and dies with it.
class TextureWordsTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    texOps.exchange = &ExchangeSpace;
    savedOps = SetTextureSpaceOps(&texOps);
    StartWords(kTextureWordSlots);
  }
  void TearDown() override {
    SetTextureSpaceOps(savedOps);
    WordTest::TearDown();
  }
  // Makes a named surface below the parent with a texture space of its own. It is not selected, so
  // a test has to call SelectObj itself.
  TexSurface* Surface(TNode* parent, const char* name) {
    auto* s = CObject::New<TexSurface>();
    s->InitGeoObj(parent);
    s->SetName(name);
    s->space = MemNewHandle(sizeof(TexRecord));
    const TexRecord fresh;
    // The new handle is filled from a default record, so no test depends on what fresh handle
    // memory contains.
    std::memcpy(MemHandleLock(s->space), &fresh, sizeof fresh);
    MemHandleUnlock(s->space);
    return s;
  }
  TextureSpaceOps texOps{};
  const TextureSpaceOps* savedOps = nullptr;
};

// Turns printed lines back into numbers, so "1\r\n0.5\r\n" becomes 1 and 0.5. A last line without
// a line end still counts, and empty output gives an empty list. Text that is no number makes stod
// throw.
std::vector<double> Numbers(const std::string& printed) {
  std::vector<double> out;
  size_t at = 0;
  while (at < printed.size()) {
    const size_t end = printed.find("\r\n", at);
    out.push_back(std::stod(printed.substr(at, end - at)));
    at = end == std::string::npos ? printed.size() : end + 2;
  }
  return out;
}

// Prints the scale before the offset, so the expected lists below read scale u, scale v, offset u,
// offset v.
const char* kPrintUV = "real s[2]; real o[2]; GetTextureUV(s, o); Print(s[0]); Print(s[1]); Print(o[0]); Print(o[1]);";

TEST_F(TextureWordsTest, WithNoSurfaceSelectedTheUVIsTheDefault) {
  Surface(model->objectRoot, "unselected");
  // The selected object is one without a texture space, and the surface that has one is left
  // unselected. Neither may supply the values.
  Add(model->objectRoot, "curve")->SelectObj(1);
  EXPECT_EQ(Numbers(Run(kPrintUV).output), (std::vector<double>{1, 1, 0, 0}));
  EXPECT_EQ(Run("Print(GetTextureMapType());").output, "0\r\n");
}

TEST_F(TextureWordsTest, ScaleAndOffsetGoToEverySelectedSurfaceAndDeepToThoseBelow) {
  TexSurface* top = Surface(model->objectRoot, "top");
  // Below a curve: reached only by a deep change, through the curve.
  CGObj* group = Add(top, "group");
  TexSurface* below = Surface(group, "below");
  top->SelectObj(1);
  const std::string before = Document();
  // The last argument 0 keeps the change to the selected surface, so the one below still has its
  // scale of 1.
  ExpectPrinted({{"real s[2]; real o[2]; s[0] = 2; s[1] = 3; o[0] = 0.25; o[1] = 0.5; SetTextureUV(s, o, 0);", ""}});
  EXPECT_EQ(Numbers(Run(kPrintUV).output), (std::vector<double>{2, 3, 0.25, 0.5}));
  EXPECT_EQ(below->Record().scale[0], 1.0);
  ExpectUndoRedo(before);
  // The same word with 1 also goes down the tree. It has to pass through the group, which has no
  // texture space itself, to reach the lower surface.
  ExpectPrinted({{"real s[2]; real o[2]; s[0] = 4; s[1] = 5; o[0] = 1; o[1] = 2; SetTextureUV(s, o, 1);", ""}});
  EXPECT_EQ(below->Record().scale[0], 4.0);
  EXPECT_EQ(below->Record().offset[1], 2.0);
  // The word sets u and v; the third offset keeps its 0.
  EXPECT_EQ(below->Record().offset[2], 0.0);
  // One undo takes back the change of both surfaces.
  UndoStep(journal);
  // This text dates from before the first change too. One undo can reach it because ExpectUndoRedo
  // above left that first change undone.
  EXPECT_EQ(Document(), before);
}

TEST_F(TextureWordsTest, TheMapTypeChangesOnlyWhereItDiffersAndRefusesUnknownTypes) {
  TexSurface* a = Surface(model->objectRoot, "a");
  a->SelectObj(1);
  model->currentObject = a;
  ExpectPrinted({{"SetTextureMapType(0, 0); Print(GetTextureMapType());", "0\r\n"}});
  // The type was 0 already, so setting 0 must not leave an empty step in the journal.
  EXPECT_FALSE(CanUndo());
  const std::string before = Document();
  ExpectPrinted({{"SetTextureMapType(3, 0); Print(GetTextureMapType());", "3\r\n"}});
  ExpectUndoRedo(before);
  // One value above the range and one below it; negative numbers are written as a subtraction in
  // these scripts.
  ExpectRefused({"SetTextureMapType(6, 0); Print(1);", "SetTextureMapType(0 - 1, 0); Print(1);"});
}

TEST_F(TextureWordsTest, TheOrientationGoesInAsAMatrixAndComesBackAsItsFrame) {
  TexSurface* a = Surface(model->objectRoot, "a");
  a->SelectObj(1);
  // A quarter turn about Z: x goes to y.
  const std::string before = Document();
  std::string set = "real m[16];";
  // Sets all 16 elements in the script text, so that the matrix does not depend on what a newly
  // declared array holds.
  for (int i = 0; i < 16; ++i) set += " m[" + std::to_string(i) + "] = 0;";
  ExpectPrinted({{set + " m[1] = 1; m[4] = 0 - 1; m[10] = 1; m[15] = 1; SetTextureMatrix(m, 0);", ""}});
  // The sign is left open here. The direction of the turn is settled by the matrix read back
  // below, where m[1] is 1 and m[4] is -1.
  EXPECT_NEAR(std::fabs(a->Record().angles[2]), 90.0, 1e-9);
  std::string get = "real m[16]; GetTextureMatrix(m);";
  for (int i = 0; i < 16; ++i) get += " Print(m[" + std::to_string(i) + "]);";
  const std::vector<double> m = Numbers(Run(get).output);
  const std::vector<double> expected = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(m.size(), 16u);
  // The matrix has been through angles and back, so it is compared within a tolerance and not
  // exactly.
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
  ExpectUndoRedo(before);
}

TEST_F(TextureWordsTest, ATextureFittedInTheViewReadsBackItsScale) {
  TexSurface* a = Surface(model->objectRoot, "a");
  // Stored bounds centred on the origin, 4 by 2 in the view.
  const double box[6] = {-2, -1, 0, 2, 1, 0};
  // The stored bounds and the extent get the same box, so the fit comes out alike whether it uses
  // the bounds as they are or collects them anew through AddToBounds.
  std::memcpy(a->bounds, box, sizeof box);
  std::memcpy(a->extent, box, sizeof box);
  a->SelectObj(1);
  auto* view = static_cast<CGView*>(CreateByTag(kTagView));
  view->Attach(model->viewGroup, kAttachLast);
  model->currentView = view;
  // An identity view matrix lines the view's axes up with the surface's, so the box keeps its
  // width of 4 and height of 2.
  MatIdent(4, view->viewMatrix);
  // The inverse is derived from viewMatrix and has to be renewed after the matrix is changed
  // directly.
  view->UpdateInverse();
  const std::string before = Document();
  ExpectPrinted({{"long p[2]; real s[2]; p[0] = 72; p[1] = 0; s[0] = 2; s[1] = 1; SetSelectedTexSpace(p, s, 0);", ""}});
  // k = 1/4: the scale is stored a quarter, the offset (1 - 1 - 0) / 4 + 0.5 across.
  const TexRecord r = a->Record();
  EXPECT_DOUBLE_EQ(r.scale[0], 0.5);
  // Both directions are divided by the width of 4, although the box is only 2 high: 2 / 4 = 0.5
  // across and 1 / 4 = 0.25 up.
  EXPECT_DOUBLE_EQ(r.scale[1], 0.25);
  EXPECT_DOUBLE_EQ(r.offset[0], 0.5);
  // Half the scale of 1 is taken off the position 0, giving -0.5; divided by 4 that is -0.125, and
  // adding 0.5 gives 0.375.
  EXPECT_DOUBLE_EQ(r.offset[1], (-0.5 - 0.0) / 4.0 + 0.5);
  const std::vector<double> back = Numbers(
      Run("long p[2]; real s[2]; GetSelectedTexSpace(p, s); Print(p[0]); Print(p[1]); Print(s[0]); Print(s[1]);")
          .output);
  // Exact comparison works here because halves, quarters and eighths have exact binary forms.
  EXPECT_EQ(back, (std::vector<double>{72, 0, 2, 1}));
  ExpectUndoRedo(before);
}

// A stand-in for a surface's grid parameters: u stretched twice, v three times.
void StretchedGrid(CGObj*, double* u, double* v) {
  *u *= 2.0;
  *v *= 3.0;
}

TEST_F(TextureWordsTest, IntrinsicOffsetsAreCarriedOntoTheGridBeforeTheyAreSet) {
  TexSurface* top = Surface(model->objectRoot, "top");
  top->SelectObj(1);
  // The operation is global, so the former one is kept and put back near the end of the test.
  const IntrinsicToGridOp kept = SetIntrinsicToGridOp(&StretchedGrid);
  struct Case {
    double u, v;
    std::vector<double> uv;  // scale u, v, offset u, v read back
  };
  // The first pair becomes 0.25 * 2 = 0.5 and 0.25 * 3 = 0.75. In the second, 0 and 1 still count
  // as inside, and 1 * 3 = 3 shows that the result may leave 0..1. In the last two, one value out
  // of range keeps both from being carried over.
  const Case cases[] = {
      {0.25, 0.25, {2, 3, 0.5, 0.75}},
      {0.0, 1.0, {2, 3, 0.0, 3.0}},
      // A pair outside the surface's 0..1 stays as given.
      {1.5, 0.5, {2, 3, 1.5, 0.5}},
      {0.5, -0.25, {2, 3, 0.5, -0.25}},
  };
  for (const Case& c : cases) {
    const std::string before = Document();
    const WordOutcome out = Run("real s[2]; real o[2]; s[0] = 2; s[1] = 3; o[0] = " + std::to_string(c.u) +
                                "; o[1] = " + std::to_string(c.v) + "; SetIntrinsicUV(s, o, 0);");
    ASSERT_EQ(out.error, 0);
    // The scale comes back as 2 and 3 in every case: the grid operation applies to the offset
    // alone.
    EXPECT_EQ(Numbers(Run(kPrintUV).output), c.uv) << c.u << " " << c.v;
    ExpectUndoRedo(before);
  }
  // Without the surfaces the offset goes in as given.
  SetIntrinsicToGridOp(nullptr);
  Run("real s[2]; real o[2]; s[0] = 1; s[1] = 1; o[0] = 0.25; o[1] = 0.25; SetIntrinsicUV(s, o, 0);");
  EXPECT_EQ(Numbers(Run(kPrintUV).output), (std::vector<double>{1, 1, 0.25, 0.25}));
  SetIntrinsicToGridOp(kept);
  // The first script passes an offset array of one element where two are needed; the second asks
  // for a scale of 1e10.
  ExpectRefused({"real s[2]; real o[1]; SetIntrinsicUV(s, o, 0); Print(1);",
                 "real s[2]; real o[2]; s[0] = 1000000000.0 * 10.0; SetIntrinsicUV(s, o, 0); Print(1);"});
}

TEST(LocateGridParamTest, LimitsFallIntoTheirCells) {
  struct Case {
    double t;
    // Number of grid lines, not of cells: 3 lines bound 2 cells.
    int32_t n;
    // The parameter of each grid line; an empty list means lines evenly spaced from 0 to 1.
    std::vector<double> params;
    int32_t cell;
    double fraction;
  };
  // With 3 even lines at 0, 0.5 and 1, 0.25 lies halfway through cell 0, and 0.5 closes cell 0
  // with fraction 1 instead of opening cell 1. Values outside 0..1 are held at the ends. At the
  // upper end the cell is n - 1 with fraction 0, so a caller must not read the line after it. With
  // lines at 0, 0.25 and 1, 0.5 gives (0.5 - 0.25) / 0.75 = 1/3.
  const Case cases[] = {
      {0.25, 3, {}, 0, 0.5},  {0.75, 3, {}, 1, 0.5},      {0.5, 3, {}, 0, 1.0},
      {-0.5, 3, {}, 0, 0.0},  {0.0, 3, {}, 0, 0.0},       {1.0, 3, {}, 2, 0.0},
      {7.0, 5, {}, 4, 0.0},   {0.1, 5, {}, 0, 0.4},
      // A table of its own: the first line not below t closes the cell.
      {0.25, 3, {0, 0.25, 1}, 0, 1.0}, {0.5, 3, {0, 0.25, 1}, 1, 1.0 / 3.0},
  };
  for (const Case& c : cases) {
    // Both results start at -1, which no case expects, so a result that was never written fails
    // the check.
    int32_t cell = -1;
    double fraction = -1.0;
    LocateGridParam(c.t, c.n, c.params, &cell, &fraction);
    EXPECT_EQ(cell, c.cell) << c.t << " of " << c.n;
    EXPECT_NEAR(fraction, c.fraction, 1e-12) << c.t << " of " << c.n;
  }
}

// A patch surface for the outline: a 3 x 3 facet grid with point (r, c) at x = r,
// y = c, evenly spaced parameters.
class PatchTexSurface : public TexSurface {
 public:
  TypeTag GetTag() const override { return MakeTag("SURF"); }
};
// Nine points of three reals, with the column running fastest: point (r, c) starts at 3 * (3 * r +
// c), so point (1, 2) starts at 15 and reads 1, 2, 0.
const double kGridPoints[27] = {0, 0, 0, 0, 1, 0, 0, 2, 0, 1, 0, 0, 1, 1, 0, 1, 2, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0};
// Returns false for anything but a patch, which leaves a plain TexSurface without an outline even
// when it is selected. The points are lent from the constant table and not handed over.
bool ThreeByThree(CGObj* o, FacetGridView* out) {
  if (dynamic_cast<PatchTexSurface*>(o) == nullptr) return false;
  out->rows = out->columns = 3;
  out->points = kGridPoints;
  return true;
}

using Polyline = std::vector<std::vector<double>>;
// Global because the drawing hooks are lambdas without captures. Each beginPolyline adds an entry,
// and the points that follow go to the last one, so a move before any begin would have nothing to
// write to.
std::vector<Polyline> gDrawn;
int32_t gConcats = 0;

TEST_F(TextureWordsTest, TheTextureRectangleIsOutlinedOnTheFacetGrid) {
  auto* patch = CObject::New<PatchTexSurface>();
  patch->InitGeoObj(model->objectRoot);
  patch->space = MemNewHandle(sizeof(TexRecord));
  const TexRecord fresh;
  std::memcpy(MemHandleLock(patch->space), &fresh, sizeof fresh);
  MemHandleUnlock(patch->space);
  // Selected together with the patch, so the expected drawing also proves that a surface without a
  // facet grid adds no lines and no matrix.
  Surface(model->objectRoot, "no grid")->SelectObj(1);
  patch->SelectObj(1);
  auto* view = static_cast<CGView*>(CreateByTag(kTagView));
  view->Attach(model->viewGroup, kAttachLast);
  model->currentView = view;
  RenderServices services{};
  services.beginPolyline = [] { gDrawn.emplace_back(); };
  services.moveTo3D = [](const double* p) { gDrawn.back().push_back({p[0], p[1], p[2]}); };
  services.lineTo3D = [](const double* p) { gDrawn.back().push_back({p[0], p[1], p[2]}); };
  services.concatMatrix = [](const double*) { ++gConcats; };
  const RenderServices* savedServices = SetRenderServices(&services);
  const FacetGridOp savedGrid = SetFacetGridOp(&ThreeByThree);
  struct Case {
    const char* place;
    std::vector<Polyline> drawn;  // the u edges, then the v edges
  };
  // Offset 0.25 and scale 0.5 cover 0.25 to 0.75, which on a grid running from 0 to 2 is 0.5 to
  // 1.5. The grid line at 1 lies between, so each edge has a middle point. In the third case u
  // runs from 0.5 back to 0.25, or 1 to 0.5 on the grid, with no grid line inside, so two points
  // are enough.
  const std::vector<Case> cases = {
      {"s[0] = 0.5; s[1] = 0.5; o[0] = 0.25; o[1] = 0.25;",
       {{{0.5, 0.5, 0}, {0.5, 1, 0}, {0.5, 1.5, 0}},
        {{1.5, 0.5, 0}, {1.5, 1, 0}, {1.5, 1.5, 0}},
        {{0.5, 0.5, 0}, {1, 0.5, 0}, {1.5, 0.5, 0}},
        {{0.5, 1.5, 0}, {1, 1.5, 0}, {1.5, 1.5, 0}}}},
      // Beyond the surface the rectangle stops at its edges.
      {"s[0] = 2; s[1] = 2; o[0] = 0; o[1] = 0;",
       {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}},
        {{2, 0, 0}, {2, 1, 0}, {2, 2, 0}},
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}}},
      // A negative scale counts back from the offset.
      {"s[0] = 0 - 0.25; s[1] = 0.25; o[0] = 0.5; o[1] = 0;",
       {{{0.5, 0, 0}, {0.5, 0.5, 0}},
        {{1, 0, 0}, {1, 0.5, 0}},
        {{0.5, 0, 0}, {1, 0, 0}},
        {{0.5, 0.5, 0}, {1, 0.5, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    ASSERT_EQ(Run(std::string("real s[2]; real o[2]; ") + c.place + " SetTextureUV(s, o, 0);").error, 0);
    // Cleared after the placement is set and before the draw, so that the counts belong to
    // DrawIntrinsicBounds alone.
    gDrawn.clear();
    gConcats = 0;
    ASSERT_EQ(Run("DrawIntrinsicBounds();").error, 0);
    // Compares the order of edges and points as well as their positions, exactly, which works
    // because all coordinates are multiples of one half.
    EXPECT_EQ(gDrawn, c.drawn);
    EXPECT_EQ(gConcats, 1);  // the patch's own frame, once
  }
  // Without a current view nothing is drawn.
  model->currentView = nullptr;
  gDrawn.clear();
  Run("DrawIntrinsicBounds();");
  EXPECT_TRUE(gDrawn.empty());
  // Both installed pointers go back before the function ends, because services is a local variable
  // and would otherwise leave a dangling pointer behind.
  SetFacetGridOp(savedGrid);
  SetRenderServices(savedServices);
}

}  // namespace
