// The document model: its groups, object table and statistics, and documents
// written, read and refused.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Notify.h"
#include "model/document/CGModel.h"
#include "model/editing/CWorkPlane.h"
#include "model/objects/Layers.h"
#include "model/document/LinkNote.h"
#include "model/ModelErrors.h"
#include "model/services/ModelHost.h"
#include "model/document/ModelMembers.h"
#include "model/document/ModelSections.h"
#include "model/editing/CGSelect.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "render/CGRenderView.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

// The address sanitizer's count of the bytes its allocator has handed out, where the
// program is linked with it (its allocator then stands in for malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// A geometric object whose record is the object record alone.
class PlainLine : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
};
inline constexpr TypeTag kLine = MakeTag("LINE");

class ModelFileTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    gTestStrings[kFirstViewNameString] = "Main";
    gTestStrings[kDefaultLightNameString] = "Default light";
    gTestStrings[kDefaultMaterialNameString] = "Default material";
    StartModel();
    StartRenderViews();
    Register(kLine, [] { return static_cast<CObject*>(CObject::New<PlainLine>()); });
  }
  void TearDown() override {
    for (CGModel* m : models) m->Delete();
    QuitRenderViews();
    QuitModel();
    SetModelHostOps(nullptr);
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }
  CGModel* NewModel() {
    auto* model = CObject::New<CGModel>();
    EXPECT_EQ(model->InitModel(), 0);
    models.push_back(model);
    return model;
  }
  // A model with three objects (one nested), two materials, a light, a view and a
  // render view.
  CGModel* Populated() {
    CGModel* model = NewModel();
    // Every model that was read has a current layer.
    CreateLayer();
    auto* plastic = static_cast<CGLink*>(CreateByTag(kTagMaterial));
    plastic->SetName("Plastic");
    plastic->Attach(model->materialGroup, kAttachLast);
    auto* metal = static_cast<CGLink*>(CreateByTag(kTagMaterial));
    metal->SetName("Metal");
    metal->Attach(model->materialGroup, kAttachLast);
    model->currentMaterial = plastic;
    // As a read leaves it: the root made before any material takes the default one.
    model->objectRoot->SetMaterial(plastic);
    auto* light = static_cast<CGLink*>(CreateByTag(kTagLight));
    light->SetName("Sun");
    light->Attach(model->lightGroup, kAttachLast);
    for (const char* name : {"Front", "Top"}) {
      auto* view = static_cast<CGLink*>(CreateByTag(kTagView));
      view->SetName(name);
      view->Attach(model->viewGroup, kAttachLast);
    }
    // The main render view shows the current view, as it does in the program.
    model->currentView = static_cast<CGLink*>(model->viewGroup->firstChild->next);
    CGObj* a = Obj(kLine, model->objectRoot, "a");
    a->localMatrix[12] = 1.5;
    CGObj* b = Obj(kLine, a, "b");
    b->SetMaterial(metal);
    b->renderLevel = 0x800;
    Obj(kLine, model->objectRoot, "c")->layerId = 2;
    auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    rv->renderStyle = 2048;
    rv->depth = 1;
    rv->savedDepth = 24;
    rv->viewRect[2] = 639;
    rv->viewRect[3] = 479;
    rv->frameRect[2] = 700;
    rv->shownView = static_cast<CGLink*>(model->viewGroup->firstChild->next);
    model->AddRenderView(rv);
    return model;
  }
  static std::string Save(CGModel* model) { return SaveDocumentBytes(model); }
  // The bytes of a populated model, that model gone.
  std::string PopulatedDocument() {
    CGModel* other = Populated();
    const std::string document = Save(other);
    std::erase(models, other);
    other->Delete();
    return document;
  }
  // Reads the document over the model: the nodes of the ids go with its old tree.
  void ExpectAReadDeletes(CGModel* model, const std::string& document, const std::vector<ObjectId>& ids) {
    Load(model, document);
    ASSERT_EQ(ModelErrorCode(), 0);
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_FALSE(ValidObjectId(ids[i])) << "node " << i << " outlived the read";
    EXPECT_TRUE(Save(model) == document);
  }
  static void Load(CGModel* model, const std::string& bytes) { LoadDocumentBytes(model, bytes); }
  static int32_t ModelErrorCode() {
    ErrRecord record{};
    if (ErrGet(kErrModel, &record) == 0) return 0;
    return record.code;
  }
  std::vector<CGModel*> models;
};

std::vector<std::string> TagsOf(const TNode* parent) {
  std::vector<std::string> tags;
  for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) {
    char tag[5] = {};
    TagToSignature(c->GetTag(), tag);
    tags.emplace_back(tag, 4);
  }
  return tags;
}

TEST_F(ModelFileTest, NewModelHasItsFourGroupsAndNames) {
  CGModel* model = NewModel();
  EXPECT_EQ(TagsOf(model), (std::vector<std::string>{"LGTG", "MATG", "VGRP", "OBJT"}));
  EXPECT_STREQ(model->objectRoot->GetNameText(), "World");
  EXPECT_STREQ(model->GetNameText(), "Untitled");
  EXPECT_EQ(GetCurrentModel(), model);
  EXPECT_EQ(model->currentObject, model->objectRoot);
  EXPECT_STREQ(model->textFont, "Arial");
  EXPECT_EQ(model->finalAttrLevel, 1);
}

TEST_F(ModelFileTest, NoRendererRefusesTheModel) {
  static const ModelHostOps host = [] {
    ModelHostOps h{};
    h.hasCurrentRenderer = [] { return 0; };
    return h;
  }();
  SetModelHostOps(&host);
  auto* model = CObject::New<CGModel>();
  EXPECT_NE(model->InitModel(), 0);  // disposed
  EXPECT_EQ(ModelErrorCode(), kModelErrNoModel);
  EXPECT_EQ(GetCurrentModel(), nullptr);
  ResetErrorHandler(kErrModel);
}

TEST_F(ModelFileTest, DisposingTheCurrentModelLeavesNone) {
  CGModel* first = NewModel();
  CGModel* second = NewModel();
  EXPECT_EQ(GetCurrentModel(), second);
  models.pop_back();
  second->Delete();
  EXPECT_EQ(GetCurrentModel(), nullptr);
  (void)first;
}

TEST_F(ModelFileTest, FullObjectTableGivesNumberZeroAndFreedEntriesComeBack) {
  CGModel* model = NewModel();
  // The root and whatever InitModel made already hold entries; fill the rest.
  std::vector<CGObj*> made;
  while (model->GetObjectCount() < kObjectTableSize) made.push_back(Obj(kLine, model->objectRoot));
  EXPECT_EQ(ModelErrorCode(), 0);
  CGObj* extra = Obj(kLine, model->objectRoot);
  EXPECT_EQ(extra->objNumber, 0);
  EXPECT_EQ(ModelErrorCode(), kModelErrObjectTableFull);
  ResetErrorHandler(kErrModel);
  const int32_t freed = made[10]->objNumber;
  made[10]->DeleteTree();
  EXPECT_EQ(model->LookupObject(freed), nullptr);
  EXPECT_EQ(Obj(kLine, model->objectRoot)->objNumber, freed);
  EXPECT_EQ(model->LookupObject(kObjectTableSize), nullptr);
  EXPECT_EQ(ModelErrorCode(), kModelErrBadObjectNumber);
  ResetErrorHandler(kErrModel);
}

