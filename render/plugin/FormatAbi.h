#pragma once
/* The format services as host and format plug-ins see them: the class that lists the
 * scene and picture readers and writers, its format entries and their readers and
 * writers. Plain C like the rest of the plug-in interface; slots 0 to 2 of every
 * table are QueryInterface, AddRef and Release. */

#include <stdint.h>

#include "render/plugin/RuvAbi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* {F3C0E046-33C0-11CF-B96E-080007160DC3} */
#define RUV_CLSID_FORMAT_SERVICES RUV_GUID(0xF3C0E046, 0x33C0, 0x11CF, 0xB9, 0x6E, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
/* {A4E7A8D2-4B54-11CF-8304-080007160DC3} */
#define RUV_IID_FORMAT_LOOKUP RUV_GUID(0xA4E7A8D2, 0x4B54, 0x11CF, 0x83, 0x04, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
/* {2253DDA6-CA88-11CF-AD29-080007160DC3} */
#define RUV_IID_FILE_REFS RUV_GUID(0x2253DDA6, 0xCA88, 0x11CF, 0xAD, 0x29, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
/* {0DC991D2-CA88-11CF-AD29-080007160DC3} */
#define RUV_IID_FORMAT_DIALOGS RUV_GUID(0x0DC991D2, 0xCA88, 0x11CF, 0xAD, 0x29, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
/* The scene and picture interfaces formats are looked up by. */
#define RUV_IID_SCENE_SINK RUV_GUID(0x4AE48BF0, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5)
#define RUV_IID_IMAGE_WRITER RUV_GUID(0xBCC00E6A, 0xB303, 0x11CF, 0x94, 0x32, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)

#define kFormatNoReader ((RuvResult)0x800412C1u)
#define kFormatNoWriter ((RuvResult)0x800412CDu)
#define kFormatNotRecognised ((RuvResult)0x800412C3u)
#define kFormatFailedForGood ((RuvResult)0x80041400u)
#define kFormatProbePerhaps ((RuvResult)0x000412C2u)
#define kFormatProbeUnlikely ((RuvResult)0x000412C3u)

typedef RuvResult (*FormatSlot)(void* self);

typedef struct FormatLookupOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*FindWriters)(void* self, int32_t count, const RuvGuid* iid, void** enumerator);
  RuvResult (*FindReaders)(void* self, void* none, int32_t count, const RuvGuid* iid, void** enumerator);
} FormatLookupOps;

typedef struct FormatEnumeratorOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  /* 0 with the next entry (one reference for the caller), non-zero at the end. */
  RuvResult (*Next)(void* self, int32_t count, void** entry, void* none);
} FormatEnumeratorOps;

/* The file kind record handed to SetFileRef: the kind, 0, 1, -1, 2. */
typedef struct FileKindRecord {
  int32_t kind;
  int32_t zero;
  int32_t one;
  int32_t minusOne;
  int32_t two;
} FileKindRecord;

typedef struct FileRefOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*NewFileRef)(void* self, void** fileRef);
  FormatSlot slot4;
  RuvResult (*SetFileRef)(void* self, void* fileRef, const FileKindRecord* kind, const char* path, int32_t zero);
  FormatSlot slots6to11[6];
  RuvResult (*FileRefForPath)(void* self, const char* path, void* none, void** fileRef);
} FileRefOps;

typedef struct FormatEntryOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*GetName)(void* self, int32_t size, char* buffer);
  RuvResult (*GetFileKind)(void* self, int16_t* kind, void** kindObject);
  RuvResult (*GetFlags)(void* self, int32_t* flags); /* bit 0: the format has options */
  RuvResult (*NewReader)(void* self, void* fileRef, void** reader);
  RuvResult (*NewWriter)(void* self, void* command, void** writer);
  RuvResult (*GetClassId)(void* self, int32_t zero, RuvGuid* classId);
} FormatEntryOps;

typedef struct FileKindOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  FormatSlot slots3to7[5];
  /* Two zero-ended texts: a description and the file patterns ("*.ext;*.ext2"). */
  RuvResult (*GetPatterns)(void* self, int32_t size, char* buffer);
} FileKindOps;

typedef struct FormatReaderOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  FormatSlot slots3to4[2];
  RuvResult (*SetSource)(void* self, void* fileRef);
  RuvResult (*SetOptions)(void* self, void* options);
  FormatSlot slot7;
  RuvResult (*GetDefaultOptions)(void* self, void** options);
  RuvResult (*AskOptions)(void* self, void* window, void** options);
  RuvResult (*Probe)(void* self, void* fileRef, int32_t zero);
  FormatSlot slots11to13[3];
  RuvResult (*ReadInto)(void* self, void* sink, const RuvGuid* iid);
} FormatReaderOps;

typedef struct FormatWriterOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  FormatSlot slots3to4[2];
  RuvResult (*SetSource)(void* self, void* command);
  RuvResult (*SetOptions)(void* self, void* options);
  RuvResult (*GetDefaultOptions)(void* self, void** options);
  FormatSlot slot8;
  RuvResult (*AskOptions)(void* self, void* window, void** options);
  FormatSlot slot10;
  RuvResult (*WriteTo)(void* self, void* fileRef);
} FormatWriterOps;

#ifdef __cplusplus
}
#endif
