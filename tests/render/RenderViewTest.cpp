// Render views against the real renderer library: allocation and reallocation, the
// fast-wire style, failures and the retry, the select stack, the document record
// and deletion.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/document/CGModel.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "render/CGRenderView.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

namespace {

// Fixture that starts the model, the render views and the real renderer library around each test.
// Ownership decides the cleanup: a render view added to a model goes with that model, while one
// from LooseView is deleted through the loose list. A test that deletes a loose view itself has to
// take it off the list before TearDown runs.
class RenderViewTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    StartModel();
    StartRenderViews();
    ResetRenderViewState();
    SetRendererLibraryFolder(GLIMRA_DIR);
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  }
  // The recorder is detached first, because deleting views closes renderers and those calls would
  // still be logged. Models and views are deleted while the library is loaded, and the current
  // record is cleared before the unload so that it does not outlive the library. The host
  // operations and the stream version are reset because single tests change them.
  void TearDown() override {
    SetRendererRecorder(nullptr, nullptr);
    for (CGModel* m : models) m->Delete();
    for (CGRenderView* v : loose) v->Delete();
    RdrSetCurrent(nullptr);
    QuitRenderViews();
    QuitModel();
    SetModelHostOps(nullptr);
    SetCurrentStreamVersion(0);
    ResetRenderViewState();
    UnloadRendererLibrary();
    SetRendererLibraryFolder(nullptr);
    ModelTest::TearDown();
  }

  // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns a pointer.
  CGModel* NewModel() {
    auto* model = CObject::New<CGModel>();
    EXPECT_EQ(model->InitModel(), 0);
    models.push_back(model);
    return model;
  }
  // Attaching at the end keeps the views in the order of the calls, which matters to the test that
  // checks the written position of a view.
  static CGLink* AddView(CGModel* model, const char* name) {
    auto* view = static_cast<CGLink*>(CreateByTag(kTagView));
    view->SetName(name);
    view->Attach(model->viewGroup, kAttachLast);
    return view;
  }
  // A render view of the model showing `shown`; the model owns it.
  static CGRenderView* ModelView(CGModel* model, CGLink* shown) {
    // The view has no renderer yet; a test calls InitRendererForSize before it asks for a record
    // or allocates with other settings.
    auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    rv->shownView = shown;
    model->AddRenderView(rv);
    return rv;
  }
  CGRenderView* LooseView() {
    auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    loose.push_back(rv);
    return rv;
  }

  // What the view's own renderer answers, with its record current for the question.
  static RdrRect OpenRect(const CGRenderView* rv) {
    // The previous record is put back afterwards, so a check made through this helper does not
    // disturb the current record that the select and delete tests look at.
    Renderer* previous = RdrGetCurrent();
    RdrSetCurrent(rv->RendererRecord());
    // Starting from -1 makes a query that writes nothing show up as a wrong rectangle instead of
    // passing for one at the origin.
    RdrRect r{-1, -1, -1, -1};
    RdrGetViewRect(&r);
    RdrSetCurrent(previous);
    return r;
  }
  static RdrInfo Info(const CGRenderView* rv) {
    Renderer* previous = RdrGetCurrent();
    RdrSetCurrent(rv->RendererRecord());
    RdrInfo info{};
    RdrGetInfo(&info);
    RdrSetCurrent(previous);
    return info;
  }
  static int32_t TypeOf(const CGRenderView* rv) {
    Renderer* previous = RdrGetCurrent();
    RdrSetCurrent(rv->RendererRecord());
    const int32_t type = GetRendererType();
    RdrSetCurrent(previous);
    return type;
  }
  // Both overloads turn four coordinates into a vector, so that gtest compares them in one step
  // and prints all four on a mismatch.
  static std::vector<int32_t> Rect(const RdrRect& r) { return {r.left, r.top, r.right, r.bottom}; }
  static std::vector<int32_t> Rect(const int32_t* r) { return {r[0], r[1], r[2], r[3]}; }

  // Lines are appended to what is already there. A test that checks for the absence of a call
  // clears the list first, or calls of an earlier case would count.
  void Record() { SetRendererRecorder(&Sink, &lines); }
  static void Sink(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  }
  // rfind with position 0 can only match at the start of a line, so a name occurring later in a
  // line does not count.
  bool Logged(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::vector<CGModel*> models;
  std::vector<CGRenderView*> loose;
  std::vector<std::string> lines;
};

