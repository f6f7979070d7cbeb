// Loading the renderer library: the order of its start and stop calls, the table in
// the shared block, the guarded lookups and the choice of the filling entry.

#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "RenderTestSupport.h"
#include "platform/korvath/ErrorClasses.h"

namespace {

// Loads the renderer library under the names the program uses, takes its entry table and calls
// renderers through it, then checks what is left behind: the table pointer in the shared block,
// the error records and the current renderer record. Tests that use the table load the library
// first, because a failed load or an unload leaves the table null. A failing call is judged by its
// error class, read with ErrGet and then cleared with ResetErrorHandler. The current record is
// shared state, so tests that point it at their own memory move it away before that memory goes.
TEST_F(RenderTest, LoadsOnceAndStartsAndStopsInOrder) {
  Record();
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  RendererEntryTable* table = GetRendererEntryTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(GetRealGlobalAddr()->rendererEntries, table);
  EXPECT_EQ(LoadRendererLibrary("glimra8.dll"), 0);  // a second call does nothing
  EXPECT_EQ(GetRendererEntryTable(), table);

  UnloadRendererLibrary();
  EXPECT_EQ(GetRendererEntryTable(), nullptr);
  EXPECT_EQ(GetRealGlobalAddr()->rendererEntries, nullptr);
  UnloadRendererLibrary();  // nothing loaded: nothing happens

  // Two loads and two unloads give just six lines, so the repeated calls reach neither the system
  // nor the library. The stop calls mirror the start calls: shutdown before unload, and the file
  // is freed last.
  std::vector<std::string> expected = {"LoadLibrary glimra8.so", "RendererLoad",   "RendererStartup",
                                       "RendererShutdown",       "RendererUnload", "FreeLibrary"};
  EXPECT_EQ(lines, expected);
}

TEST_F(RenderTest, FillsEveryEntryTheProgramCalls) {
  ASSERT_EQ(LoadRendererLibrary("GLIMRA8.DLL"), 0);
  RendererEntryTable* t = GetRendererEntryTable();
  // The table is read as a plain array in which ordinal n sits in slot n - 1, so ordinal 16 is
  // entries[15]. This works only while its members are pointer-sized and stand in ordinal order.
  void* const* entries = reinterpret_cast<void* const*>(t);
  // Ordinals 7, 9 and 10 are left out on purpose: the test asks nothing of them.
  for (int32_t ordinal : {1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 15, 16})
    EXPECT_NE(entries[ordinal - 1], nullptr) << "ordinal " << ordinal;
}

TEST_F(RenderTest, MissingLibraryIsReportedAndPublishesNoTable) {
  // The process id in the folder's name keeps test runs at the same time out of each other's
  // folder.
  std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("zentora-no-renderer-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  SetRendererLibraryFolder(empty.c_str());
  EXPECT_NE(LoadRendererLibrary("glimra8.dll"), 0);
  ErrRecord rec;
  ASSERT_NE(ErrGet(kErrSystem, &rec), 0);
  // This code means that the file could not be opened. A library that opens but lacks its entries
  // gives kRendererErrMissingEntry, as the next test shows.
  EXPECT_EQ(rec.code, kRendererErrNotLoaded);
  EXPECT_EQ(GetRendererEntryTable(), nullptr);
  EXPECT_EQ(GetRealGlobalAddr()->rendererEntries, nullptr);
  ResetErrorHandler(kErrSystem);
  std::filesystem::remove_all(empty);
}

TEST_F(RenderTest, LibraryWithoutOrdinalTableIsRefused) {
  // A shared object of the system without ordinals: the PNG library.
  Dl_info where{};
  // dladdr tells which loaded file holds the function's address, so the test needs no fixed path
  // to the PNG library. It answers 0 on failure, unlike most calls here.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&png_access_version_number), &where), 0);
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zentora-bad-renderer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The copy takes the name the loader looks for. The file is then found and opened, and the
  // refusal can only come from its missing entries.
  std::filesystem::copy_file(where.dli_fname, dir / "glimra8.so", std::filesystem::copy_options::overwrite_existing);
  SetRendererLibraryFolder(dir.c_str());
  EXPECT_NE(LoadRendererLibrary("glimra8.dll"), 0);
  ErrRecord rec;
  ASSERT_NE(ErrGet(kErrSystem, &rec), 0);
  EXPECT_EQ(rec.code, kRendererErrMissingEntry);
  EXPECT_EQ(GetRendererEntryTable(), nullptr);
  ResetErrorHandler(kErrSystem);
  std::filesystem::remove_all(dir);
}

// The mapping ignores case, drops a leading Windows folder and ends with .so whether the name came
// with .dll, with .so or with no extension.
TEST(RendererLibraryName, MapsTheProgramsNamesToThisSystem) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"glimra8.dll", "glimra8.so"}, {"GLIMRA8.DLL", "glimra8.so"}, {"C:\\ZTX\\glimra8.dll", "glimra8.so"},
      {"glimra8.so", "glimra8.so"},  {"glimra8", "glimra8.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(LibraryFileName(c.in), c.out) << c.in;
}

TEST(RendererLibraryFolder, TakesSetterThenEnvironment) {
  // A null folder takes back an earlier setting; without this the environment variable would not
  // be looked at.
  SetRendererLibraryFolder(nullptr);
  setenv("ZENTORA_RENDERER_DIR", "/opt/renderers", 1);
  EXPECT_EQ(RendererLibraryFolder(), "/opt/renderers");
  SetRendererLibraryFolder("/somewhere");
  EXPECT_EQ(RendererLibraryFolder(), "/somewhere");
  // Both sources are cleared again, since the setter's value and the environment live as long as
  // the process and would reach later tests.
  SetRendererLibraryFolder(nullptr);
  unsetenv("ZENTORA_RENDERER_DIR");
}

TEST_F(RenderTest, GuardedLookupsNeedAccessAndAPositiveOrdinal) {
  std::string path = std::string(GLIMRA_DIR) + "/glimra8.so";
  void* module = LoadModuleLibrary(path.c_str());
  ASSERT_NE(module, nullptr);
  // Ordinal 1 is asked for twice on the same module, here with access off and at the end with
  // access on. Only the switch differs, so the null comes from the guard and not from a missing
  // entry.
  DisableLibraryAccess();
  EXPECT_EQ(GuardedGetProcAddress(module, 1), nullptr);
  EnableLibraryAccess();
  // Ordinals count from 1, so 0 and negative numbers must be refused before they serve as an
  // index.
  EXPECT_EQ(GuardedGetProcAddress(module, 0), nullptr);
  EXPECT_EQ(GuardedGetProcAddress(module, -3), nullptr);
  EXPECT_EQ(GuardedGetProcAddress(module, 18), nullptr);   // not offered
  EXPECT_EQ(GuardedGetProcAddress(module, 999), nullptr);  // past the table
  EXPECT_NE(GuardedGetProcAddress(module, 1), nullptr);
  GuardedFreeLibrary(module);
  DisableLibraryAccess();
}

TEST_F(RenderTest, ChoosesTheFillingEntryByKindAndDepth) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  RendererEntryTable* t = GetRendererEntryTable();
  struct Case {
    int32_t kind, depth;
    RendererInitEntry expected;
    int32_t style;
  } cases[] = {
      {1, 1, t->InitRendererMono, RSTYLE_FASTWIRE},
      {1, 8, t->InitRenderer8, 0},
      {1, 24, t->InitRendererTrue, 0},
      {1, 32, t->InitRendererTrue, 0},
      {1, 16, nullptr, 0},
      {2, 1, t->InitRendererPlugIn, 0},
      {2, 8, t->InitRendererPlugIn, 0},
      {2, 24, t->InitRendererPlugIn, 0},
      {2, 32, t->InitRendererPlugIn, 0},
      {2, 16, nullptr, 0},
      {3, 24, nullptr, 0},
  };
  for (const Case& c : cases) {
    // Set to 0 for each case, so that the RSTYLE_FASTWIRE of the first case cannot carry over into
    // cases that expect no style.
    int32_t style = 0;
    EXPECT_EQ(RendererInitEntryFor(c.kind, c.depth, &style), c.expected) << c.kind << "/" << c.depth;
    EXPECT_EQ(style, c.style) << c.kind << "/" << c.depth;
  }
}

