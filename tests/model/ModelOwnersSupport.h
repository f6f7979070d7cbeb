#pragma once
// A real document model for the parts the model owns (layers, lights, materials,
// watch links): the model, its groups and a plain geometric object class.

#include <string>
#include <vector>

#include "model/document/CGModel.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/ModelErrors.h"
#include "model/document/ModelMembers.h"
#include "render/CGRenderView.h"
#include "tests/model/ModelTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

class PlainObj : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
};

class ModelOwnersTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    MakeOwnersModel();
  }
  // Starts the model's classes and makes the model: SetUp's own part, for a fixture
  // that puts something between it and the common library's set-up.
  void MakeOwnersModel() {
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kDefaultLightNameString] = "Default light";
    gTestStrings[kDefaultMaterialNameString] = "Default material";
    gTestStrings[1905] = "Layer ";
    StartModel();
    StartRenderViews();
    Register(MakeTag("LINE"), [] { return static_cast<CObject*>(CObject::New<PlainObj>()); });
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
  }
  void TearDown() override {
    if (model != nullptr) model->Delete();
    QuitRenderViews();
    QuitModel();
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }
  CGObj* Add(TNode* parent, const char* name) {
    CGObj* o = Obj(MakeTag("LINE"), static_cast<Link*>(parent), name);
    return o;
  }
  static int32_t ModelErrorCode() {
    ErrRecord record{};
    if (ErrGet(kErrModel, &record) == 0) return 0;
    return record.code;
  }
  // Writes with `write` to memory and answers the bytes.
  template <class F>
  static std::string Written(F write) {
    return BytesWrittenBy([&] { EXPECT_EQ(write(), 0); });
  }
  // Reads the bytes with `read`; answers its result.
  template <class F>
  static int32_t ReadFrom(const std::string& bytes, F read) {
    return ReadFromBytes(bytes, [&]() -> int32_t { return read(); });
  }
  CGModel* model = nullptr;
};
