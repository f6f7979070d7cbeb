/*
 * Sets the binary contract between the host and its plug-in modules: result codes, ids and the
 * function tables through which each side calls the other. A module is entered through its
 * exports; a class factory creates instances, and QueryInterface leads from one table of an object
 * to another. The registry hands its files, vexts and registrations to callbacks as dictionary
 * objects. Calls go by slot position, so moving, removing or retyping a table member breaks
 * modules that are already built.
 */
#pragma once
/* The plug-in interface as plug-ins see it: plain C, so a module built by any
 * compiler can talk to the host. Every object starts with a pointer to its
 * operation table; slots 0 to 2 are QueryInterface, AddRef and Release. An object
 * handed out through an out argument carries one reference for the caller. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Unsigned, so a failure is never below zero: compare with kRuvOk instead of testing the sign. */
typedef uint32_t RuvResult;

/* The members fill 4 + 2 + 2 + 8 = 16 bytes without padding, so two ids can be compared as plain
   memory. */
typedef struct RuvGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} RuvGuid;

/* One row of a module's class description; the list ends with a row whose class id
 * is all zero. 40 bytes, also kept in the registry cache. */
typedef struct ClassInfoRow {
  /* No member needs more than 4-byte alignment, so the row is 16 + 4 + 16 + 4 = 40 bytes with no
     gaps. A changed member would no longer match rows already in a cache. */
  RuvGuid classId;
  int32_t classVersion;
  RuvGuid interfaceId;
  int32_t interfaceVersion;
} ClassInfoRow;

#define kRuvOk ((RuvResult)0u)
#define kRuvMissingObject ((RuvResult)0x80040001u)
#define kRuvOutOfMemory ((RuvResult)0x80040002u)
#define kRuvLibraryInUse ((RuvResult)0x80040003u)
#define kRuvNoInterface ((RuvResult)0x80040004u)
#define kRuvClassNotRegistered ((RuvResult)0x80040005u)
#define kRuvPathNotFound ((RuvResult)0x80040006u)
#define kRuvEntryMissing ((RuvResult)0x80040008u)
#define kRuvLoadFailed ((RuvResult)0x80040009u)
#define kRuvNotLoaded ((RuvResult)0x8004000Au)
#define kRuvNoHostMemory ((RuvResult)0x80040012u)
#define kRuvWrongState ((RuvResult)0x80040014u)
#define kRuvReleased ((RuvResult)0x80040017u)
/* From here on the codes lie past the range that ReportRuvError queues by number; of these only
   kRuvIoFailed has a branch of its own there. */
#define kRuvKeyNotFound ((RuvResult)0x8004002Au)
#define kRuvWrongType ((RuvResult)0x8004002Bu)
#define kRuvBadSize ((RuvResult)0x8004002Du)
#define kRuvStreamNotOpen ((RuvResult)0x80040050u)
#define kRuvStreamOpen ((RuvResult)0x80040051u)
#define kRuvIoFailed ((RuvResult)0x80040053u)
#define kRuvEndOfStream ((RuvResult)0x80040054u)
#define kRuvAccessRefused ((RuvResult)0x80040055u)
#define kRuvBadSeek ((RuvResult)0x80040056u)

/* The first three slots of every interface. */
typedef struct RuvUnknownOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
} RuvUnknownOps;

/* Any interface pointer can be viewed as this type, because the table pointer comes first and the
   tables share their first three slots. That is enough to count or query an object whose interface
   is not known. */
typedef struct RuvUnknown {
  const RuvUnknownOps* ops;
} RuvUnknown;

typedef struct RuvAllocatorOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  void* (*Alloc)(void* self, uint32_t size); /* zero-filled, or null */
  /* A block from Alloc goes back through this slot and not through the C library's free: host and
     plug-in may run on different heaps. */
  void (*Free)(void* self, void* block);
} RuvAllocatorOps;

typedef struct RuvCallbackOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*NewInstance)(void* self, const RuvGuid* classId, const RuvGuid* iid, void** out);
  /* The registry is the return value here, not an out argument, but the caller still owes it a
     Release. */
  void* (*GetRegistry)(void* self); /* counted */
  RuvResult (*ClearOnError)(void* self, RuvResult status, void** out);
  RuvResult (*Reserved6)(void* self, void* a, void* b, void* c);
} RuvCallbackOps;

typedef struct RuvClassFactoryOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*CreateInstance)(void* self, void* outer, const RuvGuid* iid, void** out);
  RuvResult (*LockServer)(void* self, int32_t lock);
  /* Only for IID_RuvClassFactory. */
  RuvResult (*CreateInstanceWithCallback)(void* self, void* outer, const RuvGuid* iid, void** out,
                                          void* callback);
} RuvClassFactoryOps;

