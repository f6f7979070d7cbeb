// Scenes and pictures through the shipped format plug-ins in the started program:
// the File menu lists them, a scene exported through the scene writer comes back
// through the reader as the same meshes, materials, lights and views, a picture read
// through the picture reader becomes the current material's texture, and damaged
// files are refused with the reader's code while the program runs on.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/EDocumnt.h"
#include "app/InterchangeCommands.h"
#include "app/MainFrame.h"
#include "curves/CArc.h"
#include "curves/CBezier.h"
#include "curves/CPolygon.h"
#include "curves/CRect.h"
#include "curves/CurveData.h"
#include "model/views/CGLight.h"
#include "model/views/CGMaterial.h"
#include "model/document/CGModel.h"
#include "model/views/CGView.h"
#include "model/views/ShaderEntry.h"
#include "platform/korvath/Errors.h"
#include "platform/korvath/TextureMaps.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Win.h"
#include "render/plugin/FormatAbi.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/RuvSession.h"
#include "render/plugin/VextFormats.h"
#include "surfaces/patches/CPatchSurf.h"
#include "surfaces/meshes/CPolyList.h"
#include "surfaces/meshes/CPolyMesh.h"
#include "surfaces/CSurface.h"
#include "surfaces/meshes/FaceList.h"
#include "surfaces/SurfaceRecords.h"
#include "script/DictionaryAccess.h"
#include "tests/app/DocumentProgramTest.h"

namespace {

namespace fs = std::filesystem;
using FormatPluginsInProgramTest = DocumentProgramTest;

// Drives scene and picture import and export inside the started program, partly through the
// document's menu commands and partly by calling the host's scene sink directly, and then inspects
// the model tree that results. The helpers flatten colours, child lists, meshes, patches and
// curves into plain vectors, so an original and its reimported copy can be compared with one
// equality. Test bodies run as a callback of Run and return 1 to fail early where later lines
// would use objects that are not there. A command takes its path from the queued file answer, so
// the answer is queued first. New objects are told apart by coming after the older ones.
std::vector<double> FormatsColourOf(CObject* object) {
  // The -1 values are what an object that is not a material, or a null pointer, comes back with.
  // No colour set in these tests has a negative part, so such a result cannot pass for a match.
  std::vector<double> colour(4, -1.0);
  const int32_t key[2] = {kShaderAttributeKind, kSurfaceColourKey};
  if (auto* material = dynamic_cast<CGMaterial*>(object)) material->GetAttribute(key, colour.data(), -1);
  // The attribute is handled as four doubles here, as in the tests that set it, so the buffer must
  // have room for four. The comparisons are of red, green and blue, and the fourth value is
  // dropped.
  colour.resize(3);
  return colour;
}

// Collects the direct children of one type in link order; grandchildren are not visited. The
// dynamic_cast also accepts classes derived from T, so asking for CGObj gathers objects of several
// kinds. A null root gives an empty list. The tests rely on the order: a newly imported object is
// expected behind the ones already there, at a known index or at back().
template <typename T>
std::vector<T*> FormatsChildrenOf(CGObj* root) {
  std::vector<T*> out;
  // The walk ends where IsNodeLink says no, not at a plain null test, so a next value that is not
  // a node is never followed.
  for (TNode* n = root != nullptr ? root->firstChild : nullptr; IsNodeLink(n); n = n->next)
    if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
  return out;
}

// The same walk for the model's material, light and view groups, which are passed as plain nodes
// and not as CGObj. A null group gives an empty list, so callers check for empty before they take
// element 0.
template <typename T>
std::vector<T*> FormatsMembersOf(TNode* group) {
  std::vector<T*> out;
  for (TNode* n = group != nullptr ? group->firstChild : nullptr; IsNodeLink(n); n = n->next)
    if (auto* t = dynamic_cast<T*>(n)) out.push_back(t);
  return out;
}

// A unit cube of six quadrilaterals.
CPolyList* FormatsCube(CGModel* model) {
  // Vertices 0 to 3 go round the square at z = 0, and 4 to 7 go round the one at z = 1 in the same
  // order, so vertex i + 4 lies straight above vertex i.
  static const double kPoints[24] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  // Each face is four vertex numbers between -1 and -2, and a single -4 closes the whole list: 6 *
  // 6 + 1 = 37 entries. The corners run so that the normals point outwards: 0, 3, 2, 1 on the
  // bottom gives -z, and 4, 5, 6, 7 on top gives +z. Reversing one face would turn its normal into
  // the cube.
  static const int32_t kFaces[] = {-1, 0, 3, 2, 1, -2, -1, 4, 5, 6, 7, -2, -1, 0, 1, 5, 4, -2,
                                   -1, 1, 2, 6, 5, -2, -1, 2, 3, 7, 6, -2, -1, 3, 0, 4, 7, -2, -4};
  // The face list size counts the markers as well as the vertex numbers. It must agree with
  // kFaces, because the copy below writes sizeof kFaces bytes into the record.
  const MemHandle mesh = NewPolyMesh(kMeshPoints, 8, static_cast<int32_t>(std::size(kFaces)));
  void* record = MemHandleDref(mesh);
  std::memcpy(GetMeshPoints(record), kPoints, sizeof kPoints);
  std::memcpy(GetMeshFaceList(record), kFaces, sizeof kFaces);
  auto* cube = CObject::New<CPolyList>();
  // The object is first put under the model's root, then given the filled mesh, and the normals
  // come last because they are worked out from the points and faces of that mesh.
  cube->InitGeoObj(model->GetObjectRoot());
  cube->AttachMesh(mesh);
  cube->ComputeNormals();
  return cube;
}

// Copies the point coordinates out of a mesh record, three doubles a point. The flag must match
// the kind of record: a grid has rows times columns points, a polygon mesh its vertex count. The 3
// x 2 grid of the export test gives 6 points and so 18 values. The result is a copy, so it does
// not depend on the record afterwards.
std::vector<double> FormatsMeshPoints(MemHandle mesh, bool grid) {
  void* record = MemHandleDref(mesh);
  double* points = nullptr;
  int64_t count = 0;
  if (grid) {
    // Just the points are wanted; the other arrays of the grid are declined with null.
    GetGridMeshArrays(record, &points, nullptr, nullptr, nullptr);
    int32_t rows = 0, columns = 0;
    std::memcpy(&rows, static_cast<char*>(record) + kMeshOffRows, 4);
    std::memcpy(&columns, static_cast<char*>(record) + kMeshOffColumns, 4);
    // One factor is widened before the multiplication, so the product is formed in 64 bits and
    // large counts do not overflow 32 bits.
    count = int64_t{rows} * columns;
  } else {
    points = GetMeshPoints(record);
    count = MeshVertexCount(record);
  }
  return std::vector<double>(points, points + count * 3);
}

// Copies the list with its markers, so comparing two results covers where each polygon starts and
// ends as well as the vertex numbers.
std::vector<int32_t> FormatsFaces(MemHandle mesh) {
  void* record = MemHandleDref(mesh);
  const int32_t* faces = GetMeshFaceList(record);
  return std::vector<int32_t>(faces, faces + MeshFaceListLength(record));
}

// A bicubic grid of `down` rows of `across` points, each point distinct.
MemHandle FormatsPatchGrid(int32_t across, int32_t down, double lift) {
  // The order of the counts changes here: this helper takes across first, NewPatchGrid takes the
  // rows first. With steps of 3 the callers pass counts of the form 3n + 1: 4 points are one cubic
  // span and 7 are two.
  const MemHandle grid = NewPatchGrid(3, 3, down, across, 0);
  void* g = MemHandleDref(grid);
  for (int32_t r = 0; r < down; ++r)
    for (int32_t c = 0; c < across; ++c) {
      // The product r * c bends the grid out of a plane, and lift sets two grids of one surface
      // apart. With 4 x 4 points and lift 0 the grid spans 1.5 by 0.75 by 0.9 (3 * 0.5, 3 * 0.25,
      // 0.1 * 3 * 3); the primitive export test expects numbers taken from these.
      const double p[3] = {c * 0.5, r * 0.25 + lift, 0.1 * r * c - lift};
      std::memcpy(static_cast<char*>(g) + PatchPointOffset(g, r, c), p, sizeof p);
    }
  return grid;
}

// A patch grid's counts, steps and control points.
std::vector<double> FormatsPatchPoints(MemHandle grid) {
  // The result starts with four values, namely rows, columns, u step and v step, and the control
  // points follow. Code that reads the result must skip those four, as FormatsGridBox does by
  // starting at index 4.
  const void* g = MemHandleDref(grid);
  const int32_t rows = RecordGet<int16_t>(g, kPatchOffRows), columns = RecordGet<int16_t>(g, kPatchOffColumns);
  std::vector<double> out{double(rows), double(columns), double(RecordGet<int16_t>(g, kPatchOffUStep)),
                          double(RecordGet<int16_t>(g, kPatchOffVStep))};
  // The points are read as one unbroken run of doubles right behind the header. A grid of 4 x 4
  // points with three values each gives 48 of them, so the whole result has 52 entries.
  const auto* p = reinterpret_cast<const double*>(static_cast<const char*>(g) + kPatchHeaderSize);
  out.insert(out.end(), p, p + int64_t{rows} * columns * RecordGet<int16_t>(g, kPatchOffValues));
  return out;
}

// Finds the item by its command number, not by its position, so the order of the items in a popup
// does not matter to the tests.
std::string FormatsMenuText(HMENU menu, int32_t command) {
  char text[256] = {};
  GetMenuString(menu, static_cast<UINT>(command), text, sizeof text, MF_BYCOMMAND);
  return text;
}

// Compares the catalog with what the menus show. An item's text is built from the format's name:
// the scene writer is called "Zentora scene" in the list and "Zentora scene..." in the menu, and
// the picture import adds that the picture becomes a texture.
TEST_F(FormatPluginsInProgramTest, TheFileMenuListsTheShippedFormats) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EXPECT_EQ(VextFormatCount(VextFormatList::kSceneReaders), 1);
                  EXPECT_EQ(VextFormatCount(VextFormatList::kSceneWriters), 1);
                  EXPECT_EQ(VextFormatCount(VextFormatList::kImageReaders), 1);
                  EXPECT_EQ(VextFormatCount(VextFormatList::kImageWriters), 1);
                  EXPECT_EQ(VextFormatName(VextFormatList::kSceneWriters, 0), "Zentora scene");
                  EXPECT_EQ(VextFormatPatterns(VextFormatList::kImageReaders, 0), "*.ppm");
                  // A number past the list names nothing.
                  EXPECT_EQ(VextFormatName(VextFormatList::kImageReaders, 1), "");
                  // The picture items are looked up through the popups found for the scene
                  // commands, so the test also requires that scene and picture formats can be
                  // reached from the same popup.
                  const HMENU import = GetCommandPopup(kCmdImportScene);
                  const HMENU exports = GetCommandPopup(kCmdExportScene);
                  EXPECT_EQ(FormatsMenuText(import, kCmdImportScene), "Zentora scene...");
                  EXPECT_EQ(FormatsMenuText(import, kCmdImportPicture), "Portable pixmap as texture...");
                  EXPECT_EQ(FormatsMenuText(exports, kCmdExportScene), "Zentora scene...");
                  EXPECT_EQ(FormatsMenuText(exports, kCmdExportPicture), "Portable pixmap...");
                  return 0;
                }),
            0);
}

