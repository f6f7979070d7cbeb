// The started program offers its exported entries to the modules it loads: they are
// in its dynamic symbol table by name, as functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The program's defined dynamic symbols, as nm lists them.
std::string DynamicSymbols() {
  const std::string command = std::string("nm -D --defined-only '") + GLIMRA_DIR + "/zentora' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(ProgramExports, TheMeshCapTriangulationIsExportedByName) {
  const std::string symbols = DynamicSymbols();
  if (symbols.empty()) GTEST_SKIP() << "nm cannot read the program";
  EXPECT_NE(symbols.find(" T TriangulateMeshCap\n"), std::string::npos) << symbols.substr(0, 2000);
}

}  // namespace
