// A drawing of 4,900 entities (lines on seven layers in many colours, circles, arcs,
// 3D faces) through the started program's own commands, beside Python's ezdxf on the
// same drawing:
//
//   BM_DocumentImportsDxf   File > Import > DXF (command 22) into the active document:
//                           a new import group, the objects, their undo step
//   BM_DocumentExportsDxf   File > Export > DXF (command 32) of that document
//   BM_DocumentUndoesImport Edit > Undo of the import (its two steps)
//   BM_EzdxfReadsDxf        ezdxf reading the drawing (its own time, inside Python)
//   BM_EzdxfWritesDxf       ezdxf writing the drawing it has read
//
// The program runs headless as the tests start it (a copy of the build's data folder),
// and the benchmarks run inside its loop. Each import's group, steps and materials are
// taken away again outside the timing, so every import meets the same document. The
// ezdxf rows report the ratio of their time to ours (`times_ours`: 20 means ours is 20
// times faster) and the entities each side found: ezdxf counts the exported file's
// entities too, so a run shows the export wrote the whole drawing. Every export must
// be the same file as the first (`changed` stays 0).
//
//   cmake --build build-bench --target bench_dxfdocument && build-bench/bench/bench_dxfdocument
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/Applicat.h"
#include "app/EDocumnt.h"
#include "program/ProgramModules.h"
#include "app/StartupLog.h"
#include "app/WinMain.h"
#include "core/Journal.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/objects/CGObj.h"
#include "model/document/ModelServices.h"
#include "platform/korvath/ErrorClasses.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Folders.h"
#include "platform/korvath/SharedGlobalBlock.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"
#include "render/RendererLibrary.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntities = 4900;

struct DxfDocRun {
  fs::path root;
  std::string drawing;   // the drawing imported
  std::string exported;  // the document's export
  double importSeconds = 0, exportSeconds = 0;
  int64_t importedObjects = 0;
  std::string firstExport;
  int changed = 0;
};
DxfDocRun gRun;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Four kinds of entity in turn on a 70 x 70 grid.
void WriteDrawing(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n";
  out << "  0\nSECTION\n  2\nENTITIES\n";
  char b[512];
  for (int i = 0; i < kEntities; ++i) {
    const double x = (i % 70) * 2.0, y = (i / 70) * 2.0;
    switch (i % 4) {
      case 0:
        std::snprintf(b, sizeof b,
                      "  0\nLINE\n  8\nL%d\n 62\n%d\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 11\n%.6f\n 21\n%.6f\n 31\n0.0\n",
                      i % 7, 1 + i % 200, x, y, x + 1.5, y + 0.75);
        break;
      case 1:
        std::snprintf(b, sizeof b, "  0\nCIRCLE\n  8\nC\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n0.6\n", x, y);
        break;
      case 2:
        std::snprintf(b, sizeof b,
                      "  0\n3DFACE\n  8\nF\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 11\n%.6f\n 21\n%.6f\n 31\n0.0\n"
                      " 12\n%.6f\n 22\n%.6f\n 32\n1.0\n 13\n%.6f\n 23\n%.6f\n 33\n1.0\n",
                      x, y, x + 1, y, x + 1, y + 1, x, y + 1);
        break;
      default:
        std::snprintf(b, sizeof b, "  0\nARC\n  8\nA\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n0.8\n 50\n10.0\n 51\n200.0\n",
                      x, y);
        break;
    }
    out << b;
  }
  out << "  0\nENDSEC\n  0\nEOF\n";
}

int32_t CountChildren(const TNode* parent) {
  int32_t n = 0;
  for (TNode* c = parent != nullptr ? parent->firstChild : nullptr; IsNodeLink(c); c = c->next) ++n;
  return n;
}

