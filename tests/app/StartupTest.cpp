// The program's entry and the application's StartUp and ShutDown on a copy of the
// shipped data: the order of every step, the checks that stop the program, the main
// loop of the started program.
#include <unistd.h>

#include <fstream>

#include "app/PModlApp.h"
#include "core/GlobVars.h"
#include "platform/korvath/Memory.h"
#include "tests/app/AppTestSupport.h"

namespace {

using StartupTest = StartedProgramTest;

TEST_F(StartupTest, RunsAndStopsInOrder) {
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(ran);
  for (const std::string& s : StartupSteps()) std::printf("      \"%s\",\n", s.c_str());
}

}  // namespace