TEST_F(RenderTest, FilledRecordsCarryDepthNameAndSurfaceMarker) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  struct Case {
    // The depth asked for and the bits recorded can differ: a renderer chosen for depth 32 works
    // with 24 bits per pixel.
    int32_t kind, depth, bits;
    const char* name;
  } cases[] = {{1, 1, 1, "BSP Renderer"},
               {1, 8, 8, "BSP Renderer"},
               {1, 32, 24, "BSP Renderer"},
               {2, 24, 24, "Glimra Plug-In Renderer"}};
  for (const Case& c : cases) {
    OpenRenderer r(c.depth, RdrRect{0, 0, 15, 15}, c.kind);
    EXPECT_EQ(r.record()->bitsPerPixel, c.bits);
    EXPECT_STREQ(r.record()->name, c.name);
    EXPECT_EQ(r.record()->surfaceMarker, kRdrProgramDrawsSurfaces);
    RdrInfo info{};
    RdrGetInfo(&info);
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.flags & kRdrInfoPlugIn, c.kind == 2 ? kRdrInfoPlugIn : 0);
    EXPECT_EQ(GetRendererType(), c.kind);
  }
  // The last case was of kind 2, so the 1 that follows is the answer for no current record and not
  // a value left over.
  RdrSetCurrent(nullptr);
  EXPECT_EQ(GetRendererType(), 1);
}