// Fills a model with one known thing of each sort, exports it and imports the file into the same
// document. Afterwards the model holds the originals followed by the copies, so each comparison is
// between two indexes of one list.
TEST_F(FormatPluginsInProgramTest, ASceneExportedThroughThePluginComesBackTheSame) {
  const fs::path file = root / "scene.zsn";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  // The lines below take the first material without another test, so the model and
                  // its material group must exist.
                  if (model == nullptr || model->materialGroup == nullptr) return 1;
                  // A named, placed cube of an orange material and a 3 x 2 grid with a start cap.
                  auto* material = static_cast<CGMaterial*>(model->materialGroup->firstChild);
                  const int32_t colourKey[2] = {kShaderAttributeKind, kSurfaceColourKey};
                  // These values, like those of the cube, the sheet and the light, are exact in
                  // binary, so the copies can be compared with plain equality.
                  const double orange[4] = {1.0, 0.5, 0.0, 0.0};
                  material->SetAttribute(colourKey, orange, -1);
                  CPolyList* cube = FormatsCube(model);
                  cube->SetName("Crate");
                  cube->SetMaterial(material);
                  // The translation stands in elements 12 to 14 (5, -3, 0.25), and the 2 in
                  // element 0 stretches the cube along x. With both a scale and a shift, a
                  // transform lost or transposed on the way shows up in the comparison.
                  const double placed[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, -3, 0.25, 1};
                  std::memcpy(cube->localMatrix, placed, sizeof placed);
                  auto* grid = CObject::New<CPolyMesh>();
                  grid->InitGeoObj(model->GetObjectRoot());
                  // The arguments are columns, then rows: the imported copy is checked for 2 rows
                  // and 3 columns.
                  grid->InitGrid(3, 2);
                  double* p = grid->Points();
                  // Points are stored row by row, with i % 3 as the column and i / 3 as the row.
                  // Point 4, for example, is (1, 1, 0.5). The rising z makes the points unlike
                  // each other, so a changed order would be noticed.
                  for (int i = 0; i < 6; ++i) {
                    p[3 * i] = i % 3;
                    p[3 * i + 1] = i / 3;
                    p[3 * i + 2] = 0.125 * i;
                  }
                  // Writes the whole option word, leaving the start cap as its one bit. A cap at
                  // one end shows whether the two ends are kept apart on the way through the file.
                  std::memcpy(static_cast<char*>(MemHandleDref(grid->grid)) + kMeshOffOptions, &kGridStartCap, 4);
                  grid->ComputeNormals();
                  grid->SetName("Sheet");
                  // A patch surface of two parts: 7 across by 4 down, then 4 by 7.
                  auto* hull = CObject::New<CPatchSurf>();
                  // The first grid comes with the initialisation and the second is added to the
                  // list of parts, which makes the part count 2. The two have swapped proportions,
                  // so mixing up rows and columns, or the parts, would be seen.
                  hull->InitPatchSurf(model->GetObjectRoot(), FormatsPatchGrid(7, 4, 0.0));
                  hull->parts.push_back(PatchPart{FormatsPatchGrid(4, 7, 1.5), 0});
                  hull->SetName("Hull");
                  // A light of its own colour and strength, and a parallel view of a known window.
                  std::vector<CGLight*> lights = FormatsMembersOf<CGLight>(model->lightGroup);
                  if (lights.empty() || lights[0]->shader == nullptr) return 1;
                  ShaderEntry* shader = lights[0]->shader;
                  // A light's colour and intensity have keys counted from its shader's own entry
                  // id, by 1 and by 2. The copy further down may have another id, so its keys are
                  // built again from that one.
                  const int32_t lightColour[2] = {kShaderAttributeKind, shader->entryId + 1};
                  const int32_t lightIntensity[2] = {kShaderAttributeKind, shader->entryId + 2};
                  // An imported colour is scaled so that its largest part is 1, and the factor
                  // becomes the strength, as the test of imported lights shows. With 1.0 as the
                  // largest part here, the same colour and strength can come back.
                  const double warm[4] = {1.0, 0.75, 0.5, 0.0};
                  const double strength = 2.0;
                  shader->SetAttribute(lightColour, warm);
                  shader->SetAttribute(lightIntensity, &strength);
                  std::vector<CGView*> views = FormatsMembersOf<CGView>(model->viewGroup);
                  if (views.empty()) return 1;
                  const int32_t rect[4] = {0, 0, 288, 216};
                  std::memcpy(views[0]->viewRect, rect, sizeof rect);
                  views[0]->projection = 2;
                  views[0]->eyeDistance = 720.0;
                  // Counted before the export, because the start document has materials and views
                  // of its own. They are exported too, which is why the later checks expect double
                  // these numbers.
                  const size_t materialsBefore = FormatsMembersOf<CGMaterial>(model->materialGroup).size();
                  const size_t viewsBefore = views.size();

                  // File > Export > Zentora scene..., then File > Import > Zentora scene...
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdExportScene);
                  EXPECT_TRUE(fs::exists(file));
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportScene);
                  // One check after both commands is enough, since an error left by the export
                  // would still be pending here.
                  EXPECT_EQ(ErrAnyPending(), 0);

                  std::vector<CPolyList*> cubes = FormatsChildrenOf<CPolyList>(model->GetObjectRoot());
                  std::vector<CPolyMesh*> grids = FormatsChildrenOf<CPolyMesh>(model->GetObjectRoot());
                  EXPECT_EQ(cubes.size(), 2u);
                  EXPECT_EQ(grids.size(), 2u);
                  // The index 1 used below exists only if both counts are right, so a wrong count
                  // ends the test instead of reading past the vector.
                  if (cubes.size() != 2 || grids.size() != 2) return 1;
                  // Index 0 is the cube built above and index 1 the imported one, because an
                  // import adds its objects behind those already there.
                  CPolyList* back = cubes[1];
                  EXPECT_STREQ(back->GetNameText(), "Crate");
                  EXPECT_EQ(std::memcmp(back->localMatrix, placed, sizeof placed), 0);
                  EXPECT_EQ(FormatsMeshPoints(back->mesh, false), FormatsMeshPoints(cube->mesh, false));
                  EXPECT_EQ(FormatsFaces(back->mesh), FormatsFaces(cube->mesh));
                  // Its material is the imported copy of the orange one.
                  EXPECT_NE(back->GetMaterial(), material);
                  EXPECT_NE(back->GetMaterial(), nullptr);
                  EXPECT_EQ(FormatsColourOf(back->GetMaterial()), (std::vector<double>{1.0, 0.5, 0.0}));
                  EXPECT_STREQ(grids[1]->GetNameText(), "Sheet");
                  EXPECT_EQ(grids[1]->Rows(), 2);
                  EXPECT_EQ(grids[1]->Columns(), 3);
                  // Masked to the two cap bits, so that other options of the grid do not take part
                  // in the comparison.
                  EXPECT_EQ(grids[1]->Options() & (kGridStartCap | kGridEndCap), kGridStartCap);
                  EXPECT_EQ(FormatsMeshPoints(grids[1]->grid, true), FormatsMeshPoints(grid->grid, true));

                  std::vector<CPatchSurf*> hulls = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot());
                  EXPECT_EQ(hulls.size(), 2u);
                  if (hulls.size() != 2) return 1;
                  EXPECT_STREQ(hulls[1]->GetNameText(), "Hull");
                  EXPECT_EQ(hulls[1]->PartCount(), 2);
                  // The comparison is exact although the 0.1 * r * c terms have no exact binary
                  // form, so the file has to carry enough digits to give back the same doubles.
                  // The second loop condition keeps the index within the copy if its part count
                  // was wrong.
                  for (int32_t part = 0; part < 2 && part < hulls[1]->PartCount(); ++part)
                    EXPECT_EQ(FormatsPatchPoints(hulls[1]->PartGrid(part)), FormatsPatchPoints(hull->PartGrid(part)))
                        << part;

                  std::vector<CGMaterial*> materials = FormatsMembersOf<CGMaterial>(model->materialGroup);
                  // The copy of material i stands at materialsBefore + i, since the whole group is
                  // exported in order and added at the end in that order.
                  EXPECT_EQ(materials.size(), 2 * materialsBefore);
                  for (size_t i = 0; i < materialsBefore && materialsBefore + i < materials.size(); ++i)
                    EXPECT_EQ(FormatsColourOf(materials[materialsBefore + i]), FormatsColourOf(materials[i])) << i;

                  std::vector<CGLight*> lightsAfter = FormatsMembersOf<CGLight>(model->lightGroup);
                  EXPECT_EQ(lightsAfter.size(), 2 * lights.size());
                  if (lightsAfter.size() != 2 * lights.size()) return 1;
                  // The originals fill the indexes up to lights.size() - 1, so this is the copy of
                  // lights[0], the light that was given the warm colour.
                  ShaderEntry* copy = lightsAfter[lights.size()]->shader;
                  double colour[4] = {}, intensity = 0;
                  const int32_t copyColour[2] = {kShaderAttributeKind, copy->entryId + 1};
                  const int32_t copyIntensity[2] = {kShaderAttributeKind, copy->entryId + 2};
                  copy->GetAttribute(copyColour, colour);
                  copy->GetAttribute(copyIntensity, &intensity);
                  EXPECT_EQ(std::vector<double>(colour, colour + 3), (std::vector<double>{1.0, 0.75, 0.5}));
                  EXPECT_EQ(intensity, 2.0);
                  // A tolerance is needed here, unlike for the objects: the light record carries
                  // its frame as floats, so the doubles come back rounded.
                  for (int k = 0; k < 16; ++k)
                    EXPECT_NEAR(lightsAfter[lights.size()]->lightMatrix[k], lights[0]->lightMatrix[k], 1e-5) << k;

                  std::vector<CGView*> viewsAfter = FormatsMembersOf<CGView>(model->viewGroup);
                  EXPECT_EQ(viewsAfter.size(), 2 * viewsBefore);
                  if (viewsAfter.size() != 2 * viewsBefore) return 1;
                  // The first of the copied views, which belongs to views[0], the one whose
                  // window, projection and eye distance were set above.
                  CGView* view = viewsAfter[viewsBefore];
                  EXPECT_EQ(std::memcmp(view->viewMatrix, views[0]->viewMatrix, sizeof view->viewMatrix), 0);
                  EXPECT_EQ(view->eyeDistance, 720.0);
                  EXPECT_EQ(std::vector<int32_t>(view->viewRect, view->viewRect + 4), std::vector<int32_t>(rect, rect + 4));
                  return 0;
                }),
            0);
}

