// Surface objects in a document: the texture space every surface carries (made on
// demand, its attributes, cloned, streamed in the newest and older forms) and the
// grid object (sizes fitted to the spacing, bounds, drawn where its lines project,
// picked on its lines, written and read back byte for byte, damaged records
// refused; the working plane's and the ground plane's grids made through the seam).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "core/PropertyList.h"
#include "curves/GGeoView.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/ModelHost.h"
#include "model/objects/ObjectRecord.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Stream.h"
#include "surfaces/CGrid.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/CSurface.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/trims/RayHits.h"
#include "surfaces/SurfaceObjects.h"
#include "surfaces/SurfaceRecordOps.h"
#include "surfaces/SurfaceSnapOps.h"
#include "model/services/SnapTargets.h"
#include "surfaces/SurfaceRecords.h"
#include "surfaces/patches/SurfaceLevelWords.h"
#include "interchange/DriverTables.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/TranslatorErrors.h"
#include "platform/korvath/MatrixStack.h"
#include "tests/curves/CurveDocumentTest.h"
#include "tests/render/RenderedPicture.h"

namespace {

constexpr int32_t kAttr = 15;

class SurfaceObjectsTest : public CurveDocumentTest {
 protected:
  void SetUp() override {
    CurveDocumentTest::SetUp();
    StartSurfaceObjects();
  }
  void TearDown() override {
    DeleteDocuments();
    QuitSurfaceObjects();
    CurveDocumentTest::TearDown();
  }

  static CSurface* NewSurface() {
    auto* s = CObject::New<CSurface>();
    s->InitGeoObj(nullptr);
    return s;
  }
  static std::string Written(CGObj* o) {
    const int32_t s = NewStream(kStreamMemory);
    SetOutputStream(s);
    EXPECT_EQ(o->Write(0), 0);
    SetOutputStream(-1);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(s, &length);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    ReleaseStream(s);
    return bytes;
  }
  static int32_t ReadFrom(CGObj* o, const std::string& bytes, int32_t version) {
    const int32_t in = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(bytes.size()));
    std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(in, h);
    SetStreamLength(in, static_cast<int64_t>(bytes.size()));
    SetStreamAttribute(in, kStreamAttrVersion, version);
    SetCurrentStreamVersion(version);
    SetInputStream(in);
    const int32_t result = o->Read(0);
    SetInputStream(-1);
    ReleaseStream(in);
    return result;
  }
  // The object record as a document older than property lists has it.
  static std::string OldObjectRecord(CGObj* o) {
    const int32_t s = NewStream(kStreamMemory);
    SetOutputStream(s);
    EXPECT_EQ(WriteObjectRecord(o, 0), 0);
    const int32_t props = NewStream(kStreamMemory);
    SetOutputStream(props);
    PropertyListWrite(o, 0);
    int32_t propBytes = 0;
    GetStreamData(props, &propBytes);
    ReleaseStream(props);
    SetOutputStream(-1);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(s, &length);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length - propBytes));
    ReleaseStream(s);
    return bytes;
  }
  static int32_t GetLong(CGObj* o, int32_t id) {
    const int32_t key[2] = {kAttr, id};
    int32_t v = -7;
    o->GetAttribute(key, &v, 0);
    return v;
  }
  static void SetLong(CGObj* o, int32_t id, int32_t v) {
    const int32_t key[2] = {kAttr, id};
    o->SetAttribute(key, &v, 0);
  }
  static void GetReals(CGObj* o, int32_t id, double* out) {
    const int32_t key[2] = {kAttr, id};
    o->GetAttribute(key, out, 0);
  }
  static void SetReals(CGObj* o, int32_t id, const double* v) {
    const int32_t key[2] = {kAttr, id};
    o->SetAttribute(key, v, 0);
  }
  static int32_t MapWord(const CSurface* s) {
    return static_cast<const TextureSpaceRecord*>(MemHandleDref(s->textureSpace))->mapCode;
  }
};

TEST_F(SurfaceObjectsTest, TextureSpaceIsMadeOnlyWhenSomethingDiffers) {
  NewDocument();
  CSurface* s = NewSurface();
  double angles[3] = {7, 7, 7};
  GetReals(s, kSurfAttrTexOrientation, angles);
  EXPECT_EQ(angles[0], 0.0);
  EXPECT_EQ(angles[1], 0.0);
  EXPECT_EQ(angles[2], 0.0);
  // The present scale changes nothing, not even a record.
  const double one = 1.0;
  SetReals(s, kSurfAttrTexScaleU, &one);
  EXPECT_EQ(s->textureSpace, 0u);
  EXPECT_EQ(GetLong(s, kSurfAttrMapType), 0);
  // A flag makes the default record, which is none of the six codes.
  SetLong(s, kSurfAttrTexFlag2, 1);
  ASSERT_NE(s->textureSpace, 0u);
  EXPECT_EQ(MapWord(s), kTexOnDemandCode | kTexFlag2);
  EXPECT_EQ(GetLong(s, kSurfAttrMapType), 0);
  EXPECT_EQ(GetLong(s, kSurfAttrTexFlag2), 1);
  EXPECT_EQ(GetLong(s, kSurfAttrTexFlag1), 0);
  // A map type keeps the flag.
  SetLong(s, kSurfAttrMapType, 3);
  EXPECT_EQ(MapWord(s), 8 | kTexFlag2);
  EXPECT_EQ(GetLong(s, kSurfAttrMapType), 3);
  // Out of range: code 1, map type 0.
  SetLong(s, kSurfAttrMapType, 9);
  EXPECT_EQ(MapWord(s), 1 | kTexFlag2);
  EXPECT_EQ(GetLong(s, kSurfAttrMapType), 0);
  const double turn[3] = {90, 0, 0};
  SetReals(s, kSurfAttrTexOrientation, turn);
  GetReals(s, kSurfAttrTexOrientation, angles);
  EXPECT_NEAR(angles[0], 90.0, 1e-9);
  EXPECT_NEAR(angles[1], 0.0, 1e-9);
  EXPECT_NEAR(angles[2], 0.0, 1e-9);
  s->Delete();
}

