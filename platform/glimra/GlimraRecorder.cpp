/*
 * Formats calls as text lines and passes them to one process-wide sink, set with its context by
 * SetRecorder. The Record template tests Recording first, then builds the line through the
 * AppendArg overloads.
 */
#include "platform/glimra/GlimraRecorder.h"

#include <cstdio>

namespace glimra {

namespace {
RendererRecorder gSink = nullptr;
void* gContext = nullptr;
}  // namespace

void SetRecorder(RendererRecorder sink, void* context) {
  gSink = sink;
  gContext = context;
}

bool Recording() { return gSink != nullptr; }

void RecordLine(const std::string& line) {
  // The text belongs to the caller's string, so a sink that keeps it must copy it.
  if (gSink) gSink(line.c_str(), gContext);
}

void AppendArg(std::string& s, double v) {
  char buf[32];
  // %g keeps six significant digits: 1234567 is recorded as 1.23457e+06.
  std::snprintf(buf, sizeof buf, " %g", v);
  s += buf;
}

void AppendArg(std::string& s, const RdrRect* r) {
  if (!r) {
    s += " null";
    return;
  }
  AppendArg(s, r->left);
  AppendArg(s, r->top);
  AppendArg(s, r->right);
  AppendArg(s, r->bottom);
}

void AppendArg(std::string& s, const RdrPoint* p) {
  if (!p) {
    s += " null";
    return;
  }
  AppendArg(s, p->x);
  AppendArg(s, p->y);
}

void AppendArg(std::string& s, const double* p) {
  if (!p) {
    s += " null";
    return;
  }
  AppendArg(s, p[0]);
  AppendArg(s, p[1]);
  AppendArg(s, p[2]);
}

}  // namespace glimra
