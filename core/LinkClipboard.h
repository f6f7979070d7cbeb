#pragma once
// The clipboard as links use it. The clipboard belongs to the window system, which
// sits beside this layer; the application installs these operations when it starts
// (opening the clipboard for the main frame's window). Data travel as global memory
// handles of the common library.

#include <cstdint>

#include "platform/korvath/Memory.h"

// The name under which the application registers the program's private format and
// publishes its id with SetClipFormat; the format's data are a link stream (mode 1).
inline constexpr const char kPrivateClipFormatName[] = "Zentora2 Data";
// The plain-text format of the window system.
inline constexpr uint32_t kClipFormatText = 1;

struct LinkClipboardOps {
  // Non-zero when the clipboard was opened / closed / emptied.
  int32_t (*open)(void* context);
  int32_t (*close)(void* context);
  int32_t (*empty)(void* context);
  // Non-zero when the clipboard took the handle over; on zero the caller keeps it.
  int32_t (*setData)(void* context, uint32_t format, MemHandle data);
  // The data of a format, still the clipboard's; 0 when there is none.
  MemHandle (*getData)(void* context, uint32_t format);
  int32_t (*isFormatAvailable)(void* context, uint32_t format);
  void* context;
};

// Installs a copy of the operations; null removes them (then no copy or paste works).
void SetLinkClipboardOps(const LinkClipboardOps* ops);
// The installed operations, null when none (or one of them is missing).
const LinkClipboardOps* GetLinkClipboardOps();
