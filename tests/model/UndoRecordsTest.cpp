// The undo records of object structure and values: every kind done, undone, redone
// and dropped from the journal (in both states), with the document written before
// and after and compared byte for byte; transform ranges and locks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/AnimationServices.h"
#include "core/BlockUndo.h"
#include "model/document/CGModel.h"
#include "model/editing/CGSelect.h"
#include "model/views/CGView.h"
#include "model/editing/CWorkPlane.h"
#include "model/services/DeformationOps.h"
#include "model/services/EditHooks.h"
#include "model/services/CurveServices.h"
#include "model/objects/Layers.h"
#include "model/document/ModelSections.h"
#include "model/services/ObjectAnimation.h"
#include "model/editing/UndoRecords.h"
#include "model/views/WatchLinks.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Mat.h"
#include "render/CGRenderView.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

namespace {

// An object whose direction shows in its record (the sign of its x offset).
class RecObj : public CGObj {
 public:
  // The tag belongs to the instance, so one class can stand in for lines, arcs and trims.
  explicit RecObj(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneObjAs(*this); }
  // Negating x is its own inverse, so a second call gives back the first state. An object at x 0
  // would not show the change.
  void ReverseDirection() override { localMatrix[12] = -localMatrix[12]; }
  TypeTag tag;
};

constexpr TypeTag kLine = MakeTag("LINE");
constexpr TypeTag kArc = MakeTag("ARCS");
constexpr TypeTag kSurf = MakeTag("SURF");
constexpr TypeTag kTrim = MakeTag("TRIM");

// A stand-in surface: the fields the records reach through the surface table, and a
// row of control points, all written after the object's own record.
class SurfObj : public RecObj {
 public:
  // Uses the common object record and adds the surface fields that the records change.
  explicit SurfObj(TypeTag t) : RecObj(t) {}
  CObject* Clone() const override { return nullptr; }
  // Both handles belong to the surface and are released before the base class deletes the object.
  // A handle that is zero or no longer valid is skipped. Without this, the count of live pointers
  // at the end of a case would grow.
  void Delete() override {
    for (MemHandle* h : {&textureSpace, &polygonData})
      if (*h != 0 && MemHandleValid(*h)) MemHandleRelease(*h);
    textureSpace = polygonData = 0;
    RecObj::Delete();
  }
  // Writes the fields that undo has to restore, so a difference in one of them shows up in the
  // saved bytes. A non-zero result means that a write failed, and the rest is then skipped.
  int32_t Write(int32_t mode) override {
    if (CGObj::Write(mode) != 0) return 1;
    // The number of points goes out ahead of the points themselves, so the record shows how many
    // reals follow.
    const int32_t longs[2] = {flags, static_cast<int32_t>(points.size())};
    if (WriteLongs(longs, 2) != 0 || WriteReals(settings, 2) != 0 || WriteLongs(cache, 9) != 0) return 1;
    if (!points.empty() && WriteReals(points.data(), static_cast<int32_t>(points.size())) != 0) return 1;
    // For a handle, its size comes first and then its bytes. The number of the handle itself is
    // not written, since it may differ between two equal documents.
    for (MemHandle h : {textureSpace, polygonData}) {
      // A missing handle is written as size 0 with no bytes after it.
      const int32_t size = h != 0 ? MemHandleSize(h) : 0;
      if (WriteLongs(&size, 1) != 0 || (size > 0 && WriteBytes(MemHandleDref(h), size) != 0)) return 1;
    }
    return 0;
  }
  int32_t flags = 0;
  double settings[2] = {0.5, 0.5};
  // Nine longs that the surface table can trade between two objects, wholly or in part.
  int32_t cache[9] = {};
  std::vector<double> points;
  MemHandle textureSpace = 0;
  MemHandle polygonData = 0;
  // Left out of Write, so a rebuild during undo or redo does not change the compared bytes.
  int32_t rebuilds = 0;
};

// Answers null for an object that is not a surface. The tables below use that to pass over other
// objects.
SurfObj* AsSurf(CGObj* o) { return dynamic_cast<SurfObj*>(o); }
// The ids of the trims now attached through the surface table, in the order they were attached.
std::vector<ObjectId> gTrims;

// The entries are matched by position, so their order has to follow the fields of SurfaceUndoOps.
// The first two hand out addresses inside the surface, through which the records read and change
// it directly.
const SurfaceUndoOps kSurfOps{
    [](CGObj* o) { return AsSurf(o) != nullptr ? &AsSurf(o)->flags : nullptr; },
    [](CGObj* o) { return AsSurf(o) != nullptr ? AsSurf(o)->settings : nullptr; },
    [](CGObj* o) {
      if (SurfObj* s = AsSurf(o)) ++s->rebuilds;
    },
    [](CGObj* from, CGObj* to, int32_t all) {
      if (AsSurf(from) == nullptr || AsSurf(to) == nullptr) return;
      // With all set, nine longs change places. Otherwise the first seven do, and the last two
      // stay with their own objects.
      for (int i = 0; i < (all != 0 ? 9 : 7); ++i) std::swap(AsSurf(from)->cache[i], AsSurf(to)->cache[i]);
    },
    [](CGObj* o) { return AsSurf(o) != nullptr ? &AsSurf(o)->polygonData : nullptr; },
    [](CGObj*, CGObj* trim) { std::erase(gTrims, RegisterObject(trim)); },
    [](CGObj* owner, CGObj* trim) {
      // The trim becomes a fixed internal child and is listed by id. The entry before this one
      // takes a trim off the list but does not move the node.
      trim->Attach(owner, kAttachLast);
      trim->linkFlags |= kLinkFixed | kLinkInternal;
      gTrims.push_back(RegisterObject(trim));
    },
};
// Trades handles instead of copying: the surface takes h, and the caller gets the former one and
// with it the duty to release it. For an object that is not a surface h comes straight back, so it
// is not lost.
const TextureSpaceOps kTexOps{[](CGObj* o, MemHandle h) {
  SurfObj* s = AsSurf(o);
  if (s == nullptr) return h;
  std::swap(s->textureSpace, h);
  return h;
}};
// Control points at whole parameters: the point's x goes in at that place.
const ControlPointOps kPointOps{
    [](CGObj* o, int32_t, int32_t, double first, double, const double* p) -> int32_t {
      SurfObj* s = AsSurf(o);
      // The parameter serves directly as an index: 1.0 puts the new point before the present
      // second one.
      const auto at = static_cast<size_t>(first);
      // A place equal to the number of points is allowed and appends. Beyond that the answer is -1
      // and nothing changes.
      if (s == nullptr || at > s->points.size()) return -1;
      s->points.insert(s->points.begin() + static_cast<std::ptrdiff_t>(at), p[0]);
      return static_cast<int32_t>(at);
    },
    [](CGObj* o, int32_t, int32_t index) {
      SurfObj* s = AsSurf(o);
      // An index outside the row is ignored, so a removal that does not fit leaves the points
      // alone.
      if (s != nullptr && index >= 0 && static_cast<size_t>(index) < s->points.size())
        s->points.erase(s->points.begin() + index);
    },
};

class UndoRecordsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // The names are in place before InitModel builds the document.
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kFirstViewNameString] = "Main";
    gTestStrings[kViewNameString] = "View ";
    // Selection and undo state live outside the fixture, so they are cleared before the model is
    // built as well as after it.
    ResetSelectionState();
    ResetUndoRecords();
    StartModel();
    StartRenderViews();
    // The two lambdas meet in one expression and have to turn into the same plain function
    // pointer. That rules out capturing t, so the tags are repeated inside them.
    for (TypeTag t : {kLine, kArc})
      Register(t, t == kLine ? [] { return static_cast<CObject*>(CObject::New<RecObj>(MakeTag("LINE"))); }
                             : [] { return static_cast<CObject*>(CObject::New<RecObj>(MakeTag("ARCS"))); });
    Register(kTrim, [] { return static_cast<CObject*>(CObject::New<RecObj>(MakeTag("TRIM"))); });
    Register(kSurf, [] { return static_cast<CObject*>(CObject::New<SurfObj>(MakeTag("SURF"))); });
    model = CObject::New<CGModel>();
    // Without an initialised model the steps after this one have nothing to work on, so a failure
    // ends the setup.
    ASSERT_EQ(model->InitModel(), 0);
    CreateLayer();
    // The records work on the current model.
    SetCurrentModel(model);
    // With identity matrices at the root, an object's local matrix is also its place in the world,
    // which keeps the expected numbers simple.
    MatIdent(4, model->objectRoot->viewMatrix);
    MatIdent(4, model->objectRoot->viewInverse);
  }
  // The journal goes first, while the model that its steps refer to still exists. The current
  // model is then unset before it is deleted, so that nothing looks it up afterwards.
  void TearDown() override {
    ClearJournal(journal);
    ResetUndoRecords();
    ResetWatchLinks();
    SetCurrentModel(nullptr);
    if (model != nullptr) model->Delete();
    ResetBlockUndo();
    QuitRenderViews();
    QuitModel();
    ResetSelectionState();
    ModelTest::TearDown();
  }

 public:
  // Creates an object at x and, when turned, rotates it about z by 0.1 times x radians: x 3 gives
  // 0.3. Objects at different places thus differ in their rotation too. With a null parent the
  // object stays loose, and the caller has to attach it or hand it to a record.
  CGObj* Make(const char* name, TNode* parent, double x, int32_t position = kAttachLast, bool turned = true,
             TypeTag tag = kLine) {
    auto* o = static_cast<CGObj*>(CreateByTag(tag));
    o->SetName(name);
    o->localMatrix[12] = x;
    if (turned) MatPostRotateZ(0.1 * x, o->localMatrix);
    if (parent != nullptr) o->Attach(parent, position);
    return o;
  }
  std::string Save() { return SaveDocumentBytes(model); }
  // A surface is made unturned, so its matrix holds nothing but the translation and moving its
  // origin involves no rounding.
  SurfObj* MakeSurf(const char* name, TNode* parent, double x, int32_t position = kAttachLast) {
    return AsSurf(Make(name, parent, x, position, false, kSurf));
  }
  // Lists the root's children in order with the number of their own children, as in "first(0)
  // mid(0) ". It makes an order or a count readable where the saved bytes would not be.
  std::string Names() {
    std::string out;
    // The end of a child list is recognised by IsNodeLink, not by comparing with null.
    for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next) {
      char name[kLinkNameSize];
      static_cast<CGObj*>(n)->GetName(name);
      out += std::string(name) + "(" + std::to_string(CountNodeChildren(n)) + ") ";
    }
    return out;
  }
  // The first child is read anew in each round, because the one before has been deleted together
  // with its subtree.
  void ClearRoot() {
    while (IsNodeLink(model->objectRoot->firstChild)) {
      auto* o = static_cast<CGObj*>(model->objectRoot->firstChild);
      o->Detach(nullptr, nullptr);
      o->DeleteTree();
    }
  }
  CGModel* model = nullptr;
};

