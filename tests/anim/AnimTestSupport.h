#pragma once
// Animation on a real document model: animation started, a small data dictionary
// of animatable attributes, scene objects whose position is their matrix's
// translation, and documents saved to and read from memory.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimErrors.h"
#include "anim/AnimationModule.h"
#include "anim/AutoKey.h"
#include "anim/Behaviour.h"
#include "anim/CGTimeBase.h"
#include "anim/Playback.h"
#include "anim/Track.h"
#include "curves/CBezier.h"
#include "model/document/CGModel.h"
#include "model/document/ModelMembers.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/win/WinTest.h"
#include "render/CGRenderView.h"
#include "script/DDEntry.h"
#include "tests/model/DocumentBytes.h"
#include "tests/model/ModelTestSupport.h"

// The attribute kind (15) is the curves' own constant.
inline constexpr int32_t kAttrPosition = 2569;
inline constexpr int32_t kAttrLevel = 3001;   // a real
inline constexpr int32_t kAttrTint = 3002;    // a colour
inline constexpr int32_t kAttrSpin = 2565;    // an orientation
inline constexpr int32_t kAttrFrame = 3003;   // a matrix: no track holds it
inline const int32_t kPositionKey[2] = {kAttrKind, kAttrPosition};
inline const int32_t kLevelKey[2] = {kAttrKind, kAttrLevel};
inline constexpr TypeTag kTagMover = MakeTag("LINE");

// A scene object whose position attribute is the translation of its matrix and
// whose level attribute is a plain real.
class Mover : public CGObj {
 public:
  TypeTag GetTag() const override { return kTagMover; }
  CObject* Clone() const override { return CloneObjAs(*this); }
  int32_t GetAttribute(const int32_t* key, void* out, int32_t) override {
    auto* v = static_cast<double*>(out);
    if (key[0] == kAttrKind && key[1] == kAttrPosition) {
      std::memcpy(v, localMatrix + 12, 3 * sizeof(double));
      return 1;
    }
    if (key[0] == kAttrKind && key[1] == kAttrLevel) {
      *v = level;
      return 1;
    }
    if (key[0] == kAttrKind && key[1] == kAttrSpin) {
      std::memcpy(v, spin, sizeof spin);
      return 1;
    }
    return 0;
  }
  int32_t SetAttribute(const int32_t* key, const void* value, int32_t) override {
    const auto* v = static_cast<const double*>(value);
    if (key[0] == kAttrKind && key[1] == kAttrPosition) {
      double m[16];
      std::memcpy(m, localMatrix, sizeof m);
      std::memcpy(m + 12, v, 3 * sizeof(double));
      SetLocalMatrix(m);
      return 1;
    }
    if (key[0] == kAttrKind && key[1] == kAttrLevel) {
      level = *v;
      return 1;
    }
    if (key[0] == kAttrKind && key[1] == kAttrSpin) {
      std::memcpy(spin, v, sizeof spin);
      return 1;
    }
    return 0;
  }
  double level = 0.0;
  double spin[3] = {};
};

// A track a test made, deleted at the end of its scope.
struct Owned {
  explicit Owned(Track* t) : track(t) {}
  ~Owned() {
    if (track != nullptr) track->Delete();
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Track* operator->() const { return track; }
  Track* track;
};

class AnimTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gTestStrings[kModelNameString] = "Untitled";
    gTestStrings[kObjectRootNameString] = "World";
    gTestStrings[kTextFontString] = "Arial";
    StartModel();
    StartRenderViews();
    StartAnimation();
    ResetGlobalTime();
    SetStraightInterpolation(false);
    SetAnimateVisibility(1);
    Register(kTagMover, [] { return static_cast<CObject*>(CObject::New<Mover>()); });
    dictionary = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
    for (auto [id, kind] : {std::pair{kAttrPosition, kDictVector}, std::pair{kAttrLevel, kDictReal},
                            std::pair{kAttrTint, kDictColor}, std::pair{kAttrSpin, kDictVector},
                            std::pair{kAttrFrame, kDictMat}}) {
      auto* entry = dynamic_cast<DDEntry*>(CreateByTag(kTagDDEntry));
      entry->kind = kind;
      entry->key[0] = kAttrKind;
      entry->key[1] = id;
      InsertDictEntry(dictionary, entry);
    }
    SetAppDataDict(dictionary);
  }
  void TearDown() override {
    for (CGModel* m : models) m->Delete();
    models.clear();
    SetAppDataDict(nullptr);
    dictionary->DeleteTree();
    ResetGlobalTime();
    QuitAnimation();
    QuitRenderViews();
    QuitModel();
    SetCurrentStreamVersion(0);
    ModelTest::TearDown();
  }

  CGModel* NewModel() {
    auto* model = CObject::New<CGModel>();
    EXPECT_EQ(model->InitModel(), 0);
    models.push_back(model);
    return model;
  }
  Mover* NewMover(Link* parent, const char* name) { return static_cast<Mover*>(Obj(kTagMover, parent, name)); }
  static double* Pos(CGObj* o) { return o->localMatrix + 12; }
  static CGTimeBase* Base() { return CurrentTimeBase(); }

  static std::string Save(CGModel* model) { return SaveDocumentBytes(model); }
  static void Load(CGModel* model, const std::string& bytes) { LoadDocumentBytes(model, bytes); }
  // The bytes the action writes to a memory stream.
  template <class Action>
  static std::string Written(Action action) {
    return BytesWrittenBy(action);
  }
  // Runs the action with the bytes as input stream of the version.
  template <class Action>
  static auto Reading(const std::string& bytes, int32_t version, Action action) {
    return ReadFromBytes(bytes, [&] {
      const int32_t oldVersion = GetCurrentStreamVersion();
      SetCurrentStreamVersion(version);
      auto result = action();
      SetCurrentStreamVersion(oldVersion);
      return result;
    });
  }
  static int32_t AnimErrorCode() {
    ErrRecord record{};
    if (ErrGet(kErrViews, &record) == 0) return 0;
    return record.code;
  }
  // A track of the real attribute with the keys (time, value).
  static Track* LevelTrack(std::initializer_list<std::pair<double, double>> keys) {
    Track* t = MakeTrackByTag(kTagTrack);
    t->InitTrack(kAttrKind, kAttrLevel, -1);
    for (auto [time, value] : keys) t->AddKey(time, &value);
    return t;
  }

  DDEntry* dictionary = nullptr;
  std::vector<CGModel*> models;
};
