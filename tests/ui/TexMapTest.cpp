// The texture-map preview without a catalog manager: it binds the texture its MMAP
// variable names, makes no preview and keeps its kind and name.
#include <cstring>

#include "ControlsTestSupport.h"
#include "ui/ETexMap.h"

namespace uitest {
namespace {

const char* const kPreview =
    "window Pane\n"
    "  kind modeless\n"
    "  bounds 100 100 499 399\n"
    "  item Map\n    kind texmapvar\n    bounds 10 10 73 73\n  end\n"
    "end\n";

struct MapVariable {
  int32_t kind;
  char name[kTexMapNameSize];
};

using TexMap = ControlsFixture;

TEST_F(TexMap, ItBindsTheNamedTextureAndKeepsItsKindAndName) {
  LoadPane(kPreview);
  MapVariable variable{2, "wood"};
  ASSERT_GE(AddNote(notify, "map", &variable, MakeTag("MMAP")), 0);
  HookUpItem(ItemNamed("Map"), "map");
  OpenPane();
  auto* map = Element<ETexMap>("Map");
  ASSERT_NE(map, nullptr);
  struct Case {
    const char* name;
    bool bound;
  };
  for (const Case& c : {Case{"wood", true}, Case{"../outside", false}, Case{"", false}, Case{"marble", true}}) {
    SCOPED_TRACE(c.name);
    std::snprintf(variable.name, sizeof variable.name, "%s", c.name);
    NotifyNote(notify, ItemNamed("Map")->subscription);
    int32_t kind = -1;
    char name[kTexMapNameSize] = "x";
    const int32_t texture = map->GetTextureMap(&kind, name);
    EXPECT_EQ(texture != 0, c.bound);
    EXPECT_EQ(kind, 0);
    EXPECT_STREQ(name, "");
  }
  // The frame of a painted element; no preview inside.
  EXPECT_EQ(Pixel(map->window, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(Pixel(map->window, 30, 30), RGB(192, 192, 192));
}

}  // namespace
}  // namespace uitest