// A stand-in track that shows a path curve.
struct FakeTrack {
  // The id of the object whose track this is, and the curve the track shows. A null curve means
  // that the path is hidden.
  ObjectId object = 0;
  CGObj* shown = nullptr;
};
FakeTrack gTrack;
// A non-null value that says a track was found. The two entries that read and set the shown curve
// ignore it and use gTrack.
CObject* gTrackToken = nullptr;
// Tracks added by the add-track rows stand in as objects under their owner.
int32_t gReattachedPaths = 0;
// The first three entries serve the track geometry rows through gTrack. The later ones treat the
// track as an ordinary object in the tree, which is how the add track row creates it.
const TrackPathOps kTrackOps{
    [](CGObj* o, int32_t kind, int32_t id, int32_t) -> CObject* {
      // Only the key 15, 2569 on the owning object finds the track. Another object or key gets
      // null, as if it had none.
      return kind == 15 && id == 2569 && gTrack.object == RegisterObject(o) ? gTrackToken : nullptr;
    },
    [](CObject*) { return gTrack.shown; },
    [](CObject*, CGObj* curve) { gTrack.shown = curve; },
    [](CObject* t) -> CObject* { return static_cast<CGObj*>(t)->parent; },
    [](CObject* t) -> int32_t {
      // The track is taken out of its owner's list but not deleted, so it can be attached again on
      // redo.
      static_cast<CGObj*>(t)->Detach(nullptr, nullptr);
      return 1;
    },
    [](CObject* owner, CObject* t) { static_cast<CGObj*>(t)->Attach(static_cast<CGObj*>(owner), kAttachLast); },
    [](CObject* t) { static_cast<CGObj*>(t)->DeleteTree(); },
    [](CGObj*) { ++gReattachedPaths; },
};

