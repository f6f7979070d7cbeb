/*
 * Answers the model services from one global, gFake, so that model code can run without a real
 * document. ModelTest::SetUp starts the stream, string, dictionary and object layers and registers
 * test constructors by tag; a test that needs a current model then calls MakeModel, which creates
 * gFake and installs kFakeServices. Service calls made by the code under test land in gFake as
 * counters, lists, event strings and a growing rectangle, where a test can inspect them. TearDown
 * deletes the trees listed in roots, then what gFake holds outside them, and puts the former
 * constructors back.
 */
#pragma once
// Graph nodes and geometric objects in a small stand-in model: an object table, a
// material group, a selection record, a view and the dirty rectangle, installed as
// the model services; a journal, a shared-variable table with the link variables,
// an in-memory clipboard, resource strings and the data dictionary.

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/GlobVars.h"
#include "core/Journal.h"
#include "core/LanguageName.h"
#include "core/LinkClipboard.h"
#include "core/LinkStream.h"
#include "core/Notify.h"
#include "core/ObjectFactory.h"
#include "model/objects/CGLink.h"
#include "model/objects/CGObj.h"
#include "model/document/LinkNote.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/Beeper.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "script/DataDictionary.h"
#include "tests/core/LinkTestSupport.h"

// A graph node of any tag with no record of its own but its names.
class TestGraph : public CGLink {
 public:
  explicit TestGraph(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneGraphAs(*this); }
  int32_t Write(int32_t) override { return WriteNames(); }
  int32_t Read(int32_t) override { return ReadNames(); }
  TypeTag tag;
};

// A geometric object of any tag whose record is its refId, material reference, local
// matrix and names.
class TestObj : public CGObj {
 public:
  explicit TestObj(TypeTag t) : tag(t) {}
  TypeTag GetTag() const override { return tag; }
  CObject* Clone() const override { return CloneObjAs(*this); }
  // The record is two longs, sixteen reals and the names, and Read takes them in the same order.
  // The material goes out as its refId, since a pointer means nothing in a stream; 0 stands for no
  // material or one that is not a CGLink.
  int32_t Write(int32_t) override {
    int32_t v[2] = {static_cast<int32_t>(refId), 0};
    if (auto* m = dynamic_cast<CGLink*>(material)) v[1] = static_cast<int32_t>(m->refId);
    if (WriteLongs(v, 2) != 0 || WriteReals(localMatrix, 16) != 0) return 1;
    return WriteNames();
  }
  // Fills only materialRef and leaves the material pointer as it was. When the longs or the matrix
  // cannot be read, it returns before refId and materialRef are changed.
  int32_t Read(int32_t) override {
    int32_t v[2] = {0, 0};
    if (ReadLongs(v, 2) != 0 || ReadReals(localMatrix, 16) != 0) return 1;
    refId = static_cast<uint32_t>(v[0]);
    materialRef = static_cast<uint32_t>(v[1]);
    return ReadNames();
  }
  TypeTag tag;
};

template <TypeTag T>
CObject* MakeTestGraph() {
  return CObject::New<TestGraph>(T);
}
template <TypeTag T>
CObject* MakeTestObj() {
  return CObject::New<TestObj>(T);
}

// The model the services answer for.
struct FakeModel {
  CObject* self = nullptr;  // the model node, null while none is current
  TestGraph* materials = nullptr;
  CObject* defaultMaterial = nullptr;
  CObject* currentMaterial = nullptr;
  CGObj* objectRoot = nullptr;
  CGObj* currentObject = nullptr;
  // Grows with each registration and never goes back when an object is unregistered, so a number
  // is not handed out twice.
  int32_t nextNumber = 1;
  int32_t objectStyle = 128;
  std::vector<CGObj*> registered;
  int32_t refreshes = 0;
  bool selection = true;
  std::vector<std::string> events;
  // Starts inside out, minimum above maximum, so the first real rectangle replaces it whole: {10,
  // 20, 30, 40} gives min(65536, 10) = 10 and max(-65536, 30) = 30.
  int32_t dirty[4] = {65536, 65536, -65536, -65536};
  std::vector<CGObj*> changed;
  CObject* view = nullptr;
  CGObj* viewRoot = nullptr;
};

inline FakeModel* gFake = nullptr;

