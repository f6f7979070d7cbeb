#pragma once
// The one process-wide record that the common library keeps and hands out through
// GetRealGlobalAddr, so that the program, the renderer library and plug-ins see the
// same values. It is zero-filled until start-up sets it; the accessors of the object
// model read and write it. In memory only: it never goes to a file.

#include <cstdint>

class CObject;
struct DriverTable;
struct Renderer;
struct RendererEntryTable;

using PromptTextHook = void (*)(char* buffer, int16_t group, int16_t number, int32_t value);

struct SharedGlobalBlock {
  uint32_t appInstance;
  uint32_t resInstance;
  uint16_t clipFormat;
  uint16_t clipReserved;
  uint32_t modalParent;   // window handle
  int32_t editUI;
  int32_t traceOn;        // written by the trace set-up
  int32_t errorWord;      // non-zero while an error is pending
  CObject* gopher;
  CObject* app;
  CObject* desktop;
  CObject* notify;
  CObject* journal;
  CObject* templateRoot;
  DriverTable* driverTable;
  Renderer* renderer;
  int32_t reserved16[2];
  CObject* renderNode;
  uint32_t curveScratch;  // memory handle
  int32_t reserved20;
  void* printDC;
  const char* printTitle;
  double printAspect;
  int32_t printLandscape;
  const int32_t* printRect;
  int32_t bltRev;
  RendererEntryTable* rendererEntries;
  CObject* appDataDict;
  CObject* builtinsDict;
  CObject* dynamicsDict;
  CObject* classDict;
  int32_t reserved32[3];
  int32_t animPlaying;
  PromptTextHook promptTextHook;
};

// The block; the same address for the whole run.
SharedGlobalBlock* GetRealGlobalAddr();
// Zero-fills the block again (start-up of a test, shut-down).
void ResetRealGlobalBlock();
