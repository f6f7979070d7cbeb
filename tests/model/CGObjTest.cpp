// Geometric objects: default names and fields, the property list through the class
// description, containment, selection, materials and their references, view roots,
// and paste into the object root and onto an object with undo, redo and rollback.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ModelTestSupport.h"
#include "model/editing/CGSelect.h"
#include "model/ModelErrors.h"
#include "model/services/RenderServices.h"
#include "platform/korvath/Mat.h"
#include "platform/korvath/Memory.h"
#include "script/DDClass.h"
#include "script/DDEntry.h"

namespace {

// Checks geometric objects against a fake model: a test makes objects with Obj, either under
// gFake->objectRoot or loose, runs one operation and then reads back the tree, the object's fields
// and what the fakes recorded. MakeModel comes before the objects wherever a test needs the
// model's numbers, materials, view or journal. The record lists in gFake and recorder are cleared
// just before the call under test, so that setup does not show in them. Undo and redo are driven
// through the shared journal, and child names or pointers tell whether the tree came back. Loose
// objects are pushed to roots or deleted by the test.
class CGObjTest : public ModelTest {
 protected:
  // A class of the description with one field of each given type (a real of 8 bytes
  // or a long of 4) and key.
  static DDClass* DescribeClass(DDEntry* builtins, TypeTag tag,
                                std::initializer_list<std::pair<TypeTag, const int32_t*>> fields) {
    auto* cls = static_cast<DDClass*>(CreateByTag(kTagDDClass));
    cls->classTag = tag;
    InsertDictEntry(builtins, cls);
    for (const auto& [type, key] : fields) {
      auto* field = static_cast<DDEntry*>(CreateByTag(type));
      field->SetEntryKey(key);
      // Any type other than DREL gets 4 bytes, so a further field type of another size needs its
      // own case here.
      field->size = type == MakeTag("DREL") ? 8 : 4;
      field->flags = 0;
      InsertDictEntry(cls, field);
    }
    return cls;
  }
  // GetName fills a buffer of kLinkNameSize supplied by the caller; returning a string copies the
  // text out before that buffer goes.
  std::string NameOf(const Link* node) {
    char name[kLinkNameSize];
    node->GetName(name);
    return name;
  }
};

// One row: the default name text, the number the model hands out next, and the name the new object
// must then have.
struct NameCase {
  const char* text;
  int32_t number;
  const char* name;
};

class DefaultNameTest : public CGObjTest, public ::testing::WithParamInterface<NameCase> {};

// The number is normally appended to the text, so "Object " and 5 give "Object 5". A leading zero
// is a placeholder that the number replaces, so "0 Obj" and 17 give "17 Obj", and "0" alone with
// 12 gives just "12".
TEST_P(DefaultNameTest, NumberFollowsTheTextUnlessTheTextStartsWithZero) {
  const NameCase& c = GetParam();
  gTestStrings[kObjectNameString] = c.text;
  MakeModel();
  // Has to be set before Obj, because an object takes its number when it is made.
  gFake->nextNumber = c.number;
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot);
  EXPECT_EQ(obj->objNumber, c.number);
  EXPECT_EQ(NameOf(obj), c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultNameTest,
                         ::testing::Values(NameCase{"Object ", 5, "Object 5"}, NameCase{"0 Obj", 17, "17 Obj"},
                                           NameCase{"", 3, "3"}, NameCase{"0", 12, "12"}));

TEST_F(CGObjTest, NewObjectTakesTheModelsSettings) {
  MakeModel();
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot);
  // Comparing with the whole mask requires all its bits; a test for non-zero would pass with just
  // one of them set.
  EXPECT_EQ(obj->objFlags & kObjChangedAndDirty, kObjChangedAndDirty);
  EXPECT_EQ(obj->renderLevel, 128);
  EXPECT_EQ(obj->layerId, 3);
  EXPECT_EQ(obj->material, gFake->currentMaterial);
  EXPECT_EQ(obj->visible, 1);
  // The marker for an object without a screen area stands in the first element, so the other three
  // are not looked at.
  EXPECT_EQ(obj->screenRect[0], kNoScreenRect);
  double identity[16];
  MatIdent(4, identity);
  EXPECT_EQ(std::vector<double>(obj->localMatrix, obj->localMatrix + 16), std::vector<double>(identity, identity + 16));
  EXPECT_EQ(obj->unitTriple[2], 1.0);
  EXPECT_EQ(obj->refId, OwnRefId(obj));
  // Disposing frees its entry in the object table.
  obj->DeleteTree();
  // Only the address is compared here; the object is already freed and must not be dereferenced.
  EXPECT_EQ(std::count(gFake->registered.begin(), gFake->registered.end(), obj), 0);
}

