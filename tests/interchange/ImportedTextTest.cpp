// Text in imported drawings becomes 3D text: an EPS text show and a metafile TextOut
// make curve objects from DejaVu Sans's outlines on the baseline where the file puts
// the text, at the file's size, turned with the text's frame; the whole import is
// one undo step.
//
// DejaVu Sans's "I" is the box x 201..403, y 0..1493 of a 2048 em, and the font's cell
// (win ascent 1901 + descent 483 = 2384 units) is the text size: per unit of size
// the glyph spans x 0.0843..0.1690 from the pen and y 0..0.6263 above the baseline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/Journal.h"
#include "curves/CBezier.h"
#include "curves/CPolyline.h"
#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/GeometryBuilder.h"
#include "interchange/ImportRun.h"
#include "interchange/MetafileReader.h"
#include "interchange/Text3D.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/MatrixStack.h"
#include "tests/model/ModelTestSupport.h"

namespace {

constexpr double kImportedILeft = 201.0 / 2384.0, kImportedIRight = 403.0 / 2384.0,
                 kImportedITop = 1493.0 / 2384.0;
// Outline points are whole units of a 1000-unit cell.
constexpr double kImportedTextTol = 0.0015;

int32_t gImportedTextOn = 1;

const ModelHostOps kImportedTextHost = [] {
  ModelHostOps h{};
  h.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
    if (std::strcmp(name, "ImportText") != 0) return 0;
    *out = gImportedTextOn;
    return 1;
  };
  return h;
}();

struct ImportedBox {
  double x0 = 1e300, y0 = 1e300, z0 = 1e300, x1 = -1e300, y1 = -1e300, z1 = -1e300;
  int objects = 0;
};

// The world box of every curve under `parent` (its local matrices multiplied up).
void ImportedTextGather(TNode* parent, const double* parentWorld, ImportedBox& box) {
  for (TNode* n = parent->firstChild; IsNodeLink(n); n = n->next) {
    auto* o = dynamic_cast<CGObj*>(n);
    if (o == nullptr) continue;
    double local[16], world[16];
    o->GetLocalMatrix(local);
    MatMul4(local, parentWorld, world);
    int32_t count = 0;
    if (auto* line = dynamic_cast<CPolyLine*>(o))
      line->GetPointCount(&count);
    else if (auto* curve = dynamic_cast<CBezier*>(o))
      count = curve->PointCount();
    if (count > 0) ++box.objects;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t part[2] = {2, i};
      double p[3];
      o->GetPoint(part, p);
      double w[3];
      for (int c = 0; c < 3; ++c) w[c] = p[0] * world[c] + p[1] * world[4 + c] + p[2] * world[8 + c] + world[12 + c];
      box.x0 = std::min(box.x0, w[0]), box.x1 = std::max(box.x1, w[0]);
      box.y0 = std::min(box.y0, w[1]), box.y1 = std::max(box.y1, w[1]);
      box.z0 = std::min(box.z0, w[2]), box.z1 = std::max(box.z1, w[2]);
    }
    ImportedTextGather(o, world, box);
  }
}

