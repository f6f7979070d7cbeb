/*
 * Keeps a private copy of the clipboard operations and hands it out only while all six function
 * pointers are set; the context may be null.
 */
#include "core/LinkClipboard.h"

namespace {
LinkClipboardOps gOps{};
bool gInstalled = false;
}  // namespace

void SetLinkClipboardOps(const LinkClipboardOps* ops) {
  gInstalled = ops != nullptr && ops->open != nullptr && ops->close != nullptr && ops->empty != nullptr &&
               ops->setData != nullptr && ops->getData != nullptr && ops->isFormatAvailable != nullptr;
  gOps = gInstalled ? *ops : LinkClipboardOps{};
}

const LinkClipboardOps* GetLinkClipboardOps() { return gInstalled ? &gOps : nullptr; }