TEST_F(ModelFileTest, TypeCountsOutsideTheTableAnswerMinusOne) {
  CGModel* model = Populated();
  model->CountObjectTypes();
  EXPECT_EQ(model->GetObjectTypeCount(0), 3);
  EXPECT_EQ(model->countsStale, 0);
  EXPECT_EQ(model->GetObjectTypeCount(29), -1);
  EXPECT_EQ(model->GetObjectTypeCount(-1), -1);
}

TEST_F(ModelFileTest, FacetSettingsFollowTheLevelInForce) {
  static int32_t level = 0;
  static const ModelHostOps host = [] {
    ModelHostOps h{};
    h.facetLevel = [] { return level; };
    return h;
  }();
  SetModelHostOps(&host);
  CGModel* model = NewModel();
  level = 1;
  model->SetSurfTolerance(0.5);
  model->SetSubdivisionFacet(1);
  level = 0;
  EXPECT_EQ(model->GetSurfTolerance(), 0.007);
  EXPECT_EQ(model->IsSubdivisionFacet(), 0);
  EXPECT_EQ(model->surfTolerance[1], 0.5);
  EXPECT_EQ(model->byTolerance[1], 0);
}

TEST_F(ModelFileTest, WriteReadWriteGivesTheSameBytes) {
  CGModel* source = Populated();
  source->surfTolerance[1] = 0.25;
  source->modelColor[1] = 0.5f;
  source->reservedFlag = 7;
  std::strcpy(source->pictureName, "sky.bmp");
  const std::string first = Save(source);
  CGModel* copy = NewModel();
  Load(copy, first);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(Save(copy), first);

  EXPECT_EQ(TagsOf(copy), (std::vector<std::string>{"LGTG", "MATG", "VGRP", "OBJT"}));
  EXPECT_EQ(ChildNames(copy->objectRoot), (std::vector<std::string>{"a", "c"}));
  auto* a = static_cast<CGObj*>(copy->objectRoot->firstChild);
  auto* b = static_cast<CGObj*>(a->firstChild);
  EXPECT_EQ(a->localMatrix[12], 1.5);
  EXPECT_EQ(b->renderLevel, 0x800);
  ASSERT_NE(b->GetMaterial(), nullptr);
  EXPECT_STREQ(static_cast<CGLink*>(b->GetMaterial())->GetNameText(), "Metal");
  EXPECT_EQ(static_cast<TNode*>(b->GetMaterial())->parent, copy->materialGroup);
  EXPECT_EQ(copy->LookupObject(b->objNumber), b);
  EXPECT_EQ(ChildNames(copy->viewGroup), (std::vector<std::string>{"Main", "Front", "Top"}));
  EXPECT_EQ(ChildNames(copy->lightGroup), (std::vector<std::string>{"Default light", "Sun"}));
  EXPECT_EQ(copy->surfTolerance[1], 0.25);
  EXPECT_EQ(copy->modelColor[1], 0.5f);
  EXPECT_EQ(copy->reservedFlag, 7);
  EXPECT_STREQ(copy->pictureName, "sky.bmp");
  EXPECT_EQ(copy->currentObject, copy->objectRoot);
  ASSERT_EQ(copy->renderViews.size(), 1u);
  auto* rv = static_cast<CGRenderView*>(copy->renderViews[0]);
  EXPECT_EQ(copy->activeRenderView, rv);
  EXPECT_EQ(rv->renderStyle, 2048);
  EXPECT_EQ(rv->depth, 1);
  EXPECT_EQ(rv->savedDepth, 24);
  EXPECT_EQ(rv->viewRect[3], 479);
  EXPECT_EQ(rv->frameRect[2], 700);
  EXPECT_EQ(rv->shownView, copy->viewGroup->firstChild->next);
}