// Runs the same command three times: with a new picture, with the same file again, and with other
// contents under the same file name. After each import it compares what should agree: the name in
// the material's field and the files in the texture-map folder, and for the first two the shader's
// map as well.
TEST_F(FormatPluginsInProgramTest, APictureReadThroughThePluginBecomesTheMaterialsTexture) {
  const fs::path file = root / "tiles.ppm";
  {
    // Two by two: red, green over blue, white.
    std::ofstream out(file, std::ios::binary);
    // A binary pixmap: width and height, the largest sample value, then rows from the top with
    // red, green and blue for each pixel. The line starting with # is a comment that the reader
    // has to skip.
    out << "P6\n# tiles\n2 2\n255\n";
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    out.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  auto* material = model != nullptr ? dynamic_cast<CGMaterial*>(model->currentMaterial) : nullptr;
                  if (material == nullptr || material->shader == nullptr) return 1;
                  // The material starts without a map, so a value other than 0 after the command
                  // must come from this import.
                  EXPECT_EQ(material->shader->surface.textureMap, 0);
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportPicture);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  // Kept for the second import below, which must end with this very number.
                  const int32_t map = material->shader->surface.textureMap;
                  EXPECT_NE(map, 0);
                  std::string name, path;
                  MemHandle dib = 0;
                  EXPECT_EQ(GetTextureMapInfo(map, &name, &path, &dib), 1);
                  EXPECT_EQ(name, "tiles");
                  EXPECT_NE(dib, 0u);
                  if (dib == 0) return 1;
                  // A 24-bit bitmap: rows bottom-up, each padded to four bytes, blue, green, red.
                  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(dib));
                  int32_t header[3] = {};
                  std::memcpy(header, bytes, sizeof header);
                  // The first three numbers of a standard bitmap header are its size of 40 bytes,
                  // the width and the height. A positive height means that the rows are stored
                  // from the bottom up.
                  EXPECT_EQ(header[0], 40);
                  EXPECT_EQ(header[1], 2);
                  EXPECT_EQ(header[2], 2);
                  // Two pixels take 6 bytes and are padded to 8, so two rows make the 16 bytes
                  // behind the 40-byte header.
                  const std::vector<uint8_t> rows(bytes + 40, bytes + 40 + 16);
                  EXPECT_EQ(rows, (std::vector<uint8_t>{255, 0, 0, 255, 255, 255, 0, 0,  // blue, white
                                                        0, 0, 255, 0, 255, 0, 0, 0}));    // red, green
                  // The material names the map: the document keeps it.
                  char field[33] = {};
                  const int32_t key[2] = {kShaderAttributeKind, 0x7001000E};
                  EXPECT_NE(material->GetAttribute(key, field, -1), 0);
                  EXPECT_STREQ(field + kBitmapFieldNameAt, "tiles");
                  // A copy in the texture-map folder, for the document saved with it;
                  // ImageMagick reads it as the same two by two picture.
                  const fs::path kept = fs::path(MMapDirectory()) / "tiles.bmp";
                  EXPECT_TRUE(fs::exists(kept));
                  // Runs only where the identify tool is installed; elsewhere this part is skipped
                  // and the test can still pass.
                  if (std::system("command -v identify > /dev/null") == 0) {
                    const fs::path said = root / "identify.txt";
                    // The two corners asked for are red and white. With the rows upside down they
                    // would be blue and green, and with the colour order reversed the first would
                    // be blue. The path is quoted for the shell, and error output goes into the
                    // same file so that it appears in a failure message.
                    const std::string command = "identify -format '%m %w %h %[pixel:p{0,0}] %[pixel:p{1,1}]' '" +
                                                kept.string() + "' > '" + said.string() + "' 2>&1";
                    EXPECT_EQ(std::system(command.c_str()), 0);
                    std::ifstream in(said);
                    const std::string text((std::istreambuf_iterator<char>(in)), {});
                    // Only the start of the format name is compared, so a variant such as BMP3 is
                    // accepted too.
                    EXPECT_EQ(text.rfind("BMP", 0), 0u) << text;
                    EXPECT_NE(text.find(" 2 2 srgb(255,0,0) srgb(255,255,255)"), std::string::npos) << text;
                  }
                  // The same picture again is the same map: no second copy, no second
                  // picture kept.
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportPicture);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  EXPECT_NE(material->GetAttribute(key, field, -1), 0);
                  EXPECT_STREQ(field + kBitmapFieldNameAt, "tiles");
                  EXPECT_EQ(material->shader->surface.textureMap, map);
                  EXPECT_FALSE(fs::exists(fs::path(MMapDirectory()) / "tiles 2.bmp"));
                  // Another picture of the same name takes a name no file there has.
                  {
                    std::ofstream out(file, std::ios::binary);
                    // The file is overwritten in place, so the name is the same while the picture
                    // is now 2 x 1 with other pixels. Reusing the map by name alone would leave
                    // the material with the old picture.
                    out << "P6\n2 1\n255\n";
                    const unsigned char pixels[6] = {1, 2, 3, 4, 5, 6};
                    out.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
                  }
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportPicture);
                  EXPECT_NE(material->GetAttribute(key, field, -1), 0);
                  EXPECT_STREQ(field + kBitmapFieldNameAt, "tiles 2");
                  EXPECT_TRUE(fs::exists(fs::path(MMapDirectory()) / "tiles 2.bmp"));
                  return 0;
                }),
            0);
}

// Save a Copy puts the texture maps of the document's materials beside the copy: the
// picture imported as the material's texture goes along byte for byte, and the
// document keeps its own file.
TEST_F(FormatPluginsInProgramTest, SaveACopyTakesTheMaterialsTextureMapsAlong) {
  const fs::path file = root / "bricks.ppm";
  {
    // The inner block closes the stream before the program reads the file; otherwise part of it
    // could still be in the stream's buffer.
    std::ofstream out(file, std::ios::binary);
    out << "P6\n2 1\n255\n";
    const unsigned char pixels[6] = {200, 10, 10, 10, 200, 10};
    out.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  // An otherwise empty folder, so that its entries can be counted after the copy is saved.
  const fs::path folder = root / "handed over";
  fs::create_directories(folder);
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  if (document == nullptr) return 1;
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportPicture);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  const fs::path map = fs::path(MMapDirectory()) / "bricks.bmp";
                  EXPECT_TRUE(fs::exists(map));
                  // The list gives file names without their folder, and it has one entry because
                  // one picture was imported.
                  EXPECT_EQ(DocTextureFileNames(document), std::vector<std::string>{"bricks.bmp"});
                  // Remembered to show that saving a copy leaves the document's own file state as
                  // it was and does not tie the document to the copy.
                  const int32_t hadFile = DocHasFile(document);
                  WinTestQueueFileAnswer((folder / "scene.ztx").string());
                  document->HandleCommand(8);  // Save a Copy
                  EXPECT_EQ(ErrAnyPending(), 0);
                  EXPECT_TRUE(fs::exists(folder / "scene.ztx"));
                  const fs::path copied = folder / "bricks.bmp";
                  EXPECT_TRUE(fs::exists(copied));
                  // Reads a whole file in binary mode. A file that cannot be opened reads as an
                  // empty string, so two such files would compare equal; the check that the copied
                  // bytes are not empty rules that out.
                  auto bytes = [](const fs::path& p) {
                    std::ifstream in(p, std::ios::binary);
                    return std::string((std::istreambuf_iterator<char>(in)), {});
                  };
                  EXPECT_EQ(bytes(copied), bytes(map));
                  EXPECT_FALSE(bytes(copied).empty());
                  EXPECT_EQ(DocHasFile(document), hadFile);
                  // Nothing half written beside them.
                  int32_t entries = 0;
                  // Counts directory entries: the path of an entry is not empty, so each adds 1.
                  // The scene and the one bitmap make 2, and a temporary file left behind would
                  // make 3.
                  for (const auto& e : fs::directory_iterator(folder)) entries += e.path().empty() ? 0 : 1;
                  EXPECT_EQ(entries, 2);
                  return 0;
                }),
            0);
}

