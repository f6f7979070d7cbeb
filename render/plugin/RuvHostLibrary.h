#pragma once
// The program's own built-in library: the five entry points through which the
// session makes the host application class (the session id's class). It offers the
// class itself and the host memory interface the session asks for at finish.

#include "render/plugin/RuvAbi.h"

// {4AE48BD1-703F-11CF-A1BA-00AA0060CAA5}
inline constexpr RuvGuid kHostApplicationClass =
    RUV_GUID(0x4AE48BD1, 0x703F, 0x11CF, 0xA1, 0xBA, 0x00, 0xAA, 0x00, 0x60, 0xCA, 0xA5);
// {AB9D9921-7F02-2F99-487F-080007160DC3}
inline constexpr RuvGuid kHostMemoryInterface =
    RUV_GUID(0xAB9D9921, 0x7F02, 0x2F99, 0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3);

RuvResult HostGetClassObject(const RuvGuid* classId, const RuvGuid* iid, void** out);
RuvResult HostGetInterface(void* instance, const RuvGuid* classId, const RuvGuid* iid, void** out);
RuvResult HostGetClassForm(const RuvGuid* classId, uint32_t* size, RuvInitialiser* init,
                           RuvFinaliser* fini);
RuvResult HostCanUnloadNow();
RuvResult HostGetClassInfo(void* allocator, ClassInfoRow** rows);
