/*
 * Supplies id comparison and typed constants for the ids, so that code can compare them and take
 * their addresses.
 */
#pragma once
// The ids the plug-in architecture itself uses, and their comparison.

#include "render/plugin/RuvAbi.h"

// Compares member by member, so any padding in the struct could not affect the result.
inline bool GuidEqual(const RuvGuid& a, const RuvGuid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         __builtin_memcmp(a.data4, b.data4, 8) == 0;
}
// RuvGuid{} is value-initialised, so every field compared against is zero.
inline bool GuidIsZero(const RuvGuid& a) { return GuidEqual(a, RuvGuid{}); }

// Being inline, each constant is one object across the whole program, with one address.
inline constexpr RuvGuid IID_IUnknown = RUV_IID_IUNKNOWN;
inline constexpr RuvGuid IID_IClassFactory = RUV_IID_ICLASSFACTORY;
inline constexpr RuvGuid CLSID_RuvAny = RUV_CLSID_ANY;
inline constexpr RuvGuid IID_RuvAllocator = RUV_IID_ALLOCATOR;
inline constexpr RuvGuid IID_RuvCallback = RUV_IID_CALLBACK;
inline constexpr RuvGuid IID_RuvClassFactory = RUV_IID_CLASSFACTORY;
inline constexpr RuvGuid IID_RuvRegister = RUV_IID_REGISTER;
inline constexpr RuvGuid IID_RuvRegistry = RUV_IID_REGISTRY;
inline constexpr RuvGuid IID_RuvDictionary = RUV_IID_DICTIONARY;
inline constexpr RuvGuid IID_RuvRegistrationInit = RUV_IID_REGISTRATIONINIT;
inline constexpr RuvGuid IID_RuvProgress = RUV_IID_PROGRESS;
inline constexpr RuvGuid IID_RuvLoadControl = RUV_IID_LOADCONTROL;

// The operation table a released object gets: every slot answers kRuvReleased.
const void* RuvReleasedTable();
