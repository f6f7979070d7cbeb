#include "interchange/OutlineFontManager.h"

namespace {

// The manager's entry points by name; none is ever found here.
struct AtmEntries {
  void* isUp = nullptr;
  void* getVersion = nullptr;
  void* getOutline = nullptr;
};
AtmEntries gAtmEntries;
bool gAtmOpened = false;

}  // namespace

int32_t OpenATM() {
  // The manager is a 16-bit module of another platform: no module answers to "ATM",
  // "ATM32" or "ATM16" here, so opening fails and the table is cleared.
  gAtmEntries = AtmEntries{};
  gAtmOpened = false;
  return 0;
}

int32_t GetATMVersion() { return gAtmEntries.getVersion == nullptr ? 0 : 1; }

int32_t GetATMOutline(void*, int32_t, const int32_t*, AtmPointProc, AtmPointProc, AtmCurveProc, AtmCloseProc, void*) {
  if (gAtmEntries.getOutline == nullptr) return gAtmOpened ? kAtmEntryMissing : kAtmNeverOpened;
  return kAtmNoBuffer;
}

void OpenOutlineManager(OutlineManagerOps* ops) {
  if (ops == nullptr) return;
  ops->open = &OpenATM;
  ops->version = &GetATMVersion;
  ops->outline = &GetATMOutline;
}