// The corners are inclusive, so this is 512 by 342 pixels, the size a view gets when none is asked
// for.
const int32_t kDefaultRect[4] = {0, 0, 511, 341};

TEST_F(RenderViewTest, RendererForSizeOpensTheRectangleAtDepth24) {
  struct Case {
    int32_t width, height;
    std::vector<int32_t> rect;
  };
  // A size of 1 stands for the default on that axis alone: 1 by 200 gives a right edge of 511 but
  // a bottom edge of 199. Other sizes lose one because the corners are inclusive, so 640 by 480
  // ends at 639 and 479.
  const Case cases[] = {{1, 1, {0, 0, 511, 341}}, {640, 480, {0, 0, 639, 479}}, {1, 200, {0, 0, 511, 199}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    CGRenderView* rv = LooseView();
    ASSERT_EQ(rv->InitRendererForSize(c.width, c.height), 1);
    EXPECT_EQ(Rect(OpenRect(rv)), c.rect);
    EXPECT_EQ(Rect(rv->viewRect), c.rect);
    EXPECT_EQ(Info(rv).bitsPerPixel, 24);
    EXPECT_EQ(rv->GetDepth(), 24);
    EXPECT_EQ(rv->openValue, 6000);
    int32_t centre[2] = {};
    rv->GetViewCentre(centre);
    // Integer division rounds down: the default rectangle has its centre at 255, 170.
    EXPECT_EQ(centre[0], c.rect[2] / 2);
    EXPECT_EQ(centre[1], c.rect[3] / 2);
  }
}

TEST_F(RenderViewTest, OnlyChangedSettingsReallocate) {
  struct Case {
    const char* what;
    int32_t kind, depth;
    int32_t rect[4];
    int32_t open;
    bool reallocated;
    int32_t type;
  };
  // The rows are compared with the state set up by InitRendererForSize(1, 1): kind 1, depth 24,
  // the default rectangle and open value 6000. The plug-in row has to be run before the check
  // after the loop, which relies on the kind it leaves behind.
  const Case cases[] = {
      {"same", 1, 24, {0, 0, 511, 341}, 6000, false, 1},
      {"kind 0 keeps the kind", 0, 24, {0, 0, 511, 341}, 6000, false, 1},
      {"other rectangle", 1, 24, {0, 0, 99, 99}, 6000, true, 1},
      {"other depth", 1, 8, {0, 0, 511, 341}, 6000, true, 1},
      {"negative open value", 1, 24, {0, 0, 511, 341}, -6000, true, 1},
      {"plug-in kind", 2, 24, {0, 0, 511, 341}, 6000, true, 2},
  };
  CGRenderView* rv = LooseView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Goes back to the same settings for each row, before recording starts, so the log holds only
    // what AllocateRenderer does.
    ASSERT_EQ(rv->InitRendererForSize(1, 1), 1);
    lines.clear();
    Record();
    EXPECT_EQ(rv->AllocateRenderer(c.kind, c.depth, c.rect, c.open), 1);
    SetRendererRecorder(nullptr, nullptr);
    // Close and open are expected together or not at all: a kept renderer shows neither call.
    EXPECT_EQ(Logged("RdrClose"), c.reallocated);
    EXPECT_EQ(Logged("RdrOpen"), c.reallocated);
    EXPECT_EQ(Rect(OpenRect(rv)), Rect(c.rect));
    EXPECT_EQ(Info(rv).bitsPerPixel, c.depth);
    EXPECT_EQ(TypeOf(rv), c.type);
    EXPECT_EQ(Logged("RdrSetRedrawProc"), c.type == 2);
    // The sign only forces the reallocation and is not kept: -6000 is stored as 6000.
    EXPECT_EQ(rv->openValue, 6000);
  }
  // The plug-in kind became the program's: a first renderer is of that kind whatever
  // kind it asks for.
  CGRenderView* fresh = LooseView();
  ASSERT_EQ(fresh->InitRendererForSize(1, 1), 1);
  EXPECT_EQ(TypeOf(fresh), 2);
}