TEST_F(SurfaceObjectsTest, ACloneHasItsOwnTextureSpaceWithCodeOne) {
  NewDocument();
  CSurface* s = NewSurface();
  SetLong(s, kSurfAttrTexFlag1, 1);
  SetLong(s, kSurfAttrTexFlag3, 1);
  double su = 2, sv = 3, ou = 0.25, ov = -0.5;
  s->SetTextureOffsetScale(&su, &sv, &ou, &ov);
  const double turn[3] = {0, 30, 0};
  SetReals(s, kSurfAttrTexOrientation, turn);
  s->primitiveKind = kPrimitiveCone;
  auto* c = static_cast<CSurface*>(s->Clone());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->textureSpace, 0u);
  EXPECT_NE(c->textureSpace, s->textureSpace);
  // The on-demand code 5 is no map code: the clone gets 1, and the same flags.
  EXPECT_EQ(MapWord(c), 1 | kTexFlag1 | kTexFlag3);
  double a[4];
  c->GetTextureOffsetScale(&a[0], &a[1], &a[2], &a[3]);
  EXPECT_EQ(a[0], 2.0);
  EXPECT_EQ(a[1], 3.0);
  EXPECT_EQ(a[2], 0.25);
  EXPECT_EQ(a[3], -0.5);
  double m1[16], m2[16];
  s->GetTextureMatrix(m1);
  c->GetTextureMatrix(m2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m1[i], m2[i]);
  EXPECT_EQ(c->primitiveKind, kPrimitiveCone);
  c->Delete();
  s->Delete();
}

TEST_F(SurfaceObjectsTest, ADeletedSurfaceReleasesTheRecordsItHolds) {
  NewDocument();
  const struct {
    const char* what;
    bool textureSpace, polygonData;
  } cases[] = {{"texture space", true, false}, {"polygon data", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSurface* s = NewSurface();
    const int32_t live = MemGetStats().liveHandles;
    if (c.textureSpace) SetLong(s, kSurfAttrTexFlag2, 1);
    if (c.polygonData) s->polygonData = MemNewHandle(64);
    EXPECT_EQ(s->textureSpace != 0, c.textureSpace);
    EXPECT_EQ(MemGetStats().liveHandles, live + (c.textureSpace ? 1 : 0) + (c.polygonData ? 1 : 0));
    s->Delete();
    EXPECT_EQ(MemGetStats().liveHandles, live);
  }
}

TEST_F(SurfaceObjectsTest, TheSurfaceRecordReadsBackAndOldFormsGiveDefaults) {
  NewDocument();
  CSurface* s = NewSurface();
  double su = 2, sv = 3, ou = 0.25, ov = -0.5;
  s->SetTextureOffsetScale(&su, &sv, &ou, &ov);
  s->SetSurfaceMapType(4);
  s->primitiveKind = kPrimitiveSphere;
  const std::string bytes = Written(s);
  CSurface* r = NewSurface();
  ASSERT_EQ(ReadFrom(r, bytes, kLinkStreamVersion), 0);
  EXPECT_EQ(r->primitiveKind, kPrimitiveSphere);
  EXPECT_EQ(r->GetSurfaceMapType(), 4);
  EXPECT_EQ(r->TexCoordsStale(), 1);
  // The surface record after the object record: presence, word, matrix, offset,
  // scale and primitive kind, written again as read.
  constexpr size_t kSurfaceRecord = 4 + 4 + 128 + 16 + 16 + 4;
  const std::string again = Written(r);
  ASSERT_GT(again.size(), kSurfaceRecord);
  EXPECT_EQ(again.size(), bytes.size());
  EXPECT_EQ(again.substr(again.size() - kSurfaceRecord), bytes.substr(bytes.size() - kSurfaceRecord));

  // 0x2010: the record holds presence and matrix only.
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int32_t present = 1;
  std::string old = OldObjectRecord(s);
  old.append(reinterpret_cast<const char*>(&present), 4);
  old.append(reinterpret_cast<const char*>(identity), sizeof identity);
  CSurface* o = NewSurface();
  ASSERT_EQ(ReadFrom(o, old, 0x2010), 0);
  ASSERT_NE(o->textureSpace, 0u);
  EXPECT_EQ(MapWord(o), 0);
  EXPECT_EQ(o->GetSurfaceMapType(), 0);
  double a[4];
  o->GetTextureOffsetScale(&a[0], &a[1], &a[2], &a[3]);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 1.0);
  EXPECT_EQ(a[2], 0.0);
  EXPECT_EQ(a[3], 0.0);
  EXPECT_EQ(o->primitiveKind, 0);
  for (CSurface* x : {s, r, o}) x->Delete();
}

TEST_F(SurfaceObjectsTest, LengthsFitToWholeCells) {
  struct Case {
    double length, spacing;
    int32_t lines;
    double fitted;
  } cases[] = {
      {3.4, 1.0, 4, 3.0},   // 0.4 beyond three cells adds nothing
      {2.6, 1.0, 4, 3.0},   // 0.6 beyond two cells is more than half a cell
      {0.3, 1.0, 2, 1.0},   // below the spacing: one cell
      {0.0, 1.0, 2, 1.0},
      {10.0, 0.25, 41, 10.0},
  };
  for (const Case& c : cases) {
    int32_t lines = 0;
    double fitted = 0;
    FitToSpacing(c.length, c.spacing, &lines, &fitted);
    EXPECT_EQ(lines, c.lines) << c.length;
    EXPECT_DOUBLE_EQ(fitted, c.fitted) << c.length;
  }
}

TEST_F(SurfaceObjectsTest, GridBoundsReachOneCellBeyondTheLines) {
  NewDocument();
  auto* g = static_cast<CGrid*>(CreateByTag(kTagGrid));
  ASSERT_NE(g, nullptr);
  // The default grid.
  EXPECT_EQ(g->GetWidth(), 1.0);
  EXPECT_EQ(g->GetHeight(), 1.0);
  EXPECT_EQ(g->GetLinesAcrossWidth(), 4);
  EXPECT_EQ(g->GetLinesAcrossHeight(), 4);
  g->InitGrid(nullptr, nullptr, nullptr, nullptr, 10, 6, 4, 11);
  double box[6];
  g->AddToBounds(0, box);
  const double want[6] = {-6, -5, 0, 6, 5, 3};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(box[i], want[i]) << i;
  // Counts below 2 become 2.
  g->InitGrid(nullptr, nullptr, nullptr, nullptr, 1, 1, 0, 1);
  EXPECT_EQ(g->GetLinesAcrossWidth(), 2);
  EXPECT_EQ(g->GetLinesAcrossHeight(), 2);
  g->Delete();
}

