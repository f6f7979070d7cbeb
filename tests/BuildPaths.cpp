/*
 * Returns the paths that the build defines as macros. The two plug-ins to be refused share one
 * folder macro, which must be a string literal, because the file name is joined to it at compile
 * time.
 */
#include "tests/BuildPaths.h"

const char* TestBinDir() { return ZENTORA_TEST_BIN_DIR; }
const char* TestRunDataDir() { return ZENTORA_TEST_RUN_DATA; }
const char* TestProgramPath() { return ZENTORA_TEST_PROGRAM; }
const char* TestDisplayCheckPath() { return ZENTORA_TEST_DISPLAY_CHECK; }
const char* TestCalcVextPath() { return ZENTORA_TEST_CALC_VEXT; }
const char* TestNoInfoVextPath() { return ZENTORA_TEST_VEXTS "/noinfo.x32"; }
const char* TestFailStartVextPath() { return ZENTORA_TEST_VEXTS "/failstart.x32"; }
const char* TestUicompilePath() { return ZENTORA_TEST_UICOMPILE; }
const char* TestNetrenderNodePath() { return ZENTORA_TEST_NETRENDER_NODE; }
