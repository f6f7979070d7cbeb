// Every interface, scene-model and tool word of the started program either has its
// native or is on the list below of the modules not yet built that will bind it, so
// what is left to build can be read here and shrinks as modules arrive.
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "app/UIWordList.h"
#include "model/words/GeometryWordList.h"
#include "model/words/ToolWordList.h"
#include "script/Registration.h"
#include "tests/app/AppTestSupport.h"

namespace {

struct Awaited {
  const char* word;
  const char* owner;  // the module that will bind it
};

// Every word is bound now; a word added to the lists without its native goes here.
const std::array<Awaited, 0> kAwaited{};

const char* OwnerOf(const char* word) {
  for (const Awaited& a : kAwaited)
    if (std::strcmp(a.word, word) == 0) return a.owner;
  return nullptr;
}

using WordOwnersTest = StartedProgramTest;

TEST_F(WordOwnersTest, EveryWordIsBoundOrAwaitsAModuleNamedHere) {
  EXPECT_EQ(Run("",
                [](Applicat*) {
                  int32_t interface = 0, geometry = 0, tools = 0;
                  const ScriptWordSlot* lists[3] = {UIWordSlots(&interface), GeometryWordSlots(&geometry),
                                                    ToolWordSlots(&tools)};
                  const int32_t counts[3] = {interface, geometry, tools};
                  int32_t listed = 0;
                  for (int32_t l = 0; l < 3; ++l)
                    for (int32_t i = 0; i < counts[l]; ++i) {
                      const char* name = lists[l][i].name;
                      const bool bound = BoundScriptNative(name) != nullptr;
                      if (OwnerOf(name) != nullptr) ++listed;
                      EXPECT_TRUE(bound || OwnerOf(name) != nullptr) << name << " is neither bound nor awaited";
                      // The list says what is left to build: a bound word comes off it.
                      EXPECT_FALSE(bound && OwnerOf(name) != nullptr) << name << " is bound but still awaited";
                    }
                  // Every awaited name is a word of the lists (no misspelt entry hides one).
                  EXPECT_EQ(listed, static_cast<int32_t>(std::size(kAwaited)));
                  return 0;
                }),
            0);
}

}  // namespace