// Made while a model is current, an object takes its number, material, style and
// layer from it; made with none current, as a document's objects are read, the
// defaults. Each object asks anew.
TEST_F(CGObjTest, ANewObjectTakesTheCurrentModelsSettingsOrTheDefaults) {
  MakeModel();
  CObject* model = gFake->self;
  gFake->objectStyle = 0x300;
  // The third case repeats the first, so settings remembered from the round without a model would
  // show up as a failure.
  struct Case {
    bool current;
    int32_t style, layer, number;
  } cases[] = {{true, 0x300, 3, 7}, {false, kDefaultObjectStyle, kDefaultLayerId, 0}, {true, 0x300, 3, 7}};
  for (const Case& c : cases) {
    gFake->self = c.current ? model : nullptr;
    // Set in each round, so the expected 7 does not depend on how many numbers earlier objects
    // have used up.
    gFake->nextNumber = 7;
    CGObj* obj = Obj(MakeTag("LINE"));
    roots.push_back(obj);
    EXPECT_EQ(obj->renderLevel, c.style) << "current " << c.current;
    EXPECT_EQ(obj->layerId, c.layer) << "current " << c.current;
    EXPECT_EQ(obj->objNumber, c.number) << "current " << c.current;
    EXPECT_EQ(obj->material, c.current ? gFake->currentMaterial : nullptr) << "current " << c.current;
  }
  // The last case already leaves the model current; this line keeps that true if the cases are
  // reordered.
  gFake->self = model;
}

TEST_F(CGObjTest, ContainmentOfTheBaseClass) {
  CGObj* obj = Obj(kTagCGObj);
  roots.push_back(obj);
  for (const char* tag : {"CURV", "OBJT", "NURB", "BEZS"}) EXPECT_FALSE(obj->CanContainTag(SignatureToTag(tag))) << tag;
  for (const char* tag : {"BEZL", "ARCS", "XSEC", "GEOV"}) EXPECT_TRUE(obj->CanContainTag(SignatureToTag(tag))) << tag;
}

// Within kind 15 the ids 2599, 2600 and 2606 are refused, while their neighbours 2598, 2601 and
// 2607 are allowed, which pins the edges. Id 2600 under kind 14 is allowed, so both parts of the
// key have to match for a refusal.
TEST_F(CGObjTest, EveryPropertyButThoseOfImplicitSurfacesMayBeAnimated) {
  CGObj* obj = Obj(MakeTag("LINE"));
  roots.push_back(obj);
  struct Case {
    int32_t kind, id, enabled;
  } cases[] = {{15, 2598, 1}, {15, 2599, 0}, {15, 2600, 0}, {15, 2601, 1},
               {15, 2606, 0}, {15, 2607, 1}, {14, 2600, 1}, {15, 2569, 1}};
  for (const Case& c : cases) {
    const int32_t key[2] = {c.kind, c.id};
    EXPECT_EQ(obj->IsAttributeEnabled(key), c.enabled) << c.kind << " " << c.id;
  }
}

