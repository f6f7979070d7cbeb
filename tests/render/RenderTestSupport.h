#pragma once
// A clean common library for every test, the renderer library loaded from the
// build's library folder, and small helpers to open a renderer and build meshes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/glimra/Renderer.h"
#include "platform/glimra/RendererEntryTable.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/korvath/Stream.h"
#include "render/RendererFacade.h"
#include "render/RendererLibrary.h"

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemInit();
    ErrInit();
    InitStream();
    ResetRealGlobalBlock();
    SetRendererLibraryFolder(GLIMRA_DIR);
  }
  void TearDown() override {
    UnloadRendererLibrary();
    SetRendererRecorder(nullptr, nullptr);
    SetRendererLibraryFolder(nullptr);
    QuitStream();
    MemStats stats = MemGetStats();
    EXPECT_EQ(stats.livePtrs, 0) << "blocks left alive";
    EXPECT_EQ(stats.liveHandles, 0) << "handles left alive";
    ErrQuit();
    MemQuit();
  }

  // Starts recording into `lines`.
  void Record() { SetRendererRecorder(&RenderTest::Sink, &lines); }
  static void Sink(const char* line, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
  }
  bool Logged(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> lines;
};

// A renderer record in its memory handle, filled by an entry of the library, made
// current and opened on the rectangle. Closed and released by the destructor.
class OpenRenderer {
 public:
  OpenRenderer(int32_t depth, const RdrRect& rect, int32_t kind = BUILTIN_INTERACTIVE_RENDERER) {
    handle_ = MemNewHandle(kRendererRecordSize);
    record_ = static_cast<Renderer*>(MemHandleLock(handle_));
    int32_t style = 0;
    RendererInitEntry init = RendererInitEntryFor(kind, depth, &style);
    if (init) init(handle_);
    previous_ = RdrGetCurrent();
    RdrSetCurrent(record_);
    RdrOpen(handle_, 6000, &rect);
    if (style) RdrSetRenderStyle(style);
  }
  ~OpenRenderer() {
    RdrSetCurrent(record_);
    RdrClose(handle_);
    RdrSetCurrent(previous_ == record_ ? nullptr : previous_);
    MemHandleUnlock(handle_);
    MemHandleRelease(handle_);
  }
  OpenRenderer(const OpenRenderer&) = delete;
  OpenRenderer& operator=(const OpenRenderer&) = delete;
  Renderer* record() const { return record_; }
  MemHandle handle() const { return handle_; }

 private:
  MemHandle handle_ = 0;
  Renderer* record_ = nullptr;
  Renderer* previous_ = nullptr;
};

// A PolyMeshRecord of an axis-aligned box around `centre` with half sides `half`:
// 24 vertices (four per face) with the face normals, six quadrilateral faces.
MemHandle MakeBoxMesh(const double* centre, const double* half);
// A PolyMeshRecord of a sphere of quadrilaterals (triangles at the poles) with the
// normals of the true sphere at its vertices, and its bounds.
MemHandle MakeSphereMesh(const double* centre, double radius, int32_t slices, int32_t stacks);
// A PolyMeshRecord from raw parts (for records that do not add up).
MemHandle MakeMeshRecord(int32_t flags, int32_t vertexCount, const std::vector<double>& reals,
                         const std::vector<int32_t>& faces);
