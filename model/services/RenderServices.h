#pragma once
// What the scene model asks of the renderer facade, the catalogs and the plug-in
// host. They sit above the model, so they install this table when they start; until
// then every renderer operation does nothing and every getter answers 0 or none, as
// the facade itself does without a current renderer.

#include <cstdint>
#include <type_traits>

#include "platform/glimra/Renderer.h"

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
  // Multiplies the current matrix by the one given (it goes first).
  void (*setViewMatrix)(const double* matrix);
  // The current matrix becomes the identity: what follows is in view space.
  void (*loadIdentity)();

  // The drawing operations the model's drawing walks use (object bounds, screen
  // rectangles, model redraws and the final render); each is the facade's
  // operation of the same name.
  void (*pushName)(const int32_t* name);
  void (*popName)();
  void (*setObjectFrame)(const double* box, const double* box2, const double* worldMatrix, const void* arrays,
                         const void* more, int32_t count);
  void (*setShader)(void* shaderInstance);
  // Adds a light's plug-in instance to the scene being drawn.
  void (*addLight)(void* lightInstance);
  void (*getProjection)(RdrProjection* projection);
  void (*setClipFlags)(int32_t flags);
  void (*setUpdateRect)(const RdrRect* rect);
  void (*invalidateRect)(const RdrRect* rect);
  void (*clearRect)(const RdrRect* rect);
  void (*setDrawMode)(int32_t mode);
  void (*drawMarker)(const double* point, int32_t colour);
  void (*beginPolyline)();
  void (*moveTo3D)(const double* point);
  void (*lineTo3D)(const double* point);
  void (*endPolyline)();
  void (*setObjectFlags)(int32_t flags);
  void (*getInfo)(RdrInfo* info);
  void (*beginScene)();
  void (*beginView)();
  void (*endView)();
  void (*beginLines)();
  void (*endLines)();
  void (*setAbortProc)(RdrAbortProc proc);
  void (*setEyeDistance)(double distance);
  void (*setProjection)(int32_t kind);
  void (*setCameraMatrix)(const double* matrix);
  void (*setViewCenter)(const int32_t* centre);
  void (*setBackColor)(const double* rgb);
  void (*setBackdrop)(void* picture);
  void (*setSceneBounds)(const double* bounds);
  void (*setHiliteColor)(int32_t colour);
  void (*renderFinal)(RdrTraverseProc traverse, RdrProgressProc progress, int32_t docLong, int32_t polygons,
                      int32_t objects);
  int32_t (*getFinalResult)();
  void (*endFinal)(int32_t outcome);
  void (*setFinalAttr)(int32_t level);
  int32_t (*getFinalAttr)();
  void (*getOutputResolution)(int32_t* width, int32_t* height);
  // The window's picture: the device context the image is copied onto, the copy of
  // an image rectangle to a context rectangle, the palette, and whether the renderer
  // keeps object transforms itself.
  void (*setDC)(uint32_t dc);
  uint32_t (*getDC)();
  void (*displayRender)(const RdrRect* source, const RdrRect* destination);
  void (*selectPalette)(uint32_t palette, int32_t foreground);
  int32_t (*isRetainedMode)();
  // Curves: a CurveData handle drawn flattened, and a point drawn as a dot.
  void (*drawBezier)(MemHandle curve);
  void (*drawPoint)(const double* point);
  // Arcs: a handle holding one ArcGeometry (15 reals), flattened by the renderer.
  void (*drawArc)(MemHandle arc);
  // Camera and light objects: a polygon mesh drawn as facets, and a matrix joined to
  // the top of the renderer's stack.
  void (*drawFacets)(MemHandle polyMesh);
  // Surfaces: a grid mesh drawn as quads, and one triangle already on the screen.
  void (*drawPolyMesh)(MemHandle gridMesh);
  void (*drawTriangle)(const int32_t* a, const int32_t* b, const int32_t* c, int32_t flags, int32_t valuesPerVertex);
  void (*concatMatrix)(const double* matrix);
  // The depth stored at a pixel (immediate visibility tests).
  double (*getDepthAt)(const int32_t* pixel);

  // ---- Catalogs ----
  CObject* (*catalogCurrentRenderer)();
  CObject* (*catalogCloneShader)();
  CObject* (*catalogCloneLight)();
  // A surface shader entry by class identifier (two longs), or null.
  CObject* (*catalogFindShader)(const int32_t* classId);
  CObject* (*catalogDefaultShader)();
  CObject* (*catalogDefaultLight)();
  // The model's renderer settings into the catalog's entry of their name, and the
  // catalog's first renderer entry back into them; each only between entries of one
  // class identifier.
  void (*catalogApplyRendererSettings)(CObject* settings);
  void (*catalogSaveRendererSettings)(CObject* settings);
  // The global settings choose the renderer and fill its selection.
  void (*selectRenderer)(CObject* globSettings);

  // The size of the rendered picture, and how a plug-in renderer picks objects.
  void (*setOutputResolution)(int32_t width, int32_t height);
  void (*setPickingMode)(int32_t mode);

  // ---- Catalog manager ----
  // Until the catalog manager installs these, the words that reach it answer as
  // without one: nothing, 0, an empty text, or -1 for a preview.
  // An entry's dictionary name (owner part, hyphen, type part) into text of size bytes.
  void (*entryDictName)(const CObject* entry, char* text, int32_t size);
  // The current surface and light shader of the current renderer entry, live; null.
  CObject* (*catalogCurrentShader)();
  CObject* (*catalogCurrentLight)();
  // The catalog takes the entry.
  void (*catalogAddShader)(CObject* entry);
  void (*catalogAddLight)(CObject* entry);
  // The current texture name of the renderer entry of the kind, into text of size bytes.
  void (*catalogTextureName)(int32_t kind, char* text, int32_t size);
  void (*catalogEndTextureEdit)(int32_t apply);
  // 1 when a texture was added.
  int32_t (*catalogNewTexture)(int32_t kind);
  // The settings copy goes into the current renderer entry's global-settings list in
  // place of its current item (the list takes it).
  void (*catalogReplaceGlob)(CObject* settings, int32_t apply);
  // The module's preview of the item; -1 when there is none.
  int32_t (*catalogPreview)(int32_t item);

  // ---- Plug-in host ----
  // Hands an object to a plug-in exporter; answers a status.
  int32_t (*exportToPlugin)(CGObj* object, void* exporter);

  // ---- Catalog manager: a new model's own settings ----
  // Copies of the current renderer entry's first global item and of the current
  // renderer entry itself (each with a record of its own); null when there is none.
  CObject* (*catalogCloneGlobSettings)();
  CObject* (*catalogCloneRendererSettings)();
};

// Answers the table it replaces; null removes it.
const RenderServices* SetRenderServices(const RenderServices* services);
const RenderServices* GetRenderServices();

// The renderer's view rectangle; {0, 0, 0, 0} without a renderer.
void RenderGetViewRect(int32_t* rect);
// 1 unless the renderer's output size equals its view rectangle: the renderer then
// writes its picture at the output size to the output stream while rendering. 0
// without the drawing table.
int32_t IsHighResRender();

// Calls a drawing entry when the table and the entry are there; otherwise does
// nothing and answers the result type's zero.
template <class F, class... Args>
auto Rdr(F RenderServices::*entry, Args... args) {
  const RenderServices* s = GetRenderServices();
  using Result = decltype((s->*entry)(args...));
  if (s == nullptr || s->*entry == nullptr) {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else {
      return Result{};
    }
  } else {
    return (s->*entry)(args...);
  }
}

// The current renderer record (its projection state), null without one.
const Renderer* CurrentRendererRecord();