// Runs each row twice, to drop its step once undone and once applied. The document is saved before
// and after the edit. Undo has to give back the first bytes and redo the second, and dropping the
// step may change neither. Comparing whole documents also catches side effects on objects the step
// was not meant to touch.
TEST_F(UndoRecordsTest, EveryRecordKindIsDoneUndoneRedoneAndDisposedToTheSameDocumentBytes) {
  struct Fixture {
    CGObj* a;
    CGObj* b;
    CGObj* c;  // b's child
  };
  struct Case {
    const char* name;
    // Makes the change and records it too, since a record function does not in general carry out
    // the edit for the row.
    void (*edit)(UndoRecordsTest&, Fixture&);
    // Runs before the first save, so what it sets up belongs to the state that undo has to return
    // to.
    void (*prepare)(UndoRecordsTest&, Fixture&) = nullptr;
  };
  const Case cases[] = {
      {"add",
       [](UndoRecordsTest& t, Fixture&) { RecordAddObjectUndo(t.Make("new", t.model->objectRoot, 9, 1)); }},
      // An object added inside another (a mirror copy of a nested object) comes back there.
      {"add nested",
       [](UndoRecordsTest& t, Fixture& f) { RecordAddObjectUndo(t.Make("new", f.b, 9, 2)); }},
      {"remove",
       [](UndoRecordsTest&, Fixture& f) {
         // The object is out of the tree but not deleted: the step needs it to put it back on
         // undo.
         f.b->Detach(nullptr, nullptr);
         RecordRemoveObjectUndo(f.b);
       }},
      {"replace with children",
       [](UndoRecordsTest& t, Fixture& f) {
         CGObj* n = t.Make("n", nullptr, 7);
         RecordReplaceObjectUndo(n, f.b, 1);
         // Parent and index are read before Detach, because the new object has to take exactly the
         // place b had.
         TNode* parent = f.b->parent;
         const int32_t position = GetNodeIndex(f.b);
         f.b->Detach(nullptr, nullptr);
         n->Attach(parent, position);
       }},
      {"break",
       [](UndoRecordsTest& t, Fixture& f) {
         CGObj* p1 = t.Make("p1", nullptr, 5);
         CGObj* p2 = t.Make("p2", nullptr, 6);
         f.a->Detach(nullptr, nullptr);
         // Both pieces go in at position 1, the second piece first, so they end up in the order
         // p1, p2.
         p2->Attach(t.model->objectRoot, 1);
         p1->Attach(t.model->objectRoot, 1);
         RecordBreakUndo(f.a, p1, p2);
       }},
      {"trim",
       [](UndoRecordsTest& t, Fixture& f) {
         // The pieces of a trimmed curve keep its frame.
         CGObj* p1 = t.Make("p1", nullptr, 2, kAttachLast, false);
         CGObj* p2 = t.Make("p2", nullptr, 2, kAttachLast, false);
         // The step is recorded while the curve is still in the tree and the pieces are loose. The
         // tree is changed afterwards.
         RecordTrimUndo(f.b, p1, p2);
         TNode* parent = f.b->parent;
         const int32_t position = GetNodeIndex(f.b);
         f.b->Detach(nullptr, nullptr);
         // Attaching p2 and then p1 at the same index leaves p1 in front.
         p2->Attach(parent, position);
         p1->Attach(parent, position);
       }},
      {"fillet",
       [](UndoRecordsTest& t, Fixture& f) {
         // The arc that is added and the trim of the curve are recorded between Begin and End. The
         // loop calls UndoStep once, so both have to come back together as one step.
         BeginFilletUndo();
         auto* arc = static_cast<CGObj*>(CreateByTag(kArc));
         arc->Attach(t.model->objectRoot, 1);
         RecordAddObjectUndo(arc);
         CGObj* piece = t.Make("piece", nullptr, 1);
         // A fillet keeps one piece of the curve here, so the second piece is null.
         RecordTrimUndo(f.a, piece, nullptr);
         TNode* parent = f.a->parent;
         const int32_t position = GetNodeIndex(f.a);
         f.a->Detach(nullptr, nullptr);
         piece->Attach(parent, position);
         EndFilletUndo();
       }},
      {"children to parent", [](UndoRecordsTest&, Fixture& f) { RecordChildLinkUndo(f.b, 0); }},
      {"matrix",
       [](UndoRecordsTest&, Fixture& f) {
         double former[16];
         // The former matrix is copied before the rotation, as the record needs the state to go
         // back to.
         MatCopy(4, f.b->localMatrix, former);
         MatPostRotateX(0.3, f.b->localMatrix);
         RecordMatrixUndo(f.b, former);
       }},
      {"origin",
       [](UndoRecordsTest&, Fixture& f) {
         // b stands square to the world: a world vector is its own local one.
         static CurveServices square{};
         // The services stay installed after this edit returns, because undo and redo run later in
         // the loop. They are static for the same reason, and the loop removes them at the end of
         // the case.
         square.worldVectorToLocal = [](CGObj*, const double* v, double* out) {
           std::memcpy(out, v, 3 * sizeof(double));
           return 1;
         };
         const CurveServices* previous = SetCurveServices(&square);
         const double d[3] = {1, 2, 3};
         // The same vector is applied and recorded: the step holds the movement from which it can
         // go back and forth.
         f.b->MoveOriginBy(d);
         RecordOriginUndo(f.b, d);
         (void)previous;
       }},
      {"attribute",
       [](UndoRecordsTest&, Fixture& f) {
         // This key is the position, whose value is three reals. That is where the 24 bytes come
         // from.
         const int32_t key[2] = {15, 2569};
         BeginBlockUndo(630);
         // Recorded before SetAttribute, while the object still has its old value, and inside a
         // block so that the change is one step.
         RecordAttributeUndo(f.b, 15, 2569, 24);
         const double p[3] = {4, 5, 6};
         f.b->SetAttribute(key, p, 24);
         EndBlockUndo();
       }},
      // A range is two reals, read and written as reals inside the record.
      {"range attribute",
       [](UndoRecordsTest&, Fixture& f) {
         // This key takes 16 bytes, two reals for the lower and upper end.
         const int32_t key[2] = {15, 2580};
         BeginBlockUndo(630);
         RecordAttributeUndo(f.b, 15, 2580, 16);
         const double range[2] = {-2, 7};
         f.b->SetAttribute(key, range, 16);
         EndBlockUndo();
       }},
      {"reverse",
       [](UndoRecordsTest&, Fixture& f) {
         // Turns b's x from 2 to -2, which the saved record shows.
         f.b->ReverseDirection();
         RecordReverseUndo(f.b);
       }},
      {"create layer",
       [](UndoRecordsTest&, Fixture&) {
         AddLayer("Second");
         RecordCreateLayerUndo("Second");
       }},
      {"remove layer",
       [](UndoRecordsTest&, Fixture&) {
         RemoveLayer("Spare", 0);
         RecordRemoveLayerUndo("Spare");
       }},
      {"layers",
       [](UndoRecordsTest&, Fixture& f) {
         BeginLayerUndo();
         // Objects join the record while they still have their old layer. The new layer is set
         // afterwards, between Begin and End.
         AddLayerUndo(f.a);
         AddLayerUndo(f.b);
         f.a->layerId = f.b->layerId = FindLayer("Spare")->id;
         EndLayerUndo();
       }},
      {"materials",
       [](UndoRecordsTest& t, Fixture& f) {
         BeginMaterialUndo();
         // The former material is passed in explicitly, before SetMaterial replaces it.
         AddMaterialUndo(f.a, f.a->material);
         f.a->SetMaterial(t.model->materialGroup->firstChild->next);
         EndMaterialUndo();
       }},
      {"styles",
       [](UndoRecordsTest&, Fixture& f) {
         BeginStyleUndo();
         AddStyleUndo(f.b, f.b->renderLevel);
         // Sets a new style but carries over the two bits in 0x30000, so the step has to restore
         // the whole value and not just a part.
         f.b->renderLevel = 0x800 | (f.b->renderLevel & 0x30000);
         EndStyleUndo();
       }},
      {"track geometry",
       [](UndoRecordsTest&, Fixture& f) {
         const int32_t key[2] = {15, 2569};
         // Goes in as null, so that the track is given no curve to show, and is then handed to the
         // record for undo.
         CGObj* kept = nullptr;
         SwapTrackGeometry(f.b, key, 0, &kept);
         RecordTrackGeomUndo(f.b, key, 0, kept);
       },
       // A shown path curve is a fixed internal part of its object.
       [](UndoRecordsTest&, Fixture&) { gTrack.shown->linkFlags |= kLinkFixed | kLinkInternal; }},
      {"add track", [](UndoRecordsTest& t, Fixture& f) { RecordAddTrackUndo(t.Make("track", f.b, 0)); }},
      {"convert to surface",
       [](UndoRecordsTest& t, Fixture& f) {
         SurfObj* n = t.MakeSurf("n", nullptr, 2);
         // The record call itself moves the children, as nothing else in this row does. Before it
         // b holds the path curve, c, d and the trim. The new surface gets the last three, and the
         // path stays behind.
         RecordConvertToSurfaceUndo(n, f.b);
         // The trims went along, the path curve (an internal part) stayed.
         EXPECT_EQ(CountNodeChildren(n), 3);
         EXPECT_EQ(gTrims.size(), 1u);
       },
       // b is trimmed: its trim is a fixed internal part.
       [](UndoRecordsTest& t, Fixture& f) {
         // Attached through the same table the records use, so the trim is also listed in gTrims.
         kSurfOps.attachTrim(f.b, t.Make("trim", nullptr, 1, kAttachLast, true, kTrim));
       }},
      {"convert to polygons",
       [](UndoRecordsTest& t, Fixture& f) {
         SurfObj* poly = t.MakeSurf("poly", nullptr, 2);
         // The polygon data goes with the polygon object, marked as the surface's caps were.
         std::swap(poly->polygonData, AsSurf(f.b)->polygonData);
         // Marks the last of the three longs in the 12-byte handle. Undo has to remove the mark
         // again when the data returns to the surface.
         static_cast<int32_t*>(MemHandleDref(poly->polygonData))[2] |= 0x1;
         RecordConvertToPolygonsUndo(poly, f.b);
       },
       [](UndoRecordsTest&, Fixture& f) {
         SurfObj* b = AsSurf(f.b);
         // Starts with two flags set and a handle present, so that the conversion has both to
         // carry over.
         b->flags = kSurfCapsRemoved | kSurfPolyFlagA;
         b->polygonData = MemNewHandle(12);
         static_cast<int32_t*>(MemHandleDref(b->polygonData))[0] = 3;
       }},
      {"glue",
       [](UndoRecordsTest& t, Fixture& f) {
         BeginGlueUndo();
         // Both sources are added while they are still in the tree and detached afterwards, so
         // their places can still be read.
         AddGlueSourceUndo(f.a);
         AddGlueSourceUndo(f.b);
         f.a->Detach(nullptr, nullptr);
         f.b->Detach(nullptr, nullptr);
         // The result is made and attached within the open list. EndGlueUndo then has sources and
         // a result to record.
         SetGlueResultUndo(t.Make("glued", t.model->objectRoot, 8, 1));
         EndGlueUndo();
       }},
      {"consume sources",
       [](UndoRecordsTest& t, Fixture& f) {
         // The source was plain when the first save was made, so undo has to clear the internal
         // flag besides putting the object back.
         f.a->Detach(nullptr, nullptr);
         // The result holds its source as an internal part; undo hands it back plain.
         f.a->linkFlags |= kLinkInternal;
         CGObj* result = t.Make("result", t.model->objectRoot, 8, 1);
         CGObj* sources[1] = {f.a};
         AddBlockUndoStep(result, MakeSourcesList(sources, 1), &RedoConsumeSources, &UndoConsumeSources,
                          &FreeConsumeSources, 629, 0, 0);
       }},
      {"trim caps",
       [](UndoRecordsTest& t, Fixture& f) {
         CGObj* first = t.Make("cap1", f.b, 0);
         CGObj* second = t.Make("cap2", f.b, 0);
         // The row below sets this flag before the first save. Undo therefore has to take out both
         // caps and set it again.
         AsSurf(f.b)->flags &= ~kSurfCapsRemoved;
         RecordTrimCapsUndo(f.b, first, second);
       },
       [](UndoRecordsTest&, Fixture& f) { AsSurf(f.b)->flags |= kSurfCapsRemoved; }},
      {"watch link",
       [](UndoRecordsTest& t, Fixture& f) {
         double former[16];
         // The matrix is saved before the rotation, so that the step can undo both the new link
         // and the turn of the object.
         MatCopy(4, f.a->localMatrix, former);
         WatchLinkList& links = t.model->heldSections.watchLinks;
         // The link goes to the front, so its address can be taken from the list just afterwards
         // for the record.
         links.push_front(InitWatchLink(f.a, f.c));
         MatPostRotateY(0.4, f.a->localMatrix);
         RecordWatchLinkUndo(&links.front(), former);
       }},
      {"working-plane object",
       [](UndoRecordsTest& t, Fixture& f) {
         // The fixed flag moves from a to b along with the role of plane object. The record is
         // given a, the former one, because b can be read from the model.
         f.a->linkFlags &= ~kLinkFixed;
         f.b->linkFlags |= kLinkFixed;
         t.model->wpObject = f.b;
         UpdateWPlaneFromObj();
         RecordWPObjectUndo(f.a);
       },
       // The plane lies where its object is.
       [](UndoRecordsTest& t, Fixture& f) {
         // Puts a in the same state by hand, with its flag set and the plane computed, so undo has
         // a consistent state to return to.
         f.a->linkFlags |= kLinkFixed;
         t.model->wpObject = f.a;
         UpdateWPlaneFromObj();
       }},
      {"surface flag",
       [](UndoRecordsTest&, Fixture& f) {
         AsSurf(f.b)->flags &= ~kSurfShowFlag0;
         RecordSurfaceFlagUndo(f.b, 0, 1);
       },
       [](UndoRecordsTest&, Fixture& f) { AsSurf(f.b)->flags |= kSurfShowFlag0; }},
      {"surface real",
       [](UndoRecordsTest&, Fixture& f) {
         // The setting goes from its default of 0.5 to 0.25, and the record gets both values.
         AsSurf(f.b)->settings[1] = 0.25;
         RecordSurfaceRealUndo(f.b, 1, 0x40000, 0, 0.5, 0.25);
       }},
      {"control point",
       [](UndoRecordsTest&, Fixture& f) {
         const double p[3] = {7, 0, 0};
         // Makes by hand what the insert entry does for parameter 1.0: the points 1, 2 become 1,
         // 7, 2. Undo removes index 1 and redo inserts the 7 there again.
         AsSurf(f.b)->points.insert(AsSurf(f.b)->points.begin() + 1, 7.0);
         RecordControlPointUndo(f.b, 0, 0, 1.0, 0.0, p, 1);
       },
       [](UndoRecordsTest&, Fixture& f) { AsSurf(f.b)->points = {1, 2}; }},
      {"texture space",
       [](UndoRecordsTest&, Fixture& f) {
         // The surface had no space, so the former handle is 0. Undo thus has to cope with giving
         // back nothing.
         const MemHandle former = AsSurf(f.b)->textureSpace;
         AsSurf(f.b)->textureSpace = MemNewHandle(16);
         static_cast<double*>(MemHandleDref(AsSurf(f.b)->textureSpace))[1] = 2.0;
         RecordTexSpaceUndo(f.b, former);
       }},
  };
  // The tables have to stay installed for undo, redo and the dropping of steps, so they are set
  // around the whole loop.
  SetTrackPathOps(&kTrackOps);
  SetSurfaceUndoOps(&kSurfOps);
  SetTextureSpaceOps(&kTexOps);
  SetControlPointOps(&kPointOps);
  // The layer and the material below are there for rows that need a second one. They are made
  // outside the cases and outlast them.
  AddLayer("Spare");
  auto* metal = static_cast<CGLink*>(CreateByTag(kTagMaterial));
  metal->SetName("Metal");
  metal->Attach(model->materialGroup, kAttachLast);
  for (const Case& c : cases) {
    // A dropped step gives up different objects depending on its state: after an undo the new
    // ones, while applied the ones it replaced.
    for (bool disposeApplied : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (disposeApplied ? ", dropped applied" : ", dropped undone"));
      // Taken before the objects of this case are made, so that the check at the end covers them
      // too.
      const int64_t live = MemGetStats().livePtrs;
      Fixture f{};
      f.a = Make("a", model->objectRoot, 1);
      // b stands square to the world: moving its origin is exact arithmetic. It is a
      // surface for the rows that need one.
      f.b = MakeSurf("b", model->objectRoot, 2);
      // Its position ranges follow its origin (MoveOriginBy keeps them there).
      for (int k = 0; k < 3; ++k) f.b->ranges[k] = f.b->ranges[k + 3] = f.b->localMatrix[12 + k];
      f.c = Make("c", f.b, 3);
      Make("d", f.b, 4);
      // b's position track shows its path curve under b.
      CGObj* path = Make("path", f.b, 0, 1);
      path->linkFlags |= kLinkInternal;
      // The track refers to b by id. It is set up before prepare, because one row changes the
      // shown curve there.
      gTrack = FakeTrack{RegisterObject(f.b), path};
      gTrackToken = f.b;
      gTrims.clear();
      if (c.prepare != nullptr) c.prepare(*this, f);
      const std::string before = Save();
      c.edit(*this, f);
      ASSERT_TRUE(CanUndo());
      const std::string after = Save();
      const std::string afterNames = Names();
      // Guards against a row whose edit does nothing: undo and redo would then pass without proof.
      EXPECT_NE(after, before);
      UndoStep(journal);
      // Compared inside EXPECT_TRUE, so a failure does not print two whole documents of bytes.
      EXPECT_TRUE(Save() == before);
      RedoStep(journal);
      EXPECT_TRUE(Save() == after) << Names() << " / " << afterNames;
      // Leaves the step on the redo side for the first pass and on the undo side for the second.
      if (!disposeApplied) UndoStep(journal);
      ClearJournal(journal);
      // Dropping the step may free what it holds, but it must not change the document in either
      // state.
      EXPECT_TRUE(Save() == (disposeApplied ? after : before));
      // The path curve, when shown, is b's child still or again.
      if (gTrack.shown != nullptr && !disposeApplied) {
        EXPECT_EQ(gTrack.shown->parent, f.b);
      }
      gTrack = FakeTrack{};
      // The plane object and the watch links point at a, b and c. They are cleared before the root
      // deletes those objects.
      model->wpObject = nullptr;
      model->heldSections.watchLinks.clear();
      ResetWatchLinks();
      SetCurveServices(nullptr);
      // Puts the layers back as they were at the start of the loop. An applied create step leaves
      // the extra layer, and an applied remove step leaves the spare one missing.
      if (FindLayer("Second") != nullptr) RemoveLayer("Second", 0);
      if (FindLayer("Spare") == nullptr) AddLayer("Spare");
      // Objects the dropped steps did not take back are the root's to clear.
      for (TNode* n = model->objectRoot->firstChild; IsNodeLink(n); n = n->next)
        static_cast<CGObj*>(n)->SetLinkFlagsTree(kLinkFixed | kLinkInternal, 0);
      ClearRoot();
      // A step that did not free its objects or handles would leave more live pointers than there
      // were at the start of the case.
      EXPECT_LE(MemGetStats().livePtrs, live);
    }
  }
  SetTrackPathOps(nullptr);
  SetSurfaceUndoOps(nullptr);
  SetTextureSpaceOps(nullptr);
  SetControlPointOps(nullptr);
}