// Independent metafile bytes: a placeable header of 72 units per inch, the standard
// header, the records, the end record.
class ImportedTextWmf {
 public:
  ImportedTextWmf& Raw(uint16_t function, const std::vector<uint8_t>& bytes) {
    Long(static_cast<uint32_t>(3 + bytes.size() / 2), records_);
    Word(function, records_);
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  std::string Bytes() const {
    std::vector<uint8_t> out;
    Long(0x9AC6CDD7u, out);
    for (int i = 0; i < 5; ++i) Word(0, out);
    Word(72, out);
    Long(0, out);
    Word(0, out);
    std::vector<uint8_t> records = records_;
    Long(3, records);
    Word(0, records);
    Word(1, out);
    Word(9, out);
    Word(0x300, out);
    Long(static_cast<uint32_t>(9 + records.size() / 2), out);
    Word(0, out);
    Long(0, out);
    Word(0, out);
    out.insert(out.end(), records.begin(), records.end());
    return std::string(out.begin(), out.end());
  }

 private:
  static void Word(uint16_t v, std::vector<uint8_t>& out) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Long(uint32_t v, std::vector<uint8_t>& out) {
    Word(static_cast<uint16_t>(v & 0xFFFF), out);
    Word(static_cast<uint16_t>(v >> 16), out);
  }
  std::vector<uint8_t> records_;
};

class ImportedTextTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "DejaVu Sans";
    StartModel();
    StartCurveObjects();
    ResetDriverTables();
    MsClear();
    gImportedTextOn = 1;
    previousHost = SetModelHostOps(&kImportedTextHost);
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    EnsureCurrentLayer(model);
    StartWorkPlanes();
    InitTextOutlines();
    ClearTextErrorReported();
    SetFontAttrib("", nullptr, 0.0);
    InstallGeometryBuilder();
    previousSink = SetMetafileTextSink(&PlaceMetafileText);
  }
  void TearDown() override {
    SetMetafileTextSink(previousSink);
    ResetGeometryBuilder();
    ResetDriverTables();
    SetFontAttrib("", nullptr, 0.0);
    QuitWorkPlanes();
    SetModelHostOps(previousHost);
    model->Delete();
    QuitCurveObjects();
    QuitModel();
    std::filesystem::remove(path);
    ModelTest::TearDown();
  }
  ImportedBox Box() const {
    double identity[16];
    MatIdent(4, identity);
    ImportedBox box;
    ImportedTextGather(model->objectRoot, identity, box);
    return box;
  }
  static int32_t Code(int32_t errorClass) {
    ErrRecord r{};
    return ErrGet(errorClass, &r) ? r.code : 0;
  }

  CGModel* model = nullptr;
  const ModelHostOps* previousHost = nullptr;
  MetafileTextSink previousSink = nullptr;
  const std::string path = (std::filesystem::temp_directory_path() / ("zentora-imported-text-" + std::to_string(getpid()) + ".tmp")).string();
};

TEST_F(ImportedTextTest, AnEpsTextShowBecomesCurvesOnItsBaselineInItsFrame) {
  struct Case {
    const char* frame;  // a b c d tx ty of the text matrix
    double x0, x1, y0, y1;  // the glyph's box in model inches
  };
  // A 72-point text is one inch; page (144, 72) lands at (-21.5, -21).
  const double px = 144.0 / 72.0 + kIllustrationOffsetX, py = 72.0 / 72.0 + kIllustrationOffsetY;
  const Case cases[] = {
      {"1 0 0 1 144 72", px + kImportedILeft, px + kImportedIRight, py, py + kImportedITop},
      // Turned a quarter counter-clockwise: the glyph rises along y, its height points to -x.
      {"0 1 -1 0 144 72", px - kImportedITop, px, py + kImportedILeft, py + kImportedIRight},
  };
  for (const Case& c : cases) {
    std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\r%%EndProlog\r/DejaVuSans 72 Tf " << c.frame
                        << " 0 Tp (I) Tx\r%%Trailer\r";
    ClearJournal(CurrentJournal());
    ASSERT_EQ(RunImport(DriverKind::kEpsBuilder, path.c_str()), 1);
    EXPECT_EQ(Code(kErrModel), 0) << c.frame;
    EXPECT_EQ(BuilderMadeCount(), 1) << c.frame;
    const ImportedBox box = Box();
    EXPECT_EQ(box.objects, 1) << c.frame;  // the "I" is one straight contour
    EXPECT_NEAR(box.x0, c.x0, kImportedTextTol) << c.frame;
    EXPECT_NEAR(box.x1, c.x1, kImportedTextTol) << c.frame;
    EXPECT_NEAR(box.y0, c.y0, kImportedTextTol) << c.frame;
    EXPECT_NEAR(box.y1, c.y1, kImportedTextTol) << c.frame;
    EXPECT_NEAR(box.z0, 0.0, 1e-9) << c.frame;
    EXPECT_NEAR(box.z1, 0.0, 1e-9) << c.frame;
    // The user's working plane and font settings are as they were.
    double origin[3], h[3], v[3];
    GetWPOrientation(origin, h, v);
    EXPECT_EQ(origin[0], 0.0);
    EXPECT_EQ(h[0], 1.0);
    EXPECT_EQ(v[1], 1.0);
    EXPECT_EQ(TextFontRecord(), nullptr);
    EXPECT_EQ(TextFontSize(), 0.0);
    // One undo takes the text away with the rest of the import.
    UndoStep(CurrentJournal());
    EXPECT_EQ(model->objectRoot->firstChild, nullptr) << c.frame;
  }
}