TEST_F(RenderTest, HandleTooSmallForARecordIsRefused) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  MemHandle small = MemNewHandle(16);
  // The filling entry's result is not looked at here; the refusal shows in the kErrModel class.
  GetRendererEntryTable()->InitRendererTrue(small);
  EXPECT_NE(ErrGet(kErrModel), 0);
  ResetErrorHandler(kErrModel);
  MemHandleRelease(small);
}

TEST_F(RenderTest, FillingARecordAgainKeepsNothingAndTrustsNothing) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  RendererEntryTable* t = GetRendererEntryTable();
  MemHandle h = MemNewHandle(kRendererRecordSize);
  // A record full of rubbish: its device field is no device of the library.
  std::memset(MemHandleLock(h), 0xA5, static_cast<size_t>(kRendererRecordSize));
  t->InitRendererTrue(h);
  // The handle stays locked from the memset to the end of the test, so this pointer holds across
  // both fillings and the opening.
  auto* rec = static_cast<Renderer*>(MemHandleDref(h));
  // The 0xA5 bytes made this field a wild pointer that is not null. Filling must clear it without
  // freeing it, for a null test alone would take it for a device.
  EXPECT_EQ(rec->device, nullptr);
  RdrSetCurrent(rec);
  RdrRect rect{0, 0, 63, 63};
  RdrOpen(h, 6000, &rect);
  ASSERT_NE(rec->device, nullptr);
  t->InitRenderer8(h);  // an open record filled again: its buffers are freed, not lost
  EXPECT_EQ(rec->device, nullptr);
  EXPECT_EQ(rec->bitsPerPixel, 8);
  // The current record lies inside this handle's memory, so it is given up before the handle is
  // released.
  RdrSetCurrent(nullptr);
  MemHandleUnlock(h);
  MemHandleRelease(h);
}

TEST_F(RenderTest, StaticOrdinalsAndTheInformationRecord) {
  Record();
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  int marker = 0;
  CallRendererCallback(&marker);
  CallRender17Hook(5);
  EXPECT_EQ(CallRender19Command(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(Logged("RendererCallback ptr"));
  EXPECT_TRUE(Logged("Render17Hook 5"));
  EXPECT_TRUE(Logged("Render19Command"));

  MemHandle info = GetRendererEntryTable()->QueryRendererInfo(0);
  ASSERT_NE(info, 0u);
  auto* rec = static_cast<RendererInfoRecord*>(MemHandleLock(info));
  EXPECT_EQ(rec->catalogKind, 21);
  ASSERT_NE(rec->release, nullptr);
  // The release function's address is stored in the very record it frees, so it is copied out
  // while the handle is still locked.
  auto release = rec->release;
  MemHandleUnlock(info);
  release(info);  // the library frees its own record
  EXPECT_FALSE(MemHandleValid(info));
}

TEST_F(RenderTest, PrintRendererIsTheLibrarysOwnRecord) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  // Selecting the print renderer replaces the current record, so the former one is kept and put
  // back at the end.
  Renderer* saved = RdrGetCurrent();
  GetRendererEntryTable()->SelectPrintRenderer();
  Renderer* print = RdrGetCurrent();
  ASSERT_NE(print, nullptr);
  RdrRect band{0, 0, 99, 49};
  RdrOpen(1, 2000, &band);
  EXPECT_EQ(RdrGetError(), 0);
  RdrRect got{};
  RdrGetViewRect(&got);
  EXPECT_EQ(got.bottom, 49);
  RdrClose(1);
  RdrSetCurrent(saved);
  EXPECT_EQ(RdrGetCurrent(), saved);
}

TEST_F(RenderTest, UnloadForgetsTheCurrentRecord) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  GetRendererEntryTable()->SelectPrintRenderer();
  ASSERT_NE(RdrGetCurrent(), nullptr);
  UnloadRendererLibrary();
  // Its operations are gone with the library: nothing may call them.
  EXPECT_EQ(RdrGetCurrent(), nullptr);
  // With no current record the style query must still answer, and gives 0.
  EXPECT_EQ(RdrGetRenderStyle(), 0);
}

}  // namespace