/* Dictionary value types. */
enum {
  /* These numbers cross the module boundary as plain int32_t arguments, so existing values must
     stay as they are. */
  kRuvTypeDictionary = 1,
  kRuvTypeObject = 2,
  kRuvTypeLong = 3,
  kRuvTypeFour = 4,
  kRuvTypeEight = 5,
  kRuvTypeByte = 6,
  kRuvTypeId = 7,
  kRuvTypeBlock = 8,
  kRuvTypeString = 9,
  kRuvTypeEight10 = 10,
  kRuvTypeEight11 = 11,
  kRuvTypeSixteen = 12
};

typedef struct RuvDictionaryOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*Reserve)(void* self, uint32_t entries);
  RuvResult (*NewSubDictionary)(void* self, void** out, const char* key);
  /* The buffer is untyped: the caller must make type and size agree with the object it points at,
     since the compiler cannot check it. */
  RuvResult (*GetValue)(void* self, int32_t type, void* buffer, uint32_t size, const char* key);
  RuvResult (*PutValue)(void* self, int32_t type, const void* data, uint32_t size, const char* key);
  RuvResult (*RemoveValue)(void* self, const char* key);
  RuvResult (*CountValues)(void* self, int32_t* count);
  /* Together with CountValues this walks a dictionary whose keys are not known. It gives the type,
     length and key, not the value; GetValue fetches that by the key. */
  RuvResult (*GetValueAt)(void* self, int32_t index, int32_t* type, uint32_t* length,
                          const char** key);
  /* Gives the length before the value is read, so a caller can size its buffer for GetValue. */
  RuvResult (*GetValueInfo)(void* self, int32_t* type, uint32_t* length, const char* key);
  const char* (*InternKey)(void* self, const char* key);
} RuvDictionaryOps;

/* The file time comes as two 32-bit halves: timeHigh 1 and timeLow 2 stand for 0x100000002. */
typedef RuvResult (*RuvFileFunction)(void* fileDict, const char* path, uint32_t timeLow,
                                     uint32_t timeHigh, int32_t type, void* user);
typedef RuvResult (*RuvVextFunction)(void* vextDict, void* user);
typedef RuvResult (*RuvRegistrationFunction)(void* regDict, const RuvGuid* classId,
                                             const RuvGuid* iid, void* user);
/* Joins the arguments of the three callbacks above, so one call shows a registration together with
   the vext and the file it belongs to. */
typedef RuvResult (*RuvFolderRegistrationFunction)(void* fileDict, const char* path,
                                                   uint32_t timeLow, uint32_t timeHigh,
                                                   int32_t type, void* vextDict, void* regDict,
                                                   const RuvGuid* classId, const RuvGuid* iid,
                                                   void* user);

typedef struct RuvRegistryOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*ForEachFile)(void* self, RuvFileFunction function, void* user);
  RuvResult (*ForEachVext)(void* self, RuvVextFunction function, void* user);
  RuvResult (*ForEachRegistration)(void* self, RuvRegistrationFunction function, void* user);
  RuvResult (*SetAlwaysCallRegister)(void* self, void* vextDict);
  RuvResult (*AddRegistration)(void* self, void* vextDict, const RuvGuid* classId,
                               const RuvGuid* iid, void** outRegDict);
  RuvResult (*GetRegistrationInstance)(void* self, void* regDict, const RuvGuid* iid, void** out);
  RuvResult (*NewRegistrationInstance)(void* self, void* regDict, const RuvGuid* iid, void** out);
  RuvResult (*ForEachRegistrationInFolder)(void* self, const char* folder, int32_t depth,
                                           RuvFolderRegistrationFunction function, void* user);
  RuvResult (*GetFilePath)(void* self, void* fileDict, char* buffer, uint32_t size);
} RuvRegistryOps;

typedef struct RuvRegisterOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  /* The two arguments are what AddRegistration needs: the registry as its self and the vextDict to
     register under. */
  RuvResult (*Register)(void* self, void* registry, void* vextDict);
} RuvRegisterOps;

typedef struct RuvRegistrationInitOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  RuvResult (*InitFromRegistration)(void* self, void* regDict);
} RuvRegistrationInitOps;

/* The host's memory service: handles of the program's common library, so a block a
 * plug-in hands over (a definition text) can be kept and released by the host. */
