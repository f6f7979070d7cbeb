// The layers of a model: the current layer and its mark, making and removing layers
// with undo, the refusals, and the layer section.
#include "core/BlockUndo.h"
#include "core/Journal.h"
#include "model/objects/Layers.h"
#include "tests/model/ModelOwnersSupport.h"

namespace {

using LayersTest = ModelOwnersTest;

// Names come back in list order with the " *" mark still on, so one comparison checks order,
// spelling and which layer is current.
std::vector<std::string> Names(const CGModel* model) {
  std::vector<std::string> out;
  for (const CLayer& l : model->heldSections.layers) out.emplace_back(l.name);
  return out;
}

TEST_F(LayersTest, FirstNewLayerIsCurrentAndFoundUnderBothNames) {
  // With no layers there is no current one, and the id is -1.
  EXPECT_EQ(GetCurrentLayerId(), -1);
  CreateLayer();
  CreateLayer();
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1 *", "Layer 2"}));
  EXPECT_EQ(GetCurrentLayerId(), 1);
  ASSERT_NE(FindLayer("Layer 1"), nullptr);
  // The mark is part of the stored name, yet the plain name finds the layer too. Only the current
  // layer answers to the marked form.
  EXPECT_EQ(FindLayer("Layer 1"), FindLayer("Layer 1 *"));
  EXPECT_EQ(FindLayer("Layer 2 *"), nullptr);
  char plain[kLayerNameSize];
  GetLayerNameById(1, plain);
  EXPECT_STREQ(plain, "Layer 1");

  // Each CreateLayer is its own step: one undo takes back "Layer 2" and leaves "Layer 1" current.
  UndoStep(journal);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1 *"}));
  RedoStep(journal);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1 *", "Layer 2"}));

  SetCurrentLayerByName("Layer 2");
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1", "Layer 2 *"}));
  EXPECT_EQ(GetCurrentLayerId(), 2);
}

TEST_F(LayersTest, RemovedLayersObjectsGoToTheCurrentLayerAndOneUndoBringsBothBack) {
  CreateLayer();
  ASSERT_EQ(AddLayer("B"), 0);
  ASSERT_EQ(AddLayer("C"), 0);
  // Kept as a number because the layer itself leaves the list below, while the check after undo
  // still needs its id.
  const int32_t b = FindLayer("B")->id;
  CGObj* top = Add(model->objectRoot, "top");
  CGObj* child = Add(top, "child");
  CGObj* other = Add(model->objectRoot, "other");
  // The child sits below a top-level object, so the removal has to reach nested objects as well.
  top->layerId = child->layerId = b;
  other->layerId = FindLayer("C")->id;

  RemoveLayer("B", 1);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1 *", "C"}));
  EXPECT_EQ(top->layerId, 1);
  EXPECT_EQ(child->layerId, 1);
  EXPECT_EQ(other->layerId, FindLayer("C")->id);

  UndoStep(journal);
  // B returns to its old place between the other two, not to the end.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1 *", "B", "C"}));
  EXPECT_EQ(top->layerId, b);
  EXPECT_EQ(child->layerId, b);
  RedoStep(journal);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Layer 1 *", "C"}));
  EXPECT_EQ(top->layerId, 1);
}

TEST_F(LayersTest, RefusalsPostTheirErrorsAndChangeNothing) {
  CreateLayer();
  ASSERT_EQ(AddLayer("B"), 0);
  const std::vector<std::string> before = Names(model);
  const int32_t b = FindLayer("B")->id;
  const std::string tooLong(70, 'x');
  struct Case {
    const char* what;
    std::function<void()> act;
    int32_t error;
  };
  // The cases share one model and run in order, so each must leave the list as it was for the next
  // to start from the same state.
  const Case cases[] = {
      {"remove the current layer", [] { RemoveLayer("Layer 1", 1); }, kModelErrCurrentLayer},
      {"remove an unknown layer", [] { RemoveLayer("Nope", 1); }, kModelErrNoSuchLayer},
      {"add an existing name", [] { AddLayer("B"); }, kModelErrLayerExists},
      {"add the current layer's plain name", [] { AddLayer("Layer 1"); }, kModelErrLayerExists},
      {"rename to another layer's name", [b] { RenameLayer(b, "Layer 1"); }, kModelErrLayerExists},
      {"rename to nothing", [b] { RenameLayer(b, ""); }, kModelErrEmptyLayerName},
      {"current unknown", [] { SetCurrentLayerByName("Nope"); }, kModelErrNoSuchLayer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's code, so the one read below can only come from this call.
    ResetErrorHandler(kErrModel);
    c.act();
    EXPECT_EQ(ModelErrorCode(), c.error);
    EXPECT_EQ(Names(model), before);
    EXPECT_EQ(GetBlockUndoState()->depth, 0) << "every block that was opened is closed";
  }
  ResetErrorHandler(kErrModel);
  // The current layer renamed to its own plain name: nothing changes.
  RenameLayer(1, "Layer 1");
  EXPECT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(Names(model), before);
  // A long name is cut to 63 characters, with error 26.
  RenameLayer(b, tooLong.c_str());
  EXPECT_EQ(ModelErrorCode(), kModelErrLayerNameTooLong);
  // B is not current, so its stored name is exactly the 63 characters with no mark. The rename
  // takes effect although an error is posted.
  EXPECT_EQ(Names(model)[1], tooLong.substr(0, 63));
}

TEST_F(LayersTest, ANewLayerTakesTheSmallestIdNoLayerUses) {
  // Ids as a document may store them: out of order, with gaps, past the limit.
  const std::string list = Written([] {
    int32_t ok = 0;
    const int32_t count = 5;
    // The section is the count, then for each layer its id, its flags and its name. Any failed
    // write leaves ok nonzero.
    ok |= WriteLongs(&count, 1);
    for (const int32_t id : {5, 1, 3, 70000, -1}) {
      const int32_t longs[2] = {id, id == 1 ? kLayerCurrentFlag : 0};
      ok |= WriteLongs(longs, 2) | WriteString(("L" + std::to_string(id)).c_str());
    }
    return ok;
  });
  ASSERT_EQ(ReadFrom(list, [&] { return LayerListRead(model, kLinkStreamVersion); }), 0);
  std::vector<int32_t> made;
  for (int i = 0; i < 3; ++i) {
    CreateLayer();
    made.push_back(model->heldSections.layers.back().id);
  }
  // Ids 1, 3 and 5 are taken, so 2 and 4 fill the gaps and 6 is the first free one after 5.
  // Neither 70000 nor -1 shifts the numbering.
  EXPECT_EQ(made, (std::vector<int32_t>{2, 4, 6}));
  RemoveLayer("L3", 0);
  CreateLayer();
  // With 3 free again and 1, 2, 4, 5 and 6 in use, the next layer gets 3, though it is added at
  // the end.
  EXPECT_EQ(model->heldSections.layers.back().id, 3);
}

TEST_F(LayersTest, TheLayerSectionReadsBackByteForByteAndAHugeCountIsRefused) {
  CreateLayer();
  AddLayer("Walls");
  FindLayer("Walls")->flags |= 0x10;  // other bits are kept
  const std::string bytes = Written([&] { return LayerListWrite(model); });
  CGModel* other = CObject::New<CGModel>();
  ASSERT_EQ(other->InitModel(), 0);
  ASSERT_EQ(ReadFrom(bytes, [&] { return LayerListRead(other, kLinkStreamVersion); }), 0);
  EXPECT_EQ(Names(other), Names(model));
  EXPECT_EQ(other->heldSections.layers[1].flags, 0x10);
  EXPECT_EQ(Written([&] { return LayerListWrite(other); }), bytes);

  // A count of 1,000,001: refused, the layers read before stay.
  std::string huge = bytes;
  const int32_t count = 1000001;
  // The count is the section's first four bytes. The rest stays valid, so only the count can cause
  // the refusal.
  std::memcpy(huge.data(), &count, 4);
  EXPECT_NE(ReadFrom(huge, [&] { return LayerListRead(other, kLinkStreamVersion); }), 0);
  ResetErrorHandler(kErrStreamFormat);
  EXPECT_EQ(Names(other), Names(model));

  // A list without a current layer: the first becomes current.
  const std::string none = Written([] {
    // The count 2, then id 3 with flags 0, then id 4 with flags 0: neither layer carries the
    // current flag.
    const int32_t longs[5] = {2, 3, 0, 4, 0};
    // The first three longs are the count and the first layer's pair; the second pair follows the
    // name "A". The chain stops at the first write that fails.
    return WriteLongs(longs, 3) || WriteString("A") || WriteLongs(longs + 3, 2) || WriteString("B");
  });
  ASSERT_EQ(ReadFrom(none, [&] { return LayerListRead(other, kLinkStreamVersion); }), 0);
  // A successful read replaces the list the model held before instead of adding to it.
  EXPECT_EQ(Names(other), (std::vector<std::string>{"A *", "B"}));
  other->Delete();
  // The layer functions take no model argument, so the test's own model is made current again once
  // the second is deleted.
  SetCurrentModel(model);
}

}  // namespace