// The host's scene sink as an import plug-in drives it: one object per group whose
// geometry is one grid or one face list, names cut to 63 characters, groups of mixed
// geometry making nothing, and the host's own order of the categories.
TEST_F(FormatPluginsInProgramTest, TheHostsSceneSinkMakesOneObjectPerGroupOfOneMesh) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  void* sink = nullptr;
                  // The test takes the plug-in's place: it asks the session for a scene sink and
                  // drives it with the calls a reader would make. An answer of 0 means success,
                  // and the instance has to be given back with Release at the end.
                  EXPECT_EQ(RuvCreateInstance(PluginSession(), &kSceneClass, &kSceneSinkInterface, &sink), 0u);
                  if (sink == nullptr) return 1;
                  // The first thing in the instance is a pointer to its table of operations, hence
                  // the double step through the pointer. Each operation is then called with the
                  // instance as its first argument.
                  const auto* ops = *static_cast<const SceneSinkOps* const*>(sink);
                  int32_t order[4] = {};
                  EXPECT_EQ(ops->GetSceneOrder(sink, order), 0u);
                  EXPECT_EQ(std::vector<int32_t>(order, order + 4), (std::vector<int32_t>{1, 3, 2, 4}));
                  const double points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
                  const int32_t faces[6] = {-1, 0, 1, 2, 3, -2};
                  // Four points and six face entries; the second number counts the two markers as
                  // well as the four vertex numbers.
                  const PolyMeshDesc quad{4, points, 6, faces, nullptr, nullptr};
                  const PointGridDesc sheet{2, 2, points, nullptr, nullptr};
                  // Objects of these kinds may already be in the model, so the later checks are
                  // made against these counts and not against fixed numbers.
                  const size_t lists = FormatsChildrenOf<CPolyList>(model->GetObjectRoot()).size();
                  const size_t grids = FormatsChildrenOf<CPolyMesh>(model->GetObjectRoot()).size();
                  const std::string longName(100, 'n');
                  EXPECT_EQ(ops->BeginScene(sink), 0u);
                  // A face list alone, named at length.
                  EXPECT_EQ(ops->BeginGroup(sink), 0u);
                  EXPECT_EQ(ops->SetName(sink, longName.c_str()), 0u);
                  EXPECT_EQ(ops->AddPolygonMesh(sink, &quad), 0u);
                  EXPECT_EQ(ops->EndGroup(sink, nullptr), 0u);
                  // A grid with both caps.
                  EXPECT_EQ(ops->BeginGroup(sink), 0u);
                  EXPECT_EQ(ops->SetCaps(sink, 1, 1, nullptr, nullptr), 0u);
                  EXPECT_EQ(ops->AddPointGrid(sink, &sheet), 0u);
                  EXPECT_EQ(ops->EndGroup(sink, nullptr), 0u);
                  // A grid and a face list together make nothing; a null descriptor is refused.
                  EXPECT_EQ(ops->BeginGroup(sink), 0u);
                  EXPECT_EQ(ops->AddPointGrid(sink, &sheet), 0u);
                  EXPECT_EQ(ops->AddPolygonMesh(sink, &quad), 0u);
                  // The refusal concerns this one call: the group stays open, and ending it still
                  // answers 0.
                  EXPECT_EQ(ops->AddPolygonMesh(sink, nullptr), kRuvMissingObject);
                  EXPECT_EQ(ops->EndGroup(sink, nullptr), 0u);
                  EXPECT_EQ(ops->EndScene(sink), 0u);
                  // The objects belong to the model by now and are looked up there after the sink
                  // is gone; ops must not be used beyond this line.
                  ops->Release(sink);
                  std::vector<CPolyList*> madeLists = FormatsChildrenOf<CPolyList>(model->GetObjectRoot());
                  std::vector<CPolyMesh*> madeGrids = FormatsChildrenOf<CPolyMesh>(model->GetObjectRoot());
                  // Three groups were sent, but each count grows by one: the group with a grid and
                  // a face list together must add to neither.
                  EXPECT_EQ(madeLists.size(), lists + 1);
                  EXPECT_EQ(madeGrids.size(), grids + 1);
                  if (madeLists.size() != lists + 1 || madeGrids.size() != grids + 1) return 1;
                  EXPECT_EQ(std::string(madeLists.back()->GetNameText()), longName.substr(0, 63));
                  EXPECT_EQ(madeGrids.back()->Options() & (kGridStartCap | kGridEndCap), kGridStartCap | kGridEndCap);
                  return 0;
                }),
            0);
}

// Patch grids through the host's sink: spans below cubic are raised (a bilinear patch
// becomes the bicubic one with its points at thirds), the grids of one group make one
// surface of as many parts (capped when the group says so), and grids that are not
// whole spans are refused.
TEST_F(FormatPluginsInProgramTest, TheHostsSceneSinkMakesPatchSurfacesOfCubicSpans) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  void* sink = nullptr;
                  EXPECT_EQ(RuvCreateInstance(PluginSession(), &kSceneClass, &kSceneSinkInterface, &sink), 0u);
                  if (sink == nullptr) return 1;
                  const auto* ops = *static_cast<const SceneSinkOps* const*>(sink);
                  // Corners (0,0,0) (3,0,0) / (0,3,0) (3,3,3): the point at (s, t) is (3s, 3t, 3st).
                  const double corners[12] = {0, 0, 0, 3, 0, 0, 0, 3, 0, 3, 3, 3};
                  // Two by two points of degree 1 in both directions, which is one span each way.
                  const PatchGridDesc bilinear{2, 2, 1, 1, corners, nullptr};
                  const double nan = std::nan("");
                  // The number that is not finite is the very last coordinate, so a check of the
                  // first point or two would not find it.
                  const double bad[12] = {0, 0, 0, 3, 0, 0, 0, 3, 0, 3, 3, nan};
                  // Room for 5 * 5 points of three values, enough for the largest descriptor
                  // below, so a refusal is due to the counts or the degree and not to a short
                  // array.
                  const double many[75] = {};
                  struct Refused {
                    const char* what;
                    PatchGridDesc desc;
                  };
                  // A direction consists of whole spans when its count less one is a multiple of
                  // the degree. For 5 points of degree 3, 4 is no multiple of 3, so that grid is
                  // refused. The grid of degree 4 does have whole spans, but its degree is above
                  // cubic.
                  const Refused refused[] = {
                      {"degree 4", {5, 5, 4, 4, many, nullptr}},
                      {"not whole spans", {5, 4, 3, 3, many, nullptr}},
                      {"no points", {4, 4, 3, 3, nullptr, nullptr}},
                      {"a point not a number", {2, 2, 1, 1, bad, nullptr}},
                  };
                  const size_t before = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot()).size();
                  EXPECT_EQ(ops->BeginScene(sink), 0u);
                  EXPECT_EQ(ops->BeginGroup(sink), 0u);
                  EXPECT_EQ(ops->SetCaps(sink, 1, 1, nullptr, nullptr), 0u);
                  EXPECT_EQ(ops->AddPatchGrid(sink, &bilinear), 0u);
                  EXPECT_EQ(ops->AddPatchGrid(sink, &bilinear), 0u);
                  // These calls come between two good grids and the end of the group, so the part
                  // count of 2 below also shows that a refused grid leaves nothing behind and does
                  // not spoil the group.
                  for (const Refused& r : refused) EXPECT_EQ(ops->AddPatchGrid(sink, &r.desc), kRuvMissingObject) << r.what;
                  EXPECT_EQ(ops->AddPatchGrid(sink, nullptr), kRuvMissingObject);
                  EXPECT_EQ(ops->EndGroup(sink, nullptr), 0u);
                  EXPECT_EQ(ops->EndScene(sink), 0u);
                  ops->Release(sink);
                  std::vector<CPatchSurf*> made = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot());
                  EXPECT_EQ(made.size(), before + 1);
                  if (made.size() != before + 1) return 1;
                  EXPECT_EQ(made.back()->PartCount(), 2);
                  EXPECT_NE(made.back()->surfaceFlags & kPatchSurfCaps, 0);
                  const std::vector<double> got = FormatsPatchPoints(made.back()->controlGrid);
                  // Raising 2 x 2 points of degree 1 to cubic gives 4 x 4 points with steps of 3:
                  // one span needs degree + 1 points in each direction.
                  EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 4), (std::vector<double>{4, 4, 3, 3}));
                  // Four leading counts and 16 points of three values. Another size would make the
                  // index in the loops below wrong.
                  if (got.size() != 4 + 48) return 1;
                  for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) {
                      // Control point (i, j) lies at s = j / 3 and t = i / 3, and putting that
                      // into (3s, 3t, 3st) gives (j, i, i * j / 3). For i = 2 and j = 1 this is
                      // (1, 2, 0.667). The thirds are rounded, hence the small tolerance.
                      const double want[3] = {double(j), double(i), i * j / 3.0};
                      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[4 + (i * 4 + j) * 3 + k], want[k], 1e-12) << i << j << k;
                    }
                  return 0;
                }),
            0);
}

