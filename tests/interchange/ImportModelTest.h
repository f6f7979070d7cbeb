#pragma once
// A model ready to take an import through the geometry builder: the names the model
// gives its parts, the curve objects, empty driver tables and a current layer.
#include <gtest/gtest.h>

#include <vector>

#include "curves/CurveObjects.h"
#include "interchange/DriverTables.h"
#include "interchange/GeometryBuilder.h"
#include "model/document/CGModel.h"
#include "model/objects/Layers.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/MatrixStack.h"
#include "tests/model/ModelTestSupport.h"

class ImportModelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    StartModel();
    StartCurveObjects();
    ResetDriverTables();
    MsClear();
    model = CObject::New<CGModel>();
    ASSERT_EQ(model->InitModel(), 0);
    EnsureCurrentLayer(model);
  }
  void TearDown() override {
    ResetGeometryBuilder();
    ResetDriverTables();
    model->Delete();
    AfterModelDeleted();
    QuitCurveObjects();
    QuitModel();
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }
  // What a test installed for the model goes here, before the model's modules quit.
  virtual void AfterModelDeleted() {}
  // The objects of class T the import put at the top of the tree, in order.
  template <class T>
  std::vector<T*> Made() const {
    std::vector<T*> out;
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
      if (auto* o = dynamic_cast<T*>(n)) out.push_back(o);
    return out;
  }

  CGModel* model = nullptr;
};