// The entries are positional and must keep the order of the ModelServices members. Only the
// current-model entry and the view test accept a null gFake; the other functions dereference it,
// so the table may be installed only while gFake exists.
inline const ModelServices kFakeServices = {
    [] { return gFake != nullptr ? gFake->self : nullptr; },
    [](CObject*) { ++gFake->refreshes; },
    [](CObject*, CGObj* o) {
      gFake->registered.push_back(o);
      return gFake->nextNumber++;
    },
    [](CObject*, CGObj* o) { std::erase(gFake->registered, o); },
    [](CObject*) { return gFake->currentMaterial; },
    [](CObject*) { return gFake->objectStyle; },
    [](CObject*) { return 3; },
    [](CObject*) { return gFake->objectRoot; },
    [](CObject*) { return gFake->currentObject; },
    [](CObject*, CGObj* o) {
      gFake->changed.push_back(o);
      // An object without a screen rectangle is still listed in changed, but it must not stretch
      // the dirty area with its marker value.
      if (o->screenRect[0] != kNoScreenRect) {
        gFake->dirty[0] = std::min(gFake->dirty[0], o->screenRect[0]);
        gFake->dirty[1] = std::min(gFake->dirty[1], o->screenRect[1]);
        gFake->dirty[2] = std::max(gFake->dirty[2], o->screenRect[2]);
        gFake->dirty[3] = std::max(gFake->dirty[3], o->screenRect[3]);
      }
    },
    [](CObject*) { return gFake->selection; },
    [](CObject*, CGObj*) { gFake->events.push_back("deselect"); },
    [](CObject*) { gFake->events.push_back("deselectAll"); },
    [](CObject*, CGObj*, int32_t mode) { gFake->events.push_back("add" + std::to_string(mode)); },
    [](CObject*) { gFake->events.push_back("rootCurrent"); },
    [](CObject*) { gFake->events.push_back("deselectAllObjs"); },
    [](CObject*) { gFake->events.push_back("invalidateWindow"); },
    [](CObject*) -> Link* { return gFake->materials; },
    [](CObject*, CObject** fallback) -> Link* {
      // Without a material group the caller's fallback is left untouched.
      if (gFake->materials != nullptr) *fallback = gFake->defaultMaterial;
      return gFake->materials;
    },
    [](CObject*) -> int32_t* { return gFake->dirty; },
    nullptr,
    nullptr,
    nullptr,
    [](CObject* node) { return gFake != nullptr && node != nullptr && node == gFake->view; },
    [](CObject*, CGObj* o) {
      gFake->viewRoot = o;
      if (o != nullptr) o->viewRootId = RegisterObject(gFake->view);
    },
};

// Records every notification of a link variable: {node, code}.
class NoteRecorder : public Link {
 public:
  void NoteChanged(int16_t subscription) override {
    // The cast holds because SetUp hooks the recorder to a link variable, whose notification data
    // is a LinkNote.
    auto* note = static_cast<LinkNote*>(GetNoteData(CurrentNotify(), subscription));
    seen.emplace_back(note->node, note->code);
  }
  std::vector<std::pair<CObject*, int32_t>> seen;
};

int32_t TestStrings(int32_t id, char* buffer, int32_t size, void* context);
inline std::map<int32_t, std::string> gTestStrings;
// Answers the length actually copied. An unknown id or a size below 1 gives 0 and leaves the
// buffer alone. With "Object " and a size of 4, the buffer holds "Obj" and the result is 3.
inline int32_t TestStrings(int32_t id, char* buffer, int32_t size, void*) {
  auto it = gTestStrings.find(id);
  if (it == gTestStrings.end() || size < 1) return 0;
  std::strncpy(buffer, it->second.c_str(), static_cast<size_t>(size - 1));
  // strncpy adds no terminator when the text fills the space it was given, so the last byte is set
  // by hand.
  buffer[size - 1] = '\0';
  return static_cast<int32_t>(std::strlen(buffer));
}

class ModelTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitStream();
    StrTblInit(0);
    ResetLanguages();
    SetActiveLink(nullptr);
    StartDataDictionary();
    StartGeoObjects();
    ResetGraphClassCache();
    pBeeperReset();
    // Assigned afresh for each test, so strings added by an earlier one do not linger.
    gTestStrings = {{kObjectNameString, "Object "}};
    SetStringLoader(&TestStrings, nullptr);
    Register(MakeTag("MODL"), &MakeTestGraph<MakeTag("MODL")>);
    Register(MakeTag("MATG"), &MakeTestGraph<MakeTag("MATG")>);
    Register(MakeTag("MATR"), &MakeTestGraph<MakeTag("MATR")>);
    Register(MakeTag("LINE"), &MakeTestObj<MakeTag("LINE")>);
    Register(MakeTag("MESH"), &MakeTestObj<MakeTag("MESH")>);
    Register(MakeTag("GRID"), &MakeTestObj<MakeTag("GRID")>);
    journal = NewJournal(kJournalCapacity);
    SetJournal("Applicat", journal);
    notify = NewNotify();
    SetNotify("Applicat", notify);
    AllocNotes(notify, 20);
    EnterLinkNote(GeoLinkNote(), "gGeoLink");
    EnterLinkNote(ObjLinkNote(), "gObjLink");
    recorder = CObject::New<NoteRecorder>();
    // Hooked to gGeoLink alone; changes of gObjLink do not reach the recorder.
    HookNote(notify, recorder, kTagLinkNote, "gGeoLink");
    SetClipFormat("ModelTst", kTestClipFormat);
    LinkClipboardOps ops = clipboard.Ops();
    SetLinkClipboardOps(&ops);
  }
  void TearDown() override {
    // The services go first, so that deleting the trees below cannot call back into gFake through
    // the table.
    SetModelServices(nullptr);
    // Each root takes its whole tree with it. A node that hangs under another must therefore not
    // be listed in roots as well, or it would be deleted twice.
    for (Link* root : roots) root->DeleteTree();
    SetJournal("Applicat", nullptr);
    journal->Delete();
    // gFake is null in tests that never called MakeModel. The material group and the view belong
    // to no tree in roots, so they are deleted here, while the model node has already gone with
    // roots.
    if (gFake != nullptr) {
      for (Link* node : {static_cast<Link*>(gFake->materials)})
        if (node != nullptr) node->DeleteTree();
      if (gFake->view != nullptr) gFake->view->Delete();
      delete gFake;
      gFake = nullptr;
    }
    RemoveLinkNote(GeoLinkNote());
    RemoveLinkNote(ObjLinkNote());
    recorder->Delete();
    SetNotify("Applicat", nullptr);
    notify->Delete();
    SetLinkClipboardOps(nullptr);
    clipboard.Clear();
    // Runs backwards because a tag can be registered twice, as when a derived fixture replaces
    // "LINE". The later entry holds the earlier test constructor and the first entry holds the
    // original, which must be restored last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) RegisterObjectConstructor(it->first, it->second);
    QuitGeoObjects();
    QuitDataDictionary();
    ResetGraphClassCache();
    SetStringLoader(nullptr, nullptr);
    SetActiveLink(nullptr);
    ResetLanguages();
    QuitStream();
    StrTblQuit();
    CoreTest::TearDown();
  }
  // RegisterObjectConstructor answers the constructor it replaces, which is kept for TearDown.
  // Registering directly would leave the test's constructor in place for later tests.
  void Register(TypeTag tag, ObjectConstructor make) { saved.emplace_back(tag, RegisterObjectConstructor(tag, make)); }

  // A current model with an object root, a material group of two materials (the
  // first the default) and a view.
  void MakeModel() {
    // Call this at most once per test: a second call would overwrite the pointer to the first
    // FakeModel.
    gFake = new FakeModel();
    SetModelServices(&kFakeServices);
    auto* model = static_cast<TestGraph*>(CreateByTag(MakeTag("MODL")));
    // Listing the model is enough to free the object root too, as that is attached beneath it.
    roots.push_back(model);
    gFake->self = model;
    gFake->materials = static_cast<TestGraph*>(CreateByTag(MakeTag("MATG")));
    for (const char* name : {"Plastic", "Metal"}) {
      auto* m = static_cast<TestGraph*>(CreateByTag(MakeTag("MATR")));
      m->SetName(name);
      m->Attach(gFake->materials, kAttachLast);
    }
    gFake->defaultMaterial = gFake->materials->firstChild;
    gFake->currentMaterial = gFake->defaultMaterial;
    gFake->objectRoot = Obj(MakeTag("OBJT"));
    gFake->objectRoot->Attach(model, kAttachLast);
    gFake->currentObject = gFake->objectRoot;
    gFake->view = CObject::New<TestGraph>(MakeTag("VIEW"));
  }
  // Without a parent the object belongs to the caller, who must add it to roots or delete it. The
  // tag needs a registered constructor that makes a CGObj.
  CGObj* Obj(TypeTag tag, Link* parent = nullptr, const char* name = nullptr) {
    auto* obj = dynamic_cast<CGObj*>(CreateByTag(tag));
    EXPECT_NE(obj, nullptr);
    if (name != nullptr) obj->SetName(name);
    if (parent != nullptr) obj->Attach(parent, kAttachLast);
    return obj;
  }
  // Makes the node directly instead of through the factory, so any tag will do without
  // registration, and Init is called here. A node without a parent is the caller's to free.
  TestGraph* Graph(TypeTag tag, Link* parent = nullptr, const char* name = nullptr) {
    auto* node = CObject::New<TestGraph>(tag);
    node->Init();
    if (name != nullptr) node->SetName(name);
    if (parent != nullptr) node->Attach(parent, kAttachLast);
    return node;
  }
  bool CanUndo() const {
    int32_t canRedo = 0, canUndo = 0, last = 0;
    GetUndoState(journal, &canRedo, &canUndo, &last);
    return canUndo != 0;
  }
  static std::vector<std::string> ChildNames(const TNode* parent) {
    std::vector<std::string> names;
    // The walk ends at the first sibling that IsNodeLink refuses, so the list's end need not be a
    // null pointer.
    for (TNode* c = parent->firstChild; IsNodeLink(c); c = c->next) {
      char name[kLinkNameSize];
      static_cast<Link*>(c)->GetName(name);
      names.emplace_back(name);
    }
    return names;
  }

  Journal* journal = nullptr;
  Notify* notify = nullptr;
  NoteRecorder* recorder = nullptr;
  MemoryClipboard clipboard;
  std::vector<Link*> roots;
  // The replaced constructors, in order of registration.
  std::vector<std::pair<TypeTag, ObjectConstructor>> saved;
};
