#pragma once
// Where this build tree keeps what the tests start and load. The paths are compiled
// into one small file per tree, so every test file itself builds with the same
// command in the sanitizer and the release trees, and one compile serves both.

// The build's program and library folder (the program, the renderer library).
const char* TestBinDir();
// The build's run-time data folder.
const char* TestRunDataDir();
// The built program.
const char* TestProgramPath();
// The display check program of the window system's display tests.
const char* TestDisplayCheckPath();
// The calculator plug-in as the program ships it, and the two builds of it that the
// host must refuse.
const char* TestCalcVextPath();
const char* TestNoInfoVextPath();
const char* TestFailStartVextPath();
// The interface compiler and the network render node program.
const char* TestUicompilePath();
const char* TestNetrenderNodePath();

// The names the test files use; every test file sees them (tests/CMakeLists.txt).
#define GLIMRA_DIR TestBinDir()
#define RUN_DATA_DIR TestRunDataDir()
#define ZENTORA_PROGRAM TestProgramPath()
#define DISPLAY_CHECK TestDisplayCheckPath()
#define CALC_VEXT TestCalcVextPath()
#define NOINFO_VEXT TestNoInfoVextPath()
#define FAILSTART_VEXT TestFailStartVextPath()
#define UICOMPILE_PROGRAM TestUicompilePath()
#define NETRENDER_NODE_PROGRAM TestNetrenderNodePath()
