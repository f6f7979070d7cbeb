// The output driver tables: filling never changes which table is current, selecting
// does; unsupported entries are harmless no-ops and the matrix-stack entries reach
// the common library's stack. Translator errors post class 14.

#include "interchange/DriverTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/TranslatorErrors.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/MatrixStack.h"

namespace {

// The recording entries are lambdas without captures, stored in the table as plain function
// pointers, so what they record has to go to shared storage. SetUp empties it before each test.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// The table that was current while WriteRecorder ran, kept so that a test can look at it after the
// installation has ended.
DriverTable* gSeenWhileWriting = nullptr;

// Reads the global field before filling anything, to catch the table that is current during the
// installation. It sets just three entries.
void WriteRecorder(DriverTable* current) {
  gSeenWhileWriting = GetRealGlobalAddr()->driverTable;
  current->Begin = [] { Calls().push_back("Begin"); };
  current->SetLayer = [](const char* name) { Calls().push_back(std::string("SetLayer ") + name); };
  current->MoveTo = [](const Point3* p) { Calls().push_back("MoveTo " + std::to_string(static_cast<int>(p->x))); };
}

class DriverTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRealGlobalBlock();
    ResetDriverTables();
    ErrInit();
    MsClear();
    Calls().clear();
  }
  // The probe is a process-wide hook, so it is taken out here to keep one test's answer from
  // reaching the next. ErrQuit pairs with the ErrInit in SetUp.
  void TearDown() override {
    ResetDriverTables();
    SetDriverOptionKeyProbe(nullptr);
    ErrQuit();
  }
};

TEST_F(DriverTablesTest, FillingATableLeavesTheSelectedOneCurrent) {
  SelectImportBuilder();
  DriverTable* const selected = CurrentDriverTable();
  ASSERT_EQ(selected, DriverTableOf(DriverKind::kPlainBuilder));
  SelectDxfImportBuilder();
  EXPECT_EQ(CurrentDriverTable(), DriverTableOf(DriverKind::kDxfBuilder)) << "a selection does not keep the previous";
  // The writer table is current only while WriteRecorder runs. Afterwards the DXF builder,
  // selected before the call, must be current again.
  InstallDriverTable(DriverTableOf(DriverKind::kDxfWriter), WriteRecorder);
  EXPECT_EQ(gSeenWhileWriting, DriverTableOf(DriverKind::kDxfWriter)) << "entries are written through the current field";
  EXPECT_EQ(CurrentDriverTable(), DriverTableOf(DriverKind::kDxfBuilder));
  // Through the table once selected.
  DxfSelectDriver();
  CurrentDriverTable()->Begin();
  CurrentDriverTable()->SetLayer("WALLS");
  const Point3 p{3, 0, 0};
  CurrentDriverTable()->MoveTo(&p);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Begin", "SetLayer WALLS", "MoveTo 3"}));
}

TEST_F(DriverTablesTest, EveryUnsupportedEntryIsANoOpThatAnswersZero) {
  // With no fill function, whatever the entries do below comes from the installation's own
  // defaults.
  InstallDriverTable(DriverTableOf(DriverKind::kPrint), nullptr);
  PrintSelectDriver();
  DriverTable* t = CurrentDriverTable();
  // Views the table as an array of kDriverSlots function pointers, which relies on the table
  // holding nothing else at its start. A null slot would crash the first caller that used it.
  void (**slots)() = reinterpret_cast<void (**)()>(t);
  for (int32_t i = 0; i < kDriverSlots; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  char name[16] = "out.dxf";
  EXPECT_EQ(t->OpenFile(name), 0);
  EXPECT_EQ(t->ReadFile("x"), 0);
  const Rgb3 red{1, 0, 0};
  EXPECT_EQ(t->SetColor(&red), 0);
  EXPECT_EQ(t->SetFill(1, nullptr), 0);
  EXPECT_EQ(t->TextString("abc"), 0);
  EXPECT_EQ(t->SetTextFont(0, "Serif"), 0);
  t->Reserved21(1, 2);
  t->Reserved22(3);
  t->Reserved30(4);
  t->Reserved40(nullptr, 0, 0);
  EXPECT_FALSE(ErrAnyPending());
}

TEST_F(DriverTablesTest, TheMatrixEntriesWorkTheCommonStack) {
  InstallDriverTable(DriverTableOf(DriverKind::kEpsBuilder), nullptr);
  SelectEpsImportBuilder();
  DriverTable* t = CurrentDriverTable();
  t->MsPush();
  // Put in before the scale, the offset is in final units: x goes 72 / 72 - 23.5 = -22.5 and y
  // goes 144 / 72 - 22 = -20. Scaling last would give (72 - 23.5) / 72 for x instead.
  const Point3 offset{-23.5, -22, 0};
  t->MsTranslate(&offset);
  const Point3 factors{1.0 / 72, 1.0 / 72, 1.0 / 72};
  t->MsScale(&factors);
  // Scale acts first (it is put before the translation): 72 points make one unit.
  Point3 p{72, 144, 0};
  // Source and result are the same point, so the entry has to cope with writing over its own
  // input.
  t->MsTransVect(&p, &p);
  EXPECT_DOUBLE_EQ(p.x, 1 - 23.5);
  EXPECT_DOUBLE_EQ(p.y, 2 - 22);
  EXPECT_EQ(MsDepth(), 2);
  t->MsPop();
  // The stack has depth 1 at rest, so the pop returns to that level and not to an empty stack.
  EXPECT_EQ(MsDepth(), 1);
  EXPECT_EQ(t->MsCurMatrix(), MsCurMatrix());
}

TEST_F(DriverTablesTest, TheDxfImportRemembersTheOptionKey) {
  SetDriverOptionKeyProbe([] { return true; });
  SelectDxfImportBuilder();
  EXPECT_TRUE(DxfImportCompacts());
  SetDriverOptionKeyProbe([] { return false; });
  // Selected again after the probe changes, so the new answer has to replace the remembered one.
  SelectDxfImportBuilder();
  EXPECT_FALSE(DxfImportCompacts());
}

TEST_F(DriverTablesTest, TranslatorErrorsArePostedInClass14) {
  EXPECT_FALSE(TransErrPending());
  TransErr(kTransErrMetafileRecord);
  ASSERT_TRUE(TransErrPending());
  ErrRecord record;
  // ErrGet answers 0 when the class has nothing pending. Here it fills the record, and the
  // translator's number, 121, appears as both code and subcode.
  EXPECT_EQ(ErrGet(kTranslatorErrorClass, &record), 2);
  EXPECT_EQ(record.code, 121);
  EXPECT_EQ(record.subcode, 121);
  EXPECT_EQ(record.flags, 0);
  EXPECT_NE(GetRealGlobalAddr()->errorWord, 0) << "long loops see it";
  ResetErrorHandler(kTranslatorErrorClass);
  EXPECT_FALSE(TransErrPending());
}

}  // namespace
