// Reading a 50 MB DXF drawing: the program's DXF reader (through a table that only
// counts the drawing calls) against Python's ezdxf reading the same file (its own
// time, measured inside Python, and its entity count). Both report the entities
// they found; ezdxf runs once, as it takes far longer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "interchange/DriverTables.h"
#include "interchange/DxfReader.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/MatrixStack.h"

namespace {

// The callbacks in DxfBenchCount capture nothing, so their tally has to live outside them.
int64_t gDxfBenchCalls = 0;

// The drawing lives as long as the program and goes with it: a run leaves no 50 MB file behind.
struct BenchFile {
  std::string path;
  ~BenchFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// The file is written once, on the first call, and later calls return the same path. Both
// benchmarks call this before their loops, so the writing is never timed. The process id in the
// name keeps concurrent runs apart.
const std::string& DxfBenchFile() {
  static const BenchFile file{[] {
    const std::string p = "/tmp/zentora_bench_dxf_" + std::to_string(getpid()) + ".dxf";
    std::ofstream out(p, std::ios::binary);
    out << "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n";
    out << "  0\nSECTION\n  2\nENTITIES\n";
    char buffer[512];
    size_t written = 0;
    // Bounded by bytes, not by a number of entities: the loop ends after the first entity that
    // brings the total to 50,000,000. Header and trailer are not counted.
    for (int64_t i = 0; written < 50u * 1000 * 1000; ++i) {
      // Entities fill rows of 1000: i = 2503 lands at x = 503, y = 2 and, as 2503 % 4 is 3,
      // becomes an arc.
      const double x = static_cast<double>(i % 1000), y = static_cast<double>(i / 1000);
      int n = 0;
      switch (i % 4) {
        case 0:
          // Only multiples of 4 get here, so colours run 1, 5, 9 up to 197, while all seven layers
          // still occur: i = 8 gives L1 and colour 9.
          n = std::snprintf(buffer, sizeof buffer,
                            "  0\nLINE\n  8\nL%d\n 62\n%d\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 11\n%.6f\n 21\n%.6f\n 31\n0.0\n",
                            static_cast<int>(i % 7), static_cast<int>(1 + i % 200), x, y, x + 0.5, y + 0.25);
          break;
        case 1:
          n = std::snprintf(buffer, sizeof buffer, "  0\nCIRCLE\n  8\nC\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n0.3\n", x, y);
          break;
        case 2:
          n = std::snprintf(buffer, sizeof buffer,
                            "  0\n3DFACE\n  8\nF\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 11\n%.6f\n 21\n%.6f\n 31\n0.0\n"
                            " 12\n%.6f\n 22\n%.6f\n 32\n1.0\n 13\n%.6f\n 23\n%.6f\n 33\n1.0\n",
                            x, y, x + 1, y, x + 1, y + 1, x, y + 1);
          break;
        default:
          n = std::snprintf(buffer, sizeof buffer,
                            "  0\nARC\n  8\nA\n 10\n%.6f\n 20\n%.6f\n 30\n0.0\n 40\n0.5\n 50\n10.0\n 51\n200.0\n", x, y);
          break;
      }
      out.write(buffer, n);
      written += static_cast<size_t>(n);
    }
    out << "  0\nENDSEC\n  0\nEOF\n";
    return p;
  }()};
  return file.path;
}

// The tally matches the entity count only while the reader makes one of these four calls per
// entity.
void DxfBenchCount(DriverTable* t) {
  t->ReadFile = ImportDxf;
  t->LineTo = [](const Point3*) { ++gDxfBenchCalls; };
  t->Ellipse = [](const Box2*) { ++gDxfBenchCalls; };
  t->Arc = [](const Box2*, double, double) { ++gDxfBenchCalls; };
  t->Face = [](const Point3*, const Point3*, const Point3*, const Point3*) { ++gDxfBenchCalls; };
}

void BM_ZentoraReadsDxf(benchmark::State& state) {
  MemInit();
  ErrInit();
  const std::string& path = DxfBenchFile();
  InstallDriverTable(DriverTableOf(DriverKind::kDxfBuilder), DxfBenchCount);
  SelectDxfImportBuilder();
  for (auto _ : state) {
    // Reset for each read, so the counter reported after the loop is that of the last read, not
    // the sum of three.
    gDxfBenchCalls = 0;
    MsClear();
    CurrentDriverTable()->ReadFile(path.c_str());
    benchmark::DoNotOptimize(gDxfBenchCalls);
  }
  state.counters["entities"] = static_cast<double>(gDxfBenchCalls);
  state.counters["errors"] = ErrGet(14) != 0 ? 1 : 0;
}
BENCHMARK(BM_ZentoraReadsDxf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EzdxfReadsDxf(benchmark::State& state) {
  const std::string& path = DxfBenchFile();
  double seconds = 0, entities = 0;
  for (auto _ : state) {
    // Python's clock starts after the imports and stops after the entities are counted, so
    // interpreter start-up stays out of the figure.
    const std::string command =
        "/usr/bin/python3 -c 'import sys, time, ezdxf\nt = time.perf_counter()\ndoc = ezdxf.readfile(sys.argv[1])\n"
        "n = len(doc.modelspace())\nprint(time.perf_counter() - t, n)' " + path + " 2>/dev/null";
    double s = 0, n = 0;
    if (FILE* p = popen(command.c_str(), "r")) {
      // A failed script prints nothing here, so fewer than two numbers parse and the zero time
      // leads to the skip below.
      if (std::fscanf(p, "%lf %lf", &s, &n) != 2) s = 0, n = 0;
      pclose(p);
    }
    if (s <= 0) {
      state.SkipWithError("python3-ezdxf could not read the file");
      break;
    }
    seconds = s;
    entities = n;
    state.SetIterationTime(s);
  }
  state.counters["entities"] = entities;
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_EzdxfReadsDxf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