TEST_F(RenderViewTest, FastWireEntersDepthOneAndLeavingRestoresTheSavedDepth) {
  struct Case {
    int32_t depth, style, saved, newStyle;
    int32_t wantDepth, wantSaved;
    bool reallocated;
  };
  // Style 2048 is fast wire. In the third row the saved depth of 1 is raised to 8 for the new
  // renderer, yet savedDepth itself stays 1. In the last row neither style is fast wire, so the
  // saved 8 is ignored and the depth stays 24.
  const Case cases[] = {
      {24, 128, 8, 2048, 1, 24, true},   // entering keeps the old depth
      {1, 2048, 24, 128, 24, 24, true},  // leaving restores it
      {1, 2048, 1, 64, 8, 1, true},      // at least 8
      {8, 2048, 24, 16, 8, 24, false},   // a depth other than 1 stays, and so does the renderer
      {24, 128, 8, 64, 24, 8, false},    // between other styles the renderer stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " " << c.style << " -> " << c.newStyle);
    CGRenderView* rv = LooseView();
    ASSERT_EQ(rv->InitRendererForSize(1, 1), 1);
    ASSERT_EQ(rv->AllocateRenderer(1, c.depth, kDefaultRect, 6000), 1);
    // Style and saved depth are written directly, because going through SetViewRenderStyle could
    // change the depth and spoil the starting state of the row.
    rv->renderStyle = c.style;
    rv->savedDepth = c.saved;
    lines.clear();
    Record();
    rv->SetViewRenderStyle(c.newStyle);
    SetRendererRecorder(nullptr, nullptr);
    EXPECT_EQ(rv->GetViewRenderStyle(), c.newStyle);
    EXPECT_EQ(rv->GetDepth(), c.wantDepth);
    EXPECT_EQ(rv->savedDepth, c.wantSaved);
    EXPECT_EQ(Info(rv).bitsPerPixel, c.wantDepth);
    EXPECT_EQ(Logged("RdrClose"), c.reallocated);
    // The whole view is invalidated in every row, also where the renderer is kept.
    EXPECT_TRUE(Logged("RdrInvalidateRect 0 0 511 341"));
  }
}