TEST_F(SurfaceObjectsTest, MakeGridFitsToTheRulerSpacing) {
  CGModel* model = NewDocument();
  // The default ruler: inches in four divisions, a quarter inch apart.
  EXPECT_DOUBLE_EQ(GridSpacing(), 0.25);
  const double origin[3] = {1, 2, 0}, x[3] = {0.9, 0, 0}, y[3] = {0, 0.6, 0};
  MakeGrid(origin, x, y);
  CGrid* grid = nullptr;
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* g = dynamic_cast<CGrid*>(n)) grid = g;
  ASSERT_NE(grid, nullptr);
  // 0.9 = 3.6 cells: 0.15 beyond three, more than half a cell: 1.0 with 5 lines;
  // 0.6 = 2.4 cells: 0.1 beyond two, less than half: 0.5 with 3 lines.
  EXPECT_EQ(grid->GetLinesAcrossWidth(), 5);
  EXPECT_DOUBLE_EQ(grid->GetWidth(), 1.0);
  EXPECT_EQ(grid->GetLinesAcrossHeight(), 3);
  EXPECT_DOUBLE_EQ(grid->GetHeight(), 0.5);
  EXPECT_EQ(grid->localMatrix[12], 1.0);
  EXPECT_EQ(grid->localMatrix[13], 2.0);
  EXPECT_NE(grid->linkFlags & kLinkConstruction, 0);
  // Its size through the word's function, and zeros for no grid.
  double size[2];
  const int32_t key[2] = {kAttr, kGridAttrHeight};
  grid->GetAttribute(key, size, 0);
  EXPECT_DOUBLE_EQ(size[0], 0.5);
}

TEST_F(SurfaceObjectsTest, AGridDocumentReadsBackByteForByteAndDamageIsRefused) {
  CGModel* source = NewDocument();
  const double origin[3] = {0.5, -1, 0}, x[3] = {2, 0, 0}, y[3] = {0, 1, 0};
  MakeGrid(origin, x, y);
  EnsureCurrentLayer(source);
  const std::string first = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second);
  int grids = 0;
  for (TNode* n = copy->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* g = dynamic_cast<CGrid*>(n)) {
      ++grids;
      EXPECT_DOUBLE_EQ(g->GetWidth(), 2.0);
      EXPECT_EQ(g->GetLinesAcrossWidth(), 9);
    }
  EXPECT_EQ(grids, 1);

  // A grid record with one line, a negative or endless size is refused.
  auto* g = static_cast<CGrid*>(CreateByTag(kTagGrid));
  const std::string good = Written(g);
  const size_t lines = good.size() - 8, size = good.size() - 24;
  auto damaged = [&](size_t at, const void* value, size_t n) {
    std::string bad = good;
    bad.replace(at, n, static_cast<const char*>(value), n);
    return bad;
  };
  const int32_t oneLine = 1;
  const double negative = -2.0, endless = INFINITY;
  for (const std::string& bad :
       {damaged(lines, &oneLine, 4), damaged(size, &negative, 8), damaged(size + 8, &endless, 8)}) {
    auto* r = static_cast<CGrid*>(CreateByTag(kTagGrid));
    EXPECT_NE(ReadFrom(r, bad, kLinkStreamVersion), 0);
    EXPECT_NE(ErrGet(kErrStreamIO), 0);
    ResetErrorHandler(kErrStreamIO);
    EXPECT_EQ(r->GetLinesAcrossWidth(), 4);
    r->Delete();
  }
  auto* r = static_cast<CGrid*>(CreateByTag(kTagGrid));
  EXPECT_EQ(ReadFrom(r, good, kLinkStreamVersion), 0);
  r->Delete();
  g->Delete();
}

// The working-plane grid and the ground-plane grid come through the model's seam.
TEST_F(SurfaceObjectsTest, TheWorkingPlaneAndGroundPlaneGetTheirGrids) {
  CGModel* model = NewDocument();
  AttachWPlaneToObj();
  auto* wp = dynamic_cast<CGrid*>(model->wpObject);
  ASSERT_NE(wp, nullptr);
  EXPECT_EQ(wp->parent, model->objectRoot);
  // Centred on the plane's origin, two half sizes each way.
  EXPECT_DOUBLE_EQ(wp->GetWidth(), 2.0);
  EXPECT_DOUBLE_EQ(wp->GetHeight(), 2.0);
  // Never deleted while it is the document's.
  wp->Delete();
  EXPECT_EQ(model->wpObject, wp);
  SetGPVis(1);
  auto* gp = dynamic_cast<CGrid*>(model->gpObject);
  ASSERT_NE(gp, nullptr);
  EXPECT_EQ(gp->GetLinesAcrossWidth(), 13);
  EXPECT_EQ(gp->IsShown(), 0);
  EXPECT_EQ(wp->IsShown(), 1);
  // In the plane of x and -z: its normal is +y.
  EXPECT_NEAR(gp->localMatrix[9], 1.0, 1e-12);
}

// A grid in the view's plane: ink where its lines project, none inside a cell; a
// pick on a line finds the line, between lines nothing.
TEST_F(SurfaceObjectsTest, AGridIsDrawnAndPickedOnItsLines) {
  CGModel* model = NewDocument();
  // A spacing of one inch: the view's half scale makes cells of 36 pixels.
  const double origin[3] = {0, 0, 0}, x[3] = {3, 0, 0}, y[3] = {0, 2, 0};
  model->ruler.divisions = 1;
  const double s = GridSpacing();
  ASSERT_DOUBLE_EQ(s, 1.0);
  MakeGrid(origin, x, y);
  CGrid* grid = nullptr;
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* g = dynamic_cast<CGrid*>(n)) grid = g;
  ASSERT_NE(grid, nullptr);
  const double w = grid->GetWidth(), h = grid->GetHeight();
  const double cw = grid->CellWidth(), ch = grid->CellHeight();
  rv->SetViewRenderStyle(RSTYLE_WIRE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  const Picture picture = RendererPicture(rv->RendererRecord());
  const uint32_t background = picture.At(1, 1);
  auto screen = [&](double lx, double ly, double* sx, double* sy) {
    const double p[3] = {lx, ly, 0};
    int16_t q[2];
    ASSERT_EQ(grid->LocalToScreen(p, q), 1);
    *sx = q[0];
    *sy = q[1];
  };
  int checked = 0;
  for (int k = 0; k < grid->GetLinesAcrossWidth(); ++k) {
    double sx, sy;
    screen(-w / 2 + k * cw, ch * 0.5 - h / 2, &sx, &sy);
    if (sx < 2 || sx > kW - 3 || sy < 2 || sy > kH - 3) continue;
    EXPECT_TRUE(InkNear(picture, sx, sy, 1, background)) << "column " << k;
    ++checked;
  }
  for (int k = 0; k < grid->GetLinesAcrossHeight(); ++k) {
    double sx, sy;
    screen(cw * 0.5 - w / 2, -h / 2 + k * ch, &sx, &sy);
    if (sx < 2 || sx > kW - 3 || sy < 2 || sy > kH - 3) continue;
    EXPECT_TRUE(InkNear(picture, sx, sy, 1, background)) << "row " << k;
    ++checked;
  }
  EXPECT_EQ(checked, 7);
  // The middle of a cell is empty, and picks nothing.
  double sx, sy;
  screen(-w / 2 + 1.5 * cw, -h / 2 + 1.5 * ch, &sx, &sy);
  EXPECT_FALSE(InkNear(picture, sx, sy, 1, background));
  auto packed = [](double px, double py) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(py))) << 16) |
                                static_cast<uint16_t>(static_cast<int16_t>(px)));
  };
  double world[3], ah = 0, aw = 0;
  int32_t index = 0;
  EXPECT_EQ(grid->PickPoint(packed(sx, sy), world, &ah, &aw, &index), 0);
  // On the second column line, half a cell from the crossings: the line.
  screen(-w / 2 + cw, -h / 2 + 1.5 * ch, &sx, &sy);
  ASSERT_EQ(grid->PickPoint(packed(sx, sy), world, &ah, &aw, &index), 1);
  EXPECT_NEAR(world[0], -w / 2 + cw, 1e-9);
  EXPECT_DOUBLE_EQ(aw, 1.0 / (grid->GetLinesAcrossWidth() - 1));
  EXPECT_NEAR(ah, 1.5 * ch / h, 0.05 * ch / h);
  // Near a crossing: snapped onto it.
  screen(-w / 2 + 2 * cw + 0.05, -h / 2 + ch - 0.05, &sx, &sy);
  ASSERT_EQ(grid->SnapToGridPoint(packed(sx, sy), world, &ah, &aw, &index), 1);
  EXPECT_NEAR(world[0], -w / 2 + 2 * cw, 1e-9);
  EXPECT_NEAR(world[1], -h / 2 + ch, 1e-9);
}

}  // namespace

