// The model-setting words run from scripts: the current object's transform ranges
// and the model colour with undo restoring the document byte for byte, the
// automatic working plane held off by the lock, the selection and view queries,
// and the refusal of bad arguments.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/Journal.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/EscapeCheck.h"
#include "model/services/ModelHost.h"
#include "model/words/ModelWords.h"
#include "model/services/RenderServices.h"
#include "model/words/ViewWords.h"
#include "model/objects/ObjectViewMatrices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Vect.h"
#include "tests/model/WordTestSupport.h"

namespace {

// Each slot gives a word's name, its argument pattern and its result type, with nullptr where
// nothing is returned. The scripts below show the pattern: "pr,pi" takes a real array and then a
// long array, so passing a real array for the second is refused.
const std::vector<ScriptWordSlot> kSlots = {
    {"SetObjectXRange", "pr,i", nullptr},  {"GetObjectXRange", "pr,pi", nullptr},
    {"SetObjectScaleRange", "pr,i", nullptr}, {"GetObjectScaleRange", "pr,pi", nullptr},
    {"SetModelColor", "pr", nullptr},     {"GetModelColor", "pr", nullptr},
    {"SetAutoWPtoView", "i", nullptr},    {"GetAutoWPtoView", "", "i"},
    {"SetWPlaneLock", "i", nullptr},      {"SingleObjectSelect", "", "i"},
    {"VectXform", "pr,pr,pr", nullptr},   {"GetModelNamePicture", "pc", nullptr},
    {"SetModelNamePicture", "pc", nullptr}, {"GetFinalRenderLevel", "", "i"},
    {"SetFinalRenderLevel", "i", nullptr},
    {"GetPrintMode", "", "i"},            {"SetPrintMode", "i", nullptr},
    {"SetModelFont", "pc,i,r", nullptr},  {"GetModelFont", "pc,pi,pr", nullptr},
    {"GetViewLock", "", "i"},             {"SetViewLock", "i", nullptr},
    {"SetViewToWP", "", nullptr},         {"SetViewMatrix", "", nullptr},
    {"CompareViewOrient", "", "i"},       {"CompareObjectOrient", "", "i"},
    {"SetViewToObjectFrame", "", nullptr},
    {"EnterSelectUpdate", "", nullptr},   {"EnterViewUpdate", "", nullptr},
    {"EnterLightUpdate", "", nullptr},    {"DoModelUpdates", "", nullptr},
    {"SetPropUpdateEnable", "i", nullptr},
    {"GetViewAperture", "pi", nullptr},   {"SetViewSizetoFit", "", nullptr},
    {"SetModelPicture", "i", nullptr},    {"GetModelPicture", "", "i"},
    {"PageModel", "", nullptr},
};

class ViewWordsTest : public WordTest {
 protected:
  // The base fixture runs first because it supplies the model. The box must hang in the tree and
  // be the current object before any script runs, since the range and colour words take no object
  // argument.
  void SetUp() override {
    WordTest::SetUp();
    box = Add(model->objectRoot, "box");
    model->currentObject = box;
    ResetModelWordState();
    StartWords(kSlots);
  }
  // A current view turned a quarter about X and moved, away from every frame the
  // words could give it.
  CGView* TurnedView() {
    auto* view = static_cast<CGView*>(CreateByTag(kTagView));
    view->Attach(model->viewGroup, kAttachLast);
    model->currentView = view;
    MatIdent(4, view->viewMatrix);
    MatRotateX(1.5707963267948966, view->viewMatrix);
    view->viewMatrix[12] = 30.0;
    // The matrix elements were written directly, so the inverse has to be recomputed here to agree
    // with them.
    view->UpdateInverse();
    return view;
  }
  CGObj* box = nullptr;
};

TEST_F(ViewWordsTest, RangesAndColourAreEditsThatUndoByteForByte) {
  // One script makes the edit and a second prints what the model then holds. In the colour case
  // c[2] is never set, so the sum 0.5 + 0.25 + 0 also shows that a script's array starts at zero.
  struct Case {
    const char* set;
    const char* read;
    const char* output;
  } cases[] = {
      {"real r[2]; r[0] = 0.0 - 2.0; r[1] = 3.0; SetObjectXRange(r, 1);",
       "real r[2]; long on[1]; GetObjectXRange(r, on); Print(r[0]); Print(r[1]); Print(on[0]);",
       "-2.000000\r\n3.000000\r\n1\r\n"},
      {"real r[2]; r[0] = 0.5; r[1] = 2.0; SetObjectScaleRange(r, 0);",
       "real r[2]; long on[1]; GetObjectScaleRange(r, on); Print(r[1]); Print(on[0]);", "2.000000\r\n0\r\n"},
      {"real c[3]; c[0] = 0.5; c[1] = 0.25; SetModelColor(c);", "real c[3]; GetModelColor(c); Print(c[0] + c[1] + c[2]);",
       "0.750000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // Taken before the edit, as this is the state that undo must bring back.
    const std::string before = Document();
    ASSERT_EQ(Run(c.set).error, 0);
    // The reading script declares its own arrays, so the printed values can only have come through
    // the model.
    const WordOutcome read = Run(c.read);
    EXPECT_EQ(read.error, 0);
    EXPECT_EQ(read.output, c.output);
    ExpectUndoRedo(before);
  }
}

TEST_F(ViewWordsTest, SettingsAndQueries) {
  // The transform case treats the point as a row vector with the translation in elements 12 to 14:
  // x = 1 * 2 = 2 and y = 1 * 1 + 5 = 6.
  ExpectPrinted({
      // A locked plane keeps the automatic alignment off.
      {"SetAutoWPtoView(0); SetWPlaneLock(1); SetAutoWPtoView(1); Print(GetAutoWPtoView());"
       "SetWPlaneLock(0); SetAutoWPtoView(1); Print(GetAutoWPtoView()); SetAutoWPtoView(0);",
       "0\r\n1\r\n"},
      {"Print(SingleObjectSelect());", "0\r\n"},
      {"real p[3]; real m[16]; real o[3]; m[0] = 2.0; m[5] = 1.0; m[10] = 1.0; m[15] = 1.0; m[13] = 5.0;"
       "p[0] = 1.0; p[1] = 1.0; VectXform(p, m, o); Print(o[0]); Print(o[1]);",
       "2.000000\r\n6.000000\r\n"},
      {"char n[] = \"sky.bmp\"; char t[16]; SetModelNamePicture(n); GetModelNamePicture(t); Print(t);",
       "sky.bmp\r\n"},
      {"SetFinalRenderLevel(3); Print(GetFinalRenderLevel());", "3\r\n"},
  });
  // The same query printed 0 above with nothing selected. With the box as the one selected object
  // it must answer 1.
  model->selection->AddObj(box, 1);
  EXPECT_EQ(Run("Print(SingleObjectSelect());").output, "1\r\n");
}

TEST_F(ViewWordsTest, BadArgumentsAnswerAScriptErrorAndChangeNothing) {
  const std::string before = Document();
  // The refusals cover colour parts outside the range (2.0 and -0.5), a range limit of 1e10, an
  // array of the wrong type, and a 19-character name read into 4 chars.
  ExpectRefused({
      "real c[3]; c[0] = 2.0; SetModelColor(c); Print(1);",
      "real c[3]; c[1] = 0.0 - 0.5; SetModelColor(c); Print(1);",
      "real r[2]; r[0] = 1000000000.0 * 10.0; SetObjectXRange(r, 1); Print(1);",
      "real r[2]; real on[1]; GetObjectXRange(r, on); Print(1);",
      "char n[] = \"a long picture name\"; char t[4]; SetModelNamePicture(n); GetModelNamePicture(t); Print(1);",
  });
  // The refused X range came with a 1 as its switch, so lock 0 still reading 0 shows that no part
  // of that call was applied.
  EXPECT_EQ(box->GetLock(0), 0);
  // In the last script the name is set before the read is refused, so it is cleared here before
  // the documents are compared.
  SetPictureName("");
  EXPECT_EQ(Document(), before);
}

TEST_F(ViewWordsTest, PrintModeFontAndViewLock) {
  TurnedView();
  // The view lock is kept as a plain on or off: 7 goes in and 1 comes back.
  ExpectPrinted({
      {"SetPrintMode(2); Print(GetPrintMode()); SetPrintMode(1); Print(GetPrintMode());", "2\r\n1\r\n"},
      {"char f[] = \"Serif\"; char g[64]; long r[1]; real z[1]; SetModelFont(f, 0, 12.5);"
       "GetModelFont(g, r, z); Print(g); Print(r[0]); Print(z[0]);",
       "Serif\r\n0\r\n12.500000\r\n"},
      {"SetViewLock(7); Print(GetViewLock()); SetViewLock(0); Print(GetViewLock());", "1\r\n0\r\n"},
  });
  // Refused are a negative size, the integer argument 12345, a 14-character font name read into 4
  // chars, and a real array where a long array is due.
  ExpectRefused({
      "char f[] = \"Serif\"; SetModelFont(f, 0, 0.0 - 1.0); Print(1);",
      "char f[] = \"Serif\"; SetModelFont(f, 12345, 10.0); Print(1);",
      "char f[] = \"Garamond Serif\"; char g[4]; long r[1]; real z[1]; SetModelFont(f, 0, 10.0);"
      "GetModelFont(g, r, z); Print(1);",
      "char g[64]; real r[1]; real z[1]; GetModelFont(g, r, z); Print(1);",
  });
  // A refusal does not roll back the statements before it: the third script's SetModelFont took
  // effect although its GetModelFont failed.
  EXPECT_STREQ(model->textFont, "Garamond Serif");
}

TEST_F(ViewWordsTest, TheViewTakesTheWorkingMatrixThePlaneOrTheObjectFrameUnlessLocked) {
  CGView* view = TurnedView();
  double turned[16];
  MatCopy(4, view->viewMatrix, turned);
  // Locked, the view keeps its place.
  ExpectPrinted({{"SetViewLock(1); SetViewMatrix(); SetViewToObjectFrame(); Print(CompareViewOrient());"
                  "SetViewLock(0);",
                  "0\r\n"}});
  // Compared exactly, because a locked view must not be written at all. The later checks allow for
  // rounding, since there the matrix is set anew.
  for (int32_t k = 0; k < 16; ++k) EXPECT_EQ(view->viewMatrix[k], turned[k]) << k;

  // With the lock off, the same word now takes effect. The working matrix is the identity here,
  // which the element check below confirms.
  ExpectPrinted({{"SetViewMatrix(); Print(CompareViewOrient());", "1\r\n"}});
  double identity[16];
  MatIdent(4, identity);
  for (int32_t k = 0; k < 16; ++k) EXPECT_NEAR(view->viewMatrix[k], identity[k], 1e-12) << k;
  EXPECT_EQ(view->deltaMatrix[0], 3.0);

  // The turned matrix is put back so that the next word has something to change, and a word that
  // did nothing would fail.
  MatCopy(4, turned, view->viewMatrix);
  view->UpdateInverse();
  ExpectPrinted({{"SetViewToWP();", ""}});
  double plane[16];
  // A view matrix carries world points into the view, so lining the view up with the plane means
  // taking the inverse of the plane's matrix.
  model->workPlane->GetWorkPlaneInverse(plane);
  for (int32_t k = 0; k < 16; ++k) EXPECT_NEAR(view->viewMatrix[k], plane[k], 1e-12) << k;

  // The object's frame seen from the turned view is turned; the view then takes it.
  MatCopy(4, turned, view->viewMatrix);
  view->UpdateInverse();
  // The box's matrix depends on the view, so it is refreshed after the view changes and before the
  // orientations are compared.
  UpdateObjMatrix(box);
  ExpectPrinted({{"Print(CompareObjectOrient()); SetViewToObjectFrame();", "0\r\n"}});
  UpdateObjMatrix(box);  // as the redraw does
  ExpectPrinted({{"Print(CompareObjectOrient());", "1\r\n"}});
  // Without a current view the setting words do nothing and the queries answer 0, with no script
  // error.
  model->currentView = nullptr;
  ExpectPrinted({{"SetViewMatrix(); SetViewToWP(); Print(CompareViewOrient()); Print(GetViewLock());", "0\r\n0\r\n"}});
}

// A drag opens one change, drawn in overlay style; another drag or a pause of more
// than twice the double-click time ends it and gives back the style from before.
TEST_F(ViewWordsTest, DragUpdatesOpenOneChangeAndEndItAfterAPause) {
  TurnedView();
  // The callbacks are plain function pointers and cannot capture locals, so the clock and style
  // are static. They are assigned afresh below because statics outlive one run of the test.
  static uint32_t clock;
  static int32_t style;
  clock = 1000;
  style = 5;
  RenderServices services{};
  services.getRenderStyle = [] { return style; };
  services.setRenderStyle = [](int32_t s) { style = s; };
  EscapeOps ops{};
  ops.tickCount = [] { return clock; };
  // The tables installed here are locals of this test, so the earlier ones are kept and must be
  // put back before it returns.
  const RenderServices* keptServices = SetRenderServices(&services);
  const EscapeOps* keptOps = SetEscapeOps(&ops);
  // A double-click time of 200 puts the limit at 400: a pause of 400 keeps the change open and 401
  // ends it.
  SetUpdateDoubleClickTime([]() -> uint32_t { return 200; });
  // The advance is added to the clock before the script runs, while mode and style are what must
  // hold after it. Mode 1 is a select drag, 2 a view drag, 3 a light drag and 0 no open change.
  struct Step {
    const char* script;
    uint32_t advance;
    int32_t styleBefore;  // -1: as it is
    int32_t mode;
    int32_t style;
  } steps[] = {
      {"EnterSelectUpdate();", 0, -1, 1, 1},
      {"EnterSelectUpdate();", 300, -1, 1, 1},  // only takes the time
      {"DoModelUpdates();", 400, -1, 1, 1},     // not more than twice 200 since
      {"EnterViewUpdate();", 0, -1, 2, 1},
      {"DoModelUpdates();", 401, -1, 0, 5},
      {"EnterLightUpdate();", 0, -1, 3, 5},
      {"EnterSelectUpdate();", 0, -1, 1, 1},
      {"EnterLightUpdate();", 0, -1, 3, 5},
      {"DoModelUpdates();", 500, -1, 0, 5},
      // A drag that finds the overlay style keeps the style saved before it.
      {"EnterViewUpdate();", 0, 1, 2, 1},
      {"DoModelUpdates();", 500, -1, 0, 5},
  };
  // The steps share one clock and one style, so their order matters. The second select at 1300
  // restarts the pause, so the update at 1700 is exactly 400 later and changes nothing. The view
  // drag then starts at 1700 and the update at 2101 ends it, bringing style 5 back. A light drag
  // opens a change but leaves the style alone.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.script);
    clock += step.advance;
    if (step.styleBefore >= 0) style = step.styleBefore;
    EXPECT_EQ(Run(step.script).error, 0);
    EXPECT_EQ(PendingUpdateMode(), step.mode);
    EXPECT_EQ(style, step.style);
  }
  EXPECT_EQ(Run("SetPropUpdateEnable(1);").error, 0);
  EXPECT_EQ(GetPropUpdateEnable(), 1);
  SetUpdateDoubleClickTime(nullptr);
  SetEscapeOps(keptOps);
  SetRenderServices(keptServices);
}

TEST_F(ViewWordsTest, TheApertureKeepsWithinTheWindow) {
  RenderServices services{};
  services.getViewRect = [](int32_t* r) {
    const int32_t whole[4] = {0, 0, 640, 480};
    std::copy(whole, whole + 4, r);
  };
  const RenderServices* kept = SetRenderServices(&services);
  // The client area is narrower than the renderer's 640 by 480 view but taller, so each direction
  // is limited by a different rectangle.
  SetWindowClientRectSource([](uint32_t, int32_t* r) {
    r[0] = r[1] = 0;
    r[2] = 300;
    r[3] = 900;
    return 1;
  });
  const char* read = "long r[4]; GetViewAperture(r); Print(r[2]); Print(r[3]);";
  EXPECT_EQ(Run(read).output, "640\r\n480\r\n");  // no window
  // Once the model has a window, the smaller value wins on each side: 300 of 640 and 300 by 480 in
  // all, since 480 is less than 900.
  model->window = 7;
  EXPECT_EQ(Run(read).output, "300\r\n480\r\n");
  // The word writes four longs, so an array of two is refused, as is a real array of the right
  // length.
  ExpectRefused({"long r[2]; GetViewAperture(r); Print(1);", "real r[4]; GetViewAperture(r); Print(1);"});
  model->window = 0;
  SetWindowClientRectSource(nullptr);
  SetRenderServices(kept);
}

TEST_F(ViewWordsTest, FittingTheViewIsOneUndoStepAndNothingOnAnEmptyModel) {
  // A quarter turn about X leaves viewMatrix[0] at 1, so after the fit that element shows the zoom
  // alone: 4 * 0.9 = 3.6.
  CGView* view = TurnedView();
  double turned[16];
  MatCopy(4, view->viewMatrix, turned);
  TNode* parent = nullptr;
  int32_t index = 0;
  // Taking out the box leaves nothing to fit. The word must then succeed without touching the
  // document.
  box->Detach(&parent, &index);
  const std::string empty = Document();
  EXPECT_EQ(Run("SetViewSizetoFit();").error, 0);
  EXPECT_EQ(Document(), empty);
  box->Attach(model->objectRoot, kAttachLast);
  // Taken only after the box is back, so that the undo check covers the fit and nothing else.
  const std::string before = Document();
  EXPECT_EQ(Run("SetViewSizetoFit();").error, 0);
  // Without a view rectangle the zoom is 4, less a tenth of margin.
  EXPECT_NEAR(view->viewMatrix[0], 3.6, 1e-9);
  ExpectUndoRedo(before);
}

// The camera the view looks through stands at its eye, far from the scene: the fit
// leaves it out and puts the scene's middle on the view's axis. Other bounds keep it.
TEST_F(ViewWordsTest, FittingTheViewLeavesOutTheCameraItLooksThrough) {
  CGView* view = TurnedView();
  const double unit[6] = {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0};
  std::copy(unit, unit + 6, box->bounds);
  CGObj* camera = Add(model->objectRoot, "camera");
  std::copy(unit, unit + 6, camera->bounds);
  camera->localMatrix[12] = -80.0;
  camera->localMatrix[13] = 100.0;
  camera->localMatrix[14] = 120.0;
  view->cameraObject = camera;
  struct Case {
    // Despite the name, 1 leaves the view's camera out of the bounds and 0 counts it in.
    int32_t withCamera;
    // The least x, y and z, then the greatest. The camera's unit box around (-80, 100, 120)
    // reaches from -81 in x and up to 101 and 121 in y and z, which gives the second case.
    double box[6];
  } cases[] = {{1, {-1.0, -1.0, -1.0, 1.0, 1.0, 1.0}}, {0, {-81.0, -1.0, -1.0, 1.0, 101.0, 121.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withCamera);
    double b[6];
    model->GetModelBounds(b, 1, c.withCamera);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(b[k], c.box[k], 1e-9) << k;
  }
  ASSERT_EQ(Run("SetViewSizetoFit();").error, 0);
  const double origin[3] = {0.0, 0.0, 0.0};
  double seen[3];
  // The box is centred on the origin, so the origin must land on the view's axis. Had the camera
  // counted, the middle would be (-40, 50, 60). Depth is not checked, as it does not affect the
  // centring.
  VectXform(3, origin, view->viewMatrix, seen);
  EXPECT_NEAR(seen[0], 0.0, 1e-9);
  EXPECT_NEAR(seen[1], 0.0, 1e-9);
  view->cameraObject = nullptr;
}

// The model keeps its own copy of a picture a script gives it; each change is an
// undo step, and a handle that names no block is refused.
TEST_F(ViewWordsTest, TheModelPictureIsACopyOfTheScriptsHandleWithUndo) {
  // Five bytes hold the four characters and the closing zero, which the string comparison below
  // relies on.
  const MemHandle given = MemNewHandle(5);
  std::memcpy(MemHandleDref(given), "sky!", 5);
  const std::string none = Document();
  ASSERT_EQ(Run("SetModelPicture(" + std::to_string(given) + ");").error, 0);
  const MemHandle kept = model->picture;
  ASSERT_NE(kept, 0u);
  EXPECT_NE(kept, given);
  EXPECT_EQ(MemHandleSize(kept), 5);
  EXPECT_STREQ(static_cast<const char*>(MemHandleDref(kept)), "sky!");
  // The script gets the number of the model's own copy, not of the handle it passed in.
  EXPECT_EQ(Run("Print(GetModelPicture());").output, std::to_string(kept) + "\r\n");
  // The script's handle is still its own.
  MemHandleRelease(given);
  // Releasing the script's block must leave the model's copy alive, which would fail if the two
  // shared storage.
  EXPECT_TRUE(MemHandleValid(kept));
  const std::string sky = Document();
  ASSERT_EQ(Run("SetModelPicture(0);").error, 0);
  EXPECT_EQ(model->picture, 0u);
  // This ends with the edit undone, so the picture is back under the same handle. The copy's block
  // therefore has to outlive its removal for as long as undo can return it.
  ExpectUndoRedo(sky);
  EXPECT_EQ(model->picture, kept);
  // One more step back undoes the first setting, which shows that each change was its own step.
  UndoStep(journal);
  EXPECT_EQ(Document(), none);
  // The first handle was released above and no longer names a block; -7 never did.
  ExpectRefused({"SetModelPicture(" + std::to_string(given) + "); Print(1);", "SetModelPicture(0 - 7); Print(1);"});
  EXPECT_EQ(model->picture, 0u);
}

// The printer and the renderer's view as the page layout sees them.
struct PageSetup {
  // Held at namespace scope so that the capture-free callbacks can read it. The printable area is
  // in printer dots, left, top, right, bottom, while the view's size is compared with pages
  // measured in points.
  int32_t printable[4];
  int32_t dpiX, dpiY;
  int32_t viewRight, viewBottom;
} gPage;

TEST_F(ViewWordsTest, PageModelTilesTheViewIntoPrinterPages) {
  RenderServices services{};
  services.getViewRect = [](int32_t* rect) {
    rect[0] = rect[1] = 0;
    rect[2] = gPage.viewRight;
    rect[3] = gPage.viewBottom;
  };
  const RenderServices* savedServices = SetRenderServices(&services);
  const PrinterPageSource savedPrinter = SetPrinterPageSource([](int32_t* printable, int32_t* x, int32_t* y) {
    std::copy(gPage.printable, gPage.printable + 4, printable);
    *x = gPage.dpiX;
    *y = gPage.dpiY;
    return true;
  });
  struct Case {
    PageSetup setup;
    double width, height;  // points
    // Pages are counted by rounding up: a view 613 wide on 612-point pages needs 2, while 1584
    // high on 792 needs exactly 2. At 150 by 300 dots per inch, 600 dots give 288 by 144 points,
    // so a 300 by 300 view takes 2 by 3.
    int32_t across, down;
  };
  const Case cases[] = {
      // A letter page at 300 dots per inch is 612 by 792 points.
      {{{0, 0, 2550, 3300}, 300, 300, 612, 792}, 612, 792, 1, 1},
      {{{0, 0, 2550, 3300}, 300, 300, 613, 1584}, 612, 792, 2, 2},
      {{{0, 0, 2550, 3300}, 300, 300, 1837, 1585}, 612, 792, 4, 3},
      {{{0, 0, 600, 600}, 150, 300, 300, 300}, 288, 144, 2, 3},
      {{{0, 0, 2550, 3300}, 300, 300, 0, 0}, 612, 792, 0, 0},
      // A printer without a resolution gives no pages.
      {{{0, 0, 2550, 3300}, 0, 300, 612, 792}, 0, 0, 0, 0},
  };
  // The cases run on the same model, so each must overwrite the layout of the one before, and the
  // case without a resolution must clear it.
  for (const Case& c : cases) {
    gPage = c.setup;
    // The printed 1 shows that the script ran on past PageModel, even where no pages result.
    EXPECT_EQ(Run("PageModel(); Print(1);").output, "1\r\n");
    EXPECT_DOUBLE_EQ(model->pageWidth, c.width);
    EXPECT_DOUBLE_EQ(model->pageHeight, c.height);
    EXPECT_EQ(model->pagesAcross, c.across) << c.setup.viewRight;
    EXPECT_EQ(model->pagesDown, c.down) << c.setup.viewBottom;
    EXPECT_EQ(model->printableRect[2], c.width > 0 ? c.setup.printable[2] : 0);
  }
  // Without a printer there is nothing to tile.
  SetPrinterPageSource(nullptr);
  Run("PageModel();");
  EXPECT_EQ(model->pagesAcross, 0);
  EXPECT_EQ(model->pagesDown, 0);
  SetPrinterPageSource(savedPrinter);
  SetRenderServices(savedServices);
}

}  // namespace