TEST_F(FormatPluginsInProgramTest, DamagedFilesAreRefusedWithTheReadersCode) {
  struct Case {
    const char* name;
    const char* bytes;
    uint32_t scene;  // the scene reader's answer
    uint32_t picture;  // any picture reader's answer
  };
  // A file without a reader's own header is not recognised by it, while damage after a good header
  // is a failure for good. The mesh with one vertex whose face names vertex 7 is well formed as
  // text; there the host refuses the call, and its answer comes through as the result. Both the
  // scene and the picture import are tried on each file.
  const Case cases[] = {
      {"not ours", "hello there\n", kFormatNotRecognised, kFormatNotRecognised},
      {"scene with an unknown call", "ZSCENE 1\nbegin\nwobble 3\nend\n", kFormatFailedForGood, kFormatNotRecognised},
      {"mesh cut short", "ZSCENE 1\nbegin\ngroup\nmesh 3 4 0 0 1 2\nendgroup\nend\n", kFormatFailedForGood,
       kFormatNotRecognised},
      {"mesh naming a missing vertex", "ZSCENE 1\nbegin\ngroup\nmesh 1 3 0 0 0 0 0 -1 7 -2\nendgroup\nend\n",
       kRuvMissingObject, kFormatNotRecognised},
      {"pixmap cut short", "P6\n4 4\n255\nabc", kFormatNotRecognised, kFormatFailedForGood},
      {"pixmap of a huge side", "P6\n99999999 1\n255\n", kFormatNotRecognised, kFormatFailedForGood},
  };
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  int32_t n = 0;
                  for (const Case& c : cases) {
                    const fs::path file = root / ("damaged" + std::to_string(n++));
                    std::ofstream(file, std::ios::binary) << c.bytes;
                    EXPECT_EQ(VextImportScene(file.string().c_str(), 0, 1), c.scene) << c.name;
                    // Starts at 1 so that the check for 0 shows that a failed import clears the
                    // handle and does not merely leave it alone.
                    MemHandle picture = 1;
                    EXPECT_EQ(VextImportAnyImage(file.string().c_str(), &picture), c.picture) << c.name;
                    EXPECT_EQ(picture, 0u) << c.name;
                  }
                  // From the menu the reader's failure is the application's error (an
                  // import that failed for good: class 17, code 6) and the program runs on.
                  const fs::path damaged = root / "damaged.zsn";
                  // Uses the scene with the unknown call, whose header is good, so the reader
                  // accepts the file and then fails inside it.
                  std::ofstream(damaged, std::ios::binary) << cases[1].bytes;
                  WinTestQueueFileAnswer(damaged.string());
                  GetActiveDocument()->HandleCommand(kCmdImportScene);
                  ErrRecord record{};
                  EXPECT_NE(ErrGet(17, &record), 0);
                  EXPECT_EQ(record.code, 6);
                  // Clears the expected error, so that it does not stay pending for the rest of
                  // the program's run.
                  ResetErrorHandler(17);
                  // A reader or writer number past the list is refused.
                  MemHandle picture = 0;
                  // Each list has one format, so 0 is the only valid number; 5 and, for the
                  // writer, 3 are past the end.
                  EXPECT_EQ(VextImportFile("x.ppm", 5, &picture), kFormatNoReader);
                  EXPECT_EQ(VextExportScene((root / "x.zsn").string().c_str(), 3, nullptr), kFormatNoWriter);
                  return 0;
                }),
            0);
}


// ---- Primitives and curves ----

std::string FormatsHex(const std::string& text) {
  // Writes each byte as two lower-case digits, the high half first: "Box" becomes 426f78. The
  // scene files here carry names in this form, which keeps a blank in a name from splitting the
  // line.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Read as unsigned char, because a negative char would make c >> 4 a negative index for bytes
  // above 127.
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Copies count doubles starting at an address. The arc check uses it to read neighbouring fields
// in one go, so the fields from that address on must be doubles lying next to each other.
std::vector<double> FormatsValues(const double* values, size_t count) { return {values, values + count}; }

// What makes an object the same one again: its kind, name, matrix and shape.
std::vector<double> FormatsShapeOf(CGObj* object) {
  // The vector begins with the 16 matrix values, then the characters of the name as numbers and
  // the type tag. What follows depends on the kind; an object that matches no branch below is
  // compared by matrix, name and tag alone.
  std::vector<double> out(object->localMatrix, object->localMatrix + 16);
  const char* name = object->GetNameText();
  for (const char* c = name != nullptr ? name : ""; *c != 0; ++c) out.push_back(*c);
  out.push_back(static_cast<double>(object->GetTag()));
  if (auto* surface = dynamic_cast<CPatchSurf*>(object)) {
    // The caps are recorded as 0 or 1 and the other surface flags are left out, so those may
    // differ between a surface and its copy.
    out.push_back((surface->surfaceFlags & kPatchSurfCaps) != 0 ? 1 : 0);
    for (int32_t part = 0; part < surface->PartCount(); ++part) {
      const std::vector<double> grid = FormatsPatchPoints(surface->PartGrid(part));
      out.insert(out.end(), grid.begin(), grid.end());
      const void* g = MemHandleDref(surface->PartGrid(part));
      // A grid may hold a handle to its parameters, and 0 means that it has none. A grid with
      // parameters therefore gives a longer vector than one without, and losing them on the way
      // makes the comparison fail.
      const MemHandle knots = RecordGet<uint32_t>(g, kPatchOffKnots);
      if (knots != 0) {
        const auto* k = static_cast<const double*>(MemHandleDref(knots));
        // Each direction has one value more than its count, which gives the + 2. The seven values
        // that the test stores with the disk have to agree with this length.
        out.insert(out.end(), k, k + PatchCountU(g) + PatchCountV(g) + 2);
      }
    }
  } else if (auto* ngon = dynamic_cast<CNgon*>(object)) {
    out.push_back(ngon->Sides());
    out.insert(out.end(), ngon->first, ngon->first + 2);
    out.insert(out.end(), ngon->frame, ngon->frame + 16);
  } else if (auto* rect = dynamic_cast<CRectangle*>(object)) {
    out.insert(out.end(), {rect->x0, rect->y0, rect->x1, rect->y1});
    out.insert(out.end(), rect->frame, rect->frame + 16);
  } else if (auto* arc = dynamic_cast<CArc*>(object)) {
    // The geometry is read as a plain run of doubles, its length taken from its size. This holds
    // only as long as the structure consists of doubles; a field of another type would be read
    // wrongly.
    const auto* g = reinterpret_cast<const double*>(&arc->geom);
    out.insert(out.end(), g, g + sizeof arc->geom / sizeof(double));
  } else if (auto* curve = dynamic_cast<CBezier*>(object)) {
    const CurveData data(MemHandleDref(curve->curveData));
    out.insert(out.end(), {double(data.Degree()), double(data.Count()), double(data.Dimension())});
    // The number of values in a point is the curve's dimension, so the run is count times
    // dimension long, and the product is formed in 64 bits.
    out.insert(out.end(), data.Points(), data.Points() + int64_t{data.Count()} * data.Dimension());
  }
  return out;
}

// The corner points of a patch grid's bounds: min x, y, z, max x, y, z.
std::vector<double> FormatsGridBox(MemHandle grid) {
  const std::vector<double> p = FormatsPatchPoints(grid);
  // The box starts inside out, so the first point replaces all six values. A grid without points
  // would leave these limits as they are.
  std::vector<double> box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  // Starts at 4 to step over the rows, columns and steps, and takes three values a point, so it
  // suits grids whose points have three values. The box is that of the control points, not of the
  // surface itself.
  for (size_t i = 4; i + 2 < p.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      box[k] = std::min(box[k], p[i + k]);
      box[3 + k] = std::max(box[3 + k], p[i + k]);
    }
  return box;
}

// Every primitive and curve call of the scene interface, written as the shipped
// scene format writes it, comes in as the object it names; exported through the
// plug-in and read back, each object comes back the same.
TEST_F(FormatPluginsInProgramTest, EachPrimitiveAndCurveComesBackThroughThePlugin) {
  // One line of a scene file with the tag and the shape it must lead to. The check receives a
  // plain CGObj and casts it without a test, so it may be called only after the tag has been found
  // right.
  struct Kind {
    const char* name;
    const char* call;  // the line of the scene file
    TypeTag tag;
    std::function<void(CGObj*)> check;
  };
  const double k = 0.5;
  // The calls do not all measure alike. A box gets full sizes, so 2 1 0.5 reaches from -1 to 1 in
  // x, and so does an ellipse, while a sphere gets radii. A cone of 4 reaches from -2 to 2 in y,
  // but a cylinder of 4 from -4 to 4. The order of the table matters too: the test below takes the
  // disk by its index, 5.
  const Kind kinds[] = {
      {"Box", "box 2 1 0.5", kTagPatchSurf,
       [](CGObj* o) {
         auto* s = static_cast<CPatchSurf*>(o);
         EXPECT_NE(s->surfaceFlags & kPatchSurfCaps, 0);
         EXPECT_EQ(FormatsGridBox(s->controlGrid), (std::vector<double>{-1, -0.5, -0.25, 1, 0.5, 0.25}));
         const std::vector<double> grid = FormatsPatchPoints(s->controlGrid);
         // Four rows by 13 columns: 13 = 4 * 3 + 1 points are four cubic spans, one for each side
         // on the way round the box.
         EXPECT_EQ(std::vector<double>(grid.begin(), grid.begin() + 2), (std::vector<double>{4, 13}));
       }},
      {"Sphere", "sphere 1 2 3", kTagPatchSurf,
       [](CGObj* o) {
         auto* s = static_cast<CPatchSurf*>(o);
         EXPECT_EQ(s->surfaceFlags & kPatchSurfCaps, 0);
         EXPECT_EQ(FormatsGridBox(s->controlGrid), (std::vector<double>{-1, -2, -3, 1, 2, 3}));
       }},
      {"Cone", "cone 4 1 2", kTagPatchSurf,
       [](CGObj* o) {
         EXPECT_EQ(FormatsGridBox(static_cast<CPatchSurf*>(o)->controlGrid),
                   (std::vector<double>{-1, -2, -2, 1, 2, 2}));
       }},
      {"Cylinder", "cylinder 4 1 2", kTagPatchSurf,
       [](CGObj* o) {
         EXPECT_EQ(FormatsGridBox(static_cast<CPatchSurf*>(o)->controlGrid),
                   (std::vector<double>{-1, -4, -2, 1, 4, 2}));
       }},
      {"Torus", "torus 1 1 1 0.25", kTagPatchSurf,
       [](CGObj* o) {
         // A tube of radius 0.25 about a ring of radius 0.75.
         const std::vector<double> box = FormatsGridBox(static_cast<CPatchSurf*>(o)->controlGrid);
         EXPECT_NEAR(box[3], 1.0, 1e-12);
         EXPECT_NEAR(box[4], 0.25, 1e-12);
       }},
      {"Disk", "disk 2 3", kTagPatchSurf,
       [](CGObj* o) {
         EXPECT_EQ(FormatsGridBox(static_cast<CPatchSurf*>(o)->controlGrid), (std::vector<double>{-2, 0, -3, 2, 0, 3}));
       }},
      {"Hexagon", "ngon 2 6", kTagNgon,
       [](CGObj* o) {
         auto* n = static_cast<CNgon*>(o);
         EXPECT_EQ(n->Sides(), 6);
         EXPECT_EQ(n->GetRadius(), 2.0);
       }},
      {"Card", "rectangle 0 0 3 2", kTagRect,
       [](CGObj* o) {
         auto* r = static_cast<CRectangle*>(o);
         EXPECT_EQ(r->x1 - r->x0, 3.0);
         // Here y0 is the upper edge, so the height is y0 - y1 and not the other way round.
         EXPECT_EQ(r->y0 - r->y1, 2.0);
       }},
      {"Oval", "ellipse 2 1 0 0", kTagArc,
       [](CGObj* o) {
         auto* a = static_cast<CArc*>(o);
         EXPECT_EQ(a->geom.radiusA, 1.0);
         EXPECT_EQ(a->geom.radiusB, 0.5);
         // The sweep of a full ellipse is this six-figure constant, compared exactly; 2 * pi in
         // full double precision would not be equal to it.
         EXPECT_EQ(a->geom.sweep, 6.28318);
       }},
      {"Bow", "arc 1.5 0.5 2", kTagArc,
       [](CGObj* o) {
         auto* a = static_cast<CArc*>(o);
         // Four doubles in a row from radiusA on: the call's single radius fills both radii, and
         // its other two numbers follow unchanged.
         EXPECT_EQ(FormatsValues(&a->geom.radiusA, 4), (std::vector<double>{1.5, 1.5, 0.5, 2}));
       }},
      {"Swoop", "bezier 0 7 3 3 0 0 0 1 2 0 2 2 0 3 0 0 4 -2 0 5 -2 1 6 0 1", kTagBezier,
       [k](CGObj* o) {
         const CurveData data(MemHandleDref(static_cast<CBezier*>(o)->curveData));
         EXPECT_EQ(data.Count(), 7);
         EXPECT_EQ(data.Degree(), 3);
         // Point 6 is the last of the seven. It can be right only if the earlier points were read
         // with three values each.
         EXPECT_EQ(FormatsValues(data.Point(6), 3), (std::vector<double>{6, 0, 1}));
         (void)k;
       }},
  };
  const fs::path written = root / "kinds.zsn";
  const fs::path exported = root / "kinds-again.zsn";
  {
    std::ofstream out(written, std::ios::binary);
    out << "ZSCENE 1\nbegin\n";
    int n = 0;
    for (const Kind& kind : kinds) {
      // The running number becomes the x translation, so object i is expected at x = i. The test
      // checks this to see that the objects arrive in the order of the file and that each has its
      // own transform.
      out << "group\nname " << FormatsHex(kind.name) << "\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 " << n++
          << " 0.5 -2 1\n" << kind.call << "\nendgroup\n";
    }
    out << "end\n";
  }
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  const size_t before = FormatsChildrenOf<CGObj>(model->GetObjectRoot()).size();
                  WinTestQueueFileAnswer(written.string());
                  document->HandleCommand(kCmdImportScene);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  std::vector<CGObj*> made = FormatsChildrenOf<CGObj>(model->GetObjectRoot());
                  EXPECT_EQ(made.size(), before + std::size(kinds));
                  if (made.size() != before + std::size(kinds)) return 1;
                  // Drops the objects that were there before, so that made[i] and kinds[i] speak
                  // of the same object from here on.
                  made.erase(made.begin(), made.begin() + static_cast<ptrdiff_t>(before));
                  for (size_t i = 0; i < made.size(); ++i) {
                    SCOPED_TRACE(kinds[i].name);
                    EXPECT_EQ(made[i]->GetTag(), kinds[i].tag);
                    EXPECT_STREQ(made[i]->GetNameText(), kinds[i].name);
                    EXPECT_EQ(made[i]->localMatrix[12], static_cast<double>(i));
                    // A wrong kind has already been reported by the tag check above; running the
                    // shape check on it would cast it to a class it is not.
                    if (made[i]->GetTag() == kinds[i].tag) kinds[i].check(made[i]);
                  }
                  // Parameters kept with a grid go out and come back with it.
                  const MemHandle disk = static_cast<CPatchSurf*>(made[5])->controlGrid;
                  const MemHandle knots = MemNewHandle(8 * 7);
                  // Two rising runs, 0 to 1 in two values and 0 to 1 in five, which makes the
                  // seven doubles allocated above. The uneven values 0.25 to 0.75 cannot be
                  // mistaken for plain whole-number parameters.
                  const double runs[7] = {0, 1, 0, 0.25, 0.5, 0.75, 1};
                  std::memcpy(MemHandleDref(knots), runs, sizeof runs);
                  RecordPut<uint32_t>(MemHandleDref(disk), kPatchOffKnots, knots);

                  WinTestQueueFileAnswer(exported.string());
                  document->HandleCommand(kCmdExportScene);
                  WinTestQueueFileAnswer(exported.string());
                  document->HandleCommand(kCmdImportScene);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  // Each object again after the first ones, in the same order.
                  std::vector<CGObj*> again;
                  // The export also writes what the document held before, and the import brings
                  // that in a second time. An object therefore counts only if it is not one of the
                  // first imports and has a name from the table. The child order is kept, so
                  // again[i] pairs with made[i].
                  for (CGObj* o : FormatsChildrenOf<CGObj>(model->GetObjectRoot()))
                    if (std::find(made.begin(), made.end(), o) == made.end() && o->GetNameText() != nullptr &&
                        std::any_of(std::begin(kinds), std::end(kinds),
                                    [o](const Kind& kind) { return std::strcmp(kind.name, o->GetNameText()) == 0; }))
                      again.push_back(o);
                  EXPECT_EQ(again.size(), std::size(kinds));
                  if (again.size() != std::size(kinds)) return 1;
                  for (size_t i = 0; i < again.size(); ++i)
                    EXPECT_EQ(FormatsShapeOf(again[i]), FormatsShapeOf(made[i])) << kinds[i].name;
                  return 0;
                }),
            0);
}