namespace {

// A bicubic grid of patches over a tilted plane: point (i, j) at x = i, y = j,
// z = 0.25 x - 0.5 y, so the surface is the plane with x = 3 pu u, y = 3 pv v.
MemHandle PlaneGrid(int32_t pu, int32_t pv) {
  const int32_t rows = 3 * pu + 1, columns = 3 * pv + 1;
  const MemHandle g = NewPatchGrid(3, 3, rows, columns, 0);
  void* r = MemHandleDref(g);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < columns; ++j) {
      const double p[3] = {static_cast<double>(i), static_cast<double>(j), 0.25 * i - 0.5 * j};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), p, sizeof p);
    }
  UpdatePatchGridBounds(r);
  return g;
}

// The additional part's facet mesh goes, to be made again: the part is written with
// an empty mesh.
void ReleaseGridMeshOf(CPatchSurf* s) {
  MemHandleRelease(s->parts[0].mesh);
  s->parts[0].mesh = 0;
  s->surfaceFlags |= kPatchSurfRefacet;
}

CPatchSurf* AddPatchSurf(CGModel* model, int32_t pu, int32_t pv) {
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, PlaneGrid(pu, pv));
  return s;
}

TEST_F(SurfaceObjectsTest, APatchSurfaceEvaluatesItsGrid) {
  CGModel* model = NewDocument();
  CPatchSurf* s = AddPatchSurf(model, 2, 1);
  EXPECT_EQ(s->CountBezierPatches(), 2);
  double p[3], t[3];
  s->EvalPoint(0.75, 0.5, p);
  EXPECT_NEAR(p[0], 4.5, 1e-12);
  EXPECT_NEAR(p[1], 1.5, 1e-12);
  EXPECT_NEAR(p[2], 0.25 * 4.5 - 0.5 * 1.5, 1e-12);
  // Along u each patch spans three units of x; along v the one patch three of y.
  s->EvalTangentU(0.75, 0.5, t);
  EXPECT_NEAR(t[0], 3.0, 1e-12);
  EXPECT_NEAR(t[1], 0.0, 1e-12);
  EXPECT_NEAR(t[2], 0.75, 1e-12);
  s->EvalTangentV(0.25, 0.0, t);
  EXPECT_NEAR(t[0], 0.0, 1e-12);
  EXPECT_NEAR(t[1], 3.0, 1e-12);
  EXPECT_NEAR(t[2], -1.5, 1e-12);
  // Outside the unit square: zeros and error 13/49.
  s->EvalPoint(1.5, 0.5, p);
  EXPECT_EQ(p[0], 0.0);
  ErrRecord record;
  EXPECT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, kPatchSurfErrParam);
  ResetErrorHandler(kErrTools);
  // Control points as attributes: point 5 is (1, 1, -0.25).
  const int32_t key[2] = {kAttr, kBezSurfAttrControlPoint};
  double c[3];
  ASSERT_EQ(s->GetAttribute(key, c, 5), 1);
  EXPECT_EQ(c[0], 1.0);
  EXPECT_EQ(c[1], 1.0);
  EXPECT_EQ(c[2], -0.25);
  EXPECT_EQ(s->GetAttribute(key, c, -1), 0);
  EXPECT_EQ(s->GetAttribute(key, c, 1000), 0);
}

// A weighted grid keeps four reals a point: point i is (i, 2 i, 3 i) at weight
// 1 + i, stored premultiplied. The attribute reads and writes positions.
TEST_F(SurfaceObjectsTest, WeightedControlPointsAreAddressedByTheirOwnStride) {
  CGModel* model = NewDocument();
  const MemHandle g = NewPatchGrid(3, 3, 4, 4, 1);
  ASSERT_NE(g, 0u);
  void* r = MemHandleDref(g);
  for (int32_t i = 0; i < 16; ++i) {
    const double w = 1.0 + i;
    const double p[4] = {i * w, 2.0 * i * w, 3.0 * i * w, w};
    std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i / 4, i % 4), p, sizeof p);
  }
  UpdatePatchGridBounds(r);
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, g);
  const int32_t key[2] = {kAttr, kBezSurfAttrControlPoint};
  double c[3];
  ASSERT_EQ(s->GetAttribute(key, c, 5), 1);
  EXPECT_DOUBLE_EQ(c[0], 5.0);
  EXPECT_DOUBLE_EQ(c[1], 10.0);
  EXPECT_DOUBLE_EQ(c[2], 15.0);
  ASSERT_EQ(s->GetAttribute(key, c, 15), 1);
  EXPECT_DOUBLE_EQ(c[2], 45.0);
  // Sixteen points: index 16 is past the grid, though 16 x 3 reals fit in its bytes.
  EXPECT_EQ(s->GetAttribute(key, c, 16), 0);
  // Writing keeps the weight: point 2 (weight 3) moved to (7, 8, 9).
  const double to[3] = {7.0, 8.0, 9.0};
  ASSERT_EQ(s->SetAttribute(key, to, 2), 1);
  const auto* q = reinterpret_cast<const double*>(static_cast<uint8_t*>(MemHandleDref(s->controlGrid)) +
                                                  PatchPointOffset(MemHandleDref(s->controlGrid), 0, 2));
  EXPECT_DOUBLE_EQ(q[0], 21.0);
  EXPECT_DOUBLE_EQ(q[1], 24.0);
  EXPECT_DOUBLE_EQ(q[2], 27.0);
  EXPECT_DOUBLE_EQ(q[3], 3.0);
  // Its neighbour is untouched.
  ASSERT_EQ(s->GetAttribute(key, c, 3), 1);
  EXPECT_DOUBLE_EQ(c[0], 3.0);
  EXPECT_EQ(s->SetAttribute(key, to, 16), 0);
}

