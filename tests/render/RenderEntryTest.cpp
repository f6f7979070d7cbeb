// Render entries and the render catalog: entry records in streams, instances made on
// demand through the catalog, unique clone names, presets and texture lists.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/RenderCatalog.h"
#include "render/RenderEntry.h"
#include "script/DDReal.h"
#include "script/DictionaryAccess.h"
#include "tests/script/DictTestSupport.h"

namespace {

// The fake shader's record: a colour (four reals) and an intensity.
struct RentryShaderRecord {
  // The layout is repeated by the dictionary fields built in SetUp: colour fills bytes 0 to 31 and
  // intensity bytes 32 to 39. A member that moves here must have its field moved there too.
  double colour[4];
  double intensity;
};

struct RentryShader {
  const ShadingInstanceOps* ops;
  int32_t refs;
  RentryShaderRecord record;
  int32_t toldVersion;
};

// Instances alive now: creating or cloning adds one, the last release takes one away. TearDown
// expects zero, so a reference the entry forgets to give back fails the test.
int gRentryLive = 0;
// The class id of the latest creation, which shows what class an entry really asked for.
RuvGuid gRentryMadeClass = {};
// When set, RentryParams still reports success but hands out a null record.
bool gRentryNoRecord = false;

RuvResult RentryQuery(void*, const RuvGuid*, void** out) {
  *out = nullptr;
  return kRuvNoInterface;
}
uint32_t RentryAddRef(void* self) { return static_cast<uint32_t>(++static_cast<RentryShader*>(self)->refs); }
// Answers the references left: a count of 2 gives 1 and keeps the object, a count of 1 deletes it
// and gives 0.
uint32_t RentryRelease(void* self) {
  auto* s = static_cast<RentryShader*>(self);
  if (--s->refs > 0) return static_cast<uint32_t>(s->refs);
  delete s;
  --gRentryLive;
  return 0;
}
// The pointer leads into the instance itself, so the record is valid just as long as the instance
// is held.
RuvResult RentryParams(void* self, void** out) {
  *out = gRentryNoRecord ? nullptr : &static_cast<RentryShader*>(self)->record;
  return kRuvOk;
}
// Remembered so that a test can check which stream version the entry passed on.
RuvResult RentryVersion(void* self, int32_t version) {
  static_cast<RentryShader*>(self)->toldVersion = version;
  return kRuvOk;
}
// Declared ahead because the table below needs its address before the body appears.
RuvResult RentryClone(void* self, void** out);
const ShadingInstanceOps kRentryOps = {RentryQuery, RentryAddRef, RentryRelease, nullptr, nullptr, RentryVersion,
                                       RentryParams, RentryClone, nullptr, nullptr, nullptr, nullptr};
RuvResult RentryClone(void* self, void** out) {
  // The copy takes over the source's reference count as well, so it is set back to 1. Otherwise a
  // source held twice would give a twin that outlives its single release.
  auto* twin = new RentryShader(*static_cast<RentryShader*>(self));
  twin->refs = 1;
  ++gRentryLive;
  *out = twin;
  return kRuvOk;
}
RuvResult RentryCreate(const RuvGuid* classId, const RuvGuid*, void** out) {
  gRentryMadeClass = *classId;
  // Starts with one reference, owned by the caller, and an intensity of 1.0, the value that later
  // tests take as untouched.
  auto* s = new RentryShader{&kRentryOps, 1, {{0.8, 0.8, 0.8, 0.0}, 1.0}, 0};
  ++gRentryLive;
  *out = s;
  return kRuvOk;
}

constexpr RuvGuid kRentryClass = RUV_GUID(0x12345678, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
RenderEntry* gRentryCatalogShader = nullptr;
// A catalog of at most one shader. It compares the second half of the id and ignores the first;
// with no shader set it finds nothing.
RenderEntry* RentryFindShader(const int32_t* id) {
  return gRentryCatalogShader != nullptr && gRentryCatalogShader->dictId[1] == id[1] ? gRentryCatalogShader : nullptr;
}
std::vector<std::string> gRentryTakenNames;
// Plays the document's name check for CloneUnique; the comparison is exact, including case.
bool RentryNameTaken(const char* name) {
  for (const std::string& n : gRentryTakenNames)
    if (n == name) return true;
  return false;
}

// Both helpers append the value's bytes in the order of the host, without padding, so the expected
// streams can be put together by hand.
void RentryPutLong(std::string* out, int32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }
void RentryPutReal(std::string* out, double v) { out->append(reinterpret_cast<const char*>(&v), 8); }

// Gives each test a dictionary describing the fake shader, the hooks through which entries create
// instances and look up the catalog, and a list of entries to delete. Tests ask Shader for an
// entry, call EnsureInstance to get a plug-in object and then reach its values through Record. The
// hooks work on globals, so SetUp resets the ones that steer a test.
class RenderEntryTest : public DictTest {
 protected:
  void SetUp() override {
    DictTest::SetUp();
    DDEntry* dynamics = Root("DDDynamics");
    SetDynamicsDict(dynamics);
    // The description covers the whole 40-byte record, and its key becomes the dictionary id of
    // every entry that Shader makes. The two fields under it carry the keys by which values are
    // streamed and set.
    description = Field(dynamics, kTagDDEntry, kDictRecord, 0, -1, sizeof(RentryShaderRecord), "Plastic");
    description->key[0] = kRenderEntryDictClass;
    description->key[1] = kDefaultShaderDictKey;
    // Four reals at offset 0, 32 bytes in all; the intensity follows at offset 32 with 8 bytes.
    DDEntry* colour = Field(description, kTagDDEntry, kDictColor, 0, 0, 32, "Colour");
    colour->key[0] = kRenderEntryDictClass;
    colour->key[1] = 0x70010007;
    DDEntry* intensity = Field(description, kTagDDReal, kDictReal, 0, 32, 8, "Intensity");
    intensity->key[0] = kRenderEntryDictClass;
    intensity->key[1] = 0x70010002;
    RenderEntryCatalogHooks hooks;
    hooks.createInstance = RentryCreate;
    hooks.findShader = RentryFindShader;
    hooks.nameTaken = RentryNameTaken;
    SetRenderEntryCatalogHooks(hooks);
    gRentryLive = 0;
    gRentryNoRecord = false;
    gRentryTakenNames.clear();
    gRentryCatalogShader = nullptr;
  }
  void TearDown() override {
    // The entries go first, as deleting them gives up their instances. The count is checked after
    // that, and the hooks and the dictionary are taken away last.
    for (RenderEntry* e : made) e->Delete();
    made.clear();
    EXPECT_EQ(gRentryLive, 0) << "plug-in instances left";
    SetRenderEntryCatalogHooks({});
    SetDynamicsDict(nullptr);
    DictTest::TearDown();
  }
  // The entry is added to the list that TearDown deletes, so a test that hands it to another owner
  // must take it off that list. A null id leaves the class open, to be found through the catalog.
  RenderEntry* Shader(const char* name, const RuvGuid* id = &kRentryClass) {
    RenderEntry* e = NewRenderEntry(kTagMaterialShaderEntry);
    e->InitEntry(id, description, 0);
    e->SetName(name);
    made.push_back(e);
    return e;
  }
  // Needs an instance: without one GetParams answers null.
  static RentryShaderRecord* Record(RenderEntry* e) { return static_cast<RentryShaderRecord*>(e->GetParams()); }

  DDEntry* description = nullptr;
  std::vector<RenderEntry*> made;
};

// Builds the expected stream by hand. For the name "Red" it has 87 bytes: 15 for tag, version,
// name length and name, 8 for the id, 4 for the record length, 56 for the record and 4 for the
// closing zero.
TEST_F(RenderEntryTest, RecordIsWrittenAsLaidOutAndReadsBackByteForByte) {
  RenderEntry* e = Shader("Red");
  ASSERT_EQ(e->EnsureInstance(), 1);
  *Record(e) = {{1.0, 0.0, 0.0, 0.5}, 2.0};
  const std::string bytes = Written([&] { return e->Write(0); });

  std::string expected;
  expected += "RDHS";  // the tag as a little-endian long
  RentryPutLong(&expected, 8458);
  RentryPutLong(&expected, 3);
  expected += "Red";
  RentryPutLong(&expected, 21);
  RentryPutLong(&expected, 0x70010000);
  // Two fields, each led by a key of two longs: 40 bytes for the colour and 16 for the intensity
  // make 56.
  RentryPutLong(&expected, (8 + 32) + (8 + 8));  // keyed record: key and data per field
  RentryPutLong(&expected, 21);
  RentryPutLong(&expected, 0x70010007);
  for (double c : {1.0, 0.0, 0.0, 0.5}) RentryPutReal(&expected, c);
  RentryPutLong(&expected, 21);
  RentryPutLong(&expected, 0x70010002);
  RentryPutReal(&expected, 2.0);
  RentryPutLong(&expected, 0);  // no behaviour
  EXPECT_EQ(bytes, expected);

  RenderEntry* back = Shader("other");
  ASSERT_EQ(back->EnsureInstance(), 1);
  // Starts at -1 so that the check for 0 fails if the count of unread bytes is never filled in.
  int64_t left = -1;
  ASSERT_EQ(Reading(bytes, 8458, [&] { return back->Read(0); }, &left), 0);
  EXPECT_EQ(left, 0);
  EXPECT_STREQ(back->GetNameText(), "Red");
  EXPECT_EQ(Record(back)->intensity, 2.0);
  EXPECT_EQ(static_cast<RentryShader*>(back->GetInstance())->toldVersion, 8458);
  EXPECT_EQ(Written([&] { return back->Write(0); }), bytes);
}

// A light's record is offered to a material shader. The reader takes the 4-byte tag, sees that it
// is not its own and stops without an error, leaving the name and values as they were.
TEST_F(RenderEntryTest, ForeignTagIsNotReadFurther) {
  RenderEntry* e = Shader("Keep");
  ASSERT_EQ(e->EnsureInstance(), 1);
  RenderEntry* light = NewRenderEntry(kTagLightShaderEntry);
  light->InitEntry(&kRentryClass, description, 0);
  made.push_back(light);
  ASSERT_EQ(light->EnsureInstance(), 1);
  // Differs from the default of 1.0, so a value wrongly taken over would show below.
  Record(light)->intensity = 9.0;
  const std::string bytes = Written([&] { return light->Write(0); });
  int64_t left = 0;
  EXPECT_EQ(Reading(bytes, 8458, [&] { return e->Read(0); }, &left), 0);
  EXPECT_EQ(left, static_cast<int64_t>(bytes.size()) - 4);
  EXPECT_STREQ(e->GetNameText(), "Keep");
  EXPECT_EQ(Record(e)->intensity, 1.0);
}

TEST_F(RenderEntryTest, AnotherClassesRecordIsNotReadIntoThisInstance) {
  // A larger class whose last field lies past the end of this class's record.
  DDEntry* larger = Field(dynamic_cast<DDEntry*>(GetDynamicsDict()), kTagDDEntry, kDictRecord, 0, -1, 64, "Wide");
  larger->key[0] = kRenderEntryDictClass;
  larger->key[1] = 0x70020000;
  // Occupies bytes 56 to 63, while the fake shader's record ends after byte 39. Storing this field
  // in the old instance would write outside it.
  DDEntry* far = Field(larger, kTagDDReal, kDictReal, 0, 56, 8, "Far");
  far->key[0] = kRenderEntryDictClass;
  far->key[1] = 0x70020001;
  double wide[8] = {0, 0, 0, 0, 0, 0, 0, 7.5};
  RenderEntry* other = NewRenderEntry(kTagMaterialShaderEntry);
  other->InitEntry(nullptr, larger, 0);
  other->SetParams(wide);
  const std::string bytes = Written([&] { return other->Write(0); });
  // The record is a local array and not the entry's own, so it is detached before the entry is
  // deleted.
  other->SetParams(nullptr);
  other->Delete();

  RenderEntry* e = Shader("Mine");
  ASSERT_EQ(e->EnsureInstance(), 1);
  int64_t left = -1;
  ASSERT_EQ(Reading(bytes, 8458, [&] { return e->Read(0); }, &left), 0);
  EXPECT_EQ(left, 0);
  // No class of that id in the catalog: the entry keeps the id, without instance.
  EXPECT_EQ(e->GetInstance(), nullptr);
  EXPECT_EQ(e->GetParams(), nullptr);
  int32_t id[2];
  e->GetDictId(id);
  EXPECT_EQ(id[1], 0x70020000);
  // The instance of the former class was released when the id changed, not just forgotten.
  EXPECT_EQ(gRentryLive, 0);
}

// The entry outlives its description here. It has to notice that the description is gone: the
// lookup gives null, the field count drops from 2 to 0 and attributes are refused, although the
// instance is still there.
TEST_F(RenderEntryTest, ADescriptionThatGoesLeavesTheEntryWithoutFields) {
  RenderEntry* e = Shader("Plastic");
  ASSERT_EQ(e->EnsureInstance(), 1);
  EXPECT_EQ(e->CountDictFields(), 2);
  description->DeleteTree();  // a new description replaced the dictionary
  description = nullptr;
  EXPECT_EQ(e->GetDictEntry(), nullptr);
  EXPECT_EQ(e->CountDictFields(), 0);
  const int32_t key[2] = {21, 0x70010002};
  double value = 0;
  EXPECT_EQ(e->GetAttribute(key, &value, 0), 0);
  // The entry still writes a record its readers can step over.
  const std::string bytes = Written([&] { return e->Write(0); });
  // This entry never went through InitEntry, so it knows no description either and must get past
  // the record by what the stream says.
  RenderEntry* back = NewRenderEntry(kTagMaterialShaderEntry);
  made.push_back(back);
  int64_t left = -1;
  EXPECT_EQ(Reading(bytes, 8458, [&] { return back->Read(0); }, &left), 0);
  EXPECT_EQ(left, 0);
}

TEST_F(RenderEntryTest, SameAsNeedsIdNameAndRecord) {
  RenderEntry* a = Shader("Plastic");
  RenderEntry* b = Shader("Plastic");
  ASSERT_EQ(a->EnsureInstance(), 1);
  ASSERT_EQ(b->EnsureInstance(), 1);
  EXPECT_TRUE(a->SameAs(*b));
  Record(b)->intensity = 0.5;
  EXPECT_FALSE(a->SameAs(*b));
  // Puts the record back to equal values, so that the name is the one difference left.
  Record(b)->intensity = 1.0;
  b->SetName("Metal");
  EXPECT_FALSE(a->SameAs(*b));
}

// With "Plastic1" taken, the number appended to the name moves on to 2. The copy belongs to the
// caller and is therefore added to the list for deletion.
TEST_F(RenderEntryTest, CloneUniqueSkipsNamesTheDocumentHas) {
  RenderEntry* e = Shader("Plastic");
  ASSERT_EQ(e->EnsureInstance(), 1);
  gRentryTakenNames = {"Plastic1"};
  RenderEntry* copy = e->CloneUnique();
  ASSERT_NE(copy, nullptr);
  made.push_back(copy);
  EXPECT_STREQ(copy->GetNameText(), "Plastic2");
  // The copy has its own instance with the same values.
  EXPECT_NE(copy->GetInstance(), e->GetInstance());
  EXPECT_EQ(Record(copy)->intensity, 1.0);
  EXPECT_EQ(copy->GetTag(), kTagMaterialShaderEntry);
}

// The entry has no class id of its own, but shares its dictionary key with the catalog's shader.
// EnsureInstance finds that shader by the key and passes its class to RentryCreate, which records
// it.
TEST_F(RenderEntryTest, ZeroClassIdTakesTheCatalogEntrysClass) {
  RenderEntry* catalogEntry = Shader("Plastic");
  gRentryCatalogShader = catalogEntry;
  RenderEntry* e = Shader("Mine", nullptr);
  ASSERT_EQ(e->EnsureInstance(), 1);
  EXPECT_TRUE(SameRuvGuid(gRentryMadeClass, kRentryClass));
}

// Creation succeeds and the live count rises to 1, then the record comes back null. EnsureInstance
// must release the object again and answer 0, or the count would stay at 1.
TEST_F(RenderEntryTest, PluginWithoutRecordLeavesNoInstance) {
  gRentryNoRecord = true;
  RenderEntry* e = Shader("Broken");
  EXPECT_EQ(e->EnsureInstance(), 0);
  EXPECT_EQ(e->GetInstance(), nullptr);
  EXPECT_EQ(gRentryLive, 0);
}

// The key selects the intensity field, whose offset of 32 leads to the right place in the record.
// Creating and naming the entry leaves it unchanged; the first attribute set marks it.
TEST_F(RenderEntryTest, AttributesGoToTheRecordByKeyAndMarkTheEntry) {
  RenderEntry* e = Shader("Plastic");
  ASSERT_EQ(e->EnsureInstance(), 1);
  const int32_t key[2] = {21, 0x70010002};
  const double value = 0.25;
  EXPECT_EQ(e->IsChanged(), 0);
  ASSERT_EQ(e->SetAttribute(key, &value, 0), 1);
  EXPECT_EQ(Record(e)->intensity, 0.25);
  EXPECT_EQ(e->IsChanged(), 1);
  double back = 0;
  ASSERT_EQ(e->GetAttribute(key, &back, 0), 1);
  EXPECT_EQ(back, 0.25);
}

// Adds an empty catalog and a temporary folder for preset files. Tests that give the catalog their
// own lists delete those lists and clear the pointers before TearDown deletes the catalog.
class RenderCatalogTest : public RenderEntryTest {
 protected:
  void SetUp() override {
    RenderEntryTest::SetUp();
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/rentry_presetsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The slash lets a file name be appended directly.
    folder = std::string(pattern) + "/";
    catalog = CObject::New<RenderCatalog>();
  }
  void TearDown() override {
    catalog->Delete();
    std::filesystem::remove_all(folder);
    RenderEntryTest::TearDown();
  }
  // Reads a preset file the way the catalog manager does.
  bool ReadPreset(const std::string& bytes, std::string* name, RentryShaderRecord* values, int32_t order) {
    // The order given is the one the reader starts with. The header takes tag, version, name and
    // id off the stream, which leaves it at the record for ReadParams; the entry needs its
    // instance by then, as the values go into it.
    return ReadFromBytes(
        bytes,
        [&] {
          char text[256] = {};
          int32_t id[2] = {};
          if (ReadPresetHeader(kTagMaterialShaderEntry, text, sizeof text, id) == 0) return false;
          *name = text;
          RenderEntry* e = Shader(text);
          if (e->EnsureInstance() == 0 || e->ReadParams() != 0) return false;
          *values = *Record(e);
          return id[0] == 21 && id[1] == kDefaultShaderDictKey;
        },
        order);
  }
  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string folder;
  RenderCatalog* catalog = nullptr;
};

// Follows the changed mark through three saves: an unmarked entry writes nothing and gives an
// empty name, a marked one writes "Glass.mat" and loses the mark, and marking it again yields
// another file name, since the first is in use.
TEST_F(RenderCatalogTest, PresetIsWrittenOnlyWhenChangedAndEachSaveGetsItsOwnFile) {
  ASSERT_EQ(catalog->InitCatalog("Lib", nullptr, nullptr, nullptr), 1);
  catalog->shaders = NewNamedList(-1);
  RenderEntry* e = Shader("Glass");
  ASSERT_EQ(e->EnsureInstance(), 1);
  EXPECT_EQ(catalog->SaveShaderFile(e, folder.c_str()), "");
  e->changed = 1;
  Record(e)->intensity = 3.0;
  EXPECT_EQ(catalog->SaveShaderFile(e, folder.c_str()), "Glass.mat");
  EXPECT_EQ(e->IsChanged(), 0);
  e->changed = 1;
  const std::string second = catalog->SaveShaderFile(e, folder.c_str());
  EXPECT_NE(second, "");
  EXPECT_NE(second, "Glass.mat");

  std::string name;
  RentryShaderRecord values{};
  // Read after the second save, which shows that the first file is still whole.
  ASSERT_TRUE(ReadPreset(FileBytes(folder + "Glass.mat"), &name, &values, kStreamLSBFirst));
  EXPECT_EQ(name, "Glass");
  EXPECT_EQ(values.intensity, 3.0);
  // The test made this list, so it deletes it and clears the pointer before the catalog itself
  // goes.
  catalog->shaders->Delete();
  catalog->shaders = nullptr;
}

// One shader in three forms: low byte first without a signature, high byte first with one, and low
// byte first with one. All must give the same name and intensity.
TEST_F(RenderCatalogTest, PresetsReadAlikeWithoutSignatureAndInEitherOrder) {
  RenderEntry* e = Shader("Wood");
  ASSERT_EQ(e->EnsureInstance(), 1);
  Record(e)->intensity = 0.75;
  const std::string little = BytesWrittenBy([&] { e->Write(0); });
  const std::string big = BytesWrittenBy(
      [&] {
        const int32_t signature = kPresetSignature;
        WriteLongs(&signature, 1);
        e->Write(0);
      },
      kStreamMSBFirst);
  ASSERT_EQ(big.substr(0, 4), "PMDL");
  // The signature long in low-byte-first order, the reverse of the "PMDL" that opens the other
  // stream.
  std::string littleSigned = "LDMP" + little;
  for (const std::string* bytes : std::vector<const std::string*>{&little, &big, &littleSigned}) {
    std::string name;
    RentryShaderRecord values{};
    // The reader starts in the other order: the signature or the reversed tag turns it.
    ASSERT_TRUE(ReadPreset(*bytes, &name, &values, bytes == &big ? kStreamLSBFirst : kStreamMSBFirst));
    EXPECT_EQ(name, "Wood");
    EXPECT_EQ(values.intensity, 0.75);
  }
}

// The header is complete and has the right tag, so the version, one below the limit, is what gets
// it refused.
TEST_F(RenderCatalogTest, PresetsOlderThan8194AreRefused) {
  std::string bytes = "RDHS";
  RentryPutLong(&bytes, 8193);
  RentryPutLong(&bytes, 1);
  bytes += "A";
  RentryPutLong(&bytes, 21);
  RentryPutLong(&bytes, kDefaultShaderDictKey);
  const int32_t accepted = ReadFromBytes(bytes, [] {
    char text[256];
    int32_t id[2];
    return ReadPresetHeader(kTagMaterialShaderEntry, text, sizeof text, id);
  });
  EXPECT_EQ(accepted, 0);
}

std::vector<std::string> gRentryTextureNames;
// An index outside the list gives an empty string. The result is 0 either way, so a caller can
// tell the end of the names just from the buffer.
int32_t RentryTextureName(int32_t index, char* buffer) {
  buffer[0] = '\0';
  if (index >= 0 && static_cast<size_t>(index) < gRentryTextureNames.size())
    std::strcpy(buffer, gRentryTextureNames[static_cast<size_t>(index)].c_str());
  return 0;
}

// Fills the list twice, first from a procedure without names and then from one with three.
// Positions count from 1, so "Brick", given second, is found at 1 and "oak" at 3.
TEST_F(RenderCatalogTest, TextureListHoldsTheProcedureNamesSorted) {
  ASSERT_EQ(catalog->InitCatalog("Lib", nullptr, nullptr, nullptr), 1);
  catalog->textures = NewNamedList(-1);
  catalog->textureName = RentryTextureName;
  gRentryTextureNames = {};
  catalog->FillTextureList();
  EXPECT_EQ(PtrListCount(catalog->textures), 0);
  gRentryTextureNames = {"marble", "Brick", "oak"};
  catalog->FillTextureList();
  ASSERT_EQ(catalog->textures->Count(), 3);
  char name[kNamedObjectNameSize];
  catalog->textures->GetNameAt(1, name);
  EXPECT_STREQ(name, "Brick");
  catalog->textures->GetNameAt(3, name);
  EXPECT_STREQ(name, "oak");
  EXPECT_EQ(catalog->GetTextureNameAt(1), "Brick");
  EXPECT_EQ(catalog->AddTextureName("clay"), 1);
  // Adding a name also makes it the current one.
  EXPECT_EQ(catalog->GetCurrentTextureName(), "clay");
  catalog->ClearTextureList();
  EXPECT_EQ(catalog->textures->Count(), 0);
  catalog->textures->Delete();
  catalog->textures = nullptr;
}

// Moves a list from a bare catalog to the tested one, then checks order, lookup and sharing.
// "Metal" is added first, yet "Chalk" comes out at position 1.
TEST_F(RenderCatalogTest, ListsKeepEntriesSortedAndFindThemById) {
  // A catalog made from another shares its lists; the source here is a bare one.
  RenderCatalog* source = CObject::New<RenderCatalog>();
  source->shaders = NewNamedList(-1);
  ASSERT_EQ(catalog->InitCatalog("Lib", nullptr, nullptr, source), 1);
  catalog->sharesLists = 0;  // this one owns them from here on
  // Cleared before the delete so that the source does not take the list with it.
  source->shaders = nullptr;
  source->Delete();
  RenderEntry* b = Shader("Metal");
  RenderEntry* a = Shader("Chalk");
  made.clear();  // the list owns them now
  // Both entries got the same key from the description, so this one is changed to let the lookup
  // tell them apart.
  b->dictId[1] = 0x70020000;
  catalog->AddShader(b);
  catalog->AddShader(a);
  EXPECT_EQ(b->IsChanged(), 1);
  char name[kNamedObjectNameSize];
  catalog->shaders->GetNameAt(1, name);
  EXPECT_STREQ(name, "Chalk");
  const int32_t id[2] = {21, 0x70020000};
  EXPECT_EQ(catalog->FindShader(id), b);
  const int32_t none[2] = {21, 0x70990000};
  EXPECT_EQ(catalog->FindShader(none), nullptr);
  // A clone shares the lists and leaves them to the owner.
  auto* twin = static_cast<RenderCatalog*>(catalog->Clone());
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->shaders, catalog->shaders);
  twin->Delete();
  // Both entries are still there after the twin is gone, so deleting it left the shared list
  // alone.
  EXPECT_EQ(catalog->shaders->Count(), 2);
}

}  // namespace
