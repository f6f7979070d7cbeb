// 3D text: "Zentora 3D" in DejaVu Sans becomes one curve object per glyph
// contour whose control points are FreeType's outline of the glyph (read here
// straight from FreeType as the independent model), placed by the advances and
// the kerning; a string's objects hang under its first contour; a font that
// cannot be outlined fails the text with error {13, 48}, reported once.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "interchange/OutlineFontManager.h"
#include "interchange/Text3D.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "platform/win/Gdi.h"
#include "tests/model/ModelTestSupport.h"

namespace {

const char* const kText3DFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A segment of a contour: two points for a straight one, four for a cubic.
struct Text3DSegment {
  std::vector<double> xy;
  bool operator==(const Text3DSegment& o) const {
    if (xy.size() != o.xy.size()) return false;
    for (size_t i = 0; i < xy.size(); ++i)
      if (std::fabs(xy[i] - o.xy[i]) > 1e-6) return false;
    return true;
  }
};
using Text3DContour = std::vector<Text3DSegment>;

// The independent model: FreeType's outline decomposed, rounded to whole units
// as the text rules say (y taken downwards and back), quadratics raised to
// cubics.
struct Text3DModel {
  double pen = 0;
  double cx = 0, cy = 0;
  bool straight = true;
  std::vector<double> cubic;  // the contour's cubic chain
  Text3DContour segs;
  std::vector<std::pair<bool, Text3DContour>> contours;

  static double X(FT_Pos v) { return std::trunc(v / 64.0 + 0.5); }
  static double Y(FT_Pos v) { return -std::trunc(-v / 64.0 + 0.5); }
  void Add(double x1, double y1, double x2, double y2, double x3, double y3, bool line) {
    const double d1 = std::hypot(x1 - cx, y1 - cy), d2 = std::hypot(x2 - x1, y2 - y1),
                 d3 = std::hypot(x3 - x2, y3 - y2);
    if (d1 <= 1e-4 && d2 <= 1e-4 && d3 <= 1e-4) return;
    if (line)
      segs.push_back({{cx + pen, cy, x3 + pen, y3}});
    else
      segs.push_back({{cx + pen, cy, x1 + pen, y1, x2 + pen, y2, x3 + pen, y3}});
    if (!line) straight = false;
    cx = x3;
    cy = y3;
  }
  void End() {
    if (!segs.empty()) {
      // A curved contour keeps its straight pieces as cubics at thirds.
      if (!straight)
        for (Text3DSegment& s : segs)
          if (s.xy.size() == 4) {
            const double ax = s.xy[0], ay = s.xy[1], bx = s.xy[2], by = s.xy[3];
            s.xy = {ax, ay, ax + (bx - ax) / 3, ay + (by - ay) / 3, ax + 2 * (bx - ax) / 3, ay + 2 * (by - ay) / 3,
                    bx, by};
          }
      contours.emplace_back(straight, segs);
    }
    segs.clear();
    straight = true;
  }
  static int Move(const FT_Vector* to, void* u) {
    auto* m = static_cast<Text3DModel*>(u);
    m->End();
    m->cx = X(to->x);
    m->cy = Y(to->y);
    return 0;
  }
  static int Line(const FT_Vector* to, void* u) {
    auto* m = static_cast<Text3DModel*>(u);
    const double x = X(to->x), y = Y(to->y);
    m->Add(m->cx + (x - m->cx) / 3, m->cy + (y - m->cy) / 3, m->cx + 2 * (x - m->cx) / 3, m->cy + 2 * (y - m->cy) / 3,
           x, y, true);
    return 0;
  }
  static int Conic(const FT_Vector* c, const FT_Vector* to, void* u) {
    auto* m = static_cast<Text3DModel*>(u);
    const double qx = X(c->x), qy = Y(c->y), x = X(to->x), y = Y(to->y);
    m->Add(m->cx + 2.0 / 3 * (qx - m->cx), m->cy + 2.0 / 3 * (qy - m->cy), x + 2.0 / 3 * (qx - x),
           y + 2.0 / 3 * (qy - y), x, y, false);
    return 0;
  }
  static int Cubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void*) { return 1; }
};

// Two closed contours are the same when one's segments are the other's rotated.
bool Text3DSameContour(const Text3DContour& a, const Text3DContour& b) {
  if (a.size() != b.size()) return false;
  for (size_t r = 0; r < a.size(); ++r) {
    bool all = true;
    for (size_t i = 0; i < a.size() && all; ++i) all = a[i] == b[(i + r) % b.size()];
    if (all) return true;
  }
  return false;
}

CGObj* Text3DRootOf(CGObj*) { return ModelObjectRoot(); }