namespace {

// The picture's pixel as 0xrrggbb.
uint32_t PreviewImagePixel(int32_t x, int32_t y) {
  RdrImage* image = RdrGetImage();
  // Rows are stored from the bottom up and pixels as blue, green, red. In a picture of 40 rows, y
  // = 10 is stored row 40 - 1 - 10 = 29. The step between rows is bytesPerRow, which may be more
  // than 3 bytes times the width.
  const uint8_t* p = image->pixels + static_cast<size_t>(image->rows - 1 - y) * image->bytesPerRow + 3 * x;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// A plug-in render without a hook is the material preview: when it ends, the device
// shows the current surface on a sphere of radius 0.45 x 40 = 18 about (20, 20), lit
// from (-1, 1, 1) / sqrt 3 with colour x (ambient + diffuse x light). At (10, 10) the
// normal is (-9.5, 9.5, 11.98) / 18, facing the light at 0.9937: 0.2 + 0.8 x 0.9937
// of 255 is 254. A render with a hook (the document's final render) draws no sphere,
// and an end without a beginning draws nothing.
TEST_F(RenderTest, APluginRenderWithoutAHookDrawsTheMaterialPreview) {
  ASSERT_EQ(LoadRendererLibrary("glimra8.dll"), 0);
  const RendererEntryTable* table = GetRendererEntryTable();
  OpenRenderer r(24, RdrRect{0, 0, 39, 39});
  const double grey[3] = {0.5, 0.5, 0.5};
  RdrSetBackColor(grey);
  RdrClearRect(nullptr);
  RdrSurfaceInstance surface;
  surface.colour[0] = 1.0f;
  surface.colour[1] = surface.colour[2] = 0.0f;
  surface.ambient = 0.2f;
  surface.diffuse = 0.8f;
  surface.specular = 0.0f;
  int32_t hook = 0, local = 0;
  // What counts is that the hook's address is not null; its value is 0. The later render passes
  // nullptr in the same place and gets the preview.
  table->BeginPlugInRender(r.record(), 0, nullptr, &hook, 0, 0, &local);
  RdrSetShader(&surface);
  table->EndPlugInRender(r.record(), 0, nullptr);
  EXPECT_EQ(PreviewImagePixel(10, 10), 0x808080u) << "a final render's hook draws no preview";
  table->EndPlugInRender(r.record(), 0, nullptr);
  EXPECT_EQ(PreviewImagePixel(10, 10), 0x808080u) << "an end without a beginning draws nothing";

  table->BeginPlugInRender(r.record(), 0, nullptr, nullptr, 0, 0, &local);
  RdrSetShader(&surface);
  table->EndPlugInRender(r.record(), 0, nullptr);
  EXPECT_EQ(PreviewImagePixel(10, 10), 0xFE0000u);
  EXPECT_EQ(PreviewImagePixel(0, 0), 0x808080u) << "outside the sphere: the background";
  // The pixel's centre (20.5, 1.5) lies about 18.51 from (20, 20), just outside the radius of 18,
  // so this pins the sphere's edge more closely than the corner does.
  EXPECT_EQ(PreviewImagePixel(20, 1), 0x808080u);
  // Turned away from the light only the ambient share is left: 0.2 of 255.
  EXPECT_EQ(PreviewImagePixel(30, 30), 0x330000u);
  // PreviewImagePixel gets the image on each call and never releases it, so one release follows
  // the last reading.
  RdrReleaseImage();
}

}  // namespace
