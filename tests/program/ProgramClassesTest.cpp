// The classes the program registers at start-up, walked as the factory sees them.

#include <algorithm>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "core/LanguageName.h"
#include "core/ObjectFactory.h"
#include "curves/CurveObjects.h"
#include "curves/SceneObjects.h"
#include "core/TNode.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "render/CGRenderView.h"
#include "script/DataDictionary.h"
#include "surfaces/SurfaceObjects.h"
#include "tests/core/CoreTestSupport.h"

namespace {

std::string TagText(TypeTag tag) {
  char s[5] = {};
  TagToSignature(tag, s);
  return s;
}

// Every tag the program's own start-up gives a class.
const char* const kMadeByTheProgram[] = {
    "ARCS", "AXIS", "BEZI", "CAMR", "CGST", "CURV", "DBMP", "DBYT", "DCLR", "DCLS", "DDEN", "DENU", "DLNG", "DMAT", "DPRP",
    "DPRS", "DREL", "GEOV", "GRID", "LGHT", "LGTG", "LINE", "LLIT", "MATG", "MATR", "MODL", "NGON", "NOBJ",
    "OBJT", "OLGT", "PLIN", "PNTS", "RECT", "RNVW", "SURF", "VGRP", "VIEW",
    "LATH", "SWEP",
    "SKIN", "BEVL", "XSEC",
    "MESH", "PLST",
    "TRIM", "STRM",
    "IMPS", "PSYS",
};

class ProgramClassesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitStream();
    StrTblInit(0);
    ResetLanguages();
    StartDataDictionary();
    StartGeoObjects();
    StartModel();
    StartRenderViews();
    StartCurveObjects();
    StartSceneObjects();
    StartSurfaceObjects();
  }
  void TearDown() override {
    QuitSurfaceObjects();
    QuitSceneObjects();
    QuitCurveObjects();
    QuitRenderViews();
    QuitModel();
    QuitGeoObjects();
    QuitDataDictionary();
    ResetLanguages();
    StrTblQuit();
    QuitStream();
    CoreTest::TearDown();
  }
  static bool MadeByTheProgram(TypeTag tag) {
    return std::find(std::begin(kMadeByTheProgram), std::end(kMadeByTheProgram), TagText(tag)) !=
           std::end(kMadeByTheProgram);
  }
};

// The classes that have not registered yet answer null; this lists them. Those the
// program makes answer an object, and only while they are registered.
TEST_F(ProgramClassesTest, PendingClassesAnswerNull) {
  std::string pending;
  for (TypeTag tag : kModelFactoryTags) {
    SCOPED_TRACE(TagText(tag));
    CObject* object = NewObjectForTag(tag);
    EXPECT_EQ(object != nullptr, MadeByTheProgram(tag));
    if (object == nullptr) {
      pending += TagText(tag) + " ";
      EXPECT_EQ(CreateByTag(tag), nullptr);
      continue;
    }
    object->Delete();
  }
  RecordProperty("pending", pending);
  std::printf("model-factory classes still pending: %s\n", pending.c_str());

  QuitSurfaceObjects();
  QuitSceneObjects();
  QuitCurveObjects();
  QuitRenderViews();
  QuitModel();
  QuitGeoObjects();
  QuitDataDictionary();
  for (TypeTag tag : kModelFactoryTags) EXPECT_EQ(NewObjectForTag(tag), nullptr) << TagText(tag);
  StartDataDictionary();
  StartGeoObjects();
  StartModel();
  StartRenderViews();
  StartCurveObjects();
  StartSceneObjects();
  StartSurfaceObjects();
}

// A copy is of the very class of its source, or it is refused with an error: never
// a cut-down copy of a base class.
TEST_F(ProgramClassesTest, EveryClassClonesItselfOrRefuses) {
  std::string refused;
  for (TypeTag tag : kModelFactoryTags) {
    CObject* object = NewObjectForTag(tag);
    if (object == nullptr) continue;
    SCOPED_TRACE(TagText(tag));
    CObject* copy = object->Clone();
    if (copy == nullptr) {
      EXPECT_TRUE(ErrAnyPending()) << "a refused copy is reported";
      refused += TagText(tag) + " ";
    } else {
      EXPECT_EQ(typeid(*copy), typeid(*object));
      EXPECT_EQ(copy->GetTag(), object->GetTag());
      copy->Delete();
    }
    for (int32_t c = 1; c < kErrClassCount; ++c) ResetErrorHandler(c);
    object->Delete();
  }
  RecordProperty("refused", refused);
}

}  // namespace