// A hidden curve still has to know where it belongs, although its parent must not count it or walk
// over it.
TEST_F(UndoRecordsTest, AHiddenPathCurveKeepsItsParentLinkWithoutTouchingThatParentsChildren) {
  CGObj* owner = Make("owner", model->objectRoot, 1);
  CGObj* first = Make("first", owner, 2);
  CGObj* curve = Make("curve", owner, 3);
  CGObj* last = Make("last", owner, 4);
  // Takes the curve out of the list of siblings but leaves its parent pointer set, so the
  // neighbours now point at each other.
  DetachKeepingParent(curve);
  EXPECT_EQ(curve->parent, owner);
  EXPECT_EQ(first->next, last);
  EXPECT_EQ(last->prev, first);
  EXPECT_EQ(CountNodeChildren(owner), 2);
  // The parent's list stays whole while children come and go around the kept link.
  last->Detach(nullptr, nullptr);
  // The curve's old neighbour is deleted and a new child added. This would go wrong if the curve
  // still took part in the list through its own sibling links.
  last->DeleteTree();
  CGObj* other = Make("other", owner, 5);
  EXPECT_EQ(first->next, other);
  // Hands back the kept parent and clears the link, after which the curve is an ordinary loose
  // object.
  EXPECT_EQ(TakeKeptParent(curve), owner);
  EXPECT_EQ(curve->parent, nullptr);
  // A node really in its parent's list is not taken out by mistake.
  EXPECT_EQ(TakeKeptParent(other), nullptr);
  EXPECT_EQ(other->parent, owner);
  curve->DeleteTree();
  // The two children are first and other. Deleting the loose curve did not change the count.
  EXPECT_EQ(CountNodeChildren(owner), 2);
}

