/*
 * Tests the application's global values, the trace records their setters write, the chain of
 * command and the document time. Values live in the shared block, which is reset around each test
 * so that the getters start from zero. SetUp connects a sink that collects records and raises the
 * module's flag, but tracing itself starts only when a test calls TraceOn. Document time is not
 * kept in the block: it goes through a table of operations, here backed by gTime.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AnimationServices.h"
#include "core/CObject.h"
#include "core/GlobVars.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Trace.h"
#include "CoreTestSupport.h"

namespace {

void Collect(const char* line, int32_t length, void* lines) {
  // Goes by the given length and does not count on a terminator.
  static_cast<std::vector<std::string>*>(lines)->emplace_back(line, static_cast<size_t>(length));
}

class GlobVarsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitStream();
    SetTraceSink(Collect, &records);
    // The flag outlives the test, so its earlier value is kept for TearDown to put back.
    previousFlag = SetTraceFlag(kGlobVarsTraceFlag, 1);
  }
  void TearDown() override {
    // Tracing ends while the sink is still connected. The sink must then go, because it points to
    // records, which dies with the fixture.
    QuitTrace();
    SetTraceFlag(kGlobVarsTraceFlag, previousFlag);
    SetTraceSink(nullptr, nullptr);
    QuitStream();
    ResetRealGlobalBlock();
    CoreTest::TearDown();
  }
  static void TraceOn() { InitTrace(kTraceWindow); }
  static std::string Hex32(uint32_t v) {
    // Eight digits and the terminator.
    char b[9];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
  }
  std::vector<std::string> records;
  int32_t previousFlag = 0;
};

TEST_F(GlobVarsTest, GettersAnswerZeroBeforeAnySetter) {
  EXPECT_EQ(GetAppInstance(), 0u);
  EXPECT_EQ(GetResInstance(), 0u);
  EXPECT_EQ(GetClipFormat(), 0u);
  EXPECT_EQ(GetModalParent(), 0u);
  EXPECT_EQ(GetEditUI(), 0);
  EXPECT_EQ(GetTraceOn(), 0);
  EXPECT_EQ(GetErrorFlag(), 0);
  EXPECT_EQ(GetGopher(), nullptr);
  EXPECT_EQ(GetApp(), nullptr);
  EXPECT_EQ(GetDesktop(), nullptr);
  EXPECT_EQ(GetNotify(), nullptr);
  EXPECT_EQ(GetJournal(), nullptr);
  EXPECT_EQ(GetTemplate(), nullptr);
  EXPECT_EQ(GetRenderNode(), nullptr);
  EXPECT_EQ(GetCurveScratch(), 0u);
  EXPECT_EQ(GetAppDataDict(), nullptr);
  EXPECT_EQ(GetBuiltinsDict(), nullptr);
  EXPECT_EQ(GetDynamicsDict(), nullptr);
  EXPECT_EQ(GetClassDict(), nullptr);
  EXPECT_EQ(GetAnimPlaying(), 0);
  EXPECT_EQ(GetPromptTextHook(), nullptr);
}

TEST_F(GlobVarsTest, SettersStoreInTheSharedBlock) {
  CObject* panel = CObject::New<CObject>();
  // The block is read directly as well as through getters. A setter and getter that agreed on the
  // wrong field would otherwise pass.
  SharedGlobalBlock* block = GetRealGlobalAddr();
  SetGopher("EPanel", panel);
  SetJournal("Applicat", panel);
  SetModalParent("Browser", 0x1234);
  SetClipFormat("PModlApp", 0xC001);
  SetErrorFlag("OffsetBezierCurve", 1);
  SetRenderNode(panel);
  SetCurveScratch(77);
  SetPrintAspect(1.25);
  SetBltRev(1);
  SetAnimPlaying(1);
  EXPECT_EQ(block->gopher, panel);
  EXPECT_EQ(GetGopher(), panel);
  EXPECT_EQ(block->journal, panel);
  EXPECT_EQ(block->modalParent, 0x1234u);
  EXPECT_EQ(block->clipFormat, 0xC001);
  EXPECT_EQ(GetErrorFlag(), 1);
  EXPECT_EQ(block->renderNode, panel);
  EXPECT_EQ(block->curveScratch, 77u);
  EXPECT_EQ(block->printAspect, 1.25);
  EXPECT_EQ(block->bltRev, 1);
  EXPECT_EQ(GetAnimPlaying(), 1);
  EXPECT_TRUE(records.empty()) << "tracing is off";
  panel->Delete();
}

TEST_F(GlobVarsTest, TracedSetterWritesOneRecord) {
  TraceOn();
  CObject* panel = CObject::New<CObject>();
  SetGopher("EPanel", panel);
  ASSERT_EQ(records.size(), 1u);
  // An object is traced by its id, not by its address, as eight hex digits.
  EXPECT_EQ(records[0], "GlobVars: Set Global::gopher by EPanel, value = " + Hex32(panel->GetObjectId()));
  EXPECT_EQ(GetGopher(), panel);
  panel->Delete();
}

struct TraceCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*set)();
  const char* line;
};

TEST_F(GlobVarsTest, EachTracedFieldHasItsTextAndValueForm) {
  // The forms differ by field. An instance shows its low word, so 0x10005 gives 5; a clip format
  // is written in hex without padding to eight digits, a modal parent with it. The edit flag
  // becomes T or F, with 5 counting as T, and a null object gives eight zeros.
  const TraceCase cases[] = {
      {"appInstance", [] { SetAppInstance("X", 0x10005); }, "appInstance by X, value = 5"},
      {"resInstance", [] { SetResInstance("X", 3); }, "resInstance by X, value = 3"},
      {"clipFormat", [] { SetClipFormat("X", 0xC0DE); }, "clipFormat by X, value = C0DE"},
      {"modalParent", [] { SetModalParent("X", 0xAB); }, "modalParent by X, value = 000000AB"},
      {"editUI on", [] { SetEditUI("X", 5); }, "editUI by X, value = T"},
      {"editUI off", [] { SetEditUI("X", 0); }, "editUI by X, value = F"},
      {"app", [] { SetApp("X", nullptr); }, "app by X, value = 00000000"},
      {"desktop", [] { SetDesktop("X", nullptr); }, "desktop by X, value = 00000000"},
      {"notify", [] { SetNotify("X", nullptr); }, "notify by X, value = 00000000"},
      {"journal", [] { SetJournal("X", nullptr); }, "journal by X, value = 00000000"},
      {"template", [] { SetTemplate("X", nullptr); }, "template by X, value = 00000000"},
  };
  TraceOn();
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    records.clear();
    c.set();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], std::string("GlobVars: Set Global::") + c.line);
  }
  EXPECT_EQ(GetEditUI(), 0);
  // Only the trace text was shortened; the stored instance still has all its bits.
  EXPECT_EQ(GetAppInstance(), 0x10005u);
}

TEST_F(GlobVarsTest, NoRecordWhenTheModuleFlagIsOffOrTracingIsOff) {
  TraceOn();
  // A record needs both the module's flag and running tracing. Each is switched off in turn, and
  // the value must be stored all the same.
  SetTraceFlag(kGlobVarsTraceFlag, 0);
  SetEditUI("EPanel", 1);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(GetEditUI(), 1);
  SetTraceFlag(kGlobVarsTraceFlag, 1);
  QuitTrace();
  SetEditUI("EPanel", 0);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(GetEditUI(), 0);
  // Neither is the error word traced.
  TraceOn();
  SetErrorFlag("X", 1);
  EXPECT_TRUE(records.empty());
}

TEST_F(GlobVarsTest, PromptTextIsEmptyWithoutAHook) {
  // The old text must be gone afterwards: without a hook the buffer is emptied, not left alone.
  char text[32] = "junk";
  GetPromptText(text, 1, 2, 3);
  EXPECT_STREQ(text, "");
  SetPromptTextHook([](char* buffer, int16_t group, int16_t number, int32_t value) {
    // The hook is told no size, so the 32 here has to match the caller's buffer.
    std::snprintf(buffer, 32, "%d.%d.%d", group, number, static_cast<int>(value));
  });
  GetPromptText(text, 1, 2, 3);
  EXPECT_STREQ(text, "1.2.3");
}

class Officer : public CObject {
 public:
  // Public because RemakeInPlace calls the destructor directly.
  ~Officer() override = default;
};

// The chain of command: stored and read back as given, untraced; a superior that is
// gone reads as none even when a new object has its address.
TEST_F(GlobVarsTest, SuperiorsFormTheChainOfCommand) {
  Officer* view = CObject::New<Officer>();
  Officer* window = CObject::New<Officer>();
  Officer* app = CObject::New<Officer>();
  EXPECT_EQ(GetSuperior(view), nullptr);
  // Tracing runs from here on so that the empty records below mean something.
  TraceOn();
  SetSuperior(view, window);
  SetSuperior(window, app);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(GetSuperior(view), window);
  EXPECT_EQ(GetSuperior(window), app);
  EXPECT_EQ(GetSuperior(app), nullptr);
  // An object has one superior, so the new one replaces window.
  SetSuperior(view, app);
  EXPECT_EQ(GetSuperior(view), app);
  SetSuperior(view, nullptr);
  EXPECT_EQ(GetSuperior(view), nullptr);

  // The first of two cases: here the superior is replaced by a new object at the same address. The
  // link must go by the identity of the object, not by the address alone.
  Officer* other = RemakeInPlace(app);
  EXPECT_EQ(other, app);
  EXPECT_EQ(GetSuperior(window), nullptr) << "the new object at the old address is nobody's superior";
  Officer* reborn = RemakeInPlace(window);
  EXPECT_EQ(GetSuperior(reborn), nullptr) << "nor does it inherit the old object's superior";
  // app and window are the same addresses as other and reborn, so each block is deleted once,
  // under its new name.
  for (Officer* o : {view, reborn, other}) o->Delete();
}

// A time base standing in for the current model's.
struct FakeTime {
  bool model = false;
  double current = 0;
  int32_t fps = 0;
  int16_t mode = 0;
} gTime;

// Entries go by position, and a null one is an operation this time base lacks. GlobVars has to
// check for that before calling.
const DocTimeBaseOps kTimeOps = {
    [] { return gTime.model; },
    [] { return gTime.current; },
    [](double t) { gTime.current = t; },
    nullptr, nullptr, nullptr, nullptr,
    [] { return gTime.fps; },
    [](int32_t fps) { gTime.fps = fps; },
    nullptr, nullptr,
    [] { return gTime.mode; },
    [](int16_t m) { gTime.mode = m; },
    nullptr,
};

TEST_F(GlobVarsTest, DocumentTimeGoesThroughTheCurrentModelsTimeBase) {
  EXPECT_EQ(GetDocCurrentTime(), 0.0) << "no time base at all";
  const DocTimeBaseOps* saved = SetDocTimeBaseOps(&kTimeOps);
  gTime = FakeTime{};
  gTime.current = 4.0;
  // The fake already holds 4.0, so the 0.0 comes from the missing model. The setter is held back
  // in the same way and leaves 4.0 in place.
  EXPECT_EQ(GetDocCurrentTime(), 0.0) << "no current model";
  SetDocCurrentTime(2.0);
  EXPECT_EQ(gTime.current, 4.0);
  gTime.model = true;
  EXPECT_EQ(GetDocCurrentTime(), 4.0);
  SetDocCurrentTime(2.0);
  EXPECT_EQ(gTime.current, 2.0);
  EXPECT_EQ(GetDocFrameDuration(), 0.0) << "no rate yet: no division by zero";
  // The duration is kept as a whole number of frames a second: 1/30 is stored as 30 and read back
  // as 1/30.
  SetDocFrameDuration(1.0 / 30.0);
  EXPECT_EQ(GetDocFPS(), 30);
  EXPECT_DOUBLE_EQ(GetDocFrameDuration(), 1.0 / 30.0);
  SetDocFrameDuration(0.0);
  SetDocFrameDuration(-1.0);
  // A frame of two seconds is half a frame a second, which has no whole rate above zero. Like 0.0
  // and -1.0 it is ignored, and 30 stays.
  SetDocFrameDuration(2.0);  // below one frame a second
  EXPECT_EQ(GetDocFPS(), 30);
  SetDocPlaybackMode(2.0);
  EXPECT_EQ(GetDocPlaybackMode(), 2);
  // Far beyond what the 16-bit mode can hold, so the call is ignored and 2 stays.
  SetDocPlaybackMode(1e12);
  EXPECT_EQ(GetDocPlaybackMode(), 2);
  SetDocTimeMode(1);  // the time base has no such operation here: nothing happens
  EXPECT_EQ(GetDocStartTime(), 0.0);
  SetDocTimeBaseOps(saved);
}

}  // namespace
