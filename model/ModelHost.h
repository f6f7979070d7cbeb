#pragma once
// What the document model asks of the subsystems above it: the renderer's presence,
// the facet level of the surfaces, grid rebuilding for new ruler units, the default
// text font of the text module and the program's preferences. Each installs its
// part when it starts; until then the model works alone: a renderer is assumed
// present, the facet level is interactive, nothing is rebuilt and preferences keep
// the model's own values.
//
// The sections of the model record that belong to other parts of the model (time
// base, working plane, picture, layers, renderer list, render settings, watch links)
// are written and read by their owners through one table per section. A section
// with no owner installed writes nothing, except the renderer list, which then
// writes an empty list.

#include <cstdint>

class CObject;

struct ModelHostOps {
  int32_t (*hasCurrentRenderer)();
  // 0 interactive, 1 final.
  int32_t (*facetLevel)();
  void (*rebuildGridsForUnits)();
  // The face name of the default text font into a buffer of `size` bytes; 0 when none.
  int32_t (*defaultTextFont)(char* faceName, int32_t size);
  // 1 when the preference exists (then out holds it).
  int32_t (*preferenceInt)(const char* name, int32_t* out);
  int32_t (*preferenceReal)(const char* name, double* out);
  int32_t (*preferenceText)(const char* name, char* out, int32_t size);
  void (*setPreferenceText)(const char* name, const char* text);
};

enum ModelSection : int32_t {
  kSectionTimeBase,
  kSectionWorkPlane,
  kSectionPicture,
  kSectionLayers,
  kSectionRendererList,
  kSectionRenderSettings,
  kSectionWatchLinks,
  kSectionCount
};

// Write and read of one section on the current streams; 0 or non-zero with an
// error pending. Read is given the version of the stream being read (the owner
// gates its own old forms).
struct ModelSectionOps {
  int32_t (*write)(CObject* model);
  int32_t (*read)(CObject* model, int32_t version);
};

// Each answers what it replaces; null removes it.
const ModelHostOps* SetModelHostOps(const ModelHostOps* ops);
const ModelHostOps* GetModelHostOps();
const ModelSectionOps* SetModelSectionOps(ModelSection section, const ModelSectionOps* ops);
const ModelSectionOps* GetModelSectionOps(ModelSection section);

int32_t HostHasCurrentRenderer();
int32_t HostFacetLevel();
// The process-wide short-write flag: while set, surface writers leave their cached
// meshes out of the document.
int32_t GetShortWrite();
void SetShortWrite(int32_t flag);
