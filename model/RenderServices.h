#pragma once
// What the scene model asks of the renderer facade, the catalogs and the plug-in
// host. They sit above the model, so they install this table when they start; until
// then every renderer operation does nothing and every getter answers 0 or none, as
// the facade itself does without a current renderer.

#include <cstdint>

class CGObj;
class CObject;

struct RenderServices {
  // ---- Renderer facade ----
  // {left, top, right, bottom} in pixels.
  void (*getViewRect)(int32_t* rect);
  int32_t (*getRenderStyle)();
  void (*setRenderStyle)(int32_t style);
  // The colour key of what is drawn next: the object number.
  void (*setColor)(int32_t colour);
  int32_t (*pickObject)(const int32_t* pixel);
  void (*pushMatrix)();
  void (*popMatrix)();
  void (*getMatrix)(double* matrix);
  void (*setViewMatrix)(const double* matrix);

  // ---- Catalogs ----
  CObject* (*catalogCurrentRenderer)();
  CObject* (*catalogCloneShader)();
  CObject* (*catalogCloneLight)();
  // A surface shader entry by class identifier (two longs), or null.
  CObject* (*catalogFindShader)(const int32_t* classId);
  CObject* (*catalogDefaultShader)();
  CObject* (*catalogDefaultLight)();

  // ---- Plug-in host ----
  // Hands an object to a plug-in exporter; answers a status.
  int32_t (*exportToPlugin)(CGObj* object, void* exporter);
};

// Answers the table it replaces; null removes it.
const RenderServices* SetRenderServices(const RenderServices* services);
const RenderServices* GetRenderServices();

// The renderer's view rectangle; {0, 0, 0, 0} without a renderer.
void RenderGetViewRect(int32_t* rect);
