/*
 * Finds the format plug-ins through the format services class and runs imports and exports through
 * them. BuildVextFormatLists must succeed first: it fills four name-sorted lists, and the other
 * calls pick a plug-in by its index there. An import makes a file reference, a reader and a host
 * object that receives the data; an export makes a host command as the source, a writer and a
 * temporary file that replaces the target on success. Plug-in objects are reference counted, with
 * HeldRef covering the short-lived ones, while the lists and kept options hold theirs until
 * FreeVextFormatLists.
 */
#include "render/plugin/VextFormats.h"

#include "platform/korvath/SaveFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <unistd.h>

#include "core/GlobVars.h"
#include "platform/korvath/Memory.h"
#include "platform/korvath/Profile.h"
#include "platform/korvath/Text.h"
#include "render/plugin/FormatAbi.h"
#include "render/plugin/PluginCatalog.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvHostClasses.h"
#include "render/plugin/RuvSession.h"

namespace {

constexpr RuvGuid kFormatServicesClass = RUV_CLSID_FORMAT_SERVICES;
constexpr RuvGuid kFormatLookupInterface = RUV_IID_FORMAT_LOOKUP;
constexpr RuvGuid kFileRefInterface = RUV_IID_FILE_REFS;

// Indexed by the value of VextFormatList, so the size must match that enum. Each pointer holds one
// reference, given up in FreeVextFormatLists.
std::vector<void*> gFormatLists[4];

// Options objects kept for scripts, by number.
std::map<uint32_t, void*> gKeptOptions;
// Starts at 1 because 0 stands for no options. FreeVextFormatLists does not reset it, so a number
// from before a rebuild does not name a newer object.
uint32_t gNextOptionsNumber = 1;

// The current import/export folder: loaded from the profile when first needed.
std::string gVextFolder;
bool gVextFolderLoaded = false;
// The profile section: the application's string 35.
constexpr int32_t kVextProfileSectionString = 35;
constexpr char kVextFolderKey[] = "CurrentPath";
// The folder text's room, as the profile keeps it.
constexpr int32_t kVextFolderRoom = 261;

// A plug-in object begins with a pointer to its function table. Nothing checks the type: Ops must
// be the table of the interface the object was obtained through.
template <typename Ops>
const Ops* FormatOpsOf(void* object) {
  return *static_cast<const Ops* const*>(object);
}
void ReleaseFormatObject(void* object) {
  if (object != nullptr) FormatOpsOf<RuvUnknownOps>(object)->Release(object);
}

// Holds a plug-in object's reference until the scope ends.
struct HeldRef {
  // Copying is disabled because two holders of one reference would release it twice.
  void* object = nullptr;
  HeldRef() = default;
  HeldRef(const HeldRef&) = delete;
  HeldRef& operator=(const HeldRef&) = delete;
  ~HeldRef() { ReleaseFormatObject(object); }
  // For passing to a call that stores a new object. The old one is released and the pointer
  // cleared first, so a failed call that writes nothing leaves null and not a stale pointer.
  void** Out() {
    ReleaseFormatObject(object);
    object = nullptr;
    return &object;
  }
};

std::vector<void*>& FormatListOf(VextFormatList list) { return gFormatLists[static_cast<int32_t>(list)]; }

// Answers null for an index outside the list, which lets callers pass on numbers from users or
// scripts and test one pointer.
void* FormatEntryAt(VextFormatList list, int32_t index) {
  const std::vector<void*>& entries = FormatListOf(list);
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)] : nullptr;
}

std::string FormatEntryName(void* entry) {
  // One byte more than the plug-in is told of, so the terminator set below ends the name even when
  // all 256 bytes were filled.
  char name[257] = {};
  if (entry == nullptr || FormatOpsOf<FormatEntryOps>(entry)->GetName(entry, 256, name) != 0) return "";
  name[256] = 0;
  return name;
}