// A surface made as a primitive says so to the plug-in before its facets: a sphere
// sends its three radii, a cube its three sizes.
TEST_F(FormatPluginsInProgramTest, PrimitiveSurfacesSendTheirPrimitiveFirst) {
  const fs::path file = root / "primitive.zsn";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  // A 4 x 4 grid spanning 1.5 across, 0.75 down and 0.9 deep.
                  auto* ball = CObject::New<CPatchSurf>();
                  ball->InitPatchSurf(model->GetObjectRoot(), FormatsPatchGrid(4, 4, 0.0));
                  // The kind is set by hand on an ordinary bent grid. The export must go by this
                  // field and take the sizes from the grid's extent, so the numbers in the file
                  // can be worked out from the points.
                  ball->primitiveKind = kPrimitiveSphere;
                  auto* crate = CObject::New<CPatchSurf>();
                  crate->InitPatchSurf(model->GetObjectRoot(), FormatsPatchGrid(4, 4, 0.0));
                  crate->primitiveKind = kPrimitiveCube;
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdExportScene);
                  std::ifstream in(file);
                  const std::string text((std::istreambuf_iterator<char>(in)), {});
                  // The sphere gets half the extent in each direction (1.5 / 2 = 0.75, 0.375,
                  // 0.45) and the box below the full one. The newline in front ties the match to
                  // the start of a line. The last number may go on after the text searched for, as
                  // 0.1 * 3 * 3 is not exactly 0.9 in binary.
                  const size_t sphere = text.find("\nsphere 0.75 0.375 0.45");
                  const size_t box = text.find("\nbox 1.5 0.75 0.9");
                  EXPECT_NE(sphere, std::string::npos) << text;
                  EXPECT_NE(box, std::string::npos) << text;
                  // Its facets follow in its own group; its control grid does not go as
                  // well, or a reader would make the surface twice.
                  EXPECT_NE(text.find("\ngrid ", sphere), std::string::npos);
                  EXPECT_EQ(text.find("\npatch "), std::string::npos) << text;
                  return 0;
                }),
            0);
}

// A sphere and a cube the program made go out through the plug-in as their primitive
// with their facets, not their own grids besides, so each comes back as one surface
// of the same extent, not two laid over each other; the cube keeps its caps.
TEST_F(FormatPluginsInProgramTest, PrimitiveSurfacesComeBackOnceNotDoubled) {
  const fs::path file = root / "solids.zsn";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  const size_t before = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot()).size();
                  // The cube's centre is moved to x = 5 before it is made, so the two solids stand
                  // apart. A sphere and a cube are taken because one has caps and the other has
                  // not.
                  EXPECT_EQ(RunScript("real c[3]; CreateSphere(c, 1.5); c[0] = 5.0; CreateCube(c, 2.0);"), 0);
                  std::vector<CPatchSurf*> made = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot());
                  EXPECT_EQ(made.size(), before + 2);
                  if (made.size() != before + 2) return 1;
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdExportScene);
                  std::ifstream in(file);
                  const std::string text((std::istreambuf_iterator<char>(in)), {});
                  EXPECT_EQ(text.find("\npatch "), std::string::npos) << text.substr(0, 400);
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportScene);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  std::vector<CPatchSurf*> again;
                  // Whatever was not made by the script counts as imported. The check for exactly
                  // 2 therefore also needs a start document without patch surfaces of its own, as
                  // those would be counted as well.
                  for (CPatchSurf* s : FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot()))
                    if (std::find(made.begin(), made.end(), s) == made.end()) again.push_back(s);
                  EXPECT_EQ(again.size(), 2u);
                  if (again.size() != 2u) return 1;
                  for (CPatchSurf* s : again) {
                    EXPECT_EQ(s->PartCount(), 1) << "one grid, not the primitive and the grid again";
                    // The same extent as the surface it came from.
                    const bool capped = (s->surfaceFlags & kPatchSurfCaps) != 0;
                    CPatchSurf* source = nullptr;
                    // Paired by name, so this test does not depend on the order in which the
                    // surfaces come back.
                    for (CPatchSurf* m : made)
                      if (std::strcmp(m->GetNameText(), s->GetNameText()) == 0) source = m;
                    EXPECT_NE(source, nullptr) << s->GetNameText();
                    if (source == nullptr) continue;
                    // Both boxes are taken from the control points alone; the objects' matrices
                    // are not compared here.
                    const std::vector<double> a = FormatsGridBox(s->controlGrid), b = FormatsGridBox(source->controlGrid);
                    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(a[i] - b[i], 0.0, 1e-9) << s->GetNameText() << " " << i;
                    // Works in both directions: the cube's copy must have caps, and the sphere's
                    // copy must not have gained any.
                    EXPECT_EQ(capped, source->primitiveKind == kPrimitiveCube) << s->GetNameText();
                  }
                  return 0;
                }),
            0);
}