TEST_F(ImportedTextTest, EpsTextWithoutImportTextMakesNothing) {
  gImportedTextOn = 0;
  std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\r%%EndProlog\r/F 72 Tf 1 0 0 1 0 0 0 Tp (I) Tx\r%%Trailer\r";
  ASSERT_EQ(RunImport(DriverKind::kEpsBuilder, path.c_str()), 1);
  EXPECT_EQ(model->objectRoot->firstChild, nullptr);
  EXPECT_EQ(Code(kErrModel), kModelErrNothingImported);
  ResetErrorHandler(kErrModel);
}

// A string that does not fit the pending characters places them first: every
// character is made.
TEST_F(ImportedTextTest, ALongTextStringIsPlacedInPartsAndNothingIsLost) {
  DriverTableOf(DriverKind::kPlainBuilder)->ReadFile = [](const char*) -> int32_t {
    DriverTable* t = CurrentDriverTable();
    const std::string word(kBuilderTextMax - 1, 'I');
    const Box2 box{0, 72, 72, 0};
    t->BeginText(&box);
    t->SetTextSize(72);
    t->TextString(word.c_str());
    t->TextString(word.c_str());
    t->EndText();
    return 0;
  };
  ASSERT_EQ(RunImport(DriverKind::kPlainBuilder, "drawing"), 1);
  EXPECT_EQ(Code(kErrModel), 0);
  EXPECT_EQ(BuilderMadeCount(), 2);
  EXPECT_EQ(Box().objects, 2 * (kBuilderTextMax - 1));
}

TEST_F(ImportedTextTest, AMetafileTextOutBecomesCurvesAtItsPointInItsFontsSize) {
  ImportedTextWmf w;
  // CreateFontIndirect: a cell height of 72 units (one inch), the face after 18 bytes.
  std::vector<uint8_t> font(18, 0);
  font[0] = 72;
  const std::string face = "DejaVu Sans";
  font.insert(font.end(), face.begin(), face.end());
  font.resize(18 + 32, 0);
  w.Raw(0x02FB, font);
  // TextOut "I" at (x 144, y 72): one byte, one padding byte, then y and x.
  w.Raw(0x0521, {1, 0, 'I', 0, 72, 0, 144, 0});
  {
    std::ofstream out(path, std::ios::binary);
    const std::string bytes = w.Bytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ClearJournal(CurrentJournal());
  ASSERT_EQ(RunImport(DriverKind::kWmfBuilder, path.c_str()), 1);
  // Made curves count: a file of text alone is not an empty import.
  EXPECT_EQ(Code(kErrModel), 0);
  // One unit is a point, 0.013888 of an inch; y runs down the page.
  const double size = 72 * 0.013888, x = 144 * 0.013888, y = -72 * 0.013888;
  const ImportedBox box = Box();
  EXPECT_EQ(box.objects, 1);
  EXPECT_NEAR(box.x0, x + size * kImportedILeft, kImportedTextTol);
  EXPECT_NEAR(box.x1, x + size * kImportedIRight, kImportedTextTol);
  EXPECT_NEAR(box.y0, y, kImportedTextTol);
  EXPECT_NEAR(box.y1, y + size * kImportedITop, kImportedTextTol);
  UndoStep(CurrentJournal());
  EXPECT_EQ(model->objectRoot->firstChild, nullptr);
}

}  // namespace
