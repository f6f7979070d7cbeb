#pragma once
// The catalog manager: the one object through which the program reaches renderers,
// shaders, lights, global shaders, textures and presets. At start-up it turns the
// shading plug-in classes of the plug-in registry into render catalogs and entries,
// publishes the lists as shared variables ("gRendererList", "gShaderList",
// "gLightList", "gTextureList", "gGlobList", "MatPreset") and loads the material and
// light presets of the catalog folder.

#include <cstdint>
#include <string>
#include <vector>

#include "core/CNamedList.h"
#include "render/RenderCatalog.h"

struct RuvSession;

// The shading-family classes the registry lists, by the registration's
// "ZTXShader_Name", in registration order.
struct ShadingClassRecord {
  RuvGuid classId;
  std::string name;
};
enum ShadingListKind : int32_t {
  kShadingLights = 0,
  kShadingMaterials = 1,
  kShadingGlobals = 2,
  kShadingDefinitions = 3,
  kShadingRenderers = 4,
  kShadingListCount = 5
};
// 0, or -1 when a shading registration has no usable name (the plug-in is named on
// standard error).
int32_t BuildShadingLists(RuvSession* session);
const std::vector<ShadingClassRecord>& ShadingClasses(int32_t kind);
void FreeShadingLists();

class CCatalog : public CNamedList {
 public:
  // Deletes every render catalog, then the list.
  void Delete() override;

  RenderCatalog* builtin = nullptr;
};

// Builds the manager from the shading lists; 0, or -1 after posting error class 8
// {3, 1, 1} (no variable table, or no renderer catalog).
int32_t StartCatalogManager();
void StopCatalogManager();
CCatalog* GetCatalogManager();
RenderCatalog* FindCatalogByKind(int32_t kind);
RenderCatalog* GetCurrentRenderer();
RenderEntry* CatalogFindShader(const int32_t* dictId);
RenderEntry* CatalogFindLight(const int32_t* dictId);
RenderEntry* CatalogFindGlobal(const int32_t* dictId);
RenderEntry* GetDefaultShader();
RenderEntry* GetDefaultLight();
RenderEntry* GetDefaultGlobal();
// The catalog's entry made from an instance's definition text; null without text or
// when the text does not parse. Kind: 0 material, 1 light, 2 global, 3 render catalog.
RenderEntry* CreateCatalogEntry(void* instance, const RuvGuid& classId, CNamedList* list, int32_t kind);

// The material preview through the current renderer catalog: its module's preview of
// the item, painting the registered pane (-1 without a catalog); the pane registered
// and forgotten (whichever pane was registered).
int32_t CatalogPreviewItem(int32_t item);
void CatalogSetPreviewWindow(CObject* element);
void CatalogClearPreviewWindow();

// The texture editor of a texture element: Begin remembers the element and the
// kind of its texture and lets the catalog of that kind open the editor; End (apply not 0) lets that catalog give the
// element the texture chosen, then forgets the element. End answers 0; without an
// open edit it does nothing.
void CatalogBeginEditTexture(CObject* element, int32_t kind);
int32_t CatalogEndEditTexture(int32_t apply);
bool CatalogEditingTexture();

// After a document was read: the texture files its materials name that the current
// renderer catalog does not list are copied from the document's folder into the
// default catalog folder; the texture list is filled again, and the names that
// could not be had are reported.
void ImportDocumentTextures(CObject* model, int32_t stream);
// The texture names the materials of the model use (each file name once).
std::vector<std::string> CollectModelTextureNames(CObject* model);

// Catalog folders: the script folder's "Catalog" (resource string 120), and the one
// the user chose (kept to 255 characters, ending in a slash).
std::string DefaultCatalogFolder();
std::string EffectiveCatalogFolder();
void SetChosenCatalogFolder(const char* path);
void ForgetChosenCatalogFolder();

// Preset files of the folder: ".mat" into the shader list, ".lit" into the light
// list. A preset named like its class changes the class entry instead.
void LoadMaterialPresets();
void LoadLightPresets();
void ReloadMaterialPresets();
// A material entry added by the user: into its catalog and saved as a preset.
void AddCatalogShader(RenderEntry* entry);
void AddCatalogLight(RenderEntry* entry);

// Copies the named files between folders under names unique in the destination;
// the names that failed go to failed. 0, or the last failure.
int32_t CopyTextureFiles(const std::string& destination, const std::string& source,
                         const std::vector<std::string>& names, std::vector<std::string>* failed);
// Names the textures that could not be had (error class 11 {2, 35, 35, 128, text}),
// unless this machine renders as a node.
void ReportMissingTextures(const std::vector<std::string>& names);
void SetCatalogSlaveMode(bool on);
// The text ReportMissingTextures posts: names joined by ", ", at most 1023 characters.
std::string MissingTexturesText(const std::vector<std::string>& names);