// Facets lie on the plane and share their border vertices: every vertex of the mesh
// is on the plane, and the mesh spans the whole grid.
TEST_F(SurfaceObjectsTest, APatchSurfaceFacetsOntoItsSurface) {
  CGModel* model = NewDocument();
  CPatchSurf* s = AddPatchSurf(model, 2, 2);
  s->Rebuild();
  ASSERT_NE(s->facetMesh, 0u);
  void* m = MemHandleDref(s->facetMesh);
  const int32_t rows = RecordGet<int32_t>(m, kMeshOffRows), columns = RecordGet<int32_t>(m, kMeshOffColumns);
  ASSERT_GE(rows, 3);
  ASSERT_GE(columns, 3);
  double *points = nullptr, *normals = nullptr, *params = nullptr, *tex = nullptr;
  GetGridMeshArrays(m, &points, &normals, &params, &tex);
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (int32_t i = 0; i < rows * columns; ++i) {
    const double* p = points + 3 * i;
    EXPECT_NEAR(p[2], 0.25 * p[0] - 0.5 * p[1], 1e-9);
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  EXPECT_NEAR(lo[0], 0.0, 1e-12);
  EXPECT_NEAR(hi[0], 6.0, 1e-12);
  EXPECT_NEAR(lo[1], 0.0, 1e-12);
  EXPECT_NEAR(hi[1], 6.0, 1e-12);
}

TEST_F(SurfaceObjectsTest, APatchSurfaceDocumentReadsBackByteForByte) {
  CGModel* source = NewDocument();
  CPatchSurf* s = AddPatchSurf(source, 2, 1);
  s->parts.push_back(PatchPart{PlaneGrid(1, 1), 0});
  s->SetSurfaceMapType(2);
  s->Rebuild();
  // A part without a facet mesh is written in the empty form.
  CPatchSurf* other = AddPatchSurf(source, 1, 1);
  other->parts.push_back(PatchPart{PlaneGrid(1, 2), 0});
  other->Rebuild();
  ReleaseGridMeshOf(other);
  EnsureCurrentLayer(source);
  const std::string first = Save(source);
  CGModel* copy = NewDocument();
  Load(copy, first);
  ASSERT_FALSE(ErrAnyPending());
  const std::string second = Save(copy);
  EXPECT_TRUE(second == first) << "first difference at " << FirstDifference(first, second);
  std::vector<CPatchSurf*> read;
  for (TNode* n = copy->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* p = dynamic_cast<CPatchSurf*>(n)) read.push_back(p);
  ASSERT_EQ(read.size(), 2u);
  int32_t mapped = 0;
  for (CPatchSurf* p : read) {
    EXPECT_EQ(p->PartCount(), 2);
    EXPECT_EQ(p->CountBezierPatches(), 3);
    EXPECT_NE(p->facetMesh, 0u);
    if (p->GetSurfaceMapType() == 2) {
      ++mapped;
      EXPECT_NE(p->parts[0].mesh, 0u);
    } else {
      // The empty mesh reads as none, and the surface facets it again.
      EXPECT_EQ(p->parts[0].mesh, 0u);
      EXPECT_NE(p->surfaceFlags & kPatchSurfRefacet, 0);
    }
  }
  EXPECT_EQ(mapped, 1);
}

TEST_F(SurfaceObjectsTest, DamagedPatchSurfaceRecordsAreRefused) {
  CGModel* model = NewDocument();
  CPatchSurf* s = AddPatchSurf(model, 1, 1);
  const std::string good = Written(s);
  // The part count sits after the grid and the empty mesh; the facet settings (a
  // real and two longs each) end the record.
  const size_t settings = 2 * (8 + 8);
  const size_t countAt = good.size() - settings - 4;
  int32_t count = 0;
  std::memcpy(&count, good.data() + countAt, 4);
  ASSERT_EQ(count, 0);
  std::string tooMany = good;
  const int32_t many = 5;
  tooMany.replace(countAt, 4, reinterpret_cast<const char*>(&many), 4);
  std::string nanTolerance = good;
  const double nan = NAN;
  nanTolerance.replace(good.size() - settings, 8, reinterpret_cast<const char*>(&nan), 8);
  for (const std::string& bad : {tooMany, nanTolerance, good.substr(0, good.size() / 2)}) {
    auto* r = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
    EXPECT_NE(ReadFrom(r, bad, kLinkStreamVersion), 0);
    EXPECT_TRUE(ErrAnyPending());
    ResetErrorHandler(kErrStreamIO);
    ResetErrorHandler(kErrTools);
    ResetErrorHandler(kErrMemory);
    r->Delete();
  }
  auto* r = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  EXPECT_EQ(ReadFrom(r, good, kLinkStreamVersion), 0);
  EXPECT_EQ(r->CountBezierPatches(), 1);
  r->Delete();
}

}  // namespace