// The import's steps forgotten (they own nothing while the import stands), its group
// (when it still stands) taken out and deleted with what it holds, and the materials
// it made after the `materials` the model had before: every import meets the same
// document.
void ForgetImport(CGModel* model, CGObj* group, int32_t materials) {
  ClearJournal(CurrentJournal());
  if (group != nullptr) {
    group->Detach(nullptr, nullptr);
    group->DeleteTree();
  }
  while (CountChildren(model->materialGroup) > materials) {
    auto* made = dynamic_cast<CGLink*>(GetNthChild(model->materialGroup, materials + 1));
    if (made == nullptr) break;
    made->Detach(nullptr, nullptr);
    made->DeleteTree();
  }
  RefreshCurrentModel();
}

void BM_DocumentImportsDxf(benchmark::State& state) {
  EDocumnt* document = GetActiveDocument();
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  if (model == nullptr) {
    state.SkipWithError("the program has no document");
    return;
  }
  const int32_t before = CountChildren(model->objectRoot);
  const int32_t materials = CountChildren(model->materialGroup);
  int64_t objects = 0;
  for (auto _ : state) {
    WinTestQueueFileAnswer(gRun.drawing);
    document->HandleCommand(22);
    state.PauseTiming();
    auto* group = CountChildren(model->objectRoot) == before + 1
                      ? dynamic_cast<CGObj*>(GetNthChild(model->objectRoot, before + 1))
                      : nullptr;
    objects = group != nullptr ? CountChildren(group) : 0;
    if (objects == 0 || ErrAnyPending()) {
      state.SkipWithError("the import made nothing");
      break;
    }
    ForgetImport(model, group, materials);
    state.ResumeTiming();
  }
  gRun.importedObjects = objects;
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_DocumentImportsDxf)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly();

void BM_DocumentExportsDxf(benchmark::State& state) {
  EDocumnt* document = GetActiveDocument();
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  if (model == nullptr) {
    state.SkipWithError("the program has no document");
    return;
  }
  const int32_t before = CountChildren(model->objectRoot);
  const int32_t materials = CountChildren(model->materialGroup);
  WinTestQueueFileAnswer(gRun.drawing);
  document->HandleCommand(22);
  auto* group = CountChildren(model->objectRoot) == before + 1
                    ? dynamic_cast<CGObj*>(GetNthChild(model->objectRoot, before + 1))
                    : nullptr;
  if (group == nullptr || ErrAnyPending()) {
    state.SkipWithError("the import made nothing");
    return;
  }
  for (auto _ : state) {
    WinTestQueueFileAnswer(gRun.exported);
    document->HandleCommand(32);
    state.PauseTiming();
    const std::string bytes = ReadAll(gRun.exported);
    if (gRun.firstExport.empty()) gRun.firstExport = bytes;
    if (bytes != gRun.firstExport) gRun.changed = 1;
    state.ResumeTiming();
  }
  ForgetImport(model, group, materials);
  state.counters["bytes"] = static_cast<double>(gRun.firstExport.size());
  state.counters["changed"] = gRun.changed;
}
BENCHMARK(BM_DocumentExportsDxf)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly();