TEST_F(CGObjTest, PropertiesAreKeyedByTheClassDescription) {
  auto* builtins = static_cast<DDEntry*>(CreateByTag(kTagDDEntry));
  roots.push_back(builtins);
  SetClassDict(builtins);
  const int32_t realKey[2] = {0x7001, 1};
  const int32_t longKey[2] = {0x7001, 2};
  // Shares its first number with the declared keys, so a lookup that ignored the second number
  // would wrongly find a field.
  const int32_t unknownKey[2] = {0x7001, 3};
  DescribeClass(builtins, MakeTag("LINE"), {{MakeTag("DREL"), realKey}, {MakeTag("DLNG"), longKey}});

  // Made after the dictionary is installed and described, since its LINE class entry is what
  // decides which keys it accepts.
  CGObj* obj = Obj(MakeTag("LINE"));
  roots.push_back(obj);
  // Starts at -1 so that the 0 expected below can only come from GetAttribute writing the default.
  int32_t value = -1;
  EXPECT_EQ(obj->GetAttribute(longKey, &value, 0), 1);  // declared, not set: the default
  EXPECT_EQ(value, 0);
  const double set = 4.5;
  EXPECT_EQ(obj->SetAttribute(realKey, &set, 0), 1);
  double got = 0;
  EXPECT_EQ(obj->GetAttribute(realKey, &got, 0), 1);
  EXPECT_EQ(got, 4.5);
  // A key the class does not declare is refused on writing as well as on reading; setting it does
  // not add a field.
  EXPECT_EQ(obj->SetAttribute(unknownKey, &set, 0), 0);
  EXPECT_EQ(obj->GetAttribute(unknownKey, &got, 0), 0);
  // A clone has its own list.
  auto* copy = dynamic_cast<CGObj*>(obj->Clone());
  ASSERT_NE(copy, nullptr);
  const double other = 1.0;
  // Writing 1.0 through the copy must leave 4.5 in the source. A clone that shared the list handle
  // would change both, and deleting both would then free it twice.
  copy->SetAttribute(realKey, &other, 0);
  obj->GetAttribute(realKey, &got, 0);
  EXPECT_EQ(got, 4.5);
  copy->Delete();
}