namespace {

// Started, the surfaces pick the camera body with their own face-list hit: a ray
// from outside straight onto a face of the body's hull meets it at its centre.
TEST_F(SurfaceObjectsTest, TheCameraBodyIsPickedWithTheSurfacesFaceListHit) {
  ASSERT_EQ(GetFaceListRayHit(), &RayIntersectMesh);
  const MemHandle body = BuildCameraGeometry();
  ASSERT_NE(body, 0u);
  void* mesh = MemHandleLock(body);
  const double* p = GetMeshPoints(mesh);
  const int32_t* f = GetMeshFaceList(mesh);
  const int32_t n = MeshVertexCount(mesh);
  int32_t checked = 0;
  std::vector<int32_t> face;
  for (int32_t at = 0; at < MeshFaceListLength(mesh) && f[at] != kFaceListEnd; ++at) {
    if (f[at] >= 0) {
      if (face.empty() || face.front() != f[at]) face.push_back(f[at]);
      continue;
    }
    if (f[at] != kFaceEnd || face.size() < 3) {
      if (f[at] == kFaceEnd) face.clear();
      continue;
    }
    double normal[3] = {0, 0, 0}, c[3] = {0, 0, 0};
    for (size_t k = 0; k < face.size(); ++k) {
      const double* a = p + 3 * face[k];
      const double* b = p + 3 * face[(k + 1) % face.size()];
      normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
      normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
      normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
      for (int32_t i = 0; i < 3; ++i) c[i] += a[i] / static_cast<double>(face.size());
    }
    const double length = std::hypot(normal[0], normal[1], normal[2]);
    face.clear();
    if (length < 1e-9) continue;
    for (double& x : normal) x /= length;
    const double level = normal[0] * c[0] + normal[1] * c[1] + normal[2] * c[2];
    // A face with the whole body on one side of its plane is met first from that side's opposite.
    double above = 0, below = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double d = normal[0] * p[3 * i] + normal[1] * p[3 * i + 1] + normal[2] * p[3 * i + 2] - level;
      above = std::max(above, d);
      below = std::min(below, d);
    }
    if (above > 1e-9 && below < -1e-9) continue;
    if (above > 1e-9)
      for (double& x : normal) x = -x;
    const double start[3] = {c[0] + 10 * normal[0], c[1] + 10 * normal[1], c[2] + 10 * normal[2]};
    const double down[3] = {-normal[0], -normal[1], -normal[2]};
    double hit[3];
    ASSERT_EQ(GetFaceListRayHit()(start, down, mesh, nullptr, nullptr, nullptr, hit), 1);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(hit[i], c[i], 1e-9) << checked;
    ++checked;
  }
  MemHandleUnlock(body);
  MemHandleRelease(body);
  EXPECT_GE(checked, 4);
}

// A grid's parameter snap through the snap table: the nearer of the column and the
// row the parameters name, the other parameter following the point.
TEST_F(SurfaceObjectsTest, TheSnapTableSnapsOntoAGridsLines) {
  NewDocument();
  InstallSurfaceSnapOps();
  const SnapObjectOps* ops = GetSnapObjectOps();
  ASSERT_NE(ops, nullptr);
  auto* g = static_cast<CGrid*>(CreateByTag(kTagGrid));
  // 4 by 2 with cells of 1: columns at x = -2..2, rows at y = -1, 0, 1.
  g->InitGrid(nullptr, nullptr, nullptr, nullptr, 4, 2, 3, 5);
  EXPECT_EQ(ops->isGrid(g), 1);
  EXPECT_EQ(ops->isSurface(g), 1);
  struct Case {
    double h, w, p[3];
    int32_t found;
    double outH, outW, q[2];
  } cases[] = {
      // Column 3 (x = 1) is 0.3 away, row 1 (y = 0) 0.4: the column wins.
      {0.5, 0.75, {1.3, 0.4, 0}, 1, 0.7, 0.75, {1.0, 0.4}},
      // Column 3 is 0.5 away, row 1 0.1: the row wins.
      {0.5, 0.75, {1.5, 0.1, 0}, 1, 0.5, 0.875, {1.5, 0.0}},
      // Along width between columns: only the row.
      {0.5, 0.6, {1.3, 0.4, 0}, 1, 0.5, 0.825, {1.3, 0.0}},
      // Off the grid's plane, or parameters outside 0..1: nothing.
      {0.5, 0.75, {1.3, 0.4, 0.1}, 0, 0.5, 0.75, {0, 0}},
      {1.5, 0.75, {1.3, 0.4, 0}, 0, 1.5, 0.75, {0, 0}},
  };
  for (const Case& c : cases) {
    double h = c.h, w = c.w, q[3] = {9, 9, 9};
    int32_t index = 0;
    ASSERT_EQ(ops->snapParams(g, &h, &w, &index, c.p, q), c.found) << c.p[0] << "," << c.p[1];
    EXPECT_NEAR(h, c.outH, 1e-12);
    EXPECT_NEAR(w, c.outW, 1e-12);
    if (c.found == 0) continue;
    EXPECT_NEAR(q[0], c.q[0], 1e-12);
    EXPECT_NEAR(q[1], c.q[1], 1e-12);
    EXPECT_NEAR(q[2], 0.0, 1e-12);
  }
  // A surface that is no grid has no parameter snap; a curve is no surface.
  CSurface* s = NewSurface();
  EXPECT_EQ(ops->isGrid(s), 0);
  EXPECT_EQ(ops->isSurface(s), 1);
  double h = 0.5, w = 0.5, q[3];
  int32_t index = 0;
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(ops->snapParams(s, &h, &w, &index, p, q), 0);
  s->Delete();
  g->Delete();
  RemoveSurfaceSnapOps();
  EXPECT_EQ(GetSnapObjectOps(), nullptr);
}

}  // namespace

namespace {

// MakeGrid2 in the working plane: corner mode puts the grid between the two points;
// given the number of a grid in the document it reshapes that grid in place.
TEST_F(SurfaceObjectsTest, MakeGrid2SpansTheCornersAndReshapesInPlace) {
  CGModel* model = NewDocument();
  const double p[3] = {0, 0, 0}, q[3] = {2.1, -1.2, 0};
  const int32_t number = MakeGrid2(p, q, 0, -1);
  ASSERT_GT(number, 0);
  auto* grid = dynamic_cast<CGrid*>(model->LookupObject(number));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->parent, nullptr);
  // Spacing 0.25: 2.1 is 8.4 cells, 0.1 over: 9 lines, 2.0 wide; 1.2 is 4.8 cells,
  // 0.2 over: 6 lines, 1.25 high; the centre half of each towards q.
  EXPECT_EQ(grid->GetLinesAcrossWidth(), 9);
  EXPECT_DOUBLE_EQ(grid->GetWidth(), 2.0);
  EXPECT_EQ(grid->GetLinesAcrossHeight(), 6);
  EXPECT_DOUBLE_EQ(grid->GetHeight(), 1.25);
  EXPECT_DOUBLE_EQ(grid->localMatrix[12], 1.0);
  EXPECT_DOUBLE_EQ(grid->localMatrix[13], -0.625);
  grid->Attach(model->objectRoot, 0);
  grid->SetName("mine");
  // Centre mode from the same grid's number: the first point is its centre.
  const double c[3] = {1, 1, 0}, corner[3] = {1.5, 2, 0};
  EXPECT_EQ(MakeGrid2(c, corner, 1, number), number);
  EXPECT_EQ(grid->parent, model->objectRoot);
  EXPECT_STREQ(grid->GetNameText(), "mine");
  EXPECT_DOUBLE_EQ(grid->GetWidth(), 1.0);
  EXPECT_DOUBLE_EQ(grid->GetHeight(), 2.0);
  EXPECT_DOUBLE_EQ(grid->localMatrix[12], 1.0);
  EXPECT_DOUBLE_EQ(grid->localMatrix[13], 1.0);
}

