#pragma once
// The recording mode of the renderer library: while a sink is set, every entry and
// operation reports one line "Name arg arg ...". Off by default, so drawing pays
// one test per call.

#include <cstdint>
#include <string>

#include "platform/glimra/Renderer.h"
#include "platform/glimra/RendererEntryTable.h"

namespace glimra {

void SetRecorder(RendererRecorder sink, void* context);
bool Recording();
void RecordLine(const std::string& line);

inline void AppendArg(std::string& s, int32_t v) { s += ' ' + std::to_string(v); }
inline void AppendArg(std::string& s, uint32_t v) { s += ' ' + std::to_string(v); }
void AppendArg(std::string& s, double v);
inline void AppendArg(std::string& s, const void* p) { s += p ? " ptr" : " null"; }
void AppendArg(std::string& s, const RdrRect* r);
void AppendArg(std::string& s, const RdrPoint* p);
void AppendArg(std::string& s, const double* point3);  // three reals or "null"

template <class... Args>
void Record(const char* name, Args... args) {
  if (!Recording()) return;
  std::string line = name;
  (AppendArg(line, args), ...);
  RecordLine(line);
}

}  // namespace glimra