// Uses the count of live memory handles to show that the property list is freed on both ways out:
// Delete on the object itself, and DeleteTree on its parent.
TEST_F(CGObjTest, ADeletedObjectTakesItsPropertiesWithIt) {
  auto* builtins = static_cast<DDEntry*>(CreateByTag(kTagDDEntry));
  roots.push_back(builtins);
  SetClassDict(builtins);
  const int32_t key[2] = {0x7001, 1};
  for (TypeTag tag : {MakeTag("LINE"), MakeTag("MESH")}) DescribeClass(builtins, tag, {{MakeTag("DREL"), key}});
  MakeModel();
  const struct {
    const char* what;
    TypeTag tag;
    bool withTree;  // deleted as a child of a tree that goes whole
  } cases[] = {{"object alone", MakeTag("LINE"), false},
               {"surface alone", MakeTag("MESH"), false},
               {"object in its tree", MakeTag("LINE"), true},
               {"surface in its tree", MakeTag("MESH"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CGObj* tree = c.withTree ? Obj(MakeTag("LINE"), gFake->objectRoot) : nullptr;
    CGObj* obj = Obj(c.tag, tree);
    // Counted after the object and its tree exist but before the first property is set, so the
    // later rise comes from the property list. The final comparison also relies on the objects
    // holding no handles of their own at this point.
    const int32_t live = MemGetStats().liveHandles;
    const double value = 2.5;
    ASSERT_EQ(obj->SetAttribute(key, &value, 0), 1);
    ASSERT_NE(obj->propertyList, nullptr);
    // Proves that setting the property did allocate; without this the equal count at the end would
    // say nothing.
    EXPECT_GT(MemGetStats().liveHandles, live);
    if (tree != nullptr) {
      tree->DeleteTree();
    } else {
      obj->Delete();
    }
    EXPECT_EQ(MemGetStats().liveHandles, live);
  }
}

TEST_F(CGObjTest, AttachAndRenameAreAnnouncedInObjLink) {
  MakeModel();
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot);
  EXPECT_EQ(ObjLinkNote().node, obj);
  EXPECT_EQ(ObjLinkNote().code, kNoteAttached);
  // Renaming sends its own note, which replaces the attach note as the one ObjLinkNote returns.
  obj->SetCaption("named");
  EXPECT_EQ(ObjLinkNote().code, kNoteRenamed);
  EXPECT_EQ(NameOf(obj), "named");
}

// Attaching marks the object and all below it changed: a childless one that is not
// marked yet, and an object marked already whose child is not.
TEST_F(CGObjTest, AttachingMarksTheObjectAndItsSubtreeChanged) {
  MakeModel();
  const struct {
    const char* what;
    bool withChild;
    int32_t flags;  // of the object and its child before the attach
  } cases[] = {{"childless, unmarked", false, 0},
               {"childless, marked", false, kObjChanged},
               {"marked, its child not", true, kObjChanged},
               {"unmarked with its child", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CGObj* obj = Obj(MakeTag("LINE"));
    CGObj* child = c.withChild ? Obj(MakeTag("LINE"), obj) : nullptr;
    // Flags are set after the child is attached to the object, because that attach marks the child
    // changed and would spoil the starting state.
    obj->objFlags = c.flags;
    if (child != nullptr) child->objFlags = 0;
    obj->Attach(gFake->objectRoot, kAttachLast);
    EXPECT_NE(obj->objFlags & kObjChanged, 0);
    if (child != nullptr) {
      EXPECT_NE(child->objFlags & kObjChanged, 0);
    }
  }
}

// An object's own reference id is its registry id, made once and kept: a copy has its
// own, and so has an object made later at a freed object's place.
TEST_F(CGObjTest, AnObjectsOwnIdIsItsRegistryIdAndACopyHasItsOwn) {
  MakeModel();
  CGObj* source = Obj(MakeTag("MESH"), gFake->objectRoot);
  EXPECT_EQ(source->refId, RegisterObject(source));
  EXPECT_EQ(OwnRefId(source), source->refId);
  auto* copy = dynamic_cast<CGObj*>(source->Clone());
  ASSERT_NE(copy, nullptr);
  CGObj* gone = Obj(MakeTag("LINE"), gFake->objectRoot);
  // The id is read while the object still lives, so it can be compared after the object is gone.
  const ObjectId goneId = OwnRefId(gone);
  gone->DeleteTree();
  CGObj* later = Obj(MakeTag("LINE"), gFake->objectRoot);
  const struct {
    const char* what;
    CGObj* object;
  } cases[] = {{"the source", source}, {"its copy", copy}, {"one made after a delete", later}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Overwrites the field with a foreign value, so that the checks below pass only if ResetRefIds
    // really restores the registry id.
    c.object->refId = 12345;  // as a document read leaves it
    c.object->ResetRefIds();
    EXPECT_EQ(c.object->refId, RegisterObject(c.object));
    EXPECT_EQ(OwnRefId(c.object), RegisterObject(c.object));
    // The way back: the id must lead to this very object, not merely be a number that differs from
    // the others.
    EXPECT_EQ(ObjectFromId(OwnRefId(c.object)), c.object);
  }
  EXPECT_NE(OwnRefId(copy), OwnRefId(source));
  EXPECT_NE(OwnRefId(later), goneId);
  copy->Delete();
}

TEST_F(CGObjTest, SelectionFollowsTheFlags) {
  MakeModel();
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot, "obj");
  CGObj* part = Obj(MakeTag("LINE"), obj, "profile");
  part->linkFlags = kLinkInternal | kLinkConstruction;
  gFake->events.clear();
  // The selection event and the geometry note both name the owner; the part itself is not
  // selected.
  part->SelectObj(1);  // an internal construction part selects its owner
  EXPECT_EQ(gFake->events, (std::vector<std::string>{"add1"}));
  EXPECT_EQ(GeoLinkNote().node, obj);
  // With the owner refusing selection, neither the direct call nor the one through its part may
  // leave an event.
  obj->selectFlags = kSelectRefused;
  gFake->events.clear();
  obj->SelectObj(0);
  part->SelectObj(0);
  EXPECT_TRUE(gFake->events.empty());
  EXPECT_EQ(part->IsShown(), 0);
  part->linkFlags = 0;
}

TEST_F(CGObjTest, ActivateWithoutParentDoesNothing) {
  MakeModel();
  CGObj* loose = Obj(MakeTag("LINE"));
  roots.push_back(loose);
  gFake->events.clear();
  recorder->seen.clear();
  loose->Activate();
  EXPECT_TRUE(gFake->events.empty());
  EXPECT_TRUE(recorder->seen.empty());
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot);
  gFake->events.clear();
  obj->Activate();
  // Activating replaces the selection: everything is deselected first, then this object is added.
  // In the other order the object would lose its own selection again.
  EXPECT_EQ(gFake->events, (std::vector<std::string>{"deselectAll", "add0"}));
}

// Detach clears the view's root but leaves the view's id in the object's viewRootId. ReAttachObj
// takes no arguments, so the parent and the view must both come from what the object kept.
TEST_F(CGObjTest, DetachingAViewRootAndAttachingItAgainRestoresTheView) {
  MakeModel();
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot, "root of view");
  kFakeServices.setViewRootObject(gFake->view, obj);
  obj->Detach(nullptr, nullptr);
  EXPECT_EQ(gFake->viewRoot, nullptr);
  EXPECT_NE(obj->viewRootId, 0u);
  obj->ReAttachObj();
  EXPECT_EQ(obj->parent, gFake->objectRoot);
  EXPECT_EQ(gFake->viewRoot, obj);
}