// An object's contour in world coordinates, as segments.
Text3DContour Text3DSegmentsOf(CGObj* object, bool* straight) {
  // The world matrix: the local matrices up to the object root.
  double world[16];
  object->GetLocalMatrix(world);
  for (TNode* up = object->parent; up != nullptr && dynamic_cast<CGObj*>(up) != nullptr; up = up->parent) {
    auto* o = dynamic_cast<CGObj*>(up);
    if (o == Text3DRootOf(object)) break;
    double parentLocal[16], product[16];
    o->GetLocalMatrix(parentLocal);
    MatMul4(world, parentLocal, product);
    std::memcpy(world, product, sizeof world);
  }
  auto toWorld = [&](const double* p, double* out) {
    for (int c = 0; c < 2; ++c) out[c] = p[0] * world[c] + p[1] * world[4 + c] + p[2] * world[8 + c] + world[12 + c];
  };
  std::vector<double> pts;
  int32_t n = 0;
  if (auto* line = dynamic_cast<CPolyLine*>(object)) {
    line->GetPointCount(&n);
    *straight = true;
  } else if (auto* curve = dynamic_cast<CBezier*>(object)) {
    n = curve->PointCount();
    *straight = false;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t part[2] = {2, i};
    double p[3], w[2];
    object->GetPoint(part, p);
    toWorld(p, w);
    pts.push_back(w[0]);
    pts.push_back(w[1]);
  }
  Text3DContour out;
  const int32_t step = *straight ? 1 : 3;
  for (int32_t i = 0; i + step < n; i += step)
    out.push_back({std::vector<double>(pts.begin() + 2 * i, pts.begin() + 2 * (i + step) + 2)});
  return out;
}

class Text3DTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "DejaVu Sans";
    StartModel();
    StartCurveObjects();
    MsClear();
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    EnsureCurrentLayer(model);
    StartWorkPlanes();
    InitTextOutlines();
    ClearTextErrorReported();
    std::strcpy(font.lfFaceName, "DejaVu Sans");
  }
  void TearDown() override {
    SetFontAttrib("", nullptr, 0.0);
    QuitWorkPlanes();
    model->Delete();
    QuitCurveObjects();
    QuitModel();
    ModelTest::TearDown();
  }
  CGModel* model = nullptr;
  LOGFONT font;
};

TEST_F(Text3DTest, ZentoraInDejaVuSansMatchesFreeTypesOutlinesAdvancesAndKerning) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  ASSERT_EQ(FT_New_Face(lib, kText3DFace, 0, &face), 0);
  // A cell height of 1000: the em is 1000 units scaled by em / (win ascent +
  // descent).
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const auto em =
      static_cast<FT_UInt>(std::lround(1000.0 * face->units_per_EM / (os2->usWinAscent + os2->usWinDescent)));
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, em), 0);

  // "AVTo" has kerned pairs in this face; "Zentora 3D" has none at this size.
  struct Case {
    const char* text;
    size_t glyphs;  // a blank has no outline
    bool kerned;
  };
  for (const Case& c : {Case{"Zentora 3D", 9, false}, Case{"AVTo", 4, true}}) {
    const std::string text = c.text;
    // The model of each glyph: its contours at the pen, then the pen moves on.
    std::vector<std::vector<std::pair<bool, Text3DContour>>> glyphs;
    Text3DModel m;
    FT_UInt previous = 0;
    bool kerned = false;
    for (char ch : text) {
      const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(ch));
      if (previous != 0) {
        FT_Vector k{0, 0};
        FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &k);
        m.pen += static_cast<double>((k.x + 32) >> 6);
        kerned = kerned || ((k.x + 32) >> 6) != 0;
      }
      ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP), 0);
      m.contours.clear();
      if (ch != ' ') {
        const FT_Outline_Funcs funcs{
            &Text3DModel::Move, &Text3DModel::Line, &Text3DModel::Conic, &Text3DModel::Cubic, 0, 0};
        ASSERT_EQ(FT_Outline_Decompose(&face->glyph->outline, &funcs, &m), 0);
        m.End();
      }
      if (!m.contours.empty()) glyphs.push_back(m.contours);
      m.pen += static_cast<double>((face->glyph->advance.x + 32) >> 6);
      previous = index;
    }
    EXPECT_EQ(kerned, c.kerned) << text;

    // A size of 1000 makes one font unit one model unit.
    SetFontAttrib("DejaVu Sans", &font, 1000.0);
    double point[3] = {0, 0, 0};
    ClearJournal(CurrentJournal());
    ASSERT_EQ(AddText(point, text.c_str()), 0);
    EXPECT_DOUBLE_EQ(point[0], m.pen);
    EXPECT_DOUBLE_EQ(point[1], 0.0);

    // One top object: the first contour of "Z"; each later glyph's first
    // contour under it, and a glyph's further contours under its first.
    std::vector<CGObj*> top;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) top.push_back(dynamic_cast<CGObj*>(n));
    ASSERT_EQ(top.size(), 1u);
    std::vector<CGObj*> glyphFirst{top[0]};
    // The first glyph's further contours hang under the top object too, before
    // the later glyphs' first contours.
    for (TNode* n = top[0]->firstChild; IsNodeLink(n); n = n->next) glyphFirst.push_back(dynamic_cast<CGObj*>(n));
    ASSERT_EQ(glyphs.size(), c.glyphs) << c.text;
    const size_t extraOfFirst = glyphs[0].size() - 1;
    std::vector<std::vector<CGObj*>> made(glyphs.size());
    made[0].push_back(top[0]);
    for (size_t i = 1; i <= extraOfFirst; ++i) made[0].push_back(glyphFirst[i]);
    ASSERT_EQ(glyphFirst.size(), extraOfFirst + glyphs.size());
    for (size_t g = 1; g < glyphs.size(); ++g) {
      CGObj* first = glyphFirst[extraOfFirst + g];
      made[g].push_back(first);
      for (TNode* n = first->firstChild; IsNodeLink(n); n = n->next) made[g].push_back(dynamic_cast<CGObj*>(n));
    }
    for (size_t g = 0; g < glyphs.size(); ++g) {
      ASSERT_EQ(made[g].size(), glyphs[g].size()) << "glyph " << g;
      for (size_t c = 0; c < glyphs[g].size(); ++c) {
        bool straight = false;
        const Text3DContour got = Text3DSegmentsOf(made[g][c], &straight);
        EXPECT_EQ(straight, glyphs[g][c].first) << "glyph " << g << " contour " << c;
        EXPECT_TRUE(Text3DSameContour(got, glyphs[g][c].second)) << "glyph " << g << " contour " << c;
      }
    }
    // One undo step takes the whole string away.
    UndoStep(CurrentJournal());
    EXPECT_EQ(model->objectRoot->firstChild, nullptr);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