// An object's stored material is looked up in its model's material group; a reference
// naming none gives the group's current member, else its first, and no group none.
TEST_F(ModelFileTest, AnObjectsMaterialReferenceResolvesInTheCurrentModel) {
  CGModel* model = Populated();
  ASSERT_EQ(CurrentModel(), model);
  auto* first = static_cast<CGLink*>(model->materialGroup->firstChild);
  auto* plastic = static_cast<CGLink*>(first->next);
  auto* metal = static_cast<CGLink*>(plastic->next);
  CGObj* obj = Obj(kLine, model->objectRoot, "probe");
  struct Case {
    const char* what;
    uint32_t ref;
    CGLink* groupCurrent;
    bool noGroup;
    CObject* want;
  };
  const Case cases[] = {
      {"a stored material", metal->refId, plastic, false, metal},
      {"unknown, the group's current member", 0x7fffffff, plastic, false, plastic},
      {"unknown, no current member: the first", 0x7fffffff, nullptr, false, first},
      {"no group", metal->refId, plastic, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGMatrGp* group = model->materialGroup;
    group->current = c.groupCurrent;
    if (c.noGroup) model->materialGroup = nullptr;
    obj->material = nullptr;
    obj->materialRef = c.ref;
    obj->ResolveRefs();
    model->materialGroup = group;
    EXPECT_EQ(obj->material, c.want);
    EXPECT_EQ(obj->materialRef, 0u);
  }
}

// A read gives each object the material its document names, nested or not; once the
// read is done an object resolved again meets the material group as it is then.
TEST_F(ModelFileTest, ObjectsOfAReadTakeTheirMaterialsAndLaterResolvesSeeTheGroupAsItIs) {
  const std::string document = Save(Populated());
  CGModel* model = NewModel();
  Load(model, document);
  ASSERT_EQ(ModelErrorCode(), 0);
  auto* a = dynamic_cast<CGObj*>(model->objectRoot->firstChild);
  ASSERT_NE(a, nullptr);
  auto* c = dynamic_cast<CGObj*>(a->next);
  auto* b = dynamic_cast<CGObj*>(a->firstChild);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  auto nameOf = [](CObject* material) {
    auto* link = dynamic_cast<CGLink*>(material);
    return std::string(link != nullptr ? link->GetNameText() : "(none)");
  };
  const struct {
    CGObj* object;
    const char* material;
  } cases[] = {{model->objectRoot, "Plastic"}, {a, "Plastic"}, {b, "Metal"}, {c, "Plastic"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.object->GetNameText());
    EXPECT_EQ(nameOf(k.object->material), k.material);
    EXPECT_EQ(k.object->materialRef, 0u);
  }
  // After the read: another current member, and a reference no material has.
  CGMatrGp* group = model->materialGroup;
  CGLink* metal = nullptr;
  for (TNode* m = group->firstChild; IsNodeLink(m); m = m->next)
    if (auto* link = dynamic_cast<CGLink*>(m); link != nullptr && nameOf(link) == "Metal") metal = link;
  ASSERT_NE(metal, nullptr);
  group->current = metal;
  c->materialRef = 0x7fffffff;
  c->ResolveRefs();
  EXPECT_EQ(c->material, metal);
}

// A document of more objects than the object table: the objects take the free
// numbers in tree order, those after a full table number 0 (and are not in the
// table), and the read leaves no model error.
TEST_F(ModelFileTest, ObjectsPastAFullTableOfAReadNumberZero) {
  CGModel* source = NewModel();
  CreateLayer();
  CGObj* nest = Obj(kLine, source->objectRoot, "nest");
  for (int32_t i = 0; i < kObjectTableSize + 20; ++i) Obj(kLine, i % 2 == 0 ? source->objectRoot : nest);
  ResetErrorHandler(kErrModel);
  const std::string bytes = Save(source);
  CGModel* copy = NewModel();
  Load(copy, bytes);
  EXPECT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(copy->GetObjectCount(), kObjectTableSize);
  int32_t numbered = 0, unnumbered = 0;
  std::vector<int32_t> seen(kObjectTableSize, 0);
  std::vector<CGObj*> order;
  struct Walk {
    static void Visit(TNode* node, std::vector<CGObj*>& out) {
      for (TNode* c = node->firstChild; IsNodeLink(c); c = c->next) {
        if (auto* obj = dynamic_cast<CGObj*>(c)) out.push_back(obj);
        Visit(c, out);
      }
    }
  };
  Walk::Visit(copy->objectRoot, order);
  ASSERT_EQ(order.size(), static_cast<size_t>(kObjectTableSize + 21));
  for (CGObj* obj : order) {
    ASSERT_GE(obj->objNumber, 0);
    ASSERT_LT(obj->objNumber, kObjectTableSize);
    if (copy->LookupObject(obj->objNumber) != obj) {
      EXPECT_EQ(obj->objNumber, 0);
      ++unnumbered;
      continue;
    }
    // Once one is refused, all after it are.
    EXPECT_EQ(unnumbered, 0) << numbered;
    ++numbered;
    EXPECT_EQ(seen[static_cast<size_t>(obj->objNumber)]++, 0);
  }
  EXPECT_GT(numbered, kObjectTableSize - 10);
  EXPECT_EQ(numbered + unnumbered, kObjectTableSize + 21);
  // A number freed after the read goes to the next object made.
  const int32_t freed = order[5]->objNumber;
  order[5]->DeleteTree();
  EXPECT_EQ(Obj(kLine, copy->objectRoot)->objNumber, freed);
}

TEST_F(ModelFileTest, ADocumentReadBackWritesTheSameBytes) {
  // A fresh model: its root came before any material, and a view and a material
  // were added without becoming current. The read makes them current and gives
  // the objects without a material the default one; the file must already say so.
  for (int32_t objects : {1, 10000}) {
    CGModel* source = NewModel();
    CreateLayer();
    static_cast<CGLink*>(CreateByTag(kTagMaterial))->Attach(source->materialGroup, kAttachLast);
    static_cast<CGLink*>(CreateByTag(kTagView))->Attach(source->viewGroup, kAttachLast);
    for (int32_t i = 0; i < objects; ++i) Obj(kLine, source->objectRoot);
    // Past the object table the objects keep number 0: the document is still whole.
    ResetErrorHandler(kErrModel);
    const std::string first = Save(source);
    CGModel* copy = NewModel();
    Load(copy, first);
    ASSERT_EQ(ModelErrorCode(), 0) << objects;
    const std::string second = Save(copy);
    ASSERT_EQ(second.size(), first.size()) << objects;
    EXPECT_TRUE(second == first) << objects << " objects: first difference at "
                                 << std::mismatch(first.begin(), first.end(), second.begin()).first - first.begin();
    // And once more through a model that was itself read.
    CGModel* again = NewModel();
    Load(again, second);
    EXPECT_TRUE(Save(again) == first) << objects;
    for (CGModel* m : {source, copy, again}) {
      std::erase(models, m);
      m->Delete();
    }
  }
}

// A line whose record leaves it marked unchanged, as no class of the program does yet.
class UnmarkingLine : public PlainLine {
 public:
  int32_t Read(int32_t mode) override {
    const int32_t failed = PlainLine::Read(mode);
    objFlags &= ~kObjChanged;
    return failed;
  }
};

// Whatever the records leave, every object of a document read is due for drawing, as
// attaching its tree to the model marks it: the root, its children and theirs.
TEST_F(ModelFileTest, EveryObjectOfAReadDocumentIsMarkedChanged) {
  CGModel* source = Populated();
  const std::string document = Save(source);
  Register(kLine, [] { return static_cast<CObject*>(CObject::New<UnmarkingLine>()); });
  CGModel* model = NewModel();
  Load(model, document);
  ASSERT_EQ(ModelErrorCode(), 0);
  int32_t objects = 0;
  for (TNode* n = FirstPostorderNode(model->objectRoot); n != nullptr; n = NextPostorderNode(n)) {
    if (auto* obj = dynamic_cast<CGObj*>(n)) {
      ++objects;
      char name[kLinkNameSize];
      obj->GetName(name);
      EXPECT_NE(obj->objFlags & kObjChanged, 0) << name;
    }
    if (n == model->objectRoot) break;
  }
  EXPECT_EQ(objects, 4) << "the root and its three lines";
}

// Reading a document over an open one deletes the whole old object tree, whichever
// of its objects were fixed: the first and a later child of the root, a middle one, a
// deepest one, or all of them.
TEST_F(ModelFileTest, AReadDeletesTheOldObjectTreeWhateverItFixed) {
  const std::string document = PopulatedDocument();
  const struct {
    const char* what;
    std::vector<int> fixed;  // indexes into the objects made below
  } cases[] = {{"none", {}}, {"the first child", {0}}, {"a later child", {4}},
               {"a middle one", {1}}, {"the deepest", {2}}, {"all", {0, 1, 2, 3, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CGModel* model = Populated();
    // 0 > 1 > 2, 0 > 3, and 4 after 0.
    std::vector<CGObj*> made;
    made.push_back(Obj(kLine, model->objectRoot, "p"));
    made.push_back(Obj(kLine, made[0], "q"));
    made.push_back(Obj(kLine, made[1], "r"));
    made.push_back(Obj(kLine, made[0], "s"));
    made.push_back(Obj(kLine, model->objectRoot, "t"));
    std::vector<ObjectId> ids;
    for (CGObj* o : made) ids.push_back(RegisterObject(o));
    for (int i : c.fixed) made[static_cast<size_t>(i)]->SetLinkFlags(kLinkFixed, 1);
    ExpectAReadDeletes(model, document, ids);
  }
}

// The old object tree may mix nodes that are links and nodes that are not: each
// fixed link goes whichever kind of node the teardown met before it.
TEST_F(ModelFileTest, AReadDeletesAnOldTreeMixingLinksAndPlainNodes) {
  const std::string document = PopulatedDocument();
  // The walk meets 0 and 1 (children of a fixed line), the line, then 2 (a child of
  // the root); each of 0, 1 and 2 is a plain node or a fixed line.
  const struct {
    const char* what;
    bool plain[3];
  } cases[] = {{"a plain node met first", {true, false, false}},
               {"a plain node between fixed lines", {false, true, false}},
               {"fixed lines after two plain nodes", {true, true, false}},
               {"a plain node met last", {false, false, true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CGModel* model = Populated();
    auto make = [&](bool plain, CGObj* parent) -> TNode* {
      if (plain) {
        auto* node = CObject::New<TNode>();
        node->Attach(parent, kAttachLast);
        return node;
      }
      CGObj* line = Obj(kLine, parent);
      line->SetLinkFlags(kLinkFixed, 1);
      return line;
    };
    auto* line = static_cast<CGObj*>(make(false, model->objectRoot));
    const std::vector<TNode*> nodes{make(c.plain[0], line), make(c.plain[1], line), line,
                                    make(c.plain[2], model->objectRoot)};
    std::vector<ObjectId> ids;
    for (TNode* n : nodes) ids.push_back(RegisterObject(n));
    ExpectAReadDeletes(model, document, ids);
  }
}

TEST_F(ModelFileTest, TruncatedOrDamagedDocumentLeavesTheOpenModel) {
  const std::string good = Save(Populated());
  CGModel* open = NewModel();
  Obj(kLine, open->objectRoot, "mine");
  const std::string before = Save(open);
  const int32_t count = open->GetObjectCount();
  std::vector<std::string> bad;
  for (size_t cut : {size_t{0}, size_t{3}, size_t{12}, size_t{40}, good.size() / 3, good.size() / 2, good.size() - 1})
    bad.push_back(good.substr(0, cut));
  std::string wrongTag = good;
  wrongTag[12] ^= 0x40;  // the root's node tag
  bad.push_back(wrongTag);
  bad.push_back(std::string(good.size(), '\xff'));
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    Load(open, bad[i]);
    EXPECT_EQ(ModelErrorCode(), kModelErrReadFailed);
    EXPECT_EQ(ErrGet(kErrStreamFormat), 0);
    EXPECT_EQ(ErrGet(kErrStreamIO), 0);
    ResetErrorHandler(kErrModel);
    EXPECT_EQ(Save(open), before);
    EXPECT_EQ(open->GetObjectCount(), count);
    EXPECT_EQ(ChildNames(open->objectRoot), (std::vector<std::string>{"mine"}));
  }
  // And a good document still reads afterwards.
  Load(open, good);
  EXPECT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(ChildNames(open->objectRoot), (std::vector<std::string>{"a", "c"}));
}

TEST_F(ModelFileTest, DocumentWithoutGroupsGetsThemMade) {
  CGModel* source = NewModel();
  Obj(kLine, source->objectRoot, "only");
  // Take the light and view groups away before saving.
  for (CGGroup* g : {static_cast<CGGroup*>(source->lightGroup), static_cast<CGGroup*>(source->viewGroup)}) {
    g->SetLinkFlags(kLinkFixed, 0);
    // Their first members are fixed as well.
    for (TNode* c = g->firstChild; IsNodeLink(c); c = c->next) static_cast<CGLink*>(c)->SetLinkFlagsTree(kLinkFixed, 0);
    g->DeleteTree();
  }
  source->lightGroup = nullptr;
  source->viewGroup = nullptr;
  const std::string bytes = Save(source);
  CGModel* copy = NewModel();
  Load(copy, bytes);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(TagsOf(copy), (std::vector<std::string>{"MATG", "OBJT", "LGTG", "VGRP"}));
  EXPECT_NE(copy->lightGroup, nullptr);
  EXPECT_NE(copy->viewGroup, nullptr);
}

// ---- Old records ----

// A render view record of the version, as the writer of that version made it.
std::string OldRenderView(int32_t version, int32_t style, int32_t depth) {
  return BytesWrittenBy([&] {
    const int32_t head[7] = {2, style, 0, 0, 320, 200, depth};
    WriteLongs(head, 7);
    const int32_t saved = 16, user = 5, kind = 2, reserved = 9;
    if (version >= 0x2016) WriteLongs(&saved, 1);
    if (version >= 0x2008) WriteLongs(&user, 1);
    if (version >= 0x2108) {
      WriteLongs(&kind, 1);
      WriteLongs(&reserved, 1);
    }
    const int32_t marker = 0x5a5a;
    WriteLongs(&marker, 1);
  });
}

struct RenderViewCase {
  int32_t version, style, depth;
  int32_t wantStyle, wantDepth, wantSaved, wantUser, wantKind, wantReserved;
};

TEST_F(ModelFileTest, OldRenderViewRecordsReadOnlyTheirFields) {
  const RenderViewCase cases[] = {
      {0x2005, 0, 0, 128, 8, 8, 0, 1, 0},     {0x2008, 64, 24, 64, 24, 24, 5, 1, 0},
      {0x2016, 64, 24, 64, 24, 16, 5, 1, 0},  {0x2107, 64, 24, 64, 24, 16, 5, 1, 0},
      {0x2108, 64, 24, 64, 24, 16, 5, 2, 9},  {0x210A, 0, 0, 128, 8, 16, 5, 2, 9},
  };
  for (const RenderViewCase& c : cases) {
    SCOPED_TRACE(c.version);
    auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
    const std::string bytes = OldRenderView(c.version, c.style, c.depth);
    int32_t marker = 0;
    ReadFromBytes(bytes, [&] {
      SetCurrentStreamVersion(c.version);
      EXPECT_EQ(rv->Read(0), 0);
      ReadLongs(&marker, 1);
    });
    EXPECT_EQ(marker, 0x5a5a);
    EXPECT_EQ(rv->viewPosition, 2);
    EXPECT_EQ(rv->renderStyle, c.wantStyle);
    EXPECT_EQ(rv->depth, c.wantDepth);
    EXPECT_EQ(rv->savedDepth, c.wantSaved);
    EXPECT_EQ(rv->userLong, c.wantUser);
    EXPECT_EQ(rv->rendererKind, c.wantKind);
    EXPECT_EQ(rv->reservedLong, c.wantReserved);
    EXPECT_EQ(rv->viewRect[2], 320);
    rv->Delete();
  }
}

TEST_F(ModelFileTest, RendererForSizeOfOneOpensTheDefaultRectangle) {
  auto* rv = static_cast<CGRenderView*>(CreateByTag(kTagRenderView));
  EXPECT_EQ(rv->InitRendererForSize(1, 1), 1);
  EXPECT_EQ(rv->viewRect[2], 511);
  EXPECT_EQ(rv->viewRect[3], 341);
  EXPECT_EQ(rv->depth, 24);
  rv->Delete();
}

}  // namespace

namespace {

// A whole document of the version holding a model with no children, its record as
// the writer of that version made it; `rich` fills the sections that have no owner
// yet with contents other than their defaults. A reader keeps the final by-tolerance
// flag as 0 or 1 only; `finalByTolerance` gives the value stored.
std::string OldDocument(int32_t version, int32_t hasWp, bool rich = false, int32_t finalByTolerance = 7) {
  return BytesWrittenBy([&] {
    WriteTag(kTagStreamMagic);
    const int32_t header[2] = {version, static_cast<int32_t>(kTagPlatformWins)};
    WriteLongs(header, 2);
    WriteTag(kTagLink);
    const int32_t node[3] = {0, 0, static_cast<int32_t>(kTagModel)};
    WriteLongs(node, 3);
    const int32_t head[5] = {0, 64, 0, 5, 3};
    WriteLongs(head, 5);
    WriteString("Courier");
    const int32_t zero = 0;
    const double size = 2.0;
    WriteLongs(&zero, 1);
    WriteReals(&size, 1);
    const int32_t ruler[3] = {4, 3, 3};
    const double ratio[2] = {1.0, 1.0};
    WriteLongs(ruler, 3);
    WriteReals(ratio, 2);
    if (version >= 0x2009) {
      const double times[6] = {rich ? 1.5 : 0.0, rich ? 4.0 : 0.0, 0.0, rich ? 10.0 : 0.0, 0.0, rich ? 12.0 : 0.0};
      const int32_t rates[2] = {rich ? 25 : 30, 30};
      const int32_t modes[2] = {rich ? 0 : 1, rich ? 2 : 0};
      WriteReals(times, 6);
      WriteLongs(rates, version >= 0x2022 ? 2 : 1);
      WriteLongs(modes, 2);
    }
    const int32_t print[8] = {2, 0, 1, 1, 0, 0, 0, 1};
    WriteLongs(print, 8);
    const double plane[9] = {0, 1, 0, rich ? -1.0 : 0.0, 0, rich ? 0.0 : 1.0, rich ? 7.0 : 0.0, 0, 0};
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    WriteReals(rich ? plane : flat, 9);
    WriteLongs(&hasWp, 1);
    const double half[2] = {3.0, 4.0};
    if (hasWp == 1 && version >= 0x2021) WriteReals(half, 2);
    const int32_t level = 1;
    const double colour[3] = {1.0, 0.5, 0.25};
    WriteLongs(&level, 1);
    WriteReals(colour, 3);
    // The picture: from 0x2018 in the current form, before in the old one (both a
    // byte count and the bytes in this program).
    {
      const int32_t pictureSize = rich ? 5 : 0;
      WriteLongs(&pictureSize, 1);
      if (rich) WriteBytes("P\x01\x02\x03Q", 5);
    }
    if (version >= 0x2020) {
      WriteLongs(&zero, 1);
      WriteString("back.bmp");
    }
    const double tolerance = 0.1, finalTolerance = 0.02;
    const int32_t facets[3] = {2, 3, 0}, finalFacets[3] = {4, 5, finalByTolerance}, normals = 1;
    if (version >= 0x1003) {
      WriteReals(&tolerance, 1);
      WriteLongs(facets, 3);
    }
    if (version >= 0x1004) {
      WriteLongs(&normals, 1);
      WriteReals(&finalTolerance, 1);
      WriteLongs(finalFacets, 3);
      WriteLongs(&zero, 1);
    }
    if (version >= 0x2002) {
      const int32_t count = rich ? 2 : 0;
      WriteLongs(&count, 1);
      if (rich) {
        const int32_t first[2] = {1, 0}, second[2] = {4, 0x11};
        WriteLongs(first, 2);
        WriteString("Layer 1");
        WriteLongs(second, 2);
        WriteString("Walls *");
      }
    }
    const int32_t noViews[2] = {0, -1};
    if (version >= 0x2005) WriteLongs(noViews, version >= 0x2017 ? 2 : 1);
    if (version >= 0x2011) WriteLongs(&zero, 1);
    if (version >= 0x2017) {
      const int32_t blocks[2] = {rich ? 3 : 0, rich ? 2 : 0};
      WriteLongs(&blocks[0], 1);
      if (rich) WriteBytes("abc", 3);
      WriteLongs(&blocks[1], 1);
      if (rich) WriteBytes("de", 2);
    }
    if (version >= 0x200D) WriteLongs(&zero, 1);
  });
}

struct OldModelCase {
  int32_t version;
  int32_t hasWp;
  int32_t objectStyle, attrLevel, gpVisible;
  double tolerance[2];
  int32_t subdiv[2][2];
  int32_t byTolerance[2], normals[2];
  double halfWidth;
  const char* pictureName;
};

// A document before 0x2018 holds its backdrop in the old picture form: it is read,
// and the document uses it; one without a picture uses none.
TEST_F(ModelFileTest, OldDocumentsReadTheirOldPicture) {
  for (const bool rich : {true, false}) {
    SCOPED_TRACE(rich);
    CGModel* model = NewModel();
    Load(model, OldDocument(0x2015, 0, rich));
    ASSERT_EQ(ModelErrorCode(), 0);
    EXPECT_EQ(model->usePicture, rich ? 1 : 0);
    ASSERT_EQ(model->picture != 0, rich);
    if (rich) {
      ASSERT_EQ(MemHandleSize(model->picture), 5);
      EXPECT_EQ(std::memcmp(MemHandleDref(model->picture), "P\x01\x02\x03Q", 5), 0);
    }
    // The later fields were read in their places.
    EXPECT_EQ(model->surfTolerance[0], 0.1);
  }
}

TEST_F(ModelFileTest, OldDocumentsReadOnlyTheFieldsTheirVersionHas) {
  const OldModelCase cases[] = {
      {0x1002, 0, 128, 1, 0, {0.007, 0.0035}, {{0, 0}, {1, 1}}, {1, 1}, {0, 1}, 1.0, ""},
      {0x1003, 0, 128, 1, 0, {0.1, 0.05}, {{2, 3}, {1, 1}}, {0, 1}, {0, 1}, 1.0, ""},
      {0x2000, 0, 128, 1, 0, {0.1, 0.02}, {{2, 3}, {4, 5}}, {0, 1}, {1, 0}, 1.0, ""},
      {0x2010, 0, 128, 5, 1, {0.1, 0.02}, {{2, 3}, {4, 5}}, {0, 1}, {1, 0}, 1.0, ""},
      {0x2015, 0, 64, 5, 1, {0.1, 0.02}, {{2, 3}, {4, 5}}, {0, 1}, {1, 0}, 1.0, ""},
      {0x2020, 1, 64, 5, 1, {0.1, 0.02}, {{2, 3}, {4, 5}}, {0, 1}, {1, 0}, 1.0, "back.bmp"},
      {0x2021, 1, 64, 5, 1, {0.1, 0.02}, {{2, 3}, {4, 5}}, {0, 1}, {1, 0}, 3.0, "back.bmp"},
      {0x210A, 0, 64, 5, 1, {0.1, 0.02}, {{2, 3}, {4, 5}}, {0, 1}, {1, 0}, 1.0, "back.bmp"},
  };
  for (const OldModelCase& c : cases) {
    SCOPED_TRACE(c.version);
    CGModel* model = NewModel();
    Load(model, OldDocument(c.version, c.hasWp));
    ASSERT_EQ(ModelErrorCode(), 0);
    EXPECT_EQ(model->defaultObjectStyle, c.objectStyle);
    EXPECT_EQ(model->finalAttrLevel, c.attrLevel);
    EXPECT_EQ(model->gpVisible, c.gpVisible);
    EXPECT_EQ(model->printMode, 2);
    EXPECT_EQ(model->surfTolerance[0], c.tolerance[0]);
    EXPECT_EQ(model->surfTolerance[1], c.tolerance[1]);
    EXPECT_EQ(model->surfSubdiv[0][0], c.subdiv[0][0]);
    EXPECT_EQ(model->surfSubdiv[0][1], c.subdiv[0][1]);
    EXPECT_EQ(model->surfSubdiv[1][0], c.subdiv[1][0]);
    EXPECT_EQ(model->surfSubdiv[1][1], c.subdiv[1][1]);
    EXPECT_EQ(model->byTolerance[0], c.byTolerance[0]);
    EXPECT_EQ(model->byTolerance[1], c.byTolerance[1]);
    EXPECT_EQ(model->surfNormals[0], c.normals[0]);
    EXPECT_EQ(model->surfNormals[1], c.normals[1]);
    EXPECT_EQ(model->wpHalfSize[0], c.halfWidth);
    EXPECT_STREQ(model->pictureName, c.pictureName);
    EXPECT_EQ(model->modelColor[2], 0.25f);
    EXPECT_TRUE(model->renderViews.empty());
    EXPECT_EQ(TagsOf(model), (std::vector<std::string>{"LGTG", "MATG", "VGRP", "OBJT"}));
  }
}

TEST_F(ModelFileTest, SectionsWithoutTheirOwnersAreKeptAsStored) {
  // A document of today with every such section filled: it reads, and writing it
  // gives its model record back byte for byte.
  const std::string hand = OldDocument(kLinkStreamVersion, 0, true, 1);
  CGModel* model = NewModel();
  Load(model, hand);
  ASSERT_EQ(ModelErrorCode(), 0);
  ASSERT_NE(model->picture, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(MemHandleDref(model->picture)), 5), std::string("P\x01\x02\x03Q", 5));
  const std::string saved = Save(model);
  // Magic, version and platform, then the node header: the record follows. Its
  // first long names the current view, which a model always has once read (its
  // view group makes a first view); the hand-made document has none.
  const size_t record = 4 + 8 + 4 + 12 + 4;
  ASSERT_GE(saved.size(), hand.size());
  EXPECT_TRUE(saved.compare(record, hand.size() - record, hand, record) == 0)
      << std::mismatch(hand.begin() + record, hand.end(), saved.begin() + record).first - hand.begin() << " of " << hand.size();
  CGModel* again = NewModel();
  Load(again, saved);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_TRUE(Save(again) == saved);

  // A model that read none writes the defaults, which read back as they are.
  const std::string plain = OldDocument(kLinkStreamVersion, 0, false, 1);
  CGModel* fresh = NewModel();
  Load(fresh, plain);
  ASSERT_EQ(ModelErrorCode(), 0);
  // Its empty layer list comes back as the one current layer every read model has.
  ASSERT_EQ(fresh->heldSections.layers.size(), 1u);
  EXPECT_TRUE(fresh->heldSections.layers[0].IsCurrent());
  const std::string fromPlain = Save(fresh);
  CGModel* plainAgain = NewModel();
  Load(plainAgain, fromPlain);
  EXPECT_TRUE(Save(plainAgain) == fromPlain);
}

TEST_F(ModelFileTest, DamagedSectionsAreRefused) {
  const std::string hand = OldDocument(kLinkStreamVersion, 0, true);
  CGModel* open = NewModel();
  Obj(kLine, open->objectRoot, "mine");
  const std::string before = Save(open);
  // The picture's length, and the first layer name's length, made impossible.
  for (const std::string& marker : {std::string("P\x01\x02\x03Q", 5), std::string("Layer 1")}) {
    std::string bad = hand;
    const size_t at = bad.find(marker);
    ASSERT_NE(at, std::string::npos);
    const int32_t huge = 0x7fffff00;
    std::memcpy(bad.data() + at - 4, &huge, 4);
    Load(open, bad);
    EXPECT_EQ(ModelErrorCode(), kModelErrReadFailed);
    ResetErrorHandler(kErrModel);
    EXPECT_EQ(Save(open), before);
  }
}

TEST_F(ModelFileTest, WatchLinksAreKeptWithTheirObjects) {
  CGModel* source = NewModel();
  CreateLayer();
  CGObj* watcher = Obj(kLine, source->objectRoot, "watcher");
  CGObj* target = Obj(kLine, source->objectRoot, "target");
  CGObj* gone = Obj(kLine, source->objectRoot, "gone");
  WatchLink link = InitWatchLink(watcher, target);
  link.flags = 3;
  link.up[2] = 1.0;
  WatchLink dropped = link;
  dropped.target = RegisterObject(gone);
  source->heldSections.watchLinks = {link, dropped};
  gone->Delete();
  const std::string first = Save(source);
  CGModel* copy = NewModel();
  Load(copy, first);
  ASSERT_EQ(ModelErrorCode(), 0);
  ASSERT_EQ(copy->heldSections.watchLinks.size(), 1u);
  const WatchLink& read = copy->heldSections.watchLinks.front();
  EXPECT_EQ(read.flags, 3);
  EXPECT_EQ(read.up[2], 1.0);
  ASSERT_NE(read.Watcher(), nullptr);
  EXPECT_STREQ(read.Watcher()->GetNameText(), "watcher");
  EXPECT_STREQ(read.Target()->GetNameText(), "target");
  EXPECT_TRUE(Save(copy) == first);
}

}  // namespace

// ---- The steps around a read, a disposal and an activation ----

namespace {

// Records what the model asks of its peers and of the host, with the state of the
// object link variable at that moment.
std::vector<std::string> gSteps;
void Step(const std::string& what) {
  gSteps.push_back(what + (LinkNoteActive(ObjLinkNote()) != 0 ? "" : " (notes off)"));
}

const ModelPeerOps kRecordingPeers = [] {
  ModelPeerOps p{};
  p.cutHalfReadLinks = [](CObject*) { Step("cut half-read links"); };
  p.resolveTextureFiles = [](CObject*, int32_t) { Step("texture files"); };
  p.rebindAllTextures = [] { Step("rebind textures"); };
  p.setUpCamerasAfterRead = [](CObject*) { Step("cameras"); };
  p.takeGlobalTime = [](CObject*) { Step("global time"); };
  p.rebuildShownLayerList = [](CObject*) { Step("layer list"); };
  return p;
}();

const ModelHostOps kRecordingHost = [] {
  ModelHostOps h{};
  h.showStatusText = [](const char* text) { Step(std::string("status ") + text); };
  return h;
}();

class ModelStepsTest : public ModelFileTest {
 protected:
  void SetUp() override {
    ModelFileTest::SetUp();
    for (int32_t id : {kStatusReading, kStatusRead, kStatusWriting, kStatusWritten})
      gTestStrings[id] = "S" + std::to_string(id);
    for (auto [note, name] : {std::pair{&ViewLinkNote(), "gViewLink"}, std::pair{&MaterialLinkNote(), "gMaterialLink"},
                              std::pair{&LightLinkNote(), "gLightLink"}}) {
      EnterLinkNote(*note, name);
      HookNote(notify, recorder, kTagLinkNote, name);
    }
    HookNote(notify, recorder, kTagLinkNote, "gObjLink");
    gSteps.clear();
  }
  void TearDown() override {
    SetModelPeerOps(nullptr);
    for (LinkNote* note : {&ViewLinkNote(), &MaterialLinkNote(), &LightLinkNote()}) RemoveLinkNote(*note);
    ModelFileTest::TearDown();
  }
  void Listen() {
    SetModelPeerOps(&kRecordingPeers);
    SetModelHostOps(&kRecordingHost);
    gSteps.clear();
  }
};

TEST_F(ModelStepsTest, ReadRunsItsStepsInOrderWithTheLinkNotesOff) {
  const std::string bytes = Save(Populated());
  CGModel* model = NewModel();
  CGObj* selected = Obj(kLine, model->objectRoot, "gone");
  model->selection->AddObj(selected, 0);
  Listen();
  Load(model, bytes);
  ASSERT_EQ(ModelErrorCode(), 0);
  EXPECT_EQ(model->selection->GetSelectedObj(0), nullptr);
  EXPECT_EQ(gSteps, (std::vector<std::string>{
                        "status S1272 (notes off)", "texture files (notes off)", "rebind textures (notes off)", "status S1273 (notes off)",
                        "cameras (notes off)", "global time", "layer list"}));
  // The current members are published once the notes are on again.
  EXPECT_EQ(MaterialLinkNote().node, model->currentMaterial);
  EXPECT_EQ(LightLinkNote().node, model->lightGroup->firstChild);
  EXPECT_EQ(ViewLinkNote().node, model->viewGroup->firstChild->next);
  EXPECT_EQ(ObjLinkNote().node, model->objectRoot);
  for (LinkNote* note : {&MaterialLinkNote(), &LightLinkNote(), &ViewLinkNote(), &ObjLinkNote()})
    EXPECT_EQ(note->code, kNoteCurrent);
  int32_t told = 0;
  for (auto& [node, code] : recorder->seen) told += code == kNoteCurrent ? 1 : 0;
  EXPECT_GE(told, 4);
}

TEST_F(ModelStepsTest, FailedReadTurnsTheNotesBackOnAndPostsErrorSix) {
  const std::string bytes = Save(Populated());
  CGModel* model = NewModel();
  Listen();
  Load(model, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(ModelErrorCode(), kModelErrReadFailed);
  EXPECT_EQ(gSteps, (std::vector<std::string>{"status S1272 (notes off)", "cut half-read links (notes off)"}));
  EXPECT_NE(LinkNoteActive(ObjLinkNote()), 0);
  EXPECT_EQ(GeoLinkNote().node, nullptr);
  EXPECT_EQ(ObjLinkNote().node, nullptr);
}

TEST_F(ModelStepsTest, MissingShaderIsReportedAfterTheRead) {
  const std::string bytes = Save(Populated());
  CGModel* model = NewModel();
  static const ModelPeerOps peers = [] {
    ModelPeerOps p{};
    p.resolveTextureFiles = [](CObject*, int32_t) { SetMissingShaderFlag(1); };
    return p;
  }();
  SetModelPeerOps(&peers);
  Load(model, bytes);
  EXPECT_EQ(ModelErrorCode(), kModelErrShaderMissing);
  EXPECT_NE(model->objectRoot, nullptr);  // the document is read all the same
  SetMissingShaderFlag(0);
}

TEST_F(ModelStepsTest, WritingShowsItsStatusMessages) {
  CGModel* model = NewModel();
  Listen();
  Save(model);
  EXPECT_EQ(gSteps, (std::vector<std::string>{"status S1274", "status S1275"}));
}

TEST_F(ModelStepsTest, DisposingTurnsTheNotesOffAndRestoresThePreviousModel) {
  CGModel* kept = NewModel();
  CGModel* gone = NewModel();
  ASSERT_EQ(GetCurrentModel(), gone);
  kept->ActivateModel();
  Listen();
  gone->Delete();
  std::erase(models, gone);
  EXPECT_TRUE(gSteps.empty());
  EXPECT_EQ(GetCurrentModel(), kept);
  EXPECT_NE(LinkNoteActive(ObjLinkNote()), 0);
}

TEST_F(ModelStepsTest, RulerUnitsFollowTheCurrentModel) {
  static int32_t rebuilt = 0;
  static const ModelHostOps host = [] {
    ModelHostOps h{};
    h.rebuildGridsForUnits = [] { ++rebuilt; };
    return h;
  }();
  SetModelHostOps(&host);
  char units[16] = "inches";
  const int16_t variable = AddNote(notify, "RulerUnits", units, MakeTag("STRN"));
  CGModel* first = NewModel();
  rebuilt = 0;
  NotifyNote(notify, variable);
  EXPECT_EQ(rebuilt, 1);
  CGModel* second = NewModel();  // the first stops listening
  rebuilt = 0;
  NotifyNote(notify, variable);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(first->rulerUnitsHook, -1);
  EXPECT_NE(second->rulerUnitsHook, -1);
  RemoveNote(notify, variable);
}

TEST_F(ModelStepsTest, ColourAndPictureSettingsUndoAndRedo) {
  CGModel* model = NewModel();
  const float red[3] = {1.0f, 0.0f, 0.0f};
  model->SetColorSetting(red);
  model->SetColorSetting(red);  // unchanged: no second step
  UndoStep(journal);
  EXPECT_EQ(model->modelColor[1], 1.0f);
  RedoStep(journal);
  EXPECT_EQ(model->modelColor[1], 0.0f);
  UndoStep(journal);
  int32_t canRedo = 0, canUndo = 0, lastWasUndo = 0;
  GetUndoState(journal, &canRedo, &canUndo, &lastWasUndo);
  EXPECT_EQ(canUndo, 0);

  const MemHandle sky = MemNewHandle(16);
  const MemHandle sea = MemNewHandle(16);
  model->SetPictureSetting(sky);
  model->SetPictureSetting(sea);
  model->SetPictureSetting(sea);  // the same picture again: no step that could release it
  UndoStep(journal);
  EXPECT_EQ(model->picture, sky);
  RedoStep(journal);
  EXPECT_EQ(model->picture, sea);
  // Both pictures are released: one with the model, one with the journal's step.
}

TEST_F(ModelStepsTest, NamesAreKeptTerminated) {
  CGModel* model = NewModel();
  const std::string longFace(80, 'f');
  ModelFontRecord font;
  font.weight = 700;
  model->SetFontSetting(longFace.c_str(), &font, 14.0);
  char face[65] = {};
  const ModelFontRecord* kept = nullptr;
  double size = 0;
  model->GetFontSetting(face, &kept, &size);
  EXPECT_EQ(std::strlen(face), 63u);
  EXPECT_EQ(kept->weight, 700);
  EXPECT_EQ(size, 14.0);
  SetPictureName(std::string(300, 'p').c_str());
  EXPECT_EQ(std::strlen(GetPictureName()), 255u);
}

TEST_F(ModelStepsTest, TypeCountsSortObjectsByKindAndState) {
  CGModel* model = NewModel();
  Obj(kLine, model->objectRoot, "shown");
  Obj(kLine, model->objectRoot, "hidden")->visible = 0;
  Obj(kLine, model->objectRoot, "selected")->objFlags |= 1;
  CGObj* part = Obj(kLine, model->objectRoot, "construction part");
  part->linkFlags |= kLinkConstruction | kLinkInternal;
  model->CountObjectTypes();
  struct Want {
    int32_t index, count;
  };
  for (Want w : {Want{0, 4}, Want{1, 4}, Want{2, 0}, Want{5, 1}, Want{6, 1}, Want{8, 1}, Want{9, 0}, Want{17, 1},
                 Want{21, 1}, Want{24, 1}, Want{25, 0}}) {
    SCOPED_TRACE(w.index);
    EXPECT_EQ(model->GetObjectTypeCount(w.index), w.count);
  }
  EXPECT_EQ(model->countsStale, 0);
}

TEST_F(ModelStepsTest, ObjectsTellTheSelectionAndTheWorkPlane) {
  CGModel* model = NewModel();
  CGObj* obj = Obj(kLine, model->objectRoot, "a");
  CGModel* previous = SetCurrentModel(model);
  // The object carries the working plane: a move takes the plane along.
  model->wpObject = obj;
  SetWPAttachment(obj, 0.0, 0.0, 1, 0);
  double turn[16];
  MatIdent(4, turn);
  MatIdent(4, model->objectRoot->viewMatrix);
  MatIdent(4, model->objectRoot->viewInverse);
  turn[12] = 5;
  obj->ApplyDeltaChange(turn, 0);
  double origin[3] = {};
  GetWPOrientation(origin, nullptr, nullptr);
  EXPECT_EQ(origin[0], obj->localMatrix[12]);
  EXPECT_NE(origin[0], 0.0);
  // Gone objects are forgotten by the plane and the selection.
  model->selection->AddObj(obj, 0);
  ASSERT_EQ(model->selection->GetSelectedObj(0), obj);
  model->UnregisterObject(obj->objNumber);
  EXPECT_EQ(model->selection->GetSelectedObj(0), nullptr);
  model->wpObject = nullptr;
  SetCurrentModel(previous);
}

TEST_F(ModelStepsTest, ThePictureReadReplacesTheOldOne) {
  // A picture section that stores the picture's first long.
  static const ModelSectionOps pictures = {
      [](CObject* m) {
        auto* model = static_cast<CGModel*>(m);
        const int32_t value = model->picture != 0 ? *static_cast<int32_t*>(MemHandleDref(model->picture)) : 0;
        return WriteLongs(&value, 1);
      },
      [](CObject* m, int32_t) {
        int32_t value = 0;
        if (ReadLongs(&value, 1) != 0) return 1;
        auto* model = static_cast<CGModel*>(m);
        model->picture = MemNewHandle(4);
        *static_cast<int32_t*>(MemHandleDref(model->picture)) = value;
        return 0;
      }};
  SetModelSectionOps(kSectionPicture, &pictures);
  CGModel* source = NewModel();
  source->picture = MemNewHandle(4);
  *static_cast<int32_t*>(MemHandleDref(source->picture)) = 42;
  const std::string bytes = Save(source);
  CGModel* copy = NewModel();
  copy->picture = MemNewHandle(4);  // the open document's picture goes
  Load(copy, bytes);
  ASSERT_EQ(ModelErrorCode(), 0);
  ASSERT_NE(copy->picture, 0u);
  EXPECT_EQ(*static_cast<int32_t*>(MemHandleDref(copy->picture)), 42);
  SetModelSectionOps(kSectionPicture, nullptr);
}

}  // namespace

// ---- Link variables while a document is read ----

namespace {


class QuietLinkNotesTest : public ModelTest {
 protected:
  void TearDown() override {
    for (NoteRecorder* r : extra) r->Delete();
    ModelTest::TearDown();
  }
  NoteRecorder* NewRecorder() {
    auto* r = CObject::New<NoteRecorder>();
    extra.push_back(r);
    return r;
  }
  std::vector<NoteRecorder*> extra;
};

// The fixture's recorder hears "gGeoLink"; "gObjLink" has no subscription.
TEST_F(QuietLinkNotesTest, AVariableNoOneHearsIsFilledAndAHeardOneIsStillTold) {
  CObject* node = NewRecorder();
  {
    const QuietLinkNotes quiet;
    PublishLinkNote(ObjLinkNote(), node, kNoteAttached);
    PublishLinkNote(GeoLinkNote(), node, kNoteRenamed);
  }
  EXPECT_EQ(ObjLinkNote().node, node);
  EXPECT_EQ(ObjLinkNote().code, kNoteAttached);
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0], std::make_pair(node, kNoteRenamed));
}

TEST_F(QuietLinkNotesTest, ASubscriptionThatStartsHearingWithinTheScopeIsTold) {
  CObject* node = NewRecorder();
  const struct {
    const char* what;
    void (*start)(Notify* notify, NoteRecorder* late);
    bool lateHears;
  } cases[] = {
      {"the suspended one switched on again", [](Notify*, NoteRecorder*) { SetLinkNoteEnabling(GeoLinkNote(), 1); },
       false},
      {"a new one hooked", [](Notify* n, NoteRecorder* late) { HookNote(n, late, kTagLinkNote, "gGeoLink"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder->seen.clear();
    NoteRecorder* late = NewRecorder();
    SetLinkNoteEnabling(GeoLinkNote(), 0);
    {
      const QuietLinkNotes quiet;
      PublishLinkNote(GeoLinkNote(), node, kNoteAttached);
      EXPECT_EQ(GeoLinkNote().node, node);
      c.start(notify, late);
      SetLinkNoteEnabling(GeoLinkNote(), 1);
      PublishLinkNote(GeoLinkNote(), node, kNoteEdited);
    }
    ASSERT_EQ(recorder->seen.size(), 1u) << "told only once it could hear";
    EXPECT_EQ(recorder->seen[0].second, kNoteEdited);
    EXPECT_EQ(late->seen.size(), c.lateHears ? 1u : 0u);
  }
}

TEST_F(QuietLinkNotesTest, ATablePublishedWithinTheScopeIsTold) {
  CObject* node = NewRecorder();
  SetNotify("Applicat", nullptr);
  {
    const QuietLinkNotes quiet;
    PublishLinkNote(GeoLinkNote(), node, kNoteAttached);
    SetNotify("Applicat", notify);
    PublishLinkNote(GeoLinkNote(), node, kNoteEdited);
  }
  ASSERT_EQ(recorder->seen.size(), 1u);
  EXPECT_EQ(recorder->seen[0].second, kNoteEdited);
}

}  // namespace

// ---- Names of the objects a document read makes ----

namespace {

// A geometric object whose record holds nothing: a read never names it.
class RecordlessLine : public CGObj {
 public:
  TypeTag GetTag() const override { return MakeTag("LINE"); }
  CObject* Clone() const override { return CloneObjAs(*this); }
  int32_t Write(int32_t) override { return 0; }
  int32_t Read(int32_t) override { return 0; }
};

TEST_F(ModelFileTest, AnObjectNoRecordNamesKeepsTheDefaultNameItWouldBeMadeWith) {
  Register(kLine, [] { return static_cast<CObject*>(CObject::New<RecordlessLine>()); });
  CGModel* source = NewModel();
  CGObj* a = Obj(kLine, source->objectRoot, "a");
  Obj(kLine, a, "b");
  const std::string bytes = Save(source);
  CGModel* model = NewModel();
  Load(model, bytes);
  ASSERT_EQ(ModelErrorCode(), 0);
  ASSERT_NE(model->objectRoot, nullptr);
  auto* first = dynamic_cast<CGObj*>(model->objectRoot->firstChild);
  ASSERT_NE(first, nullptr);
  auto* below = dynamic_cast<CGObj*>(first->firstChild);
  ASSERT_NE(below, nullptr);
  // Made with no current model: number 0, the number after the text.
  EXPECT_STREQ(first->GetNameText(), "Object 0");
  EXPECT_STREQ(below->GetNameText(), "Object 0");
  EXPECT_FALSE(first->defaultNameOwed);
  EXPECT_EQ(OwedObjectNames(), 0);
}

TEST_F(ModelFileTest, ARecordsNameLeavesTheTranslationFlagsAsAfterTheDefaultName) {
  SetLanguageNames({"English", "Deutsch", "Francais"});
  const struct {
    int32_t language;
    const char* name;
    int32_t flags[3];  // NeedsTranslation of each language afterwards
  } cases[] = {
      {0, "Lamp", {0, 1, 1}},
      {0, "A name longer than fourteen", {0, 1, 1}},
      {1, "Lampe", {0, 0, 1}},  // replaced the default name in that language
      {1, "Object 0", {0, 1, 1}},  // the same text as the default: no change
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurLanguage(c.language);
    CGModel* source = NewModel();
    Obj(kLine, source->objectRoot, c.name);
    const std::string bytes = Save(source);
    CGModel* model = NewModel();
    Load(model, bytes);
    ASSERT_EQ(ModelErrorCode(), 0);
    auto* read = dynamic_cast<CGObj*>(model->objectRoot->firstChild);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetNameText(), c.name);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(read->names.NeedsTranslation(i), c.flags[i]) << i;
  }
  SetCurLanguage(0);
}

}  // namespace

namespace {

// Bytes of the heap in use: the sanitizer's allocator when it stands in for malloc.
size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The tables kept for every object (the memory service's blocks, the registry's ids)
// give their room back when a document of 100,000 objects is closed: the heap after
// the close is near the heap before it was made, and before it was opened.
TEST_F(ModelFileTest, ClosingALargeDocumentGivesItsHeapBack) {
  constexpr size_t kNear = 1 << 20;
  std::string bytes;
  const size_t start = HeapInUse();
  {
    CGModel* source = NewModel();
    CreateLayer();
    for (int32_t i = 0; i < 100000; ++i) Obj(kLine, source->objectRoot);
    // Past the object table the objects keep number 0: the document is still whole.
    ResetErrorHandler(kErrModel);
    bytes = Save(source);
    std::erase(models, source);
    source->Delete();
  }
  // What the fixture's listener heard is the test's, not the document's.
  std::vector<std::pair<CObject*, int32_t>>().swap(recorder->seen);
  const size_t closed = HeapInUse() - bytes.capacity();
  EXPECT_LT(closed, start + kNear) << "made and closed: " << start << " bytes before, " << closed << " after";
  for (int round = 0; round < 2; ++round) {
    const size_t before = HeapInUse();
    CGModel* copy = NewModel();
    Load(copy, bytes);
    ASSERT_EQ(ModelErrorCode(), 0);
    std::erase(models, copy);
    copy->Delete();
    std::vector<std::pair<CObject*, int32_t>>().swap(recorder->seen);
    const size_t after = HeapInUse();
    EXPECT_LT(after, before + kNear) << "opened and closed: " << before << " bytes before, " << after << " after";
  }
}

}  // namespace