// An object detached while it is named as going with its tree skips the deselection and the
// geometry note, unless it is selected. Its parent link and a view rooted on it are still cleared
// in the quiet case.
TEST_F(CGObjTest, AnObjectGoingWithItsTreeOnlyUndoesItsLinksUnlessItIsSelected) {
  MakeModel();
  CGObj* branch = Obj(MakeTag("LINE"), gFake->objectRoot, "branch");
  CGObj* plain = Obj(MakeTag("LINE"), branch, "plain");
  CGObj* selected = Obj(MakeTag("LINE"), branch, "selected");
  CGObj* staying = Obj(MakeTag("LINE"), gFake->objectRoot, "staying");
  // Set directly instead of through SelectObj, so only the flag decides how the detach behaves.
  selected->objFlags |= kObjSelected;
  kFakeServices.setViewRootObject(gFake->view, plain);
  const struct {
    const char* what;
    CGObj* object;
    bool going;
    bool told;  // the selection and the geometry note hear of it
  } cases[] = {{"unselected, going", plain, true, false},
               {"selected, going", selected, true, true},
               {"not going", staying, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gFake->events.clear();
    recorder->seen.clear();
    // This is state outside the object, so it is set for one Detach and cleared straight after;
    // left set, it would still name the object in the next round.
    SetObjGoingWithTree(c.going ? c.object : nullptr);
    c.object->Detach(nullptr, nullptr);
    SetObjGoingWithTree(nullptr);
    EXPECT_EQ(c.object->parent, nullptr);
    EXPECT_EQ(std::count(gFake->events.begin(), gFake->events.end(), "deselect"), c.told ? 1 : 0);
    EXPECT_EQ(recorder->seen.empty(), !c.told);
    // Detached objects no longer belong to the tree, so they are handed over for cleanup.
    roots.push_back(c.object);
  }
  // The view rooted on the going object forgets it all the same.
  EXPECT_EQ(gFake->viewRoot, nullptr);
  EXPECT_EQ(branch->firstChild, nullptr);
}

TEST_F(CGObjTest, CloneOfASurfaceResolvesToTheSameMaterial) {
  MakeModel();
  // The sibling after the default material, chosen so that a fallback to the default cannot pass
  // for a correct result.
  CObject* metal = static_cast<TNode*>(gFake->defaultMaterial)->next;
  CGObj* mesh = Obj(MakeTag("MESH"), gFake->objectRoot);
  mesh->SetMaterial(metal);
  auto* copy = dynamic_cast<CGObj*>(mesh->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->material, nullptr);  // a reference until resolved
  EXPECT_NE(copy->objNumber, mesh->objNumber);
  copy->ResolveRefs();
  EXPECT_EQ(copy->material, metal);
  copy->Delete();
  // A grid shares the material as it is.
  CGObj* grid = Obj(MakeTag("GRID"), gFake->objectRoot);
  grid->SetMaterial(metal);
  auto* gridCopy = dynamic_cast<CGObj*>(grid->Clone());
  EXPECT_EQ(gridCopy->material, metal);
  gridCopy->Delete();
  // An unknown reference falls back to the default material.
  mesh->materialRef = 0x7fffffff;
  mesh->ResolveRefs();
  EXPECT_EQ(mesh->material, gFake->defaultMaterial);
}

// The source sits below a rotated and shifted parent, but the paste goes directly under the root.
// The pasted local matrix therefore has to absorb the parent's transform for the object to stay in
// place.
TEST_F(CGObjTest, ACopyCarriesTheWorldPlacement) {
  MakeModel();
  // Gives an object's world matrix: its local matrix multiplied by that of each ancestor in turn,
  // stopping at the first ancestor that is not a CGObj.
  auto chain = [](const CGObj* o) {
    std::vector<double> m(o->localMatrix, o->localMatrix + 16);
    for (const TNode* p = o->parent; p != nullptr; p = p->parent) {
      const auto* up = dynamic_cast<const CGObj*>(p);
      if (up == nullptr) break;
      double next[16];
      MatMul4(m.data(), up->localMatrix, next);
      m.assign(next, next + 16);
    }
    return m;
  };
  CGObj* outer = Obj(MakeTag("LINE"), gFake->objectRoot, "outer");
  MatRotateZ(0.5, outer->localMatrix);
  outer->localMatrix[12] = 1.5;
  CGObj* inner = Obj(MakeTag("LINE"), outer, "inner");
  const double twice[3] = {2, 2, 2};
  double scaled[16];
  MatScale(4, inner->localMatrix, twice, scaled);
  MatCopy(4, scaled, inner->localMatrix);
  // Set after the scaled matrix is copied back, which would otherwise overwrite it.
  inner->localMatrix[14] = 3.0;
  const std::vector<double> local(inner->localMatrix, inner->localMatrix + 16);
  ASSERT_EQ(inner->Copy(), 0);
  // Copy must work out the world placement without leaving it in the source's own matrix.
  EXPECT_EQ(std::vector<double>(inner->localMatrix, inner->localMatrix + 16), local);
  auto* pasted = dynamic_cast<CGObj*>(gFake->objectRoot->Paste());
  ASSERT_NE(pasted, nullptr);
  ASSERT_EQ(pasted->parent, gFake->objectRoot);
  const std::vector<double> want = chain(inner), got = chain(pasted);
  // A small tolerance, since the products may be rounded differently here and in the paste.
  for (int32_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST_F(CGObjTest, PasteIntoTheRootIsUndoneAndRedone) {
  MakeModel();
  CObject* metal = static_cast<TNode*>(gFake->defaultMaterial)->next;
  CGObj* source = Obj(MakeTag("LINE"), gFake->objectRoot, "source");
  source->SetMaterial(metal);
  // Set only while copying, so the clipboard data carries the flags. The pasted object must still
  // come out with none, or the user could not move or rename it.
  source->linkFlags = kLinkFixed | kLinkNameFixed;
  ASSERT_EQ(source->Copy(), 0);
  source->linkFlags = 0;
  auto* pasted = dynamic_cast<CGObj*>(gFake->objectRoot->Paste());
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"source", "source"}));
  EXPECT_EQ(pasted->linkFlags, 0);
  EXPECT_EQ(pasted->refId, OwnRefId(pasted));
  EXPECT_EQ(pasted->material, metal);
  UndoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"source"}));
  RedoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"source", "source"}));
}

