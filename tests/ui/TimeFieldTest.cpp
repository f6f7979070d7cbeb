// The time field: its value in seconds shown and typed as the current time base
// says (frames, tenths of frames in a fine view, or seconds), written to its REAL
// variable; text that is no time is refused and the old value kept.
#include <cstring>
#include <memory>

#include "ControlsTestSupport.h"
#include "CurrentModelScope.h"
#include "ui/ETime.h"

namespace uitest {
namespace {

const char* const kTimePane =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  script\n"
    "void EnterWhen() { DoCommand(12); }\n"
    "  end-script\n"
    "  item When\n    kind time\n    bounds 10 10 109 29\n    range 0 100\n  end\n"
    "  item Other\n    kind edit\n    bounds 10 100 109 119\n  end\n"
    "end\n";

class TimeField : public ControlsFixture {
 protected:
  void SetUp() override {
    ControlsFixture::SetUp();
    scope = std::make_unique<CurrentModelScope>();
    ASSERT_NE(scope->model, nullptr);
    base = TimeBaseOf(scope->model);
    ASSERT_NE(base, nullptr);
    LoadPane(kTimePane);
    ASSERT_GE(AddNote(notify, "when", &when, MakeTag("REAL")), 0);
    HookUpItem(ItemNamed("When"), "when");
  }
  void TearDown() override {
    scope.reset();
    ControlsFixture::TearDown();
  }
  // Frames (mode 1) or seconds (mode 0); the view shows the range 0 to viewEnd.
  void Base(int32_t mode, double viewEnd) {
    base->SetTimeMode(mode);
    base->SetViewStart(0);
    base->SetViewEnd(viewEnd);
  }


  std::unique_ptr<CurrentModelScope> scope;
  CGTimeBase* base = nullptr;
  double when = 1.5;
};

TEST_F(TimeField, TheGeneralFactoryMakesItAsAFocusableRealField) {
  CObject* made = CreateByTag(kTagETime);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTag(), kTagETime);
  EXPECT_TRUE(ObjectDerivesFrom(made, kTagEReal));
  made->Delete();
}

TEST_F(TimeField, ItShowsAndReadsTimesInTheTimeBasesMode) {
  struct Case {
    const char* what;
    int32_t mode;
    double viewEnd;
    const char* shown;  // 1.5 s
    const char* typed;
    double read;        // seconds
  };
  // 30 frames per second; a view of at most two frames (2/30 s) is fine.
  const Case cases[] = {
      {"fine frames", 1, 1.0 / 30, "45.0", "46.5", 1.55},
      {"whole frames", 1, 10, "45", "12", 0.4},
      {"seconds", 0, 10, "1.50", "2.25", 2.25},
      {"seconds clamped", 0, 10, "1.50", "250", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Base(c.mode, c.viewEnd);
    when = 1.5;
    if (pane != nullptr && WintFirstInstance(pane) != nullptr) CloseTemplateTree(pane);
    OpenPane();
    auto* field = Element<ETime>("When");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetTimeValue(), 1.5);
    EXPECT_EQ(Text(field->window), c.shown);
    TakeCommands();
    TypeInto(field->window, c.typed);
    EXPECT_NEAR(field->GetTimeValue(), c.read, 1e-12);
    EXPECT_NEAR(when, c.read, 1e-12);
    EXPECT_EQ(TakeCommands(), std::vector<int32_t>{12});
  }
}

TEST_F(TimeField, TextThatIsNoTimeIsRefusedAndAnEmptyFieldShowsTheValueAgain) {
  Base(1, 10);
  OpenPane();
  auto* field = Element<ETime>("When");
  ASSERT_NE(field, nullptr);
  Host().statusTexts.clear();
  TypeInto(field->window, "4-2");
  EXPECT_EQ(field->GetTimeValue(), 1.5);
  EXPECT_EQ(when, 1.5);
  EXPECT_EQ(Text(field->window), "45");
  EXPECT_TRUE(TakeCommands().empty());
  ASSERT_FALSE(Host().statusTexts.empty());
  TypeInto(field->window, "");
  EXPECT_EQ(field->GetTimeValue(), 1.5);
  EXPECT_EQ(Text(field->window), "45");
}

TEST_F(TimeField, ItsTextIsGreen) {
  Base(1, 10);
  OpenPane();
  auto* field = Element<ETime>("When");
  ASSERT_NE(field, nullptr);
  ClickOn(Element<EWindow>("Other")->window);
  ASSERT_NE(GetFocus(), field->window);
  // Green text somewhere in the field.
  bool green = false;
  for (int32_t x = 2; x < 30; ++x)
    for (int32_t y = 2; y < 18; ++y) {
      const COLORREF c = Pixel(field->window, x, y);
      green |= c == RGB(0, 255, 0);
    }
  EXPECT_TRUE(green);
}

}  // namespace
}  // namespace uitest