// Names compared as the locale's upper case, byte by byte without sign.
std::string FormatSortKey(void* entry) {
  std::string key = FormatEntryName(entry);
  // toupper is defined for unsigned char values and EOF, so a negative char must be converted
  // first.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Appends the plug-ins found for the interface to the list, taking over their references, then
// sorts it. On a failure the list may be left as it was; the caller clears all four.
RuvResult FillFormatList(void* lookup, const RuvGuid& iid, bool writers, std::vector<void*>* list) {
  const auto* ops = FormatOpsOf<FormatLookupOps>(lookup);
  HeldRef enumerator;
  const RuvResult r = writers ? ops->FindWriters(lookup, 1, &iid, enumerator.Out())
                              : ops->FindReaders(lookup, nullptr, 1, &iid, enumerator.Out());
  // Finding no plug-in is a normal outcome: the list stays empty and the build goes on.
  if (r == kFormatNoWriter || r == kFormatNoReader) return 0;
  // Success without an enumerator is turned into an error, since the loop below needs the object.
  if (r != 0 || enumerator.object == nullptr) return r != 0 ? r : kRuvMissingObject;
  void* entry = nullptr;
  // A plug-in that never ends its list is held to a sane number of entries.
  while (list->size() < 1000 &&
         FormatOpsOf<FormatEnumeratorOps>(enumerator.object)->Next(enumerator.object, 1, &entry, nullptr) == 0 &&
         entry != nullptr) {
    list->push_back(entry);
    entry = nullptr;
  }
  // The names are fetched once and sorted beside their entries, so the comparison does not call
  // into the plug-ins. Equal names keep the enumerator's order.
  std::vector<std::pair<std::string, void*>> keyed;
  for (void* e : *list) keyed.emplace_back(FormatSortKey(e), e);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Bytes compare as unsigned, so a byte such as E4 hex sorts after "Z" (5A hex); as a signed
    // char it would be negative and come first.
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  for (size_t i = 0; i < keyed.size(); ++i) (*list)[i] = keyed[i].second;
  return 0;
}

// Uses the current plug-in session, not one handed in, so the helpers below fail with
// kRuvMissingObject when there is none.
RuvResult MakeFormatServices(const RuvGuid& iid, HeldRef* out) {
  RuvSession* session = PluginSession();
  if (session == nullptr) return kRuvMissingObject;
  return RuvCreateInstance(session, &kFormatServicesClass, &iid, out->Out());
}

// A file fileRef of the format services for `path`.
RuvResult FormatFileRefFor(const char* path, HeldRef* fileRef) {
  HeldRef fileRefs;
  // Any nonzero result counts as failure and is returned unchanged, a pattern used throughout
  // these helpers.
  if (RuvResult r = MakeFormatServices(kFileRefInterface, &fileRefs)) return r;
  return FormatOpsOf<FileRefOps>(fileRefs.object)->FileRefForPath(fileRefs.object, path, nullptr, fileRef->Out());
}

// The file's fileRef made as the reader's kind asks, and the reader on it.
RuvResult FormatReaderFor(void* entry, const char* path, HeldRef* fileRef, HeldRef* reader) {
  // The reader is asked for its file kind before the reference is bound to the path, because the
  // kind goes into the record given to SetFileRef. Both results land in the caller's holders,
  // which should be declared with fileRef first so that the reader is released before the file it
  // reads.
  HeldRef fileRefs;
  if (RuvResult r = MakeFormatServices(kFileRefInterface, &fileRefs)) return r;
  const auto* fileRefOps = FormatOpsOf<FileRefOps>(fileRefs.object);
  if (RuvResult r = fileRefOps->NewFileRef(fileRefs.object, fileRef->Out())) return r;
  const auto* entryOps = FormatOpsOf<FormatEntryOps>(entry);
  int16_t kind = 0;
  if (RuvResult r = entryOps->GetFileKind(entry, &kind, nullptr)) return r;
  const FileKindRecord record{static_cast<uint16_t>(kind), 0, 1, -1, 2};
  if (RuvResult r = fileRefOps->SetFileRef(fileRefs.object, fileRef->object, &record, path, 0)) return r;
  if (RuvResult r = entryOps->NewReader(entry, fileRef->object, reader->Out())) return r;
  return reader->object != nullptr ? 0 : kRuvMissingObject;
}

// A host object of the class, as the interface.
RuvResult MakeHostInstance(const RuvGuid& classId, const RuvGuid& iid, HeldRef* out) {
  RuvSession* session = PluginSession();
  if (session == nullptr) return kRuvMissingObject;
  return RuvCreateInstance(session, &classId, &iid, out->Out());
}

// Shared by the three exports, which differ in the list and in the host class that serves as
// source. The same command object is given to NewWriter and later to SetSource. Options are set
// before the source, and the source before writing.
RuvResult FormatWriteThrough(VextFormatList list, const char* path, int32_t index, void* options,
                       const RuvGuid& commandClass) {
  void* entry = FormatEntryAt(list, index);
  if (entry == nullptr || path == nullptr) return kFormatNoWriter;
  // The plug-in writes a temporary file beside the file, which replaces the file only
  // when the plug-in answers success and every byte is on the disk; the old file
  // stays otherwise. A file or folder that cannot be written is reported by the save.
  SaveFile save(path);
  if (!save.Ok()) return kRuvIoFailed;
  HeldRef fileRef;
  // The plug-in is given the temporary path, so it does not touch the real file.
  if (RuvResult r = FormatFileRefFor(save.TemporaryPath().c_str(), &fileRef)) return r;
  HeldRef command;
  if (RuvResult r = MakeHostInstance(commandClass, kHostCommandInterface, &command)) return r;
  HeldRef writer;
  if (RuvResult r = FormatOpsOf<FormatEntryOps>(entry)->NewWriter(entry, command.object, writer.Out())) return r;
  if (writer.object == nullptr) return kRuvMissingObject;
  const auto* ops = FormatOpsOf<FormatWriterOps>(writer.object);
  if (RuvResult r = ops->SetOptions(writer.object, options)) return r;
  if (RuvResult r = ops->SetSource(writer.object, command.object)) return r;
  if (RuvResult r = ops->WriteTo(writer.object, fileRef.object)) return r;
  // Reached when every plug-in step succeeded; an earlier return leaves the save uncommitted.
  return save.Commit() ? 0 : kRuvIoFailed;
}

}  // namespace