TEST_F(CGObjTest, FailedPasteIntoTheRootLeavesTheTreeAsItWas) {
  MakeModel();
  CGObj* source = Obj(MakeTag("LINE"), gFake->objectRoot, "source");
  ASSERT_EQ(source->Copy(), 0);
  std::string bytes = clipboard.Bytes(kTestClipFormat);
  // Cuts the last three bytes off, so reading the object fails near its end, after part of it has
  // been read.
  bytes.resize(bytes.size() - 3);
  MemHandle h = MemGlobalAlloc(0x42, static_cast<int32_t>(bytes.size()));
  std::memcpy(MemHandleDref(h), bytes.data(), bytes.size());
  // The old handle is freed before its slot is overwritten; afterwards nothing would refer to it
  // and it would leak.
  MemGlobalFree(clipboard.data[kTestClipFormat]);
  clipboard.data[kTestClipFormat] = h;
  EXPECT_EQ(gFake->objectRoot->Paste(), nullptr);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"source"}));
  // The failed paste must not leave an undo step behind, since there is no change to take back.
  EXPECT_FALSE(CanUndo());
  ErrRecord record;
  ASSERT_NE(ErrGet(kErrModel, &record), 0);
  EXPECT_EQ(record.code, kModelErrEditFailed);
}

// The pasted object takes over the target's matrix, here a shift of 10, but is placed last among
// the children: first, target, last becomes first, last, first. Undo puts the target back between
// its old neighbours.
TEST_F(CGObjTest, PasteOntoAnObjectReplacesItWithUndo) {
  MakeModel();
  CGObj* first = Obj(MakeTag("LINE"), gFake->objectRoot, "first");
  CGObj* target = Obj(MakeTag("LINE"), gFake->objectRoot, "target");
  Obj(MakeTag("LINE"), gFake->objectRoot, "last");
  double moved[16];
  MatIdent(4, moved);
  moved[12] = 10;
  target->SetLocalMatrix(moved);
  ASSERT_EQ(first->Copy(), 0);
  auto* pasted = dynamic_cast<CGObj*>(target->Paste());
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"first", "last", "first"}));
  EXPECT_EQ(pasted->localMatrix[12], 10);
  // The target is only detached, not freed, because the undo step needs it to restore the tree.
  EXPECT_EQ(target->parent, nullptr);
  UndoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"first", "target", "last"}));
  // Reading the pasted object after undo is valid because the journal step still holds it for
  // redo.
  EXPECT_EQ(pasted->parent, nullptr);
  RedoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"first", "last", "first"}));
  UndoStep(journal);
  // Clearing the journal now frees the pasted object the step holds (leak check).
  ClearJournal(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"first", "target", "last"}));
}