// A window that repaints at once when the model invalidates it: deselecting
// redraws every view, so the surface draws again inside its own drawing.
struct RepaintingWindow {
  static inline CPatchSurf* surface = nullptr;
  static inline int depth = 0, deepest = 0, repaints = 0;
  static void Invalidate(uint32_t, const int32_t*) {
    ++repaints;
    ++depth;
    deepest = std::max(deepest, depth);
    // Far enough to see a second nesting, short of running out of stack.
    if (depth < 4) surface->DrawGeometry();
    --depth;
  }
};

TEST_F(SurfaceObjectsTest, DrawingWithAnErrorPendingDeselectsOnceWithoutRecursing) {
  CGModel* model = NewDocument();
  CPatchSurf* s = AddPatchSurf(model, 1, 1);
  s->Rebuild();
  RepaintingWindow::surface = s;
  ModelHostOps ops{};
  ops.invalidateWindow = &RepaintingWindow::Invalidate;
  const ModelHostOps* before = SetModelHostOps(&ops);
  model->window = 1;
  ErrQSet(kErrTools, 1, 1);
  rv->EnterRenderView();
  s->DrawGeometry();
  rv->LeaveRenderView();
  model->window = 0;
  SetModelHostOps(before);
  // One repaint from the one deselection; the repaint itself does not deselect again.
  EXPECT_EQ(RepaintingWindow::deepest, 1);
  EXPECT_EQ(RepaintingWindow::repaints, 1);
  EXPECT_NE(ErrGet(kErrTools), 0) << "the error stays for its reporter";
  ResetErrorHandler(kErrTools);
}

// The stored points of a grid, as bytes.
std::string GridPoints(MemHandle grid) {
  const void* g = MemHandleDref(grid);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  const int32_t values = RecordGet<int16_t>(g, kPatchOffValues);
  return std::string(static_cast<const char*>(g) + kPatchHeaderSize, static_cast<size_t>(rows) * columns * values * 8);
}

// A drag is given in view space. The view turns the surface's frame a quarter turn
// about z (local x shows as view y, local y as view -x) and moves it: one unit
// along view x is one unit along local -y, whatever the translation; the corner
// takes its neighbours along. A surface closed for point editing does not move.
TEST_F(SurfaceObjectsTest, APointIsDraggedByAChangeGivenInViewSpace) {
  CGModel* model = NewDocument();
  CPatchSurf* s = AddPatchSurf(model, 1, 1);
  const double view[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 7, 9, 1};
  const double inverse[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -7, 5, -9, 1};
  std::memcpy(s->viewMatrix, view, sizeof view);
  std::memcpy(s->viewInverse, inverse, sizeof inverse);
  const double change[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  const int32_t corner[2] = {kPatchPointKind, 0}, neighbour[2] = {kPatchPointKind, 1};
  const std::string untouched = GridPoints(s->controlGrid);
  s->TransformPoint(corner, change);
  EXPECT_TRUE(GridPoints(s->controlGrid) == untouched) << "closed for point editing";
  s->SetObjOpen(1);
  s->TransformPoint(corner, change);
  double p[3];
  s->GetPoint(corner, p);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], -1.0, 1e-12);
  EXPECT_NEAR(p[2], 0.0, 1e-12);
  // Point (0, 1) was (0, 1, -0.5).
  s->GetPoint(neighbour, p);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 0.0, 1e-12);
  EXPECT_NEAR(p[2], -0.5, 1e-12);
}

// Moving a point back where its last move started gives the grid's very bytes
// again, and moving it on again the bytes after that move, though the neighbours
// carried along and the weights divided out round; the facets of each state come
// back with it: undo and redo of a drag are exact. Another point's move in between
// ends that.
TEST_F(SurfaceObjectsTest, MovingAPointBackGivesTheGridsVeryBytes) {
  CGModel* model = NewDocument();
  // Two by two rational patches, the weights unequal.
  const MemHandle grid = NewPatchGrid(3, 3, 7, 7, 1);
  void* r = MemHandleDref(grid);
  for (int32_t i = 0; i < 7; ++i)
    for (int32_t j = 0; j < 7; ++j) {
      const double w = 1.0 + 0.1 * ((i * 3 + j) % 5);
      const double q[4] = {0.3 * i * w, (0.7 * j + 0.01 * i) * w, std::sin(0.3 * i + 0.2 * j) * w, w};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), q, sizeof q);
    }
  UpdatePatchGridBounds(r);
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, grid);
  const int32_t corner[2] = {kPatchPointKind, 3 * 7 + 3}, handle[2] = {kPatchPointKind, 3 * 7 + 4};
  auto meshBytes = [&] {
    return std::string(static_cast<const char*>(MemHandleDref(s->facetMesh)), MemHandleSize(s->facetMesh));
  };
  s->UpdateBounds();
  ASSERT_NE(s->facetMesh, 0u);
  const std::string meshBefore = meshBytes();
  double start[3], there[3];
  s->GetPoint(corner, start);
  const std::string before = GridPoints(s->controlGrid);
  for (int32_t k = 0; k < 3; ++k) there[k] = start[k] + 0.123 * (k + 1) - 0.05;
  // A drag in steps is one move, ending where its last step left the grid.
  double halfway[3];
  for (int32_t k = 0; k < 3; ++k) halfway[k] = (start[k] + there[k]) / 2;
  s->SetPoint(corner, there);
  s->SetPoint(corner, halfway);
  s->SetPoint(corner, there);
  const std::string after = GridPoints(s->controlGrid);
  EXPECT_FALSE(after == before);
  s->UpdateBounds();
  const std::string meshAfter = meshBytes();
  EXPECT_FALSE(meshAfter == meshBefore);
  // Back and on again: the grids and the facets of each state.
  s->SetPoint(corner, start);
  EXPECT_TRUE(GridPoints(s->controlGrid) == before);
  s->UpdateBounds();
  EXPECT_TRUE(meshBytes() == meshBefore);
  s->SetPoint(corner, there);
  EXPECT_TRUE(GridPoints(s->controlGrid) == after);
  s->UpdateBounds();
  EXPECT_TRUE(meshBytes() == meshAfter);
  // After the handle moved, the corner's way back is a plain move: close, the
  // handle's own move kept.
  double h[3];
  s->GetPoint(handle, h);
  h[2] += 0.25;
  s->SetPoint(handle, h);
  s->SetPoint(corner, start);
  double p[3];
  s->GetPoint(corner, p);
  for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(p[k], start[k], 1e-12);
  EXPECT_FALSE(GridPoints(s->controlGrid) == before);
}