int32_t BuildVextFormatLists(RuvSession* session) {
  // A repeated build starts from empty lists; otherwise new entries would be appended to the old
  // ones.
  FreeVextFormatLists();
  if (session == nullptr) return -1;
  HeldRef lookup;
  // A missing services class is treated as fatal here: it prints a message and answers -1.
  if (RuvCreateInstance(session, &kFormatServicesClass, &kFormatLookupInterface, lookup.Out()) != 0 ||
      lookup.object == nullptr) {
    std::fprintf(stderr, "zentora: no format services plug-in: the program cannot start without it\n");
    return -1;
  }
  const RuvGuid sceneIid = kSceneSinkInterface;
  const RuvGuid imageIid = kImageWriterInterface;
  // Each step runs if the ones before it succeeded, so r keeps the first failure for the message
  // below.
  RuvResult r = FillFormatList(lookup.object, sceneIid, true, &FormatListOf(VextFormatList::kSceneWriters));
  if (r == 0) r = FillFormatList(lookup.object, sceneIid, false, &FormatListOf(VextFormatList::kSceneReaders));
  if (r == 0) r = FillFormatList(lookup.object, imageIid, true, &FormatListOf(VextFormatList::kImageWriters));
  if (r == 0) r = FillFormatList(lookup.object, imageIid, false, &FormatListOf(VextFormatList::kImageReaders));
  if (r != 0) {
    std::fprintf(stderr, "zentora: the format services plug-in failed: %s\n", RuvResultText(r));
    // Drops the lists filled before the failure, so the caller does not see a partial set.
    FreeVextFormatLists();
    return -1;
  }
  return 0;
}

void FreeVextFormatLists() {
  // Options objects are the plug-ins' own: they go before the plug-ins can.
  for (auto& [number, options] : gKeptOptions) ReleaseFormatObject(options);
  gKeptOptions.clear();
  // The folder is read again from the profile of the next run.
  gVextFolder.clear();
  gVextFolderLoaded = false;
  // Releases the references taken by FillFormatList. Indexes handed out earlier are invalid from
  // here on.
  for (std::vector<void*>& list : gFormatLists) {
    for (void* entry : list) ReleaseFormatObject(entry);
    list.clear();
  }
}

int32_t VextFormatCount(VextFormatList list) { return static_cast<int32_t>(FormatListOf(list).size()); }

std::string VextFormatName(VextFormatList list, int32_t index) { return FormatEntryName(FormatEntryAt(list, index)); }