TEST_F(CGObjTest, PasteOntoAFixedOrInternalObjectIsRefused) {
  MakeModel();
  CGObj* source = Obj(MakeTag("LINE"), gFake->objectRoot, "source");
  ASSERT_EQ(source->Copy(), 0);
  for (int32_t flag : {kLinkFixed, kLinkInternal}) {
    source->linkFlags = flag;
    EXPECT_EQ(source->Paste(), nullptr);
  }
  source->linkFlags = 0;
  // One beep for each of the two refused flags.
  EXPECT_EQ(pBeeperCount(), 2);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"source"}));
  EXPECT_FALSE(CanUndo());
}

// Two steps are recorded, the duplicate and then the removal, and they are undone in reverse
// order. Both objects are named "obj", so the name lists show only how many there are and the
// pointer checks show which one is where.
TEST_F(CGObjTest, RemoveAndDuplicateOfObjectsAreUndone) {
  MakeModel();
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot, "obj");
  Obj(MakeTag("LINE"), obj, "child");
  auto* copy = dynamic_cast<CGObj*>(obj->Duplicate());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"obj", "obj"}));
  EXPECT_NE(copy->objNumber, obj->objNumber);
  EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"child"}));
  obj->Remove();
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"obj"}));
  UndoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"obj", "obj"}));
  // Undoing the removal must restore the position too: the original comes before its copy again.
  EXPECT_EQ(gFake->objectRoot->firstChild, obj);
  UndoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"obj"}));
  RedoStep(journal);
  RedoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"obj"}));
  // After both redos the survivor is the same copy as before, not a newly made one.
  EXPECT_EQ(gFake->objectRoot->firstChild, copy);
}

TEST_F(CGObjTest, InvalidateAddsTheScreenAreasOfTheSubtree) {
  MakeModel();
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot, "obj");
  CGObj* child = Obj(MakeTag("LINE"), obj, "child");
  const int32_t rect[4] = {10, 20, 30, 40};
  child->SetScreenRect(rect);
  // A new object starts out marked changed, which would make InvalidateObj return without
  // reporting anything.
  obj->objFlags = 0;
  gFake->changed.clear();
  obj->InvalidateObj();
  // The child is reported before its parent, and the parent is reported although it was given no
  // screen area.
  EXPECT_EQ(gFake->changed, (std::vector<CGObj*>{child, obj}));
  obj->objFlags = kObjChanged;  // already due: nothing more
  gFake->changed.clear();
  obj->InvalidateObj();
  EXPECT_TRUE(gFake->changed.empty());
}