// Covers calls without Begin, a list without a result and a list without sources.
TEST_F(UndoRecordsTest, AGlueWithoutAResultOrAnOpenListRecordsNothing) {
  CGObj* a = Make("a", model->objectRoot, 1);
  // Starts from an empty journal, so CanUndo speaks for the glue calls in this test alone.
  ClearJournal(journal);
  const std::string before = Save();
  AddGlueSourceUndo(a);  // no list open
  SetGlueResultUndo(a);
  EndGlueUndo();
  // One source and no result: EndGlueUndo drops the list without recording a step.
  BeginGlueUndo();
  AddGlueSourceUndo(a);
  EndGlueUndo();
  EXPECT_FALSE(CanUndo());
  // The lists are gone: a later glue starts empty.
  BeginGlueUndo();
  // Now there is a result but no source. If the source from the list before had been kept, the two
  // together would make a step, and the check below would fail.
  SetGlueResultUndo(a);
  EndGlueUndo();
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(Save(), before);
}

// A tool that glues inside its own block (an extrude that first joins its profile
// curves) is one undo step: one Undo takes back the glue and the rest together.
TEST_F(UndoRecordsTest, AGlueInsideABlockJoinsTheBlock) {
  // The glue's own list is opened and closed inside an outer block, and another object is recorded
  // in that block afterwards.
  CGObj* a = Make("a", model->objectRoot, 1);
  CGObj* b = Make("b", model->objectRoot, 2);
  ClearJournal(journal);
  const std::string before = Save();
  BeginBlockUndo(630);
  BeginGlueUndo();
  AddGlueSourceUndo(a);
  AddGlueSourceUndo(b);
  a->Detach(nullptr, nullptr);
  b->Detach(nullptr, nullptr);
  CGObj* glued = Make("glued", model->objectRoot, 8, 1);
  SetGlueResultUndo(glued);
  // Ends the glue but not the outer block, so its step has to go into the block and not directly
  // into the journal.
  EndGlueUndo();
  RecordAddObjectUndo(Make("made", model->objectRoot, 9, 1));
  EndBlockUndo();
  const std::string after = Save();
  ASSERT_TRUE(CanUndo());
  UndoStep(journal);
  EXPECT_EQ(Save(), before);
  EXPECT_FALSE(CanUndo());  // the glue was no step of its own
  RedoStep(journal);
  // One redo likewise brings back the glued object and the one made after it.
  EXPECT_EQ(Save(), after);
}

// Sources between other objects go back to their own places on undo, and redo puts
// the result back where the glue attached it (at the end), not in front.
TEST_F(UndoRecordsTest, GlueUndoAndRedoKeepEveryObjectsPlace) {
  // Five children with the sources second and fourth, so that a source put back at the front or at
  // the end would show.
  ClearRoot();
  Make("first", model->objectRoot, 1);
  CGObj* a = Make("a", model->objectRoot, 2);
  Make("mid", model->objectRoot, 3);
  CGObj* b = Make("b", model->objectRoot, 4);
  Make("last", model->objectRoot, 5);
  ClearJournal(journal);
  const std::string before = Save();
  BeginGlueUndo();
  AddGlueSourceUndo(a);
  AddGlueSourceUndo(b);
  a->Detach(nullptr, nullptr);
  b->Detach(nullptr, nullptr);
  // Made without a position, so it is attached at the end. Redo has to use that place.
  SetGlueResultUndo(Make("glued", model->objectRoot, 8));
  EndGlueUndo();
  EXPECT_EQ(Names(), "first(0) mid(0) last(0) glued(0) ");
  const std::string after = Save();
  UndoStep(journal);
  // Both sources are back between their old neighbours. The names make an error in the order
  // easier to read than the bytes would.
  EXPECT_EQ(Names(), "first(0) a(0) mid(0) b(0) last(0) ");
  EXPECT_EQ(Save(), before);
  RedoStep(journal);
  EXPECT_EQ(Names(), "first(0) mid(0) last(0) glued(0) ");
  EXPECT_EQ(Save(), after);
}

// Two steps of different kinds are replayed twice, because an extra step would show up only when
// something is to be redone after it.
TEST_F(UndoRecordsTest, ReplaysRecordNoStepsOfTheirOwn) {
  CGObj* b = Make("b", model->objectRoot, 2);
  const double x0 = b->localMatrix[12];
  // The first step sets the position to 4, 5, 6 and the second moves the origin by 1 along x. They
  // are separate, so two undos are needed to get back to x 2.
  BeginBlockUndo(630);
  RecordAttributeUndo(b, 15, 2569, 24);
  const int32_t key[2] = {15, 2569};
  const double p[3] = {4, 5, 6};
  b->SetAttribute(key, p, 24);
  EndBlockUndo();
  const double d[3] = {1, 0, 0};
  b->MoveOriginBy(d);
  RecordOriginUndo(b, d);
  const std::vector<double> edited(b->localMatrix, b->localMatrix + 16);
  // A replay that recorded a step of its own would throw the redo steps away.
  for (int round = 0; round < 2; ++round) {
    UndoStep(journal);
    UndoStep(journal);
    EXPECT_DOUBLE_EQ(b->localMatrix[12], x0);
    RedoStep(journal);
    RedoStep(journal);
    // Redo has to give the matrix back exactly, without rounding that could build up from round to
    // round.
    EXPECT_EQ(std::vector<double>(b->localMatrix, b->localMatrix + 16), edited);
  }
}