// "ChangeSurfLevel" leaves the object root (13/59) and a plain patch surface as they
// are; the second counts as not converted.
TEST_F(SurfaceObjectsTest, TheRootAndAPlainPatchSurfaceAreNotConverted) {
  CGModel* model = NewDocument();
  CPatchSurf* s = AddPatchSurf(model, 1, 1);
  int32_t refused = 0;
  EXPECT_EQ(ConvertToSurface(model->objectRoot, &refused), model->objectRoot);
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrTools, &record), 0);
  EXPECT_EQ(record.code, 59);
  ResetErrorHandler(kErrTools);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ConvertToSurface(s, &refused), s);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(s->parent, model->objectRoot);
}

// A flat patch surface square to the view shows shaded: every pixel well inside
// its projected outline is ink of one shade (a plane under the same light), every
// pixel well outside is the background.
TEST_F(SurfaceObjectsTest, AFlatPatchSurfaceShowsShadedInsideItsOutline) {
  CGModel* model = NewDocument();
  // Points (i, j) at x = 2 i / 3 - 1, y = 1.4 j / 3 - 0.7, z = 0: a 2 by 1.4 inch
  // rectangle about the origin.
  const MemHandle grid = NewPatchGrid(3, 3, 4, 4, 0);
  void* r = MemHandleDref(grid);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      const double q[3] = {2.0 * i / 3.0 - 1.0, 1.4 * j / 3.0 - 0.7, 0.0};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), q, sizeof q);
    }
  UpdatePatchGridBounds(r);
  auto* s = static_cast<CPatchSurf*>(CreateByTag(kTagPatchSurf));
  s->InitPatchSurf(model->objectRoot, grid);
  rv->SetViewRenderStyle(RSTYLE_SHADE);
  rv->InvalidateObject(nullptr);
  model->RedrawModel();
  const Picture picture = RendererPicture(rv->RendererRecord());
  const uint32_t background = picture.At(1, 1);
  int16_t lo[2], hi[2];
  const double a[3] = {-1, -0.7, 0}, b[3] = {1, 0.7, 0};
  ASSERT_EQ(s->LocalToScreen(a, lo), 1);
  ASSERT_EQ(s->LocalToScreen(b, hi), 1);
  const int32_t x0 = std::min(lo[0], hi[0]), x1 = std::max(lo[0], hi[0]);
  const int32_t y0 = std::min(lo[1], hi[1]), y1 = std::max(lo[1], hi[1]);
  // 72 pixels an inch at the view's half scale: 72 by 50.4 pixels (the plane goes
  // through the centre, where the perspective leaves sizes as they are).
  EXPECT_NEAR(x1 - x0, 72, 1);
  EXPECT_NEAR(y1 - y0, 50.4, 1);
  const uint32_t shade = picture.At((x0 + x1) / 2, (y0 + y1) / 2);
  EXPECT_NE(shade, background);
  int32_t inside = 0, outside = 0, wrongInside = 0, wrongOutside = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      if (x >= x0 + 2 && x <= x1 - 2 && y >= y0 + 2 && y <= y1 - 2) {
        ++inside;
        wrongInside += picture.At(x, y) != shade;
      } else if (x < x0 - 2 || x > x1 + 2 || y < y0 - 2 || y > y1 + 2) {
        ++outside;
        wrongOutside += picture.At(x, y) != background;
      }
    }
  EXPECT_EQ(inside, (x1 - x0 - 3) * (y1 - y0 - 3));
  EXPECT_EQ(wrongInside, 0);
  EXPECT_GT(outside, kW * kH / 2);
  EXPECT_EQ(wrongOutside, 0);
}

// An import's control grid becomes a patch surface under the object root: every
// point through the importer's matrix (a weighted point keeps its weight), the bend
// in the middle found as a crease. A record that is no patch grid is refused and
// stays the reader's.
TEST_F(SurfaceObjectsTest, AnImportedControlGridBecomesAPatchSurface) {
  CGModel* model = NewDocument();
  InstallGeometryBuilder();
  const BuilderSurfaceMaker before = SetBuilderSurfaceMaker(&MakeImportedPatchSurface);
  DriverTable* t = DriverTableOf(DriverKind::kPlainBuilder);
  // Two rational patches along v; the second bends up: z = 0 up to column 3, then
  // z = j - 3.
  const MemHandle grid = NewPatchGrid(3, 3, 4, 7, 1);
  void* r = MemHandleDref(grid);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 7; ++j) {
      const double w = j == 1 ? 2.0 : 1.0;
      const double q[4] = {i * w, j * w, std::max(0, j - 3) * w, w};
      std::memcpy(static_cast<uint8_t*>(r) + PatchPointOffset(r, i, j), q, sizeof q);
    }
  MsClear();
  MsTranslate(10, 20, 30);
  t->Begin();
  t->Surface(grid);
  t->End();
  MsClear();
  std::vector<CPatchSurf*> made;
  for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
    if (auto* p = dynamic_cast<CPatchSurf*>(n)) made.push_back(p);
  ASSERT_EQ(made.size(), 1u);
  ASSERT_EQ(made[0]->controlGrid, grid);
  const void* g = MemHandleDref(grid);
  const auto* p01 = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 0, 1));
  EXPECT_DOUBLE_EQ(p01[0], 10 * 2.0);
  EXPECT_DOUBLE_EQ(p01[1], 21 * 2.0);
  EXPECT_DOUBLE_EQ(p01[2], 30 * 2.0);
  EXPECT_DOUBLE_EQ(p01[3], 2.0);
  const auto* p36 = reinterpret_cast<const double*>(static_cast<const uint8_t*>(g) + PatchPointOffset(g, 3, 6));
  EXPECT_DOUBLE_EQ(p36[0], 13);
  EXPECT_DOUBLE_EQ(p36[1], 26);
  EXPECT_DOUBLE_EQ(p36[2], 33);
  EXPECT_EQ(RecordGet<uint16_t>(g, kPatchOffVCreases), 1);
  EXPECT_EQ(RecordGet<uint16_t>(g, kPatchOffUCreases), 0);
  EXPECT_EQ(ErrGet(kTranslatorErrorClass), 0);
  // Four values per point without the rational flag: refused, nothing made.
  const MemHandle bad = NewPatchGrid(3, 3, 4, 4, 1);
  RecordPut<int32_t>(MemHandleDref(bad), kPatchOffRational, 0);
  t->Begin();
  t->Surface(bad);
  t->End();
  ErrRecord record;
  ASSERT_NE(ErrGet(kTranslatorErrorClass, &record), 0);
  EXPECT_EQ(record.code, kTransErrNotBuilt);
  ResetErrorHandler(kTranslatorErrorClass);
  ResetErrorHandler(kErrModel);
  EXPECT_TRUE(MemHandleValid(bad));
  FreePatchGrid(bad);
  SetBuilderSurfaceMaker(before);
  ResetGeometryBuilder();
  ResetDriverTables();
}

}  // namespace