std::string VextFormatPatterns(VextFormatList list, int32_t index) {
  void* entry = FormatEntryAt(list, index);
  if (entry == nullptr) return "";
  HeldRef kind;
  int16_t code = 0;
  if (FormatOpsOf<FormatEntryOps>(entry)->GetFileKind(entry, &code, kind.Out()) != 0 || kind.object == nullptr) return "";
  char texts[261] = {};
  // The buffer receives two zero-terminated texts one after the other, and the second is the
  // pattern list. If the first is 3 characters long, its zero is at 3 and the patterns start at 4.
  if (FormatOpsOf<FileKindOps>(kind.object)->GetPatterns(kind.object, 260, texts) != 0) return "";
  texts[260] = 0;
  const size_t first = strnlen(texts, 260);
  // The length limit ends the second text at index 260 at the latest: it starts at first + 1 and
  // may run for 259 - first bytes. The buffer was zeroed, so if no second text was written the
  // answer is empty.
  return first + 1 < 260 ? std::string(texts + first + 1, strnlen(texts + first + 1, 259 - first)) : "";
}

RuvResult VextImportFile(const char* path, int32_t reader, MemHandle* picture) {
  if (picture == nullptr) return kRuvMissingObject;
  *picture = 0;
  void* entry = FormatEntryAt(VextFormatList::kImageReaders, reader);
  if (entry == nullptr || path == nullptr) return kFormatNoReader;
  HeldRef fileRef;
  HeldRef source;
  // From here on a return releases the reader and the file reference through their holders.
  if (RuvResult r = FormatReaderFor(entry, path, &fileRef, &source)) return r;
  HeldRef writer;
  if (RuvResult r = MakeHostInstance(kDibImageClass, kImageWriterInterface, &writer)) return r;
  const auto* ops = FormatOpsOf<FormatReaderOps>(source.object);
  if (RuvResult r = ops->SetSource(source.object, fileRef.object)) return r;
  const RuvResult r = ops->ReadInto(source.object, writer.object, &kImageWriterInterface);
  // Taken whether or not the read succeeded, so that a partly built bitmap is freed here and does
  // not linger in the host for the next import.
  const MemHandle built = TakeHostBitmap();
  if (r != 0) {
    if (built != 0) MemGlobalFree(built);
    return r;
  }
  // A reader may report success without having delivered a picture; that counts as a failure.
  if (built == 0) return kRuvMissingObject;
  *picture = built;
  return 0;
}

RuvResult VextImportAnyImage(const char* path, MemHandle* picture) {
  if (picture == nullptr) return kRuvMissingObject;
  *picture = 0;
  HeldRef fileRef;
  if (path == nullptr || FormatFileRefFor(path, &fileRef) != 0) return kFormatNotRecognised;
  // Reader indexes grouped by probe answer: certain, perhaps, unlikely. Readers with other answers
  // are left out, and a group takes at most 10.
  std::vector<int32_t> tiers[3];
  for (int32_t i = 0; i < VextFormatCount(VextFormatList::kImageReaders); ++i) {
    void* entry = FormatEntryAt(VextFormatList::kImageReaders, i);
    HeldRef reader;
    // The probing reader is made without a file and just asked about fileRef; VextImportFile later
    // makes a fresh one for the actual read.
    if (FormatOpsOf<FormatEntryOps>(entry)->NewReader(entry, nullptr, reader.Out()) != 0 || reader.object == nullptr)
      continue;
    const RuvResult probe = FormatOpsOf<FormatReaderOps>(reader.object)->Probe(reader.object, fileRef.object, 0);
    const int tier = probe == 0 ? 0 : probe == kFormatProbePerhaps ? 1 : probe == kFormatProbeUnlikely ? 2 : -1;
    if (tier >= 0 && tiers[tier].size() < 10) tiers[tier].push_back(i);
  }
  RuvResult last = kFormatNotRecognised;
  for (const std::vector<int32_t>& tier : tiers)
    for (int32_t reader : tier) {
      last = VextImportFile(path, reader, picture);
      // Success ends the search, and so do out of memory, a cancel by the user and a final
      // failure, where trying another reader would not help. Other errors move on to the next
      // candidate, and the last one is returned.
      if (last == 0 || last == kRuvOutOfMemory || last == kRuvCancelled || last == kFormatFailedForGood) return last;
    }
  return last;
}