// Caps the reader sets outside any group hold, at the end of the import, for every
// object it made: the surface closes its ends, the vertex grid takes both cap options.
TEST_F(FormatPluginsInProgramTest, SceneCapsOutsideAnyGroupCapEveryImportedObject) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  void* sink = nullptr;
                  EXPECT_EQ(RuvCreateInstance(PluginSession(), &kSceneClass, &kSceneSinkInterface, &sink), 0u);
                  if (sink == nullptr) return 1;
                  const auto* ops = *static_cast<const SceneSinkOps* const*>(sink);
                  const double points[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
                  const PointGridDesc sheet{2, 2, points, nullptr, nullptr};
                  const size_t grids = FormatsChildrenOf<CPolyMesh>(model->GetObjectRoot()).size();
                  const size_t surfaces = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot()).size();
                  EXPECT_EQ(ops->BeginScene(sink), 0u);
                  EXPECT_EQ(ops->BeginGroup(sink), 0u);
                  EXPECT_EQ(ops->AddPointGrid(sink, &sheet), 0u);
                  EXPECT_EQ(ops->EndGroup(sink, nullptr), 0u);
                  EXPECT_EQ(ops->BeginGroup(sink), 0u);
                  // A sphere gets no caps of its own, as the test of the primitives checks, so the
                  // flag found on it at the end must come from the call made for the whole scene.
                  EXPECT_EQ(ops->AddSphere(sink, 1.0, 1.0, 1.0), 0u);
                  EXPECT_EQ(ops->EndGroup(sink, nullptr), 0u);
                  // The place of this call is the point of the test: after the last EndGroup and
                  // before EndScene it belongs to no group. The same call inside a group applies
                  // to that group, as in the sink tests above.
                  EXPECT_EQ(ops->SetCaps(sink, 1, 1, nullptr, nullptr), 0u);
                  EXPECT_EQ(ops->EndScene(sink), 0u);
                  ops->Release(sink);
                  const std::vector<CPolyMesh*> madeGrids = FormatsChildrenOf<CPolyMesh>(model->GetObjectRoot());
                  const std::vector<CPatchSurf*> madeSurfaces = FormatsChildrenOf<CPatchSurf>(model->GetObjectRoot());
                  EXPECT_EQ(madeGrids.size(), grids + 1);
                  EXPECT_EQ(madeSurfaces.size(), surfaces + 1);
                  if (madeGrids.size() != grids + 1 || madeSurfaces.size() != surfaces + 1) return 1;
                  CPolyMesh* grid = madeGrids.back();
                  int32_t options = 0;
                  // Reads the option word straight from the grid's record, at the offset where the
                  // export test writes it.
                  std::memcpy(&options, static_cast<char*>(MemHandleDref(grid->grid)) + kMeshOffOptions, sizeof options);
                  EXPECT_EQ(options & (kGridStartCap | kGridEndCap), kGridStartCap | kGridEndCap);
                  EXPECT_NE(madeSurfaces.back()->surfaceFlags & kPatchSurfCaps, 0);
                  return 0;
                }),
            0);
}

// A scene file whose calls are nonsense: the host refuses each bad call, the import
// stops with the reader's answer, the failure names the format, and the program
// goes on to read a good scene afterwards.
TEST_F(FormatPluginsInProgramTest, AReaderSendingNonsenseLeavesTheProgramRunning) {
  // In turn: a size that is not a number, a polygon of two sides, one of 1e300 sides, a cubic
  // curve whose 5 points are not whole spans, degree 4 with just 4 points, an arc outside any
  // group, an infinite corner, and a file that ends inside a nested group. The last has to stay
  // last, because the loop treats it differently.
  const char* const nonsense[] = {
      "ZSCENE 1\nbegin\ngroup\nbox nan 1 1\nendgroup\nend\n",
      "ZSCENE 1\nbegin\ngroup\nngon 1 2\nendgroup\nend\n",
      "ZSCENE 1\nbegin\ngroup\nngon 1 1e300\nendgroup\nend\n",
      "ZSCENE 1\nbegin\ngroup\nbezier 0 5 3 3 0 0 0 1 1 1 2 2 2 3 3 3 4 4 4\nendgroup\nend\n",
      "ZSCENE 1\nbegin\ngroup\nbezier 0 4 4 3 0 0 0 1 1 1 2 2 2 3 3 3\nendgroup\nend\n",
      "ZSCENE 1\nbegin\narc 1 0 1\nend\n",
      "ZSCENE 1\nbegin\ngroup\nrectangle 0 0 inf 1\nendgroup\nend\n",
      "ZSCENE 1\nbegin\ngroup\ngroup\nsphere 1 1 1\n",
  };
  const fs::path good = root / "good.zsn";
  std::ofstream(good, std::ios::binary) << "ZSCENE 1\nbegin\ngroup\nngon 1 5\nendgroup\nend\n";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  const size_t before = FormatsChildrenOf<CGObj>(model->GetObjectRoot()).size();
                  int n = 0;
                  for (const char* text : nonsense) {
                    SCOPED_TRACE(text);
                    const fs::path file = root / ("nonsense" + std::to_string(n++) + ".zsn");
                    std::ofstream(file, std::ios::binary) << text;
                    // The failure message is written to the error stream. Each capture must be
                    // ended by the matching read below before the next round starts another.
                    testing::internal::CaptureStderr();
                    WinTestQueueFileAnswer(file.string());
                    document->HandleCommand(kCmdImportScene);
                    const std::string said = testing::internal::GetCapturedStderr();
                    // The last file stops in the middle: nothing fails, nothing is made.
                    if (n < static_cast<int>(std::size(nonsense))) {
                      EXPECT_NE(said.find("the format \"Zentora scene\" failed"), std::string::npos) << said;
                    }
                    // Clears the error classes 1 to 31 between files, so that a failure seen in
                    // one round was caused by that round's file and the final check starts with
                    // none pending.
                    for (int32_t c = 1; c < 32; ++c) ResetErrorHandler(c);
                    // Measured against the count from before the loop, so objects left by an
                    // earlier file would be noticed in a later round too.
                    EXPECT_EQ(FormatsChildrenOf<CGObj>(model->GetObjectRoot()).size(), before);
                  }
                  WinTestQueueFileAnswer(good.string());
                  document->HandleCommand(kCmdImportScene);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  std::vector<CNgon*> made = FormatsChildrenOf<CNgon>(model->GetObjectRoot());
                  // Counts the polygons of the whole model: the one from the good file must be the
                  // only one, so the two refused polygon calls left none.
                  EXPECT_EQ(made.size(), 1u);
                  return 0;
                }),
            0);
}


// A scene a plug-in began and never ended, in a document closed since: the next
// import, into the document current then, gets nothing of it. A scene file that
// calls for a group before any scene is refused, and the program goes on.
TEST_F(FormatPluginsInProgramTest, AnUnendedSceneOfAClosedDocumentReachesNoLaterImport) {
  const fs::path unended = root / "unended.zsn";
  const fs::path later = root / "later.zsn";
  // The material record is written as hexadecimal text, two digits a byte, which is why the string
  // is twice the record's size.
  const std::string record(kSceneMaterialRecordSize * 2, '0');
  // This scene defines material 1, completes one group, opens another and then stops without an
  // end, so the reader leaves both a finished object and an open group behind.
  std::ofstream(unended, std::ios::binary) << "ZSCENE 1\nbegin\ndefine 1 " << FormatsHex("Tiles") << " " << record
                                           << "\ngroup\nmaterial 1\nbox 1 2 3\nendgroup\ngroup\nsphere 1 1 1\n";
  // There is no begin line, and the group uses material 1 without defining it. If anything of the
  // first scene were still held, this group could find both a scene and a material to join.
  std::ofstream(later, std::ios::binary) << "ZSCENE 1\ngroup\nmaterial 1\nbox 1 1 1\nendgroup\nend\n";
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* kept = GetActiveDocument();
                  EXPECT_EQ(OpenDocumentFile(nullptr), 1);
                  EDocumnt* first = GetActiveDocument();
                  // The test needs two documents, because after the first is closed the other must
                  // be there to become the current one.
                  if (first == nullptr || first == kept) return 1;
                  WinTestQueueFileAnswer(unended.string());
                  first->HandleCommand(kCmdImportScene);
                  for (int32_t c = 1; c < 32; ++c) ResetErrorHandler(c);
                  const size_t boxes = WinTestMessageBoxes().size();
                  // Queued before the close, which asks whether to save. The count of boxes is
                  // checked afterwards to show that the question came up exactly once, and so that
                  // the answer was used.
                  WinTestQueueMessageBoxAnswer(IDNO);  // the changes are not saved
                  EXPECT_EQ(DocClose(first), 1);
                  EXPECT_EQ(WinTestMessageBoxes().size(), boxes + 1);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  // After the close, first is used only as an address to compare with and is not
                  // followed any more.
                  if (model == nullptr || document == first) return 1;
                  // Objects and materials are counted separately, since the first scene held both
                  // and either could turn up in this document.
                  const size_t objects = FormatsChildrenOf<CGObj>(model->GetObjectRoot()).size();
                  const size_t materials = FormatsMembersOf<CGMaterial>(model->materialGroup).size();
                  testing::internal::CaptureStderr();
                  WinTestQueueFileAnswer(later.string());
                  document->HandleCommand(kCmdImportScene);
                  const std::string said = testing::internal::GetCapturedStderr();
                  EXPECT_NE(said.find("the format \"Zentora scene\" failed"), std::string::npos) << said;
                  for (int32_t c = 1; c < 32; ++c) ResetErrorHandler(c);
                  EXPECT_EQ(FormatsChildrenOf<CGObj>(model->GetObjectRoot()).size(), objects);
                  EXPECT_EQ(FormatsMembersOf<CGMaterial>(model->materialGroup).size(), materials);
                  return 0;
                }),
            0);
}

