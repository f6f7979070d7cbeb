#pragma once
// The render catalog of one renderer: its own render entry plus the lists the user
// picks from (material shaders, light shaders, global shaders, texture names) and
// the renderer's texture and preview procedures. It writes material and light
// presets; the catalog manager reads them back (ReadPresetHeader).
//
// Preset file (".mat" material, ".lit" light), one entry per file: the optional
// signature 'PMDL' as a long in the file's order, then the entry record
// (RenderEntry). A reader that finds the tag only with its bytes reversed reads the
// rest in the other byte order. Versions below 0x2002 are refused; 0x2002..0x2012
// read as 0x2013.

#include <cstdint>
#include <string>

#include "core/CNamedList.h"
#include "render/RenderEntry.h"

inline constexpr int32_t kPresetSignature = 0x504D444C;  // 'PMDL'
inline constexpr int32_t kPresetOldestVersion = 0x2002;
inline constexpr int32_t kPresetRaisedVersion = 0x2013;
// The kind of the renderer library's catalog.
inline constexpr int32_t kCatalogKindRenderer = 21;

// The renderer's procedures for textures and previews (RendererInfoRecord).
using TextureNameProc = int32_t (*)(int32_t index, char* buffer);
using StoredProc = int32_t (*)(int32_t value);
using NewTextureProc = int32_t (*)(char* buffer);
using PreviewProc = int32_t (*)(int32_t item, void* paint);
using ReleaseInfoProc = void (*)(MemHandle info);

// The texture elements of the interface (the texture-map preview), which the
// catalogs edit: the application installs what reads and sets their texture.
struct TextureElementOps {
  // The element's kind and texture name (kTextureNameSize bytes); 0 for an object
  // that is no texture element.
  int32_t (*getTexture)(CObject* element, int32_t* kind, char* name);
  void (*setTexture)(CObject* element, const char* name, int32_t kind);
};
inline constexpr int32_t kTextureNameSize = 256;
// Answers the table it replaces; null removes it.
const TextureElementOps* SetTextureElementOps(const TextureElementOps* ops);

class RenderCatalog : public RenderEntry {
 public:
  RenderCatalog() = default;
  RenderCatalog(const RenderCatalog& source) = default;

  // Empties and deletes the lists it owns, then goes as an entry.
  void Delete() override;
  // An entry clone that shares the lists.
  CObject* Clone() const override;
  // Binds the lists to "gShaderList", "gLightList", "gTextureList", "gGlobList".
  void Activate() override;
  const RuvGuid& InterfaceId() const override;

  // With a source the lists are shared, else four new lists are made; 1 when the
  // catalog has lists.
  int32_t InitCatalog(const char* catalogName, void* rendererInstance, const RuvGuid* id, RenderCatalog* source);
  void UnbindLists();
  void AddShader(RenderEntry* entry);
  void AddLight(RenderEntry* entry);
  void AddGlobal(RenderEntry* entry);
  RenderEntry* CloneCurrentShader();
  RenderEntry* CloneCurrentLight();
  RenderEntry* CloneCurrentGlobal();
  // A texture element (the texture-map preview) opens the texture editor: its
  // texture becomes the list's current one and the script's "EditTexture",
  // "DRef" and "PerformEditor" run in code space 2 when it has them.
  void EditTexture(CObject* element);
  // The element shows the list's current texture (with this catalog's kind) when it
  // shows another.
  void SyncTextureElement(CObject* element);
  // A plain clone of the current global item, or null.
  RenderEntry* CloneCurrentGlobalEntry() const;
  // With the flag set and a current global item: the entry takes the item's place
  // in the list (the item is deleted) and becomes current; 1 when the list took it.
  int32_t ReplaceCurrentGlobal(RenderEntry* entry, int32_t flag);
  RenderEntry* FindShader(const int32_t* id) const;
  RenderEntry* FindLight(const int32_t* id) const;
  RenderEntry* FindGlobal(const int32_t* id) const;
  // A preset file in the folder for a changed entry; the file's name, or "" when
  // nothing was written.
  std::string SaveShaderFile(RenderEntry* entry, const char* folder);
  std::string SaveLightFile(RenderEntry* entry, const char* folder);

  // Texture names: the procedure's names from index 0 up to the first empty one.
  void FillTextureList();
  void ClearTextureList();
  std::string GetTextureNameAt(int32_t index) const;
  std::string GetCurrentTextureName() const;
  int32_t CallStoredProc(int32_t value) const;
  int32_t NewTexture();
  int32_t AddTextureName(const char* text);
  // Takes the procedures from the renderer library's information record; 0 when the
  // library has no such record.
  int32_t LoadRendererInfo();
  int32_t GetKind() const { return kind; }

  // The module's preview of an item, between a scene pass (with the current model's
  // lights) and a line batch; -1 without a preview procedure or for item -1.
  int32_t PreviewItem(int32_t item, void (*paint)());
  // The user-interface element that shows the preview, or none.
  void SetPreviewWindow(CObject* element);
  void ClearPreviewWindow();
  CObject* GetPreviewWindow() const;
  // Paints the preview pane again (its drawing word draws the preview), when it has
  // a window.
  void PaintPreview();
  void SetKind(int32_t value) { kind = value; }

  CNamedList* shaders = nullptr;
  CNamedList* lights = nullptr;
  CNamedList* globals = nullptr;
  CNamedList* textures = nullptr;
  TextureNameProc textureName = nullptr;
  StoredProc stored = nullptr;
  NewTextureProc newTexture = nullptr;
  PreviewProc preview = nullptr;
  ReleaseInfoProc releaseInfo = nullptr;
  MemHandle infoHandle = 0;
  int32_t kind = 0;
  int32_t rendererLong = 0;
  int32_t sharesLists = 0;
  // The registered preview pane, by its object id (0: none).
  uint32_t previewPane = 0;
};

// The shared variables of the lists and of the material presets; each is registered
// once in the program's variable table (RegisterCatalogVariables).
int16_t CatalogListVariable(const char* name);
void RegisterCatalogVariables();
void ForgetCatalogVariables();

// Reads the optional signature and the entry header of a preset for the tag: sets
// the input stream's byte order and version; 1 when the file is accepted.
int32_t ReadPresetHeader(TypeTag tag, char* nameOut, int32_t nameSize, int32_t* dictIdOut);
