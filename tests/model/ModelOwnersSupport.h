#pragma once
// A real document model for the parts the model owns (layers, lights, materials,
// watch links): the model, its groups and a plain geometric object class.

#include <string>
#include <vector>

#include "model/CGModel.h"
#include "model/CGLight.h"
#include "model/CGMaterial.h"
#include "model/ModelErrors.h"
#include "model/ModelMembers.h"
#include "render/CGRenderView.h"
#include "tests/model/ModelTestSupport.h"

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
    const int32_t stream = NewStream(kStreamMemory);
    const int32_t previous = SetOutputStream(stream);
    EXPECT_EQ(write(), 0);
    SetOutputStream(previous);
    int32_t length = 0;
    const uint8_t* data = GetStreamData(stream, &length);
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    ReleaseStream(stream);
    return bytes;
  }
  // Reads the bytes with `read`; answers its result.
  template <class F>
  static int32_t ReadFrom(const std::string& bytes, F read) {
    const int32_t stream = NewStream(kStreamMemory);
    MemHandle h = MemNewHandle(static_cast<int32_t>(std::max<size_t>(bytes.size(), 1)));
    std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
    SetStreamBuffer(stream, h);
    SetStreamLength(stream, static_cast<int64_t>(bytes.size()));
    const int32_t previous = SetInputStream(stream);
    const int32_t result = read();
    SetInputStream(previous);
    ReleaseStream(stream);
    return result;
  }
  CGModel* model = nullptr;
};