RuvResult VextImportScene(const char* path, int32_t reader, int32_t) {
  void* entry = FormatEntryAt(VextFormatList::kSceneReaders, reader);
  if (entry == nullptr || path == nullptr) return kFormatNoReader;
  HeldRef fileRef;
  HeldRef source;
  if (RuvResult r = FormatReaderFor(entry, path, &fileRef, &source)) return r;
  const auto* ops = FormatOpsOf<FormatReaderOps>(source.object);
  int32_t flags = 0;
  // Bit 0 of the flags marks a reader to be given options. It gets its own defaults, and this
  // happens before the source is set.
  if (FormatOpsOf<FormatEntryOps>(entry)->GetFlags(entry, &flags) == 0 && (flags & 1) != 0) {
    HeldRef options;
    if (RuvResult r = ops->GetDefaultOptions(source.object, options.Out())) return r;
    if (RuvResult r = ops->SetOptions(source.object, options.object)) return r;
  }
  HeldRef sink;
  if (RuvResult r = MakeHostInstance(kSceneClass, kSceneSinkInterface, &sink)) return r;
  if (RuvResult r = ops->SetSource(source.object, fileRef.object)) return r;
  // The reader pushes the scene into the host's sink, so there is no result object to hand back.
  return ops->ReadInto(source.object, sink.object, &kSceneSinkInterface);
}

RuvResult VextExportImage(const char* path, int32_t writer, void* options) {
  return FormatWriteThrough(VextFormatList::kImageWriters, path, writer, options, kImageExportCommandClass);
}

RuvResult VextExportDib(const char* path, int32_t writer, void* options, MemHandle picture) {
  // The host object finds the picture through this shared setting, so it must be set before the
  // write and cleared after it. FormatWriteThrough returns normally on failure too, so the
  // clearing line is reached in both cases.
  SetHostExportBitmap(picture);
  const RuvResult r = FormatWriteThrough(VextFormatList::kImageWriters, path, writer, options, kDibImageClass);
  SetHostExportBitmap(0);
  return r;
}

RuvResult VextExportScene(const char* path, int32_t writer, void* options) {
  return FormatWriteThrough(VextFormatList::kSceneWriters, path, writer, options, kSceneClass);
}

RuvResult VextFormatClassId(VextFormatList list, int32_t index, RuvGuid* classId) {
  void* entry = FormatEntryAt(list, index);
  if (entry == nullptr || classId == nullptr) return kRuvMissingObject;
  return FormatOpsOf<FormatEntryOps>(entry)->GetClassId(entry, 0, classId);
}

int32_t FindVextExporter(const RuvGuid& classId) {
  for (int32_t i = 0; i < VextFormatCount(VextFormatList::kImageWriters); ++i) {
    void* entry = FormatEntryAt(VextFormatList::kImageWriters, i);
    RuvGuid id{};
    // A writer that cannot give its class id is passed over. Since 0 is also the index of the
    // first writer, the answer alone does not tell whether a match was found.
    if (FormatOpsOf<FormatEntryOps>(entry)->GetClassId(entry, 0, &id) == 0 && GuidEqual(id, classId)) return i;
  }
  return 0;
}

RuvResult ProbeVextExport(int32_t writer, void* options) {
  void* entry = FormatEntryAt(VextFormatList::kImageWriters, writer);
  if (entry == nullptr) return kFormatNoWriter;
  // mkstemp overwrites the six X characters in place, so this must be a writable array and not a
  // pointer to a literal. The file it creates is closed at once because the plug-in works from the
  // path.
  char scratch[] = "/tmp/zentora-probe-XXXXXX";
  const int fd = ::mkstemp(scratch);
  if (fd < 0) return kRuvMissingObject;
  ::close(fd);
  RuvResult result = 0;
  {
    HeldRef fileRef;
    HeldRef command;
    HeldRef made;
    // The chain stops at the first nonzero result, which stays in result as the answer.
    if ((result = FormatFileRefFor(scratch, &fileRef)) == 0 &&
        (result = MakeHostInstance(kProbeExportCommandClass, kHostCommandInterface, &command)) == 0 &&
        (result = FormatOpsOf<FormatEntryOps>(entry)->NewWriter(entry, command.object, made.Out())) == 0) {
      const auto* ops = made.object != nullptr ? FormatOpsOf<FormatWriterOps>(made.object) : nullptr;
      if (ops == nullptr) {
        result = kRuvMissingObject;
      } else if ((result = ops->SetOptions(made.object, options)) == 0 &&
                 (result = ops->SetSource(made.object, command.object)) == 0) {
        // A refused write becomes a plain 1, which sets it apart from the setup errors above that
        // keep their own codes.
        result = ops->WriteTo(made.object, fileRef.object) != 0 ? 1 : 0;
      }
    }
  }
  // Comes after the inner scope has ended, so the writer and file reference are released before
  // the file is removed.
  std::remove(scratch);
  return result;
}

