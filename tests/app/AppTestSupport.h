#pragma once
// A started program in a test: a private copy of the build's run-time data folder,
// the renderer library from the build's library folder, a scratch configuration
// folder, a clean window system, and the entry run with a loop runner of the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Applicat.h"
#include "program/ProgramModules.h"
#include "app/StartupLog.h"
#include "app/WinMain.h"
#include "core/GlobVars.h"
#include "core/Link.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/win/Win.h"
#include "platform/win/WinTest.h"
#include "render/RendererLibrary.h"

// A copy of the build's run-time data folder. Programs started on that folder by
// other tests save their preferences into it through a temporary file as they quit,
// so a copy taken meanwhile can meet a file that is already gone: it is taken again.
inline void CopyRunData(const std::filesystem::path& to) {
  std::error_code ec;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(to, ec);
    ec.clear();
    std::filesystem::copy(RUN_DATA_DIR, to, std::filesystem::copy_options::recursive, ec);
    if (!ec) return;
  }
  throw std::filesystem::filesystem_error("cannot copy the run-time data", RUN_DATA_DIR, to, ec);
}

class StartedProgramTest : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = std::filesystem::temp_directory_path() /
           ("zentora_app_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
            std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    data = root / "data";
    std::filesystem::create_directories(root / "config");
    CopyRunData(data);
    SetDataDirectory(data.c_str());
    SetAppDirectory(GLIMRA_DIR);
    SetConfigDirectory((root / "config").c_str());
    SetRendererLibraryFolder(nullptr);
    WinReset();
    ResetRealGlobalBlock();
    ResetAppLoopState();
    InstallProgramModules();
  }
  void TearDown() override {
    RemoveProgramModules();
    SetAppLoopRunner(nullptr, nullptr);
    SetStartupMemoryOverride(-1);
    SetRendererLibraryFolder(nullptr);
    SetDataDirectory(nullptr);
    SetAppDirectory(nullptr);
    SetConfigDirectory(nullptr);
    WinReset();
    ResetRealGlobalBlock();
    ResetAppLoopState();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Runs the entry; `during` runs with the started application in place of the
  // main loop and answers the exit code (null: the loop runs until it is idle,
  // then quits with 0).
  int32_t Run(const char* commandLine, std::function<int32_t(Applicat*)> during = nullptr) {
    loop = std::move(during);
    SetAppLoopRunner(&StartedProgramTest::Runner, this);
    return WinMain(1, 0, commandLine, 1);
  }
  static int32_t Runner(Applicat* app, void* context) {
    auto* self = static_cast<StartedProgramTest*>(context);
    self->ran = true;
    if (self->loop) return self->loop(app);
    int32_t code = 1;
    if (app->RunUntilIdle(&code) != LoopPass::kIdle) return code;
    PostQuitMessage(0);
    return app->RunLoop();
  }
  // The shipped interface opens its main window at start; tests of the loop and of
  // the chain of command close it and run the queue dry first.
  static void CloseStartWindows(Applicat* app) {
    if (auto* root = dynamic_cast<Link*>(GetTemplate()); root != nullptr) CloseTemplateTree(root);
    int32_t code = 0;
    app->RunUntilIdle(&code);
  }
  bool Stepped(const std::string& step) const {
    for (const std::string& s : StartupSteps())
      if (s == step) return true;
    return false;
  }
  // The messages of the boxes shown, in order.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const WinMessageBoxRecord& r : WinTestMessageBoxes()) texts.push_back(r.text);
    return texts;
  }

  std::filesystem::path root;
  std::filesystem::path data;
  std::function<int32_t(Applicat*)> loop;
  bool ran = false;
};