// A light arriving through the host's sink takes the catalog's light class of its
// type as its shader, its colour at full strength and the strength apart; a type no
// class answers keeps the light's own shader.
TEST_F(FormatPluginsInProgramTest, ImportedLightsTakeTheCatalogsClassOfTheirType) {
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  CGModel* model = GetCurrentModel();
                  if (model == nullptr) return 1;
                  void* sink = nullptr;
                  EXPECT_EQ(RuvCreateInstance(PluginSession(), &kSceneClass, &kSceneSinkInterface, &sink), 0u);
                  if (sink == nullptr) return 1;
                  const auto* ops = *static_cast<const SceneSinkOps* const*>(sink);
                  struct Case {
                    int32_t type;
                    bool classed;
                  };
                  // Type 0 has a light class in the catalog and type 7 has none. Both go through
                  // the same checks of colour, strength and place, and only the first is also
                  // checked for its class.
                  const Case cases[] = {{0, true}, {7, false}};
                  const size_t before = FormatsMembersOf<CGLight>(model->lightGroup).size();
                  EXPECT_EQ(ops->BeginScene(sink), 0u);
                  for (const Case& c : cases) {
                    // The record is filled by byte offsets: the type at 4, three doubles of colour
                    // at 8 and twelve floats of frame at 72. It is aligned to 8 because it holds
                    // doubles, and zeroed so that the fields not set here have a definite value.
                    alignas(8) unsigned char record[kSceneLightRecordSize] = {};
                    // The largest part, 2.0, becomes the strength, and the colour is divided by
                    // it: (2, 1, 0) comes out as (1, 0.5, 0) with strength 2.
                    const double colour[3] = {2.0, 1.0, 0.0};
                    std::memcpy(record + 4, &c.type, 4);
                    std::memcpy(record + 8, colour, sizeof colour);
                    // Nine floats for the three axes, then the position (3, 4, 5); its x is found
                    // again in element 12 of the light's matrix.
                    const float frame[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 5};
                    std::memcpy(record + 72, frame, sizeof frame);
                    EXPECT_EQ(ops->AddLight(sink, "Lamp", record, record), 0u);
                  }
                  EXPECT_EQ(ops->EndScene(sink), 0u);
                  ops->Release(sink);
                  std::vector<CGLight*> lights = FormatsMembersOf<CGLight>(model->lightGroup);
                  EXPECT_EQ(lights.size(), before + 2);
                  if (lights.size() != before + 2) return 1;
                  for (size_t i = 0; i < 2; ++i) {
                    SCOPED_TRACE(cases[i].type);
                    ShaderEntry* shader = lights[before + i]->shader;
                    if (shader == nullptr) return 1;
                    if (cases[i].classed) {
                      EXPECT_NE(shader->GetPluginEntry(), nullptr);
                      EXPECT_EQ(shader->entryId, kLightEntryDistant);
                    }
                    double got[4] = {}, strength = 0;
                    // The keys follow the entry id of whichever shader the light ended up with, so
                    // the same two lines serve the light with a catalog class and the one that
                    // kept its own shader.
                    const int32_t colourKey[2] = {kShaderAttributeKind, shader->entryId + 1};
                    const int32_t strengthKey[2] = {kShaderAttributeKind, shader->entryId + 2};
                    shader->GetAttribute(colourKey, got);
                    shader->GetAttribute(strengthKey, &strength);
                    EXPECT_EQ(std::vector<double>(got, got + 3), (std::vector<double>{1.0, 0.5, 0.0}));
                    EXPECT_EQ(strength, 2.0);
                    EXPECT_EQ(lights[before + i]->lightMatrix[12], 3.0);
                    EXPECT_STREQ(lights[before + i]->GetNameText(), "Lamp");
                  }
                  return 0;
                }),
            0);
}


// A material written with its picture comes in with a texture map of its own: a
// 32-bit bitmap, rows bottom-up, blue, green, red, alpha, named "Texture #" and a
// number below 9999, which the material's shader names.
TEST_F(FormatPluginsInProgramTest, AMaterialsPictureBecomesATextureMapOfItsOwn) {
  const fs::path file = root / "pictured.zsn";
  {
    // Two by two: red, green over blue, white (the first row is v = 0).
    const std::string record(kSceneMaterialRecordSize * 2, '0');
    // After the record come width, height and the pixels as red, green, blue and alpha in
    // hexadecimal. The blue pixel has alpha 80, which is 128, so the test can see whether alpha is
    // carried over or simply set to full.
    std::ofstream(file, std::ios::binary) << "ZSCENE 1\nbegin\ndefine 1 " << FormatsHex("Tiles") << " " << record
                                          << " 2 2 ff0000ff00ff00ff0000ff80ffffffff\nend\n";
  }
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  WinTestQueueFileAnswer(file.string());
                  document->HandleCommand(kCmdImportScene);
                  EXPECT_EQ(ErrAnyPending(), 0);
                  std::vector<CGMaterial*> materials = FormatsMembersOf<CGMaterial>(model->materialGroup);
                  if (materials.empty()) return 1;
                  // An import adds its materials at the end of the group, so the last one is the
                  // material of this file.
                  CGMaterial* made = materials.back();
                  char field[33] = {};
                  const int32_t key[2] = {kShaderAttributeKind, 0x7001000E};
                  EXPECT_NE(made->GetAttribute(key, field, -1), 0);
                  const std::string name = field + kBitmapFieldNameAt;
                  EXPECT_EQ(name.rfind("Texture #", 0), 0u) << name;
                  // The number starts behind the nine characters of "Texture #".
                  const int number = std::atoi(name.c_str() + 9);
                  EXPECT_GE(number, 0);
                  EXPECT_LT(number, 9999);
                  // The map is looked up by the name found in the material, which shows that the
                  // name really leads to the picture.
                  const int32_t map = BindTextureMap(name.c_str());
                  std::string mapName, path;
                  MemHandle dib = 0;
                  EXPECT_EQ(GetTextureMapInfo(map, &mapName, &path, &dib), 1);
                  EXPECT_NE(dib, 0u);
                  if (dib == 0) return 1;
                  const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(dib));
                  int32_t header[3] = {};
                  int16_t planes[2] = {};
                  std::memcpy(header, bytes, sizeof header);
                  // The two short numbers at byte 12 of the header are the planes and the bits per
                  // pixel: 1 and 32.
                  std::memcpy(planes, bytes + 12, sizeof planes);
                  EXPECT_EQ(std::vector<int32_t>(header, header + 3), (std::vector<int32_t>{40, 2, 2}));
                  EXPECT_EQ(std::vector<int16_t>(planes, planes + 2), (std::vector<int16_t>{1, 32}));
                  // Four pixels of four bytes need no padding, so 16 bytes follow the header. The
                  // first row of the file is v = 0, the bottom, and stays first in the bitmap,
                  // unlike with the pixmap reader. Only red and blue change places: ff0000ff
                  // becomes 0, 0, 255, 255, and 0000ff80 becomes 255, 0, 0, 128.
                  EXPECT_EQ(std::vector<uint8_t>(bytes + 40, bytes + 56),
                            (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 128, 255, 255, 255, 255}));
                  return 0;
                }),
            0);
}

// Materials with pictures imported together, in one second or in one scene, each keep
// their own picture: no map of an earlier picture is taken over.
TEST_F(FormatPluginsInProgramTest, MaterialsImportedTogetherKeepTheirOwnPictures) {
  const fs::path file = root / "two-pictures.zsn";
  {
    const std::string record(kSceneMaterialRecordSize * 2, '0');
    std::ofstream(file, std::ios::binary) << "ZSCENE 1\nbegin\ndefine 1 " << FormatsHex("Red") << " " << record
                                          << " 1 1 ff0000ff\ndefine 2 " << FormatsHex("Blue") << " " << record
                                          << " 1 1 0000ffff\nend\n";
  }
  EXPECT_EQ(Run("",
                [&](Applicat* app) {
                  Settle(app);
                  EDocumnt* document = GetActiveDocument();
                  CGModel* model = document != nullptr ? DocGetModel(document) : nullptr;
                  if (model == nullptr) return 1;
                  const size_t before = FormatsMembersOf<CGMaterial>(model->materialGroup).size();
                  // The same file is read twice in quick succession, so names must differ within
                  // one scene and also between two imports that follow each other closely.
                  for (int round = 0; round < 2; ++round) {
                    WinTestQueueFileAnswer(file.string());
                    document->HandleCommand(kCmdImportScene);
                    EXPECT_EQ(ErrAnyPending(), 0);
                  }
                  std::vector<CGMaterial*> materials = FormatsMembersOf<CGMaterial>(model->materialGroup);
                  // Two rounds of two materials each. The pictures of the second round equal those
                  // of the first, yet each material must have a map of its own.
                  EXPECT_EQ(materials.size(), before + 4);
                  std::vector<std::string> names;
                  for (size_t i = before; i < materials.size(); ++i) {
                    char field[33] = {};
                    const int32_t key[2] = {kShaderAttributeKind, 0x7001000E};
                    EXPECT_NE(materials[i]->GetAttribute(key, field, -1), 0);
                    const std::string name = field + kBitmapFieldNameAt;
                    names.push_back(name);
                    MemHandle dib = 0;
                    // Only the bitmap is asked for here; the name and the path are declined with
                    // null.
                    EXPECT_EQ(GetTextureMapInfo(BindTextureMap(name.c_str()), nullptr, nullptr, &dib), 1);
                    if (dib == 0) return 1;
                    // Blue, green, red: the red material's picture is red, the blue one's blue.
                    const auto* bytes = static_cast<const uint8_t*>(MemHandleDref(dib));
                    // The file defines red first and blue second, so counted from the first new
                    // material the even places are red and the odd ones blue.
                    const bool red = (i - before) % 2 == 0;
                    // The pixel starts behind the 40-byte header with blue at 0 and red at 2. The
                    // material's own colour must read 255 and the opposite one 0, so a map taken
                    // from the other material fails both checks.
                    EXPECT_EQ(bytes[40 + (red ? 2 : 0)], 255) << name;
                    EXPECT_EQ(bytes[40 + (red ? 0 : 2)], 0) << name;
                  }
                  std::vector<std::string> sorted = names;
                  // Sorted first, because std::unique finds only equal neighbours. It returns the
                  // end of the range exactly when no name occurs twice.
                  std::sort(sorted.begin(), sorted.end());
                  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a name given twice";
                  return 0;
                }),
            0);
}

}  // namespace