TEST_F(UndoRecordsTest, TextureSpacesAndTheWorkingPlaneTradePlacesThroughTheirOwners) {
  static std::map<ObjectId, MemHandle> spaces;
  static std::vector<double> plane(9, 0.0);
  static int32_t updates = 0;
  spaces.clear();
  updates = 0;
  // Stores the new handle and gives back the old one. For an object that is not yet in the map the
  // old one is 0.
  const TextureSpaceOps tex{[](CGObj* o, MemHandle h) {
    MemHandle old = spaces[RegisterObject(o)];
    spaces[RegisterObject(o)] = h;
    return old;
  }};
  const WorkPlaneUndoOps wp{[](const double* o, const double* h, const double* v) {
                              // Collects origin, horizontal and vertical direction into nine
                              // reals, in that order, so one comparison covers the plane.
                              plane.assign(o, o + 3);
                              plane.insert(plane.end(), h, h + 3);
                              plane.insert(plane.end(), v, v + 3);
                            },
                            [] { ++updates; }, nullptr};
  SetTextureSpaceOps(&tex);
  SetWorkPlaneUndoOps(&wp);
  CGObj* b = Make("b", model->objectRoot, 2);
  const MemHandle oldSpace = MemNewHandle(8);
  const MemHandle newSpace = MemNewHandle(8);
  // The object already has the new space when the old one is recorded, as it would after an edit.
  // The step owns the old handle from then on.
  spaces[RegisterObject(b)] = newSpace;
  RecordTexSpaceUndo(b, oldSpace);
  UndoStep(journal);
  EXPECT_EQ(spaces[RegisterObject(b)], oldSpace);
  RedoStep(journal);
  EXPECT_EQ(spaces[RegisterObject(b)], newSpace);
  const double o0[3] = {0, 0, 0}, h0[3] = {1, 0, 0}, v0[3] = {0, 1, 0};
  const double o1[3] = {1, 2, 3}, h1[3] = {0, 1, 0}, v1[3] = {0, 0, 1};
  // The former plane comes first and the new one second. The call does not set the plane itself,
  // so plane is filled for the first time by the undo.
  RecordViewAlignWPUndo(o0, h0, v0, o1, h1, v1);
  UndoStep(journal);
  EXPECT_EQ(plane, (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
  RedoStep(journal);
  EXPECT_EQ(plane, (std::vector<double>{1, 2, 3, 0, 1, 0, 0, 0, 1}));
  // One update for the undo and one for the redo. Recording the step caused none.
  EXPECT_EQ(updates, 2);
  // The dropped step releases the space it held; the object's own goes with the test.
  ClearJournal(journal);
  MemHandleRelease(spaces[RegisterObject(b)]);
  SetTextureSpaceOps(nullptr);
  SetWorkPlaneUndoOps(nullptr);
}

// ---- Ranges and locks ----

TEST_F(UndoRecordsTest, LimitedMatricesAreClampedAsTheLocksSay) {
  // The lock bit of range n is 1 shifted left by n: x is 0 with bit 0x1, yaw 5 with 0x20, scale 6
  // with 0x40. The three parts of this test switch on one lock at a time.
  CGObj* o = Make("o", model->objectRoot, 0);
  MatIdent(4, o->localMatrix);
  // Only the x lock, range [0, 10]: x 12 becomes 10, written back into the matrix.
  o->lockFlags = 0x1;
  const double r[2] = {0, 10};
  o->SetRange(0, r);
  double m[16];
  MatIdent(4, m);
  m[12] = 12;
  // The y lock is off, so this value has to come through unchanged however far out it is.
  m[13] = -50;
  o->LimitLocalMatrix(m);
  // The caller's matrix is corrected in place, and the object takes the same corrected value.
  EXPECT_EQ(m[12], 10.0);
  EXPECT_EQ(o->localMatrix[12], 10.0);
  EXPECT_EQ(o->localMatrix[13], -50.0);
  // Only the scale lock: a skewed matrix loses its skew and keeps a clamped scale.
  o->lockFlags = 0x40;
  const double s[2] = {1, 2};
  o->SetRange(6, s);
  // The scale of 3 is above the limit of 2, so the expected entries are the given ones times 2/3:
  // 3 becomes 2, and the 1 in entry 4 becomes 2/3.
  double k[16] = {3, 0, 0, 0, 1, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1};
  o->LimitLocalMatrix(k);
  EXPECT_DOUBLE_EQ(o->localMatrix[0], 2.0);
  EXPECT_DOUBLE_EQ(o->localMatrix[5], 2.0);
  EXPECT_NEAR(o->localMatrix[4], 2.0 / 3.0, 1e-12);
  // A yaw lock of [0, 0.5] turns a 1.0 turn back to 0.5.
  o->lockFlags = 0x20;
  const double yaw[2] = {0, 0.5};
  o->SetRange(5, yaw);
  double t[16];
  MatIdent(4, t);
  MatRotateZ(1.0, t);
  o->LimitLocalMatrix(t);
  double want[16];
  MatIdent(4, want);
  MatRotateZ(0.5, want);
  // Rebuilding a rotation from its angles rounds, so the entries are compared with a small
  // tolerance and not exactly.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(o->localMatrix[i], want[i], 1e-12) << i;
}

TEST_F(UndoRecordsTest, AllSevenLocksRefuseAMoveAndOneLockOffUnlocks) {
  CGObj* o = Make("o", model->objectRoot, 3);
  const std::vector<double> m0(o->localMatrix, o->localMatrix + 16);
  // Turns on the seven locks, with both ends of the ranges at the present transform. The object
  // then also carries the flag for a fully locked transform.
  o->SetRangesToCurrent(kAllRangeLocks, 1);
  EXPECT_NE(o->linkFlags & kLinkTransformLocked, 0);
  const double move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  // The move asks for 5 along x. With everything locked the matrix has to stay the same to the
  // last bit.
  o->ApplyDeltaChange(move, kDeltaLimited);
  EXPECT_EQ(std::vector<double>(o->localMatrix, o->localMatrix + 16), m0);
  // Dropping a single lock is enough to clear the flag, while the other locks stay on.
  o->SetLock(0, 0);
  EXPECT_EQ(o->linkFlags & kLinkTransformLocked, 0);
  EXPECT_EQ(o->GetLock(1), 1);
  // The last move lock off takes its whole group along.
  o->SetLock(1, 0);
  o->SetLock(2, 0);
  // The mask 0x7 covers the three move locks. The next check shows that the first rotation lock is
  // not affected.
  EXPECT_EQ(o->lockFlags & 0x7, 0);
  EXPECT_EQ(o->GetLock(3), 1);
  // A range-limited move with its undo: clamped, then given back exactly.
  const double r[2] = {0, 4};
  o->SetLock(0, 1);
  o->SetRange(0, r);
  double former[16];
  MatCopy(4, o->localMatrix, former);
  // The object stands at x 3 and is moved by 5. The result of 8 is cut to the upper end of 4.
  o->ApplyDeltaChange(move, kDeltaLimited);
  EXPECT_DOUBLE_EQ(o->localMatrix[12], 4.0);
  // The record gets the matrix from before the move, so undo gives back 3 and redo the limited 4,
  // not 8.
  RecordMatrixUndo(o, former);
  UndoStep(journal);
  EXPECT_EQ(std::vector<double>(o->localMatrix, o->localMatrix + 16), m0);
  RedoStep(journal);
  EXPECT_DOUBLE_EQ(o->localMatrix[12], 4.0);
}

TEST_F(UndoRecordsTest, PropertiesReadAndWriteTheTransform) {
  CGObj* o = Make("o", model->objectRoot, 0);
  MatIdent(4, o->localMatrix);
  MatRotateZ(M_PI / 2, o->localMatrix);
  const int32_t rotation[2] = {15, 2565};
  double angles[3] = {};
  // The matrix was turned by radians, but the property answers in degrees, so a quarter turn reads
  // as 90. Its sign is left open by the check.
  ASSERT_EQ(o->GetAttribute(rotation, angles, -1), 1);
  EXPECT_NEAR(angles[0], 0.0, 1e-9);
  EXPECT_NEAR(angles[1], 0.0, 1e-9);
  EXPECT_NEAR(std::fabs(angles[2]), 90.0, 1e-9);
  // One scale factor sets all three: the decomposition keeps one uniform scale.
  const int32_t scaleX[2] = {15, 2562};
  const double two = 2.0;
  // Sets x alone, yet the common scale read below is 2.
  o->SetAttribute(scaleX, &two, -1);
  const int32_t scale[2] = {15, 2561};
  double s = 0;
  o->GetAttribute(scale, &s, -1);
  EXPECT_NEAR(s, 2.0, 1e-12);
  const int32_t lockY[2] = {15, 2574};
  const int32_t one = 1;
  o->SetAttribute(lockY, &one, -1);
  int32_t locked = 0;
  o->GetAttribute(lockY, &locked, -1);
  EXPECT_EQ(locked, 1);
  const int32_t yRange[2] = {15, 2581};
  double range[2] = {};
  // Switching on the lock also set its range to the present y, so both ends equal the matrix
  // entry.
  o->GetAttribute(yRange, range, -1);
  EXPECT_EQ(range[0], o->localMatrix[13]);
  EXPECT_EQ(range[1], o->localMatrix[13]);
}

// ---- Automatic keys of visibility, deformation keys ----

struct KeyLog {
  int32_t calls = 0;
  int32_t key[2] = {};
  // Stays at -1 until a key is set, which is neither of the values a visibility key can have.
  int32_t value = -1;
};
KeyLog gKeys;
int32_t gAnimateVisibility = 0;
int32_t gPathCurvesRemoved = 0;

// Sets the visibility four times on one object and follows both the keys and the removal of the
// shown path.
TEST_F(UndoRecordsTest, VisibilityIsKeyedOnlyWhileAnimatedAndHidingDropsTheShownPath) {
  AnimationServices anim{};
  anim.setKeyAtCurrentTime = [](DDNode*, const int32_t* key, const void* value, int32_t, int32_t flag) {
    EXPECT_EQ(flag, 1);
    ++gKeys.calls;
    gKeys.key[0] = key[0];
    gKeys.key[1] = key[1];
    // The long sits in the first bytes of a real-sized value.
    double reals[4];
    // Reads four whole reals, so the buffer the caller passes has to be that large even though the
    // value itself is a long.
    std::memcpy(reals, value, sizeof reals);
    std::memcpy(&gKeys.value, reals, sizeof gKeys.value);
  };
  EditHookOps hooks{};
  hooks.animateVisibility = [] { return gAnimateVisibility; };
  // Only the third entry is filled in. It counts how often a path curve is removed.
  const ObjectAnimationOps paths{nullptr, nullptr, [](CObject*) { ++gPathCurvesRemoved; }};
  SetAnimationServices(&anim);
  const EditHookOps* previousHooks = SetEditHookOps(&hooks);
  SetObjectAnimationOps(&paths);
  gKeys = KeyLog{};
  gPathCurvesRemoved = 0;
  CGObj* o = Make("o", model->objectRoot, 1);
  // Starts visible, so that the first step is a real change from shown to hidden.
  o->visible |= kObjVisible;
  const int32_t key[2] = {15, 2587};
  const int32_t off = 0, seven = 7;
  struct Step {
    int32_t animate;
    const int32_t* value;
    int32_t keys, keyed, visible, removed;
  };
  // The steps build on each other and the counts add up. In the last one the object is already
  // hidden: a third key is set, but the removals stay at 2.
  const Step steps[] = {
      {0, &off, 0, -1, 0, 1},   // not animated: hidden without a key; the path goes
      {1, &seven, 1, 1, 1, 1},  // any non-zero shows it, keyed as 1
      {1, &off, 2, 0, 0, 2},
      {1, &off, 3, 0, 0, 2},  // no change: keyed, nothing removed
  };
  for (const Step& st : steps) {
    gAnimateVisibility = st.animate;
    EXPECT_EQ(o->SetAttribute(key, st.value, -1), 1);
    EXPECT_EQ(gKeys.calls, st.keys) << *st.value;
    // Before the first key the log holds nothing worth comparing.
    if (st.keys > 0) {
      EXPECT_EQ(gKeys.key[1], 2587);
      EXPECT_EQ(gKeys.value, st.keyed);
    }
    EXPECT_EQ(o->GetVisible(), st.visible);
    EXPECT_EQ(gPathCurvesRemoved, st.removed);
  }
  SetObjectAnimationOps(nullptr);
  SetEditHookOps(previousHooks);
  SetAnimationServices(nullptr);
}

// ---- A property set by key is one step of Undo while automatic keying is on ----

int32_t gPropertyUndoKeying = 0;

struct PropertyUndoRow {
  const char* name;
  int32_t keying;
  int32_t id;
  double value;        // reals; visibility takes its long
  bool callerRecords;  // a word that records the step itself, in its own block
  // Whether the change is expected to leave a step in the journal.
  bool stepped;
};

// With keying on, the property itself records its step. Two things stop it: a caller that records
// for itself, and a value that changes nothing.
TEST_F(UndoRecordsTest, APropertySetByKeyIsOneUndoStepWhileKeyingIsOn) {
  EditHookOps hooks{};
  hooks.isAutoKeying = [] { return gPropertyUndoKeying; };
  hooks.setAutoKeying = [](int32_t on) { gPropertyUndoKeying = on; };
  const EditHookOps* previousHooks = SetEditHookOps(&hooks);
  // The last two rows expect no step: in one keying is off, in the other the object is already
  // shown.
  const PropertyUndoRow rows[] = {
      {"position y", 1, 2571, 3.25, false, true},  {"rotation x", 1, 2566, 0.7, false, true},
      {"scale", 1, 2561, 2.5, false, true},        {"position", 1, 2569, 1.5, false, true},
      {"hidden", 1, 2587, 0, false, true},         {"hidden by a word", 1, 2587, 0, true, true},
      {"keying off", 0, 2571, 3.25, false, false}, {"shown already", 1, 2587, 1, false, false},
  };
  for (const PropertyUndoRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with an empty journal and a new object, so a step found later belongs to
    // this row.
    ClearJournal(journal);
    ClearRoot();
    CGObj* o = Make("o", model->objectRoot, 1);
    o->visible |= kObjVisible;
    gPropertyUndoKeying = row.keying;
    const std::string before = Save();
    const int32_t key[2] = {15, row.id};
    // The value is repeated three times, so the same buffer serves the position, which takes three
    // reals, and the properties that take one.
    const double point[3] = {row.value, row.value, row.value};
    const int32_t shown = static_cast<int32_t>(row.value);
    // Visibility is a long and not a real, so it needs a buffer of its own.
    const void* value = row.id == 2587 ? static_cast<const void*>(&shown) : static_cast<const void*>(point);
    if (row.callerRecords) {
      BeginBlockUndo(630);
      RecordAttributeUndo(o, 15, row.id, 4);
      {
        // While this object exists the property leaves the recording to the caller. Its scope
        // covers just the one call, and the block is closed after it.
        const CallerRecordsPropertyUndo recorded;
        o->SetAttribute(key, value, -1);
      }
      EndBlockUndo();
    } else {
      o->SetAttribute(key, value, -1);
    }
    const std::string after = Save();
    int32_t canRedo = 0, canUndo = 0, last = 0;
    GetUndoState(journal, &canRedo, &canUndo, &last);
    EXPECT_EQ(canUndo != 0, row.stepped);
    // For a row without a step there is nothing to undo, so the remaining checks do not apply.
    if (!row.stepped) continue;
    EXPECT_NE(after, before);
    UndoStep(journal);
    EXPECT_EQ(Save(), before) << "one step gives the object back to the byte";
    GetUndoState(journal, &canRedo, &canUndo, &last);
    // A second step, say one from the caller and one from the property, would still be undoable
    // here.
    EXPECT_EQ(canUndo, 0) << "and it was the only step";
    RedoStep(journal);
    EXPECT_EQ(Save(), after);
  }
  gPropertyUndoKeying = 0;
  SetEditHookOps(previousHooks);
}

// The deformation settings in force, as the stand-in deformation functions keep them.
struct DeformState {
  // The starting values are chosen as a state to come back to: after the key is set, follow has to
  // be 1 and space 2 again.
  int32_t follow = 1, space = 2, type = 0, reverse = 0, computed = 0;
  double amount = 0;
  double first[3] = {}, second[3] = {};
};
DeformState gDeform;

// An object that notes what was in force while it was deformed.
class DeformObj : public RecObj {
 public:
  DeformObj() : RecObj(MakeTag("LINE")) {}
  // Copies the settings and the working plane at the moment of the call. They are restored before
  // SetAttribute returns, so this is the one place where they can be seen.
  void ApplyDeformation() override {
    ++applied;
    during = gDeform;
    GetWPOrientation(plane, plane + 3, plane + 6);
  }
  int32_t applied = 0;
  DeformState during;
  double plane[9] = {};
};

// A deformation key carries its own plane, points and settings. The test checks that these are in
// force during the call and that the former ones are back afterwards.
TEST_F(UndoRecordsTest, ADeformationKeyDeformsInTheRecordsFrameAndRestoresTheSettings) {
  const DeformationOps ops{
      [] { return gDeform.follow; },
      [](int32_t f) { gDeform.follow = f; },
      [] { return gDeform.space; },
      [](int32_t s) { gDeform.space = s; },
      [](const double* a, const double* b) {
        // Setting the two points also switches follow off. The caller therefore has to restore it,
        // which the check for 1 below would notice.
        std::memcpy(gDeform.first, a, sizeof gDeform.first);
        std::memcpy(gDeform.second, b, sizeof gDeform.second);
        gDeform.follow = 0;
      },
      [](CGObj*) { return ++gDeform.computed; },
      [](int32_t t) { gDeform.type = t; },
      [](int32_t, double a) { gDeform.amount = a; },
      [] { return gDeform.reverse; },
      [](int32_t r) { gDeform.reverse = r; },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  // The object stands at x 10, square to the world.
  static CurveServices shifted{};
  // Points are moved by 10 along x, while directions pass through unchanged. A mix-up of the two
  // would show in the expected values.
  shifted.localToWorld = [](CGObj*, const double* p, double* out) {
    out[0] = p[0] + 10.0, out[1] = p[1], out[2] = p[2];
    return 1;
  };
  shifted.localVectorToWorld = [](CGObj*, const double* v, double* out) {
    std::memcpy(out, v, 3 * sizeof(double));
    return 1;
  };
  SetCurveServices(&shifted);
  SetDeformationOps(&ops);
  auto* o = CObject::New<DeformObj>();
  o->Attach(model->objectRoot, kAttachLast);
  // The working plane as it was, for comparison after each case.
  double plane0[9];
  GetWPOrientation(plane0, plane0 + 3, plane0 + 6);
  struct Case {
    uint32_t id;
    int32_t type;
    double amount, want;
    int32_t size;  // bytes of the handle
    int32_t applied;
  };
  const Case cases[] = {
      {0xc0000200, 2, 90.0, M_PI / 2, kDeformationSettingsSize, 1},  // bend: degrees become radians
      {0xc0000400, 4, 1.5, 1.5, kDeformationSettingsSize, 1},        // stretch: as stored
      {0xc0000300, 3, 2.0, 0.0, kDeformationSettingsSize - 4, 0},    // a short record changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    gDeform = DeformState{};
    o->applied = 0;
    o->objFlags = 0;
    const MemHandle h = MemNewHandle(c.size);
    auto* bytes = static_cast<unsigned char*>(MemHandleDref(h));
    // The amount comes first, then the plane as origin (1, 0, 0) and two directions, then the two
    // points (0, 0, 0) and (0, 0, 5). That makes 16 reals.
    const double reals[16] = {c.amount, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5};
    const int32_t longs[3] = {c.type, 1, 1};
    // Copies no more than the handle holds: in the short case the last real is not cut, but the
    // longs after it are left out.
    std::memcpy(bytes, reals, std::min<size_t>(sizeof reals, static_cast<size_t>(c.size)));
    if (c.size >= kDeformationSettingsSize) std::memcpy(bytes + sizeof reals, longs, sizeof longs);
    const int32_t key[2] = {15, static_cast<int32_t>(c.id)};
    // The value is the address of the handle. The call answers 1 even for the short record, which
    // it does not apply.
    EXPECT_EQ(o->SetAttribute(key, &h, -1), 1);
    MemHandleRelease(h);
    // The object is marked as changed in the short case as well, although it was not deformed.
    EXPECT_NE(o->objFlags & kObjChangedAndDirty, 0);
    EXPECT_EQ(o->applied, c.applied);
    double plane[9];
    GetWPOrientation(plane, plane + 3, plane + 6);
    EXPECT_EQ(std::vector<double>(plane, plane + 9), std::vector<double>(plane0, plane0 + 9));
    EXPECT_EQ(gDeform.space, 2);
    EXPECT_EQ(gDeform.follow, 1);
    EXPECT_EQ(gDeform.reverse, 0);
    // The remaining checks look at the state during the deformation, which did not take place for
    // the short record.
    if (c.applied == 0) continue;
    EXPECT_EQ(gDeform.type, c.type);  // the type stays as the record set it
    EXPECT_EQ(o->during.space, kDeformSpaceWorkPlane);
    EXPECT_EQ(o->during.reverse, 1);
    EXPECT_EQ(o->during.computed, 1);
    EXPECT_DOUBLE_EQ(o->during.amount, c.want);
    // The record's points are local to the object. With the shift of 10 they become (10, 0, 0) and
    // (10, 0, 5). The plane's origin goes from x 1 to 11, and its directions stay.
    EXPECT_EQ(std::vector<double>(o->during.first, o->during.first + 3), (std::vector<double>{10, 0, 0}));
    EXPECT_EQ(std::vector<double>(o->during.second, o->during.second + 3), (std::vector<double>{10, 0, 5}));
    EXPECT_EQ(std::vector<double>(o->plane, o->plane + 9), (std::vector<double>{11, 0, 0, 0, 1, 0, 0, 0, 1}));
  }
  SetDeformationOps(nullptr);
  SetCurveServices(nullptr);
}

// The component named by skip is left out, and the angle is measured in the remaining plane from
// the axis named by ref.
TEST(AngleFromRowTest, MeasuresTheTurnAboutTheSkippedAxis) {
  struct Case {
    double v[3];
    int32_t skip, ref;
    double want;
  };
  // In the last row x is skipped, and (1, 1) in the y, z plane lies 45 degrees from z. In the row
  // before it nothing is left after skipping z, and the answer is 0.
  const Case cases[] = {
      {{1, 0, 0}, 2, 0, 0.0},
      {{0, 1, 0}, 2, 0, M_PI / 2},
      {{0, -1, 0}, 2, 0, -M_PI / 2},
      {{0, 0, 5}, 2, 0, 0.0},  // along the skipped axis: nothing to measure
      {{0, 1, 1}, 0, 2, -M_PI / 4},
  };
  // Compares magnitudes only. The sign is checked separately below.
  for (const Case& c : cases)
    EXPECT_NEAR(std::fabs(AngleFromRow(c.v, c.skip, c.ref)), std::fabs(c.want), 1e-12) << c.v[0] << c.v[1] << c.v[2];
  // The sign follows v x e(ref) on the skipped axis.
  const double up[3] = {0, 1, 0};
  const double down[3] = {0, -1, 0};
  // Opposite vectors have to give opposite angles, a quarter turn each way.
  EXPECT_NEAR(AngleFromRow(up, 2, 0), -AngleFromRow(down, 2, 0), 1e-12);
}

}  // namespace