RuvResult VextAskExportOptions(int32_t writer, void** options) {
  if (options == nullptr) return kRuvMissingObject;
  *options = nullptr;
  void* entry = FormatEntryAt(VextFormatList::kImageWriters, writer);
  if (entry == nullptr) return kFormatNoWriter;
  HeldRef command;
  if (RuvResult r = MakeHostInstance(kImageExportCommandClass, kHostCommandInterface, &command)) return r;
  HeldRef made;
  if (RuvResult r = FormatOpsOf<FormatEntryOps>(entry)->NewWriter(entry, command.object, made.Out())) return r;
  if (made.object == nullptr) return kRuvMissingObject;
  // The window handle is widened to pointer size because the plug-in interface takes its owner as
  // a pointer.
  void* owner = reinterpret_cast<void*>(static_cast<uintptr_t>(GetModalParent()));
  const RuvResult r = FormatOpsOf<FormatWriterOps>(made.object)->AskOptions(made.object, owner, options);
  // A failed or cancelled dialog may still have stored an object; it is released so that the
  // caller gets null with an error code.
  if (r != 0 && *options != nullptr) {
    ReleaseFormatObject(*options);
    *options = nullptr;
  }
  return r;
}

void ReleaseVextOptions(void* options) { ReleaseFormatObject(options); }

// Takes over the caller's reference without adding one, so the caller must not release the object
// as well. ForgetVextOptions or FreeVextFormatLists does that.
uint32_t KeepVextOptions(void* options) {
  if (options == nullptr) return 0;
  const uint32_t number = gNextOptionsNumber++;
  gKeptOptions[number] = options;
  return number;
}

// The pointer is borrowed: it stays the map's and must not be released by the caller. Null means
// an unknown or forgotten number.
void* VextOptionsOf(uint32_t number) {
  const auto it = gKeptOptions.find(number);
  return it != gKeptOptions.end() ? it->second : nullptr;
}

// Unknown numbers are ignored, so forgetting one twice does no harm.
void ForgetVextOptions(uint32_t number) {
  const auto it = gKeptOptions.find(number);
  if (it == gKeptOptions.end()) return;
  ReleaseFormatObject(it->second);
  gKeptOptions.erase(it);
}

std::string VextCurrentFolder() {
  // An empty folder does not count as loaded, so the profile is asked again on later calls until
  // it yields one.
  if (!gVextFolderLoaded || gVextFolder.empty()) {
    gVextFolderLoaded = true;
    char section[256] = {};
    UtlLoadString(kVextProfileSectionString, section, sizeof section);
    char folder[kVextFolderRoom] = {};
    AppGetProfileString(section, kVextFolderKey, "", folder, kVextFolderRoom);
    gVextFolder = folder;
  }
  return gVextFolder;
}

void RememberVextFolder(const char* chosenPath) {
  if (chosenPath == nullptr) return;
  const std::string path = chosenPath;
  const size_t slash = path.find_last_of('/');
  // The room includes the terminating zero, so a folder of up to 260 characters fits. A path
  // without a slash or with a longer folder leaves the current one unchanged.
  if (slash == std::string::npos || slash + 1 >= static_cast<size_t>(kVextFolderRoom)) return;
  // Keeps the final slash: "/home/u/a.ppm" has its last slash at 7, so the first 8 characters
  // remain, "/home/u/".
  gVextFolder = path.substr(0, slash + 1);
  // Marks the folder as known, so the next VextCurrentFolder answers from memory; the profile is
  // written right below for later runs.
  gVextFolderLoaded = true;
  char section[256] = {};
  UtlLoadString(kVextProfileSectionString, section, sizeof section);
  AppWriteProfileString(section, kVextFolderKey, gVextFolder.c_str());
}
