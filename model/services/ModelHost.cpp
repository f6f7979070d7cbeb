/*
 * Keeps the tables and callbacks that other subsystems install, and wraps some host entries in
 * functions with a fallback. Each setter swaps a borrowed pointer and answers the old one, so a
 * caller can put it back later. Section tables sit in an array indexed by ModelSection, while the
 * memory query asks the system directly and needs no installed table.
 */
#include "model/services/ModelHost.h"

#include <cstring>

#include <sys/sysinfo.h>

#include "core/GlobVars.h"
#include "core/LnkTmplt.h"
#include "platform/korvath/Text.h"

namespace {
const ModelHostOps* gHost = nullptr;
const ModelPeerOps* gPeers = nullptr;
const ModelDocumentOps* gDocuments = nullptr;
const ModelSectionOps* gSections[kSectionCount] = {};
int32_t gShortWrite = 0;
}  // namespace

const ModelHostOps* SetModelHostOps(const ModelHostOps* ops) {
  const ModelHostOps* old = gHost;
  gHost = ops;
  return old;
}
const ModelHostOps* GetModelHostOps() { return gHost; }

const ModelPeerOps* SetModelPeerOps(const ModelPeerOps* ops) {
  const ModelPeerOps* old = gPeers;
  gPeers = ops;
  return old;
}
const ModelPeerOps* GetModelPeerOps() { return gPeers; }

const ModelDocumentOps* SetModelDocumentOps(const ModelDocumentOps* ops) {
  const ModelDocumentOps* old = gDocuments;
  gDocuments = ops;
  return old;
}
const ModelDocumentOps* GetModelDocumentOps() { return gDocuments; }

namespace {
const DocViewLayoutOps* gDocViewLayout = nullptr;
}  // namespace
const DocViewLayoutOps* SetDocViewLayoutOps(const DocViewLayoutOps* ops) {
  const DocViewLayoutOps* old = gDocViewLayout;
  gDocViewLayout = ops;
  return old;
}
const DocViewLayoutOps* GetDocViewLayoutOps() { return gDocViewLayout; }

// Both outputs become 0 when the system call fails, so a caller must not take 0 for a real size.
void ModelMemoryStatus(int64_t* available, int64_t* totalPhysical) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) {
    *available = *totalPhysical = 0;
    return;
  }
  // sysinfo counts in blocks of mem_unit bytes. The counts are widened to 64 bits before the
  // product: 1000 free, 200 buffer and 300 swap blocks of 4096 bytes give 6144000.
  const auto unit = static_cast<int64_t>(info.mem_unit);
  *available = (static_cast<int64_t>(info.freeram) + static_cast<int64_t>(info.bufferram) +
                static_cast<int64_t>(info.freeswap)) * unit;
  *totalPhysical = static_cast<int64_t>(info.totalram) * unit;
}

const ModelSectionOps* SetModelSectionOps(ModelSection section, const ModelSectionOps* ops) {
  // kSectionCount is itself out of range. A null answer can mean a refused section or simply that
  // none was installed before.
  if (section < 0 || section >= kSectionCount) return nullptr;
  const ModelSectionOps* old = gSections[section];
  gSections[section] = ops;
  return old;
}
const ModelSectionOps* GetModelSectionOps(ModelSection section) {
  return section >= 0 && section < kSectionCount ? gSections[section] : nullptr;
}

int32_t HostHasCurrentRenderer() {
  return gHost == nullptr || gHost->hasCurrentRenderer == nullptr ? 1 : gHost->hasCurrentRenderer();
}
int32_t HostFacetLevel() {
  const int32_t level = gHost == nullptr || gHost->facetLevel == nullptr ? 0 : gHost->facetLevel();
  // Any non-zero host answer becomes 1, so callers see just the two levels.
  return level != 0 ? 1 : 0;
}
uint32_t HostRenderViewWindow(CObject* renderView) {
  return gHost == nullptr || gHost->renderViewWindow == nullptr ? 0 : gHost->renderViewWindow(renderView);
}
int32_t GetShortWrite() { return gShortWrite; }
void SetShortWrite(int32_t flag) { gShortWrite = flag; }

void SetUrgentHelpFromPrompt(int16_t group, int16_t number) {
  if (gHost == nullptr || gHost->setUrgentHelp == nullptr) return;
  char prompt[256] = {}, text[256] = {};
  GetPromptText(prompt, group, number, 0);
  // Guarantees a terminator within the buffer before the text is read as a string.
  prompt[sizeof prompt - 1] = '\0';
  StripCaretMarkup(text, prompt, static_cast<int32_t>(sizeof text));
  // The text lives on this function's stack, so a host that shows it later must keep its own copy.
  gHost->setUrgentHelp(text);
}

void ClearUrgentHelp() {
  if (gHost != nullptr && gHost->setUrgentHelp != nullptr) gHost->setUrgentHelp(nullptr);
}

void ShowStatusMessage(int32_t id, const char* suffix) {
  if (gHost == nullptr || gHost->showStatusText == nullptr) return;
  char text[65 + 256] = {};
  UtlLoadString(id, text, 65);
  // The bound leaves room for the terminator: a loaded text of 10 characters allows 321 - 10 - 1 =
  // 310 more.
  if (suffix != nullptr) std::strncat(text, suffix, sizeof text - std::strlen(text) - 1);
  // The cut comes after joining, so a long suffix loses its end: 40 characters plus a suffix of 30
  // lose the last 7.
  text[63] = '\0';
  gHost->showStatusText(text);
}

namespace {
PrinterPageSource gPrinterPage = nullptr;
}  // namespace
PrinterPageSource SetPrinterPageSource(PrinterPageSource source) {
  const PrinterPageSource old = gPrinterPage;
  gPrinterPage = source;
  return old;
}
bool GetPrinterPage(int32_t* printable, int32_t* dpiX, int32_t* dpiY) {
  // Without a source the outputs stay untouched, so they may be read only after true.
  return gPrinterPage != nullptr && gPrinterPage(printable, dpiX, dpiY);
}