TEST_F(Text3DTest, ABlankMovesThePenAndMakesNothing) {
  SetFontAttrib("DejaVu Sans", &font, 1000.0);
  double point[3] = {5, 0, 0};
  ASSERT_EQ(AddText(point, "  "), 0);
  EXPECT_EQ(model->objectRoot->firstChild, nullptr);
  EXPECT_GT(point[0], 5.0);
}

// The built-in faces are read from ZENTORA_FONT_DIR: a folder whose
// DejaVuSans.ttf is a damaged copy (its glyph data cut off) gives a font that
// cannot be outlined.
TEST_F(Text3DTest, ADamagedFontFileFailsTheTextWithItsErrorReportedOnce) {
  const std::string dir = std::string(::testing::TempDir()) + "text3d-damaged";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  for (const double keep : {0.0, 0.05, 0.3}) {
    FILE* in = std::fopen(kText3DFace, "rb");
    ASSERT_NE(in, nullptr);
    std::vector<char> bytes(1 << 21);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    FILE* out = std::fopen((dir + "/DejaVuSans.ttf").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, static_cast<size_t>(got * keep), out);
    std::fclose(out);
    setenv("ZENTORA_FONT_DIR", dir.c_str(), 1);
    GdiReset();
    ResetErrorHandler(kTextErrorClass);
    ClearTextErrorReported();
    SetFontAttrib("DejaVu Sans", &font, 1.0);
    double point[3] = {0, 0, 0};
    EXPECT_NE(AddText(point, "Zentora"), 0) << "kept " << keep;
    ErrRecord r{};
    ASSERT_NE(ErrGet(kTextErrorClass, &r), 0) << "kept " << keep;
    EXPECT_EQ(r.code, kTextErrorFailed);
    // Reported once until the flag is cleared.
    ResetErrorHandler(kTextErrorClass);
    EXPECT_NE(AddText(point, "Z"), 0);
    EXPECT_EQ(ErrGet(kTextErrorClass), 0);
    ClearTextErrorReported();
    EXPECT_NE(AddText(point, "Z"), 0);
    EXPECT_NE(ErrGet(kTextErrorClass), 0);
    ResetErrorHandler(kTextErrorClass);
  }
  unsetenv("ZENTORA_FONT_DIR");
  GdiReset();
  std::remove((dir + "/DejaVuSans.ttf").c_str());
}

TEST(Text3DOutlineManagerTest, NoManagerIsOpenAndAnOutlineAnswersNeverOpened) {
  EXPECT_EQ(OpenATM(), 0);
  EXPECT_EQ(GetATMVersion(), 0);
  EXPECT_EQ(GetATMOutline(nullptr, 'A', nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), kAtmNeverOpened);
  InitTextOutlines();
  EXPECT_EQ(GetATMState(), 0);
}

}  // namespace
