#pragma once
// A clean common library with the data dictionary started, and helpers that build
// dictionary trees and move bytes through memory streams.

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "core/GlobVars.h"
#include "core/LanguageName.h"
#include "core/LinkStream.h"
#include "core/ObjectFactory.h"
#include "platform/korvath/Stream.h"
#include "platform/korvath/Text.h"
#include "script/DataDictionary.h"
#include "script/DDEntry.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/platform/korvath/StreamBytes.h"

class DictTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InitStream();
    StrTblInit(0);
    ResetLanguages();
    StartDataDictionary();
  }
  void TearDown() override {
    for (DDEntry* root : roots_) root->DeleteTree();
    QuitDataDictionary();
    ResetLanguages();
    QuitStream();
    EXPECT_EQ(StrTblCount(), 0) << "entry texts left in the string table";
    StrTblQuit();
    CoreTest::TearDown();
  }

  // A new entry of the tag, kept for deletion at the end unless it gets a parent.
  template <class T = DDEntry>
  T* NewEntry(TypeTag tag) {
    auto* entry = dynamic_cast<T*>(CreateByTag(tag));
    EXPECT_NE(entry, nullptr);
    return entry;
  }
  DDEntry* Root(const char* name) {
    DDEntry* root = NewEntry(kTagDDEntry);
    root->SetEntryName(name);
    roots_.push_back(root);
    return root;
  }
  // An entry under the parent with its kind, key, offset and size.
  template <class T = DDEntry>
  T* Field(DDEntry* parent, TypeTag tag, int32_t kind, int32_t id, int32_t offset, int32_t size,
           const char* name = nullptr) {
    T* entry = NewEntry<T>(tag);
    entry->kind = kind;
    entry->key[0] = 0x7001;
    entry->key[1] = id;
    entry->offset = offset;
    entry->size = size;
    if (name != nullptr) entry->SetEntryName(name);
    InsertDictEntry(parent, entry);
    return entry;
  }
  void Forget(DDEntry* root) { roots_.erase(std::remove(roots_.begin(), roots_.end(), root), roots_.end()); }

  // The bytes written to a memory stream by the action.
  template <class Action>
  static std::string Written(Action action, int32_t* result = nullptr) {
    return BytesWrittenBy([&] {
      const int32_t r = action();
      if (result != nullptr) *result = r;
    });
  }
  // Runs the action with the bytes as the current input stream of the version.
  template <class Action>
  static auto Reading(const std::string& bytes, int32_t version, Action action, int64_t* left = nullptr) {
    return ReadFromBytes(bytes, [&] {
      const int32_t stream = GetInputStream();
      SetStreamAttribute(stream, kStreamAttrVersion, version);
      auto r = action();
      if (left != nullptr) *left = GetStreamLength(stream) - GetStreamPosition(stream);
      return r;
    });
  }

  std::vector<DDEntry*> roots_;
};