TEST_F(RenderViewTest, FailedAllocationPostsTheErrorAndTheRetryFallsBack) {
  NewModel();  // the retry needs a current model
  struct Case {
    const char* what;
    int32_t depth;
    int32_t rect[4];
  };
  // The rows fail for different reasons: the first has a good rectangle but a depth without a
  // renderer, the second a good depth but inclusive corners that leave a width and height of zero.
  const Case cases[] = {
      {"no entry for the depth", 16, {0, 0, 99, 99}},
      {"empty rectangle", 24, {0, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGRenderView* rv = LooseView();
    // Gives the view known settings, 200 by 100 at depth 24, which the failed call must leave in
    // GetDepth.
    ASSERT_EQ(rv->InitRendererForSize(200, 100), 1);
    EXPECT_EQ(rv->AllocateRenderer(1, c.depth, c.rect, 6000), 0);
    ErrRecord error{};
    ASSERT_NE(ErrGet(kErrModel, &error), 0);
    EXPECT_EQ(error.severity, 2);
    EXPECT_EQ(error.code, 6);
    EXPECT_EQ(error.subcode, 6);
    EXPECT_EQ(error.flags, 128);
    ASSERT_NE(error.text, nullptr);
    EXPECT_STREQ(error.text, "Unable to allocate requested renderer");
    EXPECT_EQ(rv->GetDepth(), 24);  // not stored on failure
    // Clears the posted error, so that the check after the retry sees only what the retry leaves.
    ResetErrorHandler(kErrModel);

    // Sets the view up again, so the retry starts from a working renderer whatever the failed call
    // left behind.
    ASSERT_EQ(rv->InitRendererForSize(200, 100), 1);
    EXPECT_EQ(rv->AllocateRendererRetry(1, c.depth, c.rect, 6000), 1);
    // The first attempt inside the retry fails as above, but success with the earlier settings
    // must leave no error. The rectangle is then 0, 0, 199, 99 and not the requested one.
    EXPECT_EQ(ErrGet(kErrModel), 0);
    EXPECT_EQ(Rect(OpenRect(rv)), (std::vector<int32_t>{0, 0, 199, 99}));
    EXPECT_EQ(Info(rv).bitsPerPixel, 24);
    EXPECT_EQ(rv->GetDepth(), 24);
  }
  // Without a current model there is no second attempt.
  CGRenderView* rv = LooseView();
  ASSERT_EQ(rv->InitRendererForSize(200, 100), 1);
  // SetCurrentModel hands back the model that was current, which is kept so that it can be
  // restored at the end of the test.
  CGModel* current = SetCurrentModel(nullptr);
  EXPECT_EQ(rv->AllocateRendererRetry(1, 16, kDefaultRect, 6000), 0);
  EXPECT_NE(ErrGet(kErrModel), 0);
  ResetErrorHandler(kErrModel);
  SetCurrentModel(current);
}

TEST_F(RenderViewTest, DeselectRestoresThePreviousRenderViewAndItsRecord) {
  CGModel* model = NewModel();
  CGLink* front = AddView(model, "Front");
  CGLink* top = AddView(model, "Top");
  CGRenderView* a = ModelView(model, front);
  CGRenderView* b = ModelView(model, top);
  ASSERT_EQ(a->InitRendererForSize(64, 64), 1);
  ASSERT_EQ(b->InitRendererForSize(32, 32), 1);
  ASSERT_EQ(model->activeRenderView, a);
  // With no drawing view, the first select saves an empty entry. The stack then runs: b saves
  // none, a saves b, the deselect of a brings back b, and the deselect of b finds the empty entry.
  model->drawingRenderView = nullptr;

  b->SelectRenderView();
  EXPECT_EQ(RdrGetCurrent(), b->RendererRecord());
  EXPECT_EQ(model->drawingRenderView, b);
  a->SelectRenderView();
  EXPECT_EQ(RdrGetCurrent(), a->RendererRecord());
  a->DeselectRenderView();
  EXPECT_EQ(RdrGetCurrent(), b->RendererRecord());
  EXPECT_EQ(model->drawingRenderView, b);
  // Nothing was current before b: the main render view takes over.
  b->DeselectRenderView();
  EXPECT_EQ(RdrGetCurrent(), a->RendererRecord());
  EXPECT_EQ(model->drawingRenderView, a);
  // Each select was matched by one deselect, so both counts are back at zero.
  EXPECT_EQ(a->selectCount, 0);
  EXPECT_EQ(b->selectCount, 0);
}

TEST_F(RenderViewTest, SixteenSelectsInARowKeepFifteenOnTheStack) {
  CGModel* model = NewModel();
  CGLink* front = AddView(model, "Front");
  std::vector<CGRenderView*> views;
  for (int i = 0; i < 16; ++i) {
    views.push_back(ModelView(model, front));
    ASSERT_EQ(views.back()->InitRendererForSize(8, 8), 1);
  }
  // Makes the entry saved by the first select an empty one. View 0 saves none and view i saves
  // view i - 1, up to view 14, which fills the fifteenth and last place with view 13.
  model->drawingRenderView = nullptr;
  for (CGRenderView* v : views) v->SelectRenderView();
  EXPECT_EQ(model->drawingRenderView, views[15]);
  // The sixteenth select saved nothing: its deselect finds the fourteenth's entry.
  views[15]->DeselectRenderView();
  EXPECT_EQ(model->drawingRenderView, views[13]);
  EXPECT_EQ(RdrGetCurrent(), views[13]->RendererRecord());
  // Each deselect takes the entry on top, which is now one step off: view 14 brings back view 12,
  // view 2 brings back view 0, and view 1 takes the empty entry.
  for (int i = 14; i >= 1; --i) views[static_cast<size_t>(i)]->DeselectRenderView();
  EXPECT_EQ(model->drawingRenderView, views[0]);  // the main one, for the entry saved as none
  views[0]->DeselectRenderView();                 // an empty stack: the main one again
  EXPECT_EQ(model->drawingRenderView, views[0]);
  EXPECT_EQ(RdrGetCurrent(), views[0]->RendererRecord());
}

TEST_F(RenderViewTest, MakeCurrentEmptiesTheStackAndStaysSelected) {
  CGModel* model = NewModel();
  CGLink* front = AddView(model, "Front");
  CGLink* top = AddView(model, "Top");
  CGRenderView* a = ModelView(model, front);
  CGRenderView* b = ModelView(model, top);
  ASSERT_EQ(a->InitRendererForSize(64, 64), 1);
  ASSERT_EQ(b->InitRendererForSize(32, 32), 1);
  // Selected twice, so that the count of zero checked below can only come from emptying the whole
  // stack, not from a single deselect.
  a->SelectRenderView();
  a->SelectRenderView();
  b->renderStyle = RSTYLE_FASTWIRE;
  b->MakeCurrentRenderView();
  EXPECT_EQ(model->activeRenderView, b);
  EXPECT_EQ(model->drawingRenderView, b);
  // The model's current view follows the view shown by the new main render view.
  EXPECT_EQ(model->currentView, top);
  EXPECT_EQ(a->selectCount, 0);
  // The count of 1 is the select made by the call itself, which stays in force because a select
  // was active when it began.
  EXPECT_EQ(b->selectCount, 1);
  EXPECT_EQ(RdrGetCurrent(), b->RendererRecord());
  EXPECT_EQ(b->partialRedraw, 1);  // fast wire: the whole view is invalidated
  b->DeselectRenderView();
  EXPECT_EQ(model->drawingRenderView, a);  // the one current before, saved afresh
  // Already the main one and not selected: selected for the time of the call only.
  b->MakeCurrentRenderView();
  EXPECT_EQ(b->selectCount, 0);
}

TEST_F(RenderViewTest, RendererFromSettingsTakesTheMainViewElseThePreferences) {
  // Both objects are static so that the lambda can use the preferences without a capture, which it
  // needs to convert to a function pointer, and so that the host table still exists when TearDown
  // resets the pointer.
  static std::map<std::string, int32_t> prefs;
  static ModelHostOps host{};
  host.preferenceInt = [](const char* name, int32_t* out) -> int32_t {
    auto it = prefs.find(name);
    // Returning 0 leaves the output untouched and tells the caller that the preference is not set.
    if (it == prefs.end()) return 0;
    *out = it->second;
    return 1;
  };
  struct Case {
    std::map<std::string, int32_t> prefs;
    std::vector<int32_t> rect;
    int32_t depth;
  };
  // Without preferences the depth is 8, unlike the 24 of InitRendererForSize. A width or height of
  // 1 means the default here too, so the last row ends at 511, 341.
  const Case cases[] = {
      {{}, {0, 0, 511, 341}, 8},
      {{{"RenderDepth", 24}, {"RenderWidth", 640}, {"RenderHeight", 480}}, {0, 0, 639, 479}, 24},
      {{{"RenderWidth", 1}, {"RenderHeight", 1}}, {0, 0, 511, 341}, 8},
  };
  SetModelHostOps(&host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs.size());
    prefs = c.prefs;
    CGRenderView* rv = LooseView();
    ASSERT_EQ(rv->InitRendererFromSettings(), 1);
    EXPECT_EQ(Rect(OpenRect(rv)), c.rect);
    EXPECT_EQ(rv->GetDepth(), c.depth);
  }
  // With a main render view its settings win.
  prefs.clear();
  CGModel* model = NewModel();
  CGRenderView* main = ModelView(model, AddView(model, "Front"));
  ASSERT_EQ(main->AllocateRenderer(1, 8, kDefaultRect, 6000), 0);  // no record yet
  // Gives the main view 300 by 200 at depth 24. Both differ from the result without preferences,
  // 512 by 342 at depth 8, so the checks below show which source was used.
  ASSERT_EQ(main->InitRendererForSize(300, 200), 1);
  CGRenderView* rv = LooseView();
  ASSERT_EQ(rv->InitRendererFromSettings(), 1);
  EXPECT_EQ(Rect(OpenRect(rv)), (std::vector<int32_t>{0, 0, 299, 199}));
  EXPECT_EQ(rv->GetDepth(), 24);
}

TEST_F(RenderViewTest, ViewCentreStaysWhenFrozenOrUnchanged) {
  CGModel* model = NewModel();
  CGLink* front = AddView(model, "Front");
  CGRenderView* rv = ModelView(model, front);
  ASSERT_EQ(rv->InitRendererForSize(1, 1), 1);
  const int32_t flags = front->linkFlags;
  struct Case {
    int32_t frozen;
    int32_t point[2];
    std::vector<int32_t> want;
    bool told;
  };
  // The rows build on each other. The first repeats the starting centre of the default rectangle,
  // so the renderer is not told; the second moves it to 10, 20; the third sets bit 0x2 on the
  // shown view, which freezes the centre there.
  const Case cases[] = {
      {0, {255, 170}, {255, 170}, false},
      {0, {10, 20}, {10, 20}, true},
      {0x2, {30, 40}, {10, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point[0]);
    // Changes only bit 0x2 and keeps the other flags of the link as they were.
    front->linkFlags = (flags & ~0x2) | c.frozen;
    lines.clear();
    Record();
    rv->SetViewCentre(c.point);
    SetRendererRecorder(nullptr, nullptr);
    int32_t centre[2] = {};
    rv->GetViewCentre(centre);
    EXPECT_EQ((std::vector<int32_t>{centre[0], centre[1]}), c.want);
    EXPECT_EQ(Logged("RdrSetViewCenter"), c.told);
  }
  front->linkFlags = flags;
}

TEST_F(RenderViewTest, InvalidatingTheWholeViewMarksItsRectangle) {
  CGRenderView* rv = LooseView();
  ASSERT_EQ(rv->InitRendererForSize(1, 1), 1);
  Record();
  rv->InvalidateArea(nullptr);
  EXPECT_TRUE(Logged("RdrInvalidateRect 0 0 511 341"));
  EXPECT_TRUE(Logged("RdrSetHiliteColor -1"));
  EXPECT_EQ(rv->partialRedraw, 1);
  EXPECT_EQ(rv->dirtyRect[0], 65536);  // the area leaves the dirty rectangle alone
  // A null object stands for the whole view, so the dirty rectangle becomes the full view
  // rectangle, and the screen rectangle asked for below is the same.
  rv->InvalidateObject(nullptr);
  EXPECT_EQ(Rect(rv->dirtyRect), Rect(kDefaultRect));
  int32_t rect[4] = {};
  EXPECT_TRUE(rv->GetObjectScreenRect(nullptr, rect));
  EXPECT_EQ(Rect(rect), Rect(kDefaultRect));
}

// The record Write makes.
std::string WrittenBytes(CGRenderView* rv) {
  // The lambda checks that Write returns 0, while BytesWrittenBy collects what it puts on the
  // stream.
  return BytesWrittenBy([rv] { EXPECT_EQ(rv->Write(0), 0); });
}

// Reads the bytes: with a view, as its record at the version; else as eleven longs.
std::vector<int32_t> ReadBack(const std::string& bytes, CGRenderView* rv = nullptr, int32_t version = 0) {
  // These stay zero when a view does the reading, so the result is of use only in the form without
  // a view.
  std::vector<int32_t> longs(11);
  ReadFromBytes(bytes, [&] {
    if (rv != nullptr) {
      // The version stays set after the call; TearDown puts it back to 0.
      SetCurrentStreamVersion(version);
      EXPECT_EQ(rv->Read(0), 0);
    } else {
      EXPECT_EQ(ReadLongs(longs.data(), 11), 0);
    }
  });
  return longs;
}

TEST_F(RenderViewTest, WriteNamesTheKindOfItsOwnRenderer) {
  CGRenderView* own = LooseView();
  CGRenderView* plugIn = LooseView();
  ASSERT_EQ(own->InitRendererForSize(1, 1), 1);
  ASSERT_EQ(plugIn->InitRendererForSize(1, 1), 1);
  ASSERT_EQ(plugIn->AllocateRenderer(2, 24, kDefaultRect, 6000), 1);
  // The other view's renderer is made current on purpose. Entry 9 of the record must still name
  // the kind of the view being written, 1 here and 2 in the reverse case, and Write must leave the
  // current record as it found it.
  RdrSetCurrent(plugIn->RendererRecord());
  EXPECT_EQ(ReadBack(WrittenBytes(own))[9], 1);
  EXPECT_EQ(RdrGetCurrent(), plugIn->RendererRecord());
  RdrSetCurrent(own->RendererRecord());
  EXPECT_EQ(ReadBack(WrittenBytes(plugIn))[9], 2);
  EXPECT_EQ(RdrGetCurrent(), own->RendererRecord());
}

TEST_F(RenderViewTest, ResolveAfterReadOpensTheRendererOnTheShownView) {
  CGModel* model = NewModel();
  CGLink* front = AddView(model, "Front");
  CGLink* top = AddView(model, "Top");
  model->currentView = front;
  struct Case {
    int32_t style, depth;
    int32_t bits;
  };
  const Case cases[] = {{128, 24, 24}, {RSTYLE_FASTWIRE, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    // The source never opens a renderer: its fields are filled by hand and Write stores them as
    // they are.
    CGRenderView* source = LooseView();
    source->shownView = top;
    source->renderStyle = c.style;
    source->depth = c.depth;
    const int32_t rect[4] = {0, 0, 99, 79};
    std::memcpy(source->viewRect, rect, sizeof rect);
    const std::string bytes = WrittenBytes(source);
    EXPECT_EQ(ReadBack(bytes)[0], 3);  // the shown view's position, after the group's first view
    auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    model->AddRenderView(rv);
    // Makes this the main render view, as only then is the model's current view expected to follow
    // it when the references are resolved.
    model->activeRenderView = rv;
    ReadBack(bytes, rv, 0x2108);
    // Runs after the read, once the stored position and settings are in place; the shown view and
    // the open renderer are checked only after it.
    rv->ResolveRefs();
    EXPECT_EQ(rv->shownView, top);
    EXPECT_EQ(model->currentView, top);  // the main render view's view
    EXPECT_EQ(rv->GetViewRenderStyle(), c.style);
    EXPECT_EQ(Rect(OpenRect(rv)), Rect(rect));
    EXPECT_EQ(Info(rv).bitsPerPixel, c.bits);
    EXPECT_EQ(rv->openValue, 6000);
    // Back to the first view, so that the next row again has to change the current view to pass.
    model->currentView = front;
  }
  // Without a model there is nothing to find and nothing to compare.
  CGRenderView* alone = LooseView();
  // Only right and bottom are set, and left and top are expected to be zero already, giving a view
  // of 64 by 64.
  alone->viewRect[2] = 63;
  alone->viewRect[3] = 63;
  alone->ResolveRefs();
  EXPECT_EQ(alone->shownView, nullptr);
  EXPECT_EQ(Rect(OpenRect(alone)), (std::vector<int32_t>{0, 0, 63, 63}));
}

TEST_F(RenderViewTest, DeleteClosesTheRendererAndKeepsAnotherCurrentRecord) {
  CGRenderView* first = LooseView();
  CGRenderView* second = LooseView();
  ASSERT_EQ(first->InitRendererForSize(1, 1), 1);
  ASSERT_EQ(second->InitRendererForSize(1, 1), 1);
  // The test deletes both views itself, so TearDown must not find them in the list and delete them
  // a second time.
  loose.clear();
  Record();
  // With the first view's record current, deleting the second must close its renderer without
  // touching the current record.
  RdrSetCurrent(first->RendererRecord());
  second->Delete();
  EXPECT_TRUE(Logged("RdrClose"));
  EXPECT_EQ(RdrGetCurrent(), first->RendererRecord());
  first->Delete();
  EXPECT_EQ(RdrGetCurrent(), nullptr);  // its own record was current
}

}  // namespace