// A copied group (a point object captioned as the clipboard group) pasted onto an
// object leaves its members in the target's place, where they were in view space.
TEST_F(CGObjTest, PastedClipboardGroupIsDissolved) {
  Register(MakeTag("PNTS"), &MakeTestObj<MakeTag("PNTS")>);
  // The group is recognised by its caption, so this string and the caption given to the group
  // below must be equal.
  gTestStrings[kClipboardGroupString] = "Clipboard group";
  MakeModel();
  double identity[16];
  MatIdent(4, identity);
  // With an identity inverse, view space and the root's space coincide, so the same numbers are
  // expected below in viewMatrix and localMatrix.
  gFake->objectRoot->SetViewSpaceInverse(identity);
  CGObj* group = Obj(MakeTag("PNTS"), gFake->objectRoot, "Clipboard group");
  for (int32_t i = 1; i <= 3; ++i) {
    CGObj* member = Obj(MakeTag("LINE"), group, ("m" + std::to_string(i)).c_str());
    double local[16];
    MatIdent(4, local);
    local[12] = i;
    member->SetLocalMatrix(local);
  }
  ASSERT_EQ(group->Copy(), 0);
  group->Remove();
  // Drops the steps made so far, so the single undo further down can only concern the paste.
  ClearJournal(journal);
  CGObj* target = Obj(MakeTag("LINE"), gFake->objectRoot, "target");
  double view[16];
  MatIdent(4, view);
  view[12] = 100;
  target->SetViewSpaceMatrix(view);
  // Null does not mean failure here: the group is dissolved into several objects, so there is no
  // single one to return.
  EXPECT_EQ(target->Paste(), nullptr);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"m3", "m2", "m1"}));
  int32_t i = 3;
  // The members end up in reverse order, so i counts down with them. The target stood at 100 and
  // the members at 3, 2 and 1 within the group, which gives 103, 102 and 101.
  for (TNode* c = gFake->objectRoot->firstChild; IsNodeLink(c); c = c->next, --i) {
    auto* member = static_cast<CGObj*>(c);
    EXPECT_EQ(member->viewMatrix[12], 100 + i);
    EXPECT_EQ(member->localMatrix[12], 100 + i);
  }
  UndoStep(journal);
  // One undo step covers all three members and brings the target back.
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"target"}));
  RedoStep(journal);
  EXPECT_EQ(ChildNames(gFake->objectRoot), (std::vector<std::string>{"m3", "m2", "m1"}));
}

TEST_F(CGObjTest, RangesFollowTheLocalMatrixAndLockTheTransform) {
  CGObj* obj = Obj(MakeTag("LINE"));
  roots.push_back(obj);
  double local[16];
  MatIdent(4, local);
  local[0] = local[5] = local[10] = 2;
  local[12] = 5;
  obj->SetLocalMatrix(local);
  // Bit 0x1 stands for the x position and fills ranges 0 and 3 with 5; bit 0x40 stands for a scale
  // and fills ranges 12 and 13 with 2. Both ends of a range get the current value, which pins it
  // there.
  obj->SetRangesToCurrent(0x1 | 0x40, 1);
  EXPECT_EQ(obj->lockFlags, 0x41);
  EXPECT_EQ(obj->ranges[0], 5);
  EXPECT_EQ(obj->ranges[3], 5);
  EXPECT_EQ(obj->ranges[12], 2);
  EXPECT_EQ(obj->ranges[13], 2);
  EXPECT_EQ(obj->linkFlags & kLinkTransformLocked, 0);
  // The transform counts as locked only when every range lock is set; the two locks above were not
  // enough.
  obj->SetRangesToCurrent(kAllRangeLocks, 1);
  EXPECT_NE(obj->linkFlags & kLinkTransformLocked, 0);
  // A second argument of 0 releases the given locks. Losing just one of them also takes the
  // transform lock off the link flags.
  obj->SetRangesToCurrent(0x2, 0);
  EXPECT_EQ(obj->lockFlags, kAllRangeLocks & ~0x2);
  EXPECT_EQ(obj->linkFlags & kLinkTransformLocked, 0);
}

// The text line goes to the clipboard only when the object's screen area lies
// outside the renderer's view.
TEST_F(CGObjTest, CopyTextDependsOnTheViewRectangle) {
  MakeModel();
  RenderServices render{};
  // The only service filled in; the other members stay null, so CopyText may use nothing else from
  // the renderer here.
  render.getViewRect = [](int32_t* rect) {
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = 100;
  };
  SetRenderServices(&render);
  CGObj* obj = Obj(MakeTag("LINE"), gFake->objectRoot, "obj");
  for (int32_t left : {10, 200}) {
    // With left at 10 the area spans 10 to 60, inside the view of 0 to 100, and no text is copied.
    // With left at 200 it spans 200 to 250, outside the view, and the text is copied.
    const int32_t rect[4] = {left, 10, left + 50, 60};
    obj->SetScreenRect(rect);
    clipboard.Clear();
    clipboard.open = true;
    obj->CopyText();
    clipboard.open = false;
    EXPECT_EQ(clipboard.Bytes(kClipFormatText).empty(), left == 10) << left;
  }
  // The services live on this test's stack, so the pointer must be withdrawn before the test
  // returns. The checks above are EXPECTs, which do not leave the test early and skip this.
  SetRenderServices(nullptr);
}

}  // namespace