typedef struct RuvHostMemoryOps {
  RuvResult (*QueryInterface)(void* self, const RuvGuid* iid, void** out);
  uint32_t (*AddRef)(void* self);
  uint32_t (*Release)(void* self);
  /* A handle is a 32-bit number and not an address, so it must not be cast to a pointer;
     LockHandle gives the address. */
  uint32_t (*NewHandle)(void* self, int32_t size);     /* zero-filled, or 0 */
  uint32_t (*NewHandleToo)(void* self, int32_t size);  /* the same */
  int32_t (*ReleaseHandle)(void* self, uint32_t handle);
  int32_t (*HandleSize)(void* self, uint32_t handle);
  /* The answer is no RuvResult: it is 1, which the usual test against 0 would take for a failure. */
  int32_t (*ResizeHandle)(void* self, uint32_t handle, int32_t size); /* 1 */
  /* Pair each lock with UnlockHandle and do not use the address after that. */
  void* (*LockHandle)(void* self, uint32_t handle);
  int32_t (*UnlockHandle)(void* self, uint32_t handle);
  int64_t (*AvailableMemory)(void* self);
} RuvHostMemoryOps;

/* The host's header in front of every class-form instance; the module's
 * initialiser and finaliser own what follows it. */
typedef struct RuvClassProxy {
  /* Must stay first: it lets a pointer to this header serve as a RuvUnknown. */
  const RuvUnknownOps* ops;
  void* library;
  void* callback;
  void* allocator;
  const RuvGuid* classId;
  /* With 8-byte pointers the header is 5 x 8 + 4 = 44 bytes, padded to 48; with 4-byte pointers it
     is 24. Use sizeof rather than a fixed number. */
  uint32_t refs;
} RuvClassProxy;

/* An initialiser can report a failure through its result; a finaliser has no way to do so. */
typedef RuvResult (*RuvInitialiser)(void* instance);
typedef void (*RuvFinaliser)(void* instance);

/* The five exports of a plug-in module. */
typedef RuvResult (*DllGetClassObjectFn)(const RuvGuid* classId, const RuvGuid* iid, void** out);
typedef RuvResult (*DllGetInterfaceFn)(void* instance, const RuvGuid* classId, const RuvGuid* iid,
                                       void** out);
/* The module only names a size and two functions here; the instance's header, with its reference
   count, is the host's part. */
typedef RuvResult (*DllGetClassFormFn)(const RuvGuid* classId, uint32_t* size,
                                       RuvInitialiser* initialiser, RuvFinaliser* finaliser);
/* Takes no class id, so the answer stands for the whole module. */
typedef RuvResult (*DllCanUnloadNowFn)(void);
/* No row count is returned: a reader has to stop at the all-zero class id. The allocator is passed
   in so that the list can come from memory the host knows how to free. */
typedef RuvResult (*DllGetClassInfoFn)(void* allocator, ClassInfoRow** rows);

/* Expands to a brace list, so it can initialise a RuvGuid but cannot be compared or passed as a
   pointer; define a named constant first. */
#define RUV_GUID(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) \
  { (a), (b), (c), { (d0), (d1), (d2), (d3), (d4), (d5), (d6), (d7) } }

/* This id and the next are the standard COM ids of IUnknown and IClassFactory. */
#define RUV_IID_IUNKNOWN RUV_GUID(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
#define RUV_IID_ICLASSFACTORY RUV_GUID(0x00000001, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46)
#define RUV_CLSID_ANY RUV_GUID(0xAF107CE0, 0x31EA, 0x101C, 0x9A, 0x9F, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define RUV_IID_ALLOCATOR RUV_GUID(0x3A698C20, 0x39C3, 0x101C, 0x9A, 0x9F, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define RUV_IID_CALLBACK RUV_GUID(0xC00BFC80, 0x3164, 0x101C, 0x9A, 0x9C, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
/* Not the standard factory id above: this one asks for the table with CreateInstanceWithCallback. */
#define RUV_IID_CLASSFACTORY RUV_GUID(0x58003E80, 0x3164, 0x101C, 0x9A, 0x9C, 0, 0, 0xC0, 0xDD, 0xAA, 0x4B)
#define RUV_IID_REGISTER RUV_GUID(0xAC3E7803, 0x0002, 0x8FE5, 0, 0, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
/* Differs from RUV_IID_REGISTER only in the third field, 0x8FE3 against 0x8FE5, so the two are
   easily confused. */
#define RUV_IID_REGISTRY RUV_GUID(0xAC3E7803, 0x0002, 0x8FE3, 0, 0, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define RUV_IID_DICTIONARY RUV_GUID(0xAC41A018, 0x0013, 0x4760, 0, 0, 0x08, 0x00, 0x07, 0x37, 0xAF, 0x92)
#define RUV_IID_REGISTRATIONINIT RUV_GUID(0xAC416431, 0x000D, 0x7D16, 0, 0, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define RUV_IID_PROGRESS RUV_GUID(0xABB2E822, 0x0000, 0x74CD, 0, 0, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)
#define RUV_IID_LOADCONTROL RUV_GUID(0x70D7CCF4, 0x615F, 0x11CF, 0xB4, 0x8D, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3)

#ifdef __cplusplus
}
#endif