// Edit > Undo of the whole import (its objects, then its group), the import itself
// outside the timing; the undone steps own what they took away and go with the
// journal's clearing.
void BM_DocumentUndoesImport(benchmark::State& state) {
  EDocumnt* document = GetActiveDocument();
  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
  if (model == nullptr) {
    state.SkipWithError("the program has no document");
    return;
  }
  const int32_t before = CountChildren(model->objectRoot);
  const int32_t materials = CountChildren(model->materialGroup);
  for (auto _ : state) {
    state.PauseTiming();
    WinTestQueueFileAnswer(gRun.drawing);
    document->HandleCommand(22);
    if (CountChildren(model->objectRoot) != before + 1 || ErrAnyPending()) {
      state.SkipWithError("the import made nothing");
      break;
    }
    state.ResumeTiming();
    UndoStep(CurrentJournal());
    UndoStep(CurrentJournal());
    state.PauseTiming();
    if (CountChildren(model->objectRoot) != before) state.SkipWithError("the import was not undone");
    ClearJournal(CurrentJournal());
    ForgetImport(model, nullptr, materials);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DocumentUndoesImport)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();

// ezdxf's own times, best of five, and the entities of the drawing and of our export.
struct EzdxfTimes {
  double read = 0, write = 0, entities = 0, exportedEntities = 0;
};
const EzdxfTimes& Ezdxf() {
  static const EzdxfTimes times = [] {
    EzdxfTimes t;
    const std::string out = (gRun.root / "ezdxf.dxf").string();
    const std::string command =
        "/usr/bin/python3 -c 'import sys, time, ezdxf\n"
        "r = w = 1e9\n"
        "for _ in range(5):\n"
        "  t = time.perf_counter(); doc = ezdxf.readfile(sys.argv[1]); r = min(r, time.perf_counter() - t)\n"
        "  t = time.perf_counter(); doc.saveas(sys.argv[2]); w = min(w, time.perf_counter() - t)\n"
        "print(r, w, len(doc.modelspace()), len(ezdxf.readfile(sys.argv[3]).modelspace()))' " +
        gRun.drawing + " " + out + " " + gRun.exported + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      if (std::fscanf(p, "%lf %lf %lf %lf", &t.read, &t.write, &t.entities, &t.exportedEntities) != 4) t = {};
      pclose(p);
    }
    return t;
  }();
  return times;
}

void EzdxfRow(benchmark::State& state, bool reading) {
  const EzdxfTimes& t = Ezdxf();
  const double seconds = reading ? t.read : t.write;
  for (auto _ : state) {
    if (seconds <= 0) {
      state.SkipWithError("python3-ezdxf could not read the drawing");
      break;
    }
    state.SetIterationTime(seconds);
  }
  const double ours = reading ? gRun.importSeconds : gRun.exportSeconds;
  state.counters["times_ours"] = ours > 0 ? seconds / ours : 0;
  state.counters["entities"] = t.entities;
  if (!reading) state.counters["exported_entities"] = t.exportedEntities;
}

void BM_EzdxfReadsDxf(benchmark::State& state) { EzdxfRow(state, true); }
BENCHMARK(BM_EzdxfReadsDxf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
void BM_EzdxfWritesDxf(benchmark::State& state) { EzdxfRow(state, false); }
BENCHMARK(BM_EzdxfWritesDxf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Our medians, for the ezdxf rows' ratios.
class MedianKeeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name != "median") continue;
      const double seconds = r.GetAdjustedRealTime() / 1e3;
      if (r.run_name.function_name == "BM_DocumentImportsDxf") gRun.importSeconds = seconds;
      if (r.run_name.function_name == "BM_DocumentExportsDxf") gRun.exportSeconds = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

int32_t RunInProgram(Applicat* app, void*) {
  int32_t code = 0;
  app->RunUntilIdle(&code);
  if (GetActiveDocument() == nullptr) {
    for (const std::string& step : StartupSteps()) std::fprintf(stderr, "%s\n", step.c_str());
  }
  MedianKeeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  const std::string path(buffer, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path build = fs::path(ProgramFolder()).parent_path();
  gRun.root = fs::temp_directory_path() / ("zentora_bench_dxfdoc_" + std::to_string(getpid()));
  fs::remove_all(gRun.root);
  fs::create_directories(gRun.root / "config");
  std::error_code ec;
  fs::copy(build / "data", gRun.root / "data", fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %s: %s\n", (build / "data").c_str(), ec.message().c_str());
    return 1;
  }
  gRun.drawing = (gRun.root / "drawing.dxf").string();
  gRun.exported = (gRun.root / "exported.dxf").string();
  WriteDrawing(gRun.drawing);
  SetDataDirectory((gRun.root / "data").c_str());
  SetAppDirectory((build / "bin").c_str());
  SetConfigDirectory((gRun.root / "config").c_str());
  InstallProgramModules();
  SetAppLoopRunner(&RunInProgram, nullptr);
  const int32_t code = WinMain(1, 0, "", 1);
  fs::remove_all(gRun.root, ec);
  return code;
}
