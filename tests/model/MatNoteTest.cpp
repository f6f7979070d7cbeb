// A matrix note keeps its matrix variable and its part variables in step: a part
// written by a panel rebuilds the matrix for the matrix's owner, a matrix written by
// the owner is split into the parts that changed, and nobody is told of what did
// not change.
#include <cmath>
#include <map>
#include <string>

#include "core/GlobVars.h"
#include "core/Notify.h"
#include "model/document/CMatNote.h"
#include "platform/korvath/Mat.h"
#include "tests/core/CoreTestSupport.h"

namespace {

// Counts the notifications of each variable it subscribes to.
class Watcher : public Link {
 public:
  void NoteChanged(int16_t subscription) override { ++told[subscription]; }
  std::map<int16_t, int32_t> told;
};

class MatNoteTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    notify = NewNotify();
    AllocNotes(notify, 64);
    SetNotify("MatNoteTest", notify);
    note = CObject::New<CMatNote>();
    note->InitMatNote("obj");
    watcher = CObject::New<Watcher>();
    for (const char* suffix : {"xPos", "yPos", "zPos", "xAngle", "yAngle", "zAngle", "scale"})
      hooks[suffix] = HookNote(notify, watcher, MakeTag("REAL"), (std::string("obj") + suffix).c_str());
    hooks["mat"] = HookNote(notify, watcher, MakeTag("MATX"), "objmat");
  }
  void TearDown() override {
    if (note != nullptr) note->Delete();
    watcher->Delete();
    SetNotify("MatNoteTest", nullptr);
    notify->Delete();
    CoreTest::TearDown();
  }
  double* Real(const char* suffix) { return static_cast<double*>(GetNoteData(notify, hooks[suffix])); }
  double* Matrix() { return static_cast<double*>(GetNoteData(notify, hooks["mat"])); }
  // A part written as an edit field writes it: the value, then every subscriber told.
  void WritePart(const char* suffix, double value) {
    *Real(suffix) = value;
    NotifyNote(notify, hooks[suffix]);
  }
  int32_t Told(const char* suffix) { return watcher->told[hooks[suffix]]; }

  Notify* notify = nullptr;
  CMatNote* note = nullptr;
  Watcher* watcher = nullptr;
  std::map<std::string, int16_t> hooks;
};

TEST_F(MatNoteTest, APartWrittenRebuildsTheMatrixForItsOwnerOnce) {
  for (const auto& [suffix, hook] : hooks) EXPECT_GE(hook, 0) << suffix;
  WritePart("xPos", 5.0);
  EXPECT_DOUBLE_EQ(Matrix()[12], 5.0);
  EXPECT_DOUBLE_EQ(Matrix()[0], 1.0);
  EXPECT_EQ(Told("mat"), 1);
  // The same value again changes nothing and tells nobody of the matrix.
  WritePart("xPos", 5.0);
  EXPECT_EQ(Told("mat"), 1);
}

TEST_F(MatNoteTest, AScaleOfZeroBecomesTheSmallestScale) {
  WritePart("scale", 0.0);
  EXPECT_DOUBLE_EQ(note->scale[0], 1e-6);
  EXPECT_DOUBLE_EQ(note->scale[1], 1e-6);
  EXPECT_DOUBLE_EQ(note->scale[2], 1e-6);
  EXPECT_NEAR(Matrix()[0], 1e-6, 1e-12);
  EXPECT_NEAR(Matrix()[10], 1e-6, 1e-12);
  EXPECT_EQ(Told("mat"), 1);
}

struct MatrixCase {
  const char* name;
  double zTurn;  // radians
  double at[3];
  double scale;
  std::map<std::string, double> parts;  // the parts that change, and their new values
};

TEST_F(MatNoteTest, AMatrixWrittenPublishesOnlyThePartsThatChanged) {
  const MatrixCase cases[] = {
      {"quarter turn about z", M_PI / 2, {0, 0, 0}, 1.0, {{"zAngle", 90.0}}},
      {"moved and grown", M_PI / 2, {1, -2, 0}, 2.0, {{"xPos", 1.0}, {"yPos", -2.0}, {"scale", 2.0}}},
      {"same again", M_PI / 2, {1, -2, 0}, 2.0, {}},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    watcher->told.clear();
    double turn[16], m[16];
    MatIdent(4, turn);
    MatPostRotateZ(c.zTurn, turn);
    const double s[3] = {c.scale, c.scale, c.scale};
    MatScale(4, turn, s, m);
    m[12] = c.at[0], m[13] = c.at[1], m[14] = c.at[2];
    std::copy(m, m + 16, Matrix());
    NotifyNote(notify, hooks["mat"]);
    for (const char* suffix : {"xPos", "yPos", "zPos", "xAngle", "yAngle", "zAngle", "scale"}) {
      const auto it = c.parts.find(suffix);
      EXPECT_EQ(Told(suffix), it != c.parts.end() ? 1 : 0) << suffix;
      if (it != c.parts.end()) {
        EXPECT_NEAR(*Real(suffix), it->second, 1e-9) << suffix;
      }
    }
    // The note answers its owner's matrix with no matrix of its own.
    EXPECT_EQ(Told("mat"), 1);
  }
}

TEST_F(MatNoteTest, SwitchedOffNobodyIsToldAndDeletingRemovesTheVariables) {
  note->DisableMatNotes();
  WritePart("xPos", 3.0);
  EXPECT_EQ(Told("mat"), 0);
  note->EnableMatNotes();
  WritePart("xPos", 4.0);
  EXPECT_EQ(Told("mat"), 1);
  // The owner's matrix set directly reaches the others with its parts.
  double m[16];
  MatIdent(4, m);
  m[13] = 7.0;
  note->SetNoteMatrix(m);
  EXPECT_EQ(Told("mat"), 2);
  EXPECT_EQ(Told("yPos"), 1);
  EXPECT_EQ(Told("xPos"), 2);  // 4 back to 0, besides the write above
  note->Delete();
  note = nullptr;
  EXPECT_EQ(GetNoteData(notify, hooks["mat"]), nullptr);
  for (const char* name : {"objxPos", "objmat"}) EXPECT_LT(HookNote(notify, watcher, MakeTag("REAL"), name), 0);
}

}  // namespace
