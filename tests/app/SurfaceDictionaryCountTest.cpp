// The surface classes keep their data-dictionary field count class-wide; it starts
// unknown (-1), so that the first object asked counts the fields its class entry
// describes. Started at 0, a class would never show a described field.
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "surfaces/patches/CBezSurf.h"
#include "surfaces/CGrid.h"
#include "surfaces/implicit/CImplicitSurf.h"
#include "surfaces/particles/CParticleSys.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/CSurface.h"

namespace {

template <class T>
int32_t SurfaceDictStartCount() {
  T* object = CObject::New<T>();
  const int32_t count = object != nullptr ? object->GetDictFieldCount() : -2;
  if (object != nullptr) object->Delete();
  return count;
}

struct SurfaceDictCase {
  const char* name;
  std::function<int32_t()> startCount;
};

// Each class is asked in a process of its own: an earlier test may have counted.
TEST(SurfaceDictionaryCountDeathTest, EveryClassStartsWithItsFieldCountUnknown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SurfaceDictCase cases[] = {
      {"CSurface", &SurfaceDictStartCount<CSurface>},       {"CGrid", &SurfaceDictStartCount<CGrid>},
      {"CBezSurf", &SurfaceDictStartCount<CBezSurf>},       {"CPatchSurf", &SurfaceDictStartCount<CPatchSurf>},
      {"CPolyList", &SurfaceDictStartCount<CPolyList>},     {"CPolyMesh", &SurfaceDictStartCount<CPolyMesh>},
      {"CParticleSys", &SurfaceDictStartCount<CParticleSys>}, {"CImplicitSurf", &SurfaceDictStartCount<CImplicitSurf>},
  };
  for (const SurfaceDictCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(_exit(c.startCount() == -1 ? 0 : 1), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
