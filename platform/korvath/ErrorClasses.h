#pragma once
// The error classes of the program and the codes the common library posts itself.
// Each class owner names its own codes beside its code; the numbers here are the
// ones every subsystem shares.

#include <cstdint>

enum ErrClass : int32_t {
  kErrMemory = 1,         // memory: allocation and handle failures
  kErrScript = 6,         // script compiler and interpreter
  kErrSystem = 8,         // system resources, render views after resolving
  kErrModel = 11,         // document model, renderer facade
  kErrTools = 13,         // geometry tools and working plane
  kErrTranslator = 14,    // readers and writers of foreign files
  kErrReader = 15,        // model file reading
  kErrViews = 16,         // views and animation
  kErrCatalog = 17,       // catalogs and presets
  kErrStreamIO = 18,      // stream input and output, files
  kErrStreamFormat = 19,  // stream format, undo, application
  kErrPlugIn = 20,        // plug-in architecture and export
};

// Classes run from 1 to kErrClassCount - 1.
inline constexpr int32_t kErrClassCount = 32;

// Severities as the callers test them.
inline constexpr int32_t kSevWarning = 1;
inline constexpr int32_t kSevError = 2;
inline constexpr int32_t kSevFatal = 3;

// Codes of class kErrMemory.
enum MemErrCode : int32_t {
  kMemErrLowMemory = 2,     // an estimate does not fit (posted by callers, severity 2)
  kMemErrOutOfMemory = 3,   // an allocation failed (severity 3)
  kMemErrBadHandle = 4,     // a released or unknown handle or block
  kMemErrBadSize = 5,       // a negative or too large size
  kMemErrHeapDamaged = 6,   // MemHeapVerify found damage
  kMemErrUnbalanced = 7,    // an unlock or unpin without a lock
};
