#pragma once
// Accessors of the SharedGlobalBlock, the one process-wide record that the common
// library keeps for the program, the renderer library and plug-ins. Setters of the
// fields that describe the program's structure take the caller's module name and
// write a "Set Global::" trace record before they store.
//
// The output tables (driverTable, renderer) have no accessors: their owners use the
// block directly (GetRealGlobalAddr).

#include <cstdint>

#include "platform/korvath/SharedGlobalBlock.h"

class CObject;

// The trace flag of this module's records.
inline constexpr int32_t kGlobVarsTraceFlag = 1;

uint32_t GetAppInstance();
void SetAppInstance(const char* caller, uint32_t instance);
uint32_t GetResInstance();
void SetResInstance(const char* caller, uint32_t instance);
uint16_t GetClipFormat();
void SetClipFormat(const char* caller, uint16_t format);
uint32_t GetModalParent();
void SetModalParent(const char* caller, uint32_t window);
int32_t GetEditUI();
void SetEditUI(const char* caller, int32_t on);
int32_t GetTraceOn();
int32_t GetErrorFlag();
void SetErrorFlag(const char* caller, int32_t value);  // not traced
CObject* GetGopher();
void SetGopher(const char* caller, CObject* gopher);
CObject* GetApp();
void SetApp(const char* caller, CObject* app);
CObject* GetDesktop();
void SetDesktop(const char* caller, CObject* desktop);
CObject* GetNotify();
void SetNotify(const char* caller, CObject* notify);
CObject* GetJournal();
void SetJournal(const char* caller, CObject* journal);
CObject* GetTemplate();
void SetTemplate(const char* caller, CObject* root);

CObject* GetRenderNode();
void SetRenderNode(CObject* node);
uint32_t GetCurveScratch();
void SetCurveScratch(uint32_t handle);
void SetPrintDC(void* dc);
void SetPrintTitle(const char* title);
void SetPrintAspect(double aspect);
void SetPrintLandscape(int32_t landscape);
void SetPrintRect(const int32_t* rect);
void SetBltRev(int32_t on);
void SetRendererEntries(RendererEntryTable* entries);
CObject* GetAppDataDict();
void SetAppDataDict(CObject* dict);
CObject* GetBuiltinsDict();
void SetBuiltinsDict(CObject* dict);
CObject* GetDynamicsDict();
void SetDynamicsDict(CObject* dict);
CObject* GetClassDict();
void SetClassDict(CObject* dict);
int32_t GetAnimPlaying();
void SetAnimPlaying(int32_t playing);
PromptTextHook GetPromptTextHook();
void SetPromptTextHook(PromptTextHook hook);
// The text of a prompt object by group and number through the hook; the empty
// text when no hook is set.
void GetPromptText(char* buffer, int16_t group, int16_t number, int32_t value);

// The chain of command: the superior of a Bureaucr object (window or application),
// the next object up from the gopher; null at the top. Nothing else happens: no
// check, no trace, no notification. The link is kept by registry id, so a superior
// that has been deleted reads as null, never as whatever took its address; an
// object that is not live has no superior to store.
void SetSuperior(CObject* object, CObject* superior);
CObject* GetSuperior(const CObject* object);

// Shortcuts to the time base of the current model (animation fills the table in
// AnimationServices.h). Without a current model the time reads 0 and the setters
// do nothing.
double GetDocCurrentTime();
void SetDocCurrentTime(double time);
double GetDocStartTime();
void SetDocStartTime(double time);
double GetDocEndTime();
void SetDocEndTime(double time);
int32_t GetDocFPS();
void SetDocFPS(int32_t fps);
// 1 / fps; 0 while the rate is not positive.
double GetDocFrameDuration();
// fps = 1 / seconds, truncated; a duration that gives no rate of at least 1 is refused.
void SetDocFrameDuration(double seconds);
int32_t GetDocPreviewFPS();
void SetDocPreviewFPS(int32_t fps);
int16_t GetDocPlaybackMode();
void SetDocPlaybackMode(double mode);
void SetDocTimeMode(int32_t mode);

