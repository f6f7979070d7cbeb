// Registration of external words and constants, and the start-up sequence.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Vect.h"
#include "script/ScriptLanguage.h"

namespace {

// The signature text is packed one type code per byte, the first argument lowest: i is 2, pr is
// 20, so "i, pr" gives 2 + (20 << 8) and the count 2. Blanks, commas and letter case make no
// difference. A fifth argument is an error but leaves the first four packed, and in "p i" the lone
// p is reported while the i after it is still counted.
TEST(ScriptSignature, ParsesLettersAndPointers) {
  ErrInit(1);
  struct Row {
    const char* text;
    int32_t count;
    uint32_t bits;
    int32_t error;
  } rows[] = {
      {"i, pr", 2, 2u | (20u << 8), 0},
      {"", 0, 0, 0},
      {"pc", 1, 17, 0},
      {"prpr", 2, 20u | (20u << 8), 0},
      {"C,I,R", 3, 1u | (2u << 8) | (4u << 16), 0},
      {"ip", 1, 2, 0},  // a p at the very end is ignored
      {"iiiii", 4, 0x02020202u, kScrErrTypeMismatch},
      {"p i", 1, 2, kScrErrNotFound},
      {"ix", 1, 2, kScrErrNotFound},
  };
  for (const Row& r : rows) {
    // Clears what the previous row reported, or a row expecting 0 would read the old error.
    ResetErrorHandler(kErrScript);
    // Starts with all bits set, so the empty text shows that the parser itself writes the zero.
    uint32_t bits = 0xFFFFFFFFu;
    EXPECT_EQ(ParseArgSignature(r.text, bits), r.count) << r.text;
    EXPECT_EQ(bits, r.bits) << r.text;
    ErrRecord rec;
    EXPECT_EQ(ErrGet(kErrScript, &rec) ? rec.code : 0, r.error) << r.text;
  }
  ErrQuit();
}

// A point is three reals; Dist answers the distance of two of them.
ScriptResult Dist(ScriptCall& call) {
  double a[3], b[3];
  // GetReals fails when the argument does not lead to three readable reals; the empty result then
  // goes back and VectDist is not run on unfilled arrays.
  if (!call.GetReals(0, a, 3) || !call.GetReals(1, b, 3)) return {};
  return ScriptReal(VectDist(3, a, b));
}
ScriptResult Twice(ScriptCall& call) { return ScriptLong(call.Long(0) * 2); }
ScriptResult Initial(ScriptCall& call) {
  // A null text answers 0 instead of being read; for "zed" the answer is 122, the code of z.
  const char* t = call.Text(0);
  return ScriptLong(t ? t[0] : 0);
}
ScriptResult SetPoint(ScriptCall& call) {
  // Writes x, 2x and 3x through the pointer argument, so 1.5 leaves 4.5 in the third element.
  double p[3] = {call.Real(1), call.Real(1) * 2, call.Real(1) * 3};
  call.SetReals(0, p, 3);
  return {};
}
// Holds the last argument Remember received. Tests set it to 0 first, which lets them tell a
// refused call from one that was made.
int32_t gSeen = 0;
ScriptResult Remember(ScriptCall& call) {
  gSeen = call.Long(0);
  return {};
}

// Each row gives the script name, the function, the argument letters and the result letters. A
// null result text makes the word a procedure, which leaves no value for Print.
const ScriptWordEntry kTestWords[] = {
    {"Dist", Dist, "prpr", "r"},
    {"Twice", Twice, "i", "i"},
    {"Initial", Initial, "pc", "c"},
    {"SetPoint", SetPoint, "pr, r", nullptr},
    {"Remember", Remember, "i", nullptr},
};
// INT32_MIN covers the lowest value a script long can hold.
const ScriptConstantEntry kTestConstants[] = {{"kMinusFive", -5}, {"kSmallest", INT32_MIN}};

void RegisterTestWords() {
  RegisterScriptWords(kTestWords, static_cast<int32_t>(std::size(kTestWords)));
  DefineScriptConstants(kTestConstants, static_cast<int32_t>(std::size(kTestConstants)));
}

// The registrar must be in its slot before a ScriptRunner starts the interpreter, so the tests
// build their runners in the body, after SetUp. TearDown empties the slot because it outlives the
// runner, and other tests count the registered natives exactly.
class Natives : public ::testing::Test {
 protected:
  void SetUp() override { SetScriptRegistrar(kRegistrarTools, RegisterTestWords); }
  void TearDown() override { SetScriptRegistrar(kRegistrarTools, nullptr); }
};

TEST_F(Natives, TableDrivenCalls) {
  // Dist of (3, 4, 0) and the origin is 5. The failing rows pass a wrong type, a null pointer, or
  // a pointer whose three reals do not lie inside the array: two longs are too small for them, and
  // p - 1 begins in front of the array. A registered constant behaves like a variable, so it can
  // be assigned and pointed to, but not reached past its own storage.
  struct Case {
    const char* text;
    const char* output;
    int32_t error;
  } cases[] = {
      {"real a[3]; real b[3]; b[0] = 3.0; b[1] = 4.0; Print(Dist(a, b));", "5.000000\r\n", 0},
      {"real a[3]; real b[3]; b[2] = 2.0; Print(Dist(a, b) + 1);", "3.000000\r\n", 0},
      {"real b[3]; Print(Dist(1, b));", "", kScrErrTypeMismatch},
      {"real b[3]; long a[6]; Print(Dist(a, b));", "", kScrErrTypeMismatch},
      {"real b[3]; realptr p; Print(Dist(p, b));", "", kScrErrTypeMismatch},
      {"real b[3]; Print(Dist(b + 1000000, b));", "", kScrErrTypeMismatch},
      {"Print(Twice(21));", "42\r\n", 0},
      {"Print(Twice(2.5));", "", kScrErrTypeMismatch},
      {"void t() { Print(Twice(2.5)); }", "", kScrErrTypeMismatch},
      {"long t() { return (Twice(4)); } Print(t());", "8\r\n", 0},
      {"char s[] = \"zed\"; Print(Initial(s));", "122\r\n", 0},
      {"real p[3]; SetPoint(p, 1.5); Print(p[2]);", "4.500000\r\n", 0},
      {"Remember(7);", "", 0},
      {"Remember(1.5);", "", kScrErrTypeMismatch},
      {"Print(kMinusFive);", "-5\r\n", 0},
      {"kMinusFive = 3; Print(kMinusFive);", "3\r\n", 0},
      {"Print(kSmallest);", "-2147483648\r\n", 0},
      {"longptr p; p = &kMinusFive; *p = 4; Print(kMinusFive);", "4\r\n", 0},
      {"longptr p; p = &kMinusFive; *(p - 3) = 4;", "", kScrErrTypeMismatch},
      {"long a[2]; realptr p; p = a; SetPoint(p, 1.0);", "", kScrErrTypeMismatch},
      {"long a[6]; realptr p; p = a; p = p - 1; SetPoint(p, 1.0);", "", kScrErrTypeMismatch},
  };
  for (const Case& c : cases) {
    // A new interpreter for each row keeps declared names, errors and a changed kMinusFive from
    // reaching the next one.
    ScriptRunner runner;
    ASSERT_TRUE(runner.Started());
    ScriptOutcome out = runner.Run(c.text);
    EXPECT_EQ(out.error, c.error) << c.text;
    EXPECT_EQ(out.output, c.output) << c.text;
  }
}

TEST_F(Natives, ProcedureWithWrongArgumentIsNotCalled) {
  ScriptRunner runner;
  gSeen = 0;
  EXPECT_EQ(runner.Run("Remember(1.5);").error, kScrErrTypeMismatch);
  // The argument types are checked before the native is entered, so gSeen keeps its 0. The same
  // runner then accepts a correct call.
  EXPECT_EQ(gSeen, 0);
  EXPECT_EQ(runner.Run("Remember(9);").error, 0);
  EXPECT_EQ(gSeen, 9);
}

TEST(Beep, GoesToThePlatformBeeper) {
  ScriptRunner runner;
  // The counter may already hold beeps from earlier tests, so only the difference is compared.
  int32_t before = pBeeperCount();
  EXPECT_EQ(runner.Run("Beep(); Beep();").error, 0);
  EXPECT_EQ(pBeeperCount(), before + 2);
}

TEST_F(Natives, ResultTypesComeFromTheResultText) {
  ScriptRunner runner;
  uint32_t dist = IntrprtFindWord("Dist");
  uint32_t twice = IntrprtFindWord("Twice");
  EXPECT_EQ(IntrprtWordResult(dist), kTypeReal);
  EXPECT_EQ(IntrprtWordResult(twice), kTypeLong);
  EXPECT_EQ(IntrprtWordClass(dist), 11);
  // The stored count is not simply the number of arguments: the function Dist takes two and shows
  // 1, while the procedure Remember takes one and also shows 1.
  EXPECT_EQ(IntrprtWordArgCount(dist), 1);
  EXPECT_EQ(IntrprtWordClass(IntrprtFindWord("Remember")), 10);
  EXPECT_EQ(IntrprtWordArgCount(IntrprtFindWord("Remember")), 1);
}

// The registrar lambdas capture nothing, so they log their runs here.
std::vector<std::string> gOrder;

// The slots are filled as tools, ui, scene but run as ui, scene, tools: the slot decides the
// order, not the time of the SetScriptRegistrar call.
TEST(StartUp, RunsRegistrarsInOrderAndFencesSpace1) {
  SetScriptRegistrar(kRegistrarTools, [] {
    gOrder.push_back("tools");
    RegisterScriptProcedure(Remember, "ToolWord", "i");
  });
  SetScriptRegistrar(kRegistrarUserInterface, [] {
    gOrder.push_back("ui");
    RegisterScriptProcedure(Remember, "UiWord", "i");
  });
  SetScriptRegistrar(kRegistrarSceneModel, [] {
    gOrder.push_back("scene");
    RegisterScriptProcedure(Remember, "SceneWord", "i");
  });
  gOrder.clear();
  {
    ScriptRunner runner;
    ASSERT_TRUE(runner.Started());
    EXPECT_EQ(gOrder, (std::vector<std::string>{"ui", "scene", "tools"}));
    EXPECT_EQ(IntrprtNativeCount(), kLangWordCount + 3);
    // The language holds natives 0..64 in its own order.
    EXPECT_EQ(IntrprtFindWord("null"), LangWordAddress(kLangNull));
    // The body of a native word begins right after its header, and its first cell is the native
    // index.
    const uint32_t* code = IntrprtCodePtr(IntrprtFindWord("ClearElse") + 
                                          static_cast<uint32_t>(IntrprtWordHeaderLength(IntrprtFindWord("ClearElse"))));
    EXPECT_EQ(code[0], static_cast<uint32_t>(kLangClearElse));
    uint32_t ui = IntrprtFindWord("UiWord"), scene = IntrprtFindWord("SceneWord"), tool = IntrprtFindWord("ToolWord");
    // Words are laid out in the order they are registered, so later registrars get higher
    // addresses.
    EXPECT_LT(ui, scene);
    EXPECT_LT(scene, tool);
    EXPECT_EQ(IntrprtSpaceFenceOf(1), IntrprtSpaceHereOf(1));
    // Forgetting a space drops what lies above its fence. The fence stands at the end of the
    // registered words, so even the last of them survives.
    IntrprtSpaceSelect(1);
    IntrprtSpaceForget();
    EXPECT_EQ(IntrprtFindWord("ToolWord"), tool) << "the fence keeps the registered words";
  }
  // Slots keep their registrars after the runner is gone; left filled, they would add words to
  // later tests.
  for (int i = 0; i < kRegistrarSlotCount; ++i) SetScriptRegistrar(static_cast<ScriptRegistrarSlot>(i), nullptr);
}

TEST(StartUp, StopsAtAFailingRegistrar) {
  gOrder.clear();
  SetScriptRegistrar(kRegistrarUserInterface, [] {
    gOrder.push_back("ui");
    // q is not a signature letter, so this registration fails with kScrErrNotFound and the scene
    // registrar after it is not run.
    RegisterScriptProcedure(Remember, "Bad", "q");
  });
  SetScriptRegistrar(kRegistrarSceneModel, [] { gOrder.push_back("scene"); });
  {
    ScriptRunner runner;
    EXPECT_FALSE(runner.Started());
    EXPECT_EQ(gOrder, std::vector<std::string>{"ui"});
    EXPECT_EQ(IntrprtErrorCode(), kScrErrNotFound);
  }
  SetScriptRegistrar(kRegistrarUserInterface, nullptr);
  SetScriptRegistrar(kRegistrarSceneModel, nullptr);
}

// A slot list fixes names and order; bound natives fill it, the others answer
// "not available" and still hold their native index.
const ScriptWordSlot kSlots[] = {
    {"SlotFirst", "i", nullptr},
    {"SlotMissing", "pr", "i"},
    {"SlotLast", "i", "i"},
};
// Bindings are matched by name; SlotMissing is left out to get an unbound slot between two bound
// ones.
const ScriptNativeBinding kSlotBindings[] = {{"SlotFirst", Remember}, {"SlotLast", Twice}};

TEST(WordSlots, UnboundSlotsKeepTheirIndexAndAnswerNotAvailable) {
  BindScriptNatives(kSlotBindings, static_cast<int32_t>(std::size(kSlotBindings)));
  SetScriptRegistrar(kRegistrarTools, [] { RegisterScriptWordSlots(kSlots, static_cast<int32_t>(std::size(kSlots))); });
  {
    ScriptRunner runner;
    ASSERT_TRUE(runner.Started());
    // The unbound slot counts as a native too, so SlotLast keeps the same index whether or not its
    // neighbour is bound.
    EXPECT_EQ(IntrprtNativeCount(), kLangWordCount + 3);
    EXPECT_EQ(IntrprtWordResult(IntrprtFindWord("SlotMissing")), kTypeLong);
    gSeen = 0;
    EXPECT_EQ(runner.Run("SlotFirst(5); Print(SlotLast(4));").output, "8\r\n");
    EXPECT_EQ(gSeen, 5);
    // The missing native is reported when a script calls it, not at start-up.
    EXPECT_EQ(runner.Run("real p[3]; Print(SlotMissing(p));").error, kScrErrNotAvailable);
  }
  UnbindScriptNatives(kSlotBindings, static_cast<int32_t>(std::size(kSlotBindings)));
  EXPECT_EQ(BoundScriptNative("SlotFirst"), nullptr);
  SetScriptRegistrar(kRegistrarTools, nullptr);
}

TEST(WordSlots, UnbindLeavesAnotherModulesBinding) {
  const ScriptNativeBinding first[] = {{"SlotShared", Remember}};
  const ScriptNativeBinding second[] = {{"SlotShared", Twice}};
  BindScriptNatives(first, 1);
  BindScriptNatives(second, 1);
  // Unbinding compares the function as well as the name. The second binding has replaced Remember
  // by Twice, so removing the first list changes nothing.
  UnbindScriptNatives(first, 1);
  EXPECT_EQ(BoundScriptNative("SlotShared"), &Twice);
  UnbindScriptNatives(second, 1);
  EXPECT_EQ(BoundScriptNative("SlotShared"), nullptr);
}

TEST(StartUp, SettingsAreChecked) {
  // Each failing row spoils one number. The second is the room for natives: the language needs 65,
  // so 64 fails and 65 starts.
  struct Row {
    IntrprtSettings settings;
    int32_t error;
  } rows[] = {
      {{1000, 64, 2000, 17048}, kScrErrMemory},  // fewer natives than the language has
      {{0, 1000, 2000, 17048}, kScrErrMemory},
      {{1000, 1000, 2000, 100}, kScrErrMemory},
      {{1000, 65, 2000, 17048}, 0},
  };
  for (const Row& r : rows) {
    ScriptRunner runner(r.settings);
    EXPECT_EQ(runner.Started(), r.error == 0);
    EXPECT_EQ(IntrprtErrorCode(), r.error);
  }
  // With exactly the language's natives, one more registration fills the table.
  SetScriptRegistrar(kRegistrarTools, [] { RegisterScriptProcedure(Remember, "Extra", "i"); });
  {
    ScriptRunner runner(IntrprtSettings{1000, 65, 2000, 17048});
    // Room too small for the language gives kScrErrMemory, while a registrar that runs out of room
    // gives kScrErrNativeFull.
    EXPECT_FALSE(runner.Started());
    EXPECT_EQ(IntrprtErrorCode(), kScrErrNativeFull);
  }
  SetScriptRegistrar(kRegistrarTools, nullptr);
}

}  // namespace
