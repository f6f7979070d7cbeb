#pragma once
// Errors of the scene model (class 11): the record {severity, code, code, 0, 0, 0},
// severity 3 for the grave codes and any code outside 1..40, else 2.

#include <cstdint>

inline constexpr int32_t kModelErrNoModel = 1;         // a model or one of its groups cannot be made
inline constexpr int32_t kModelErrObjectTableFull = 2;
inline constexpr int32_t kModelErrBadObjectNumber = 3;
inline constexpr int32_t kModelErrReadFailed = 6;
inline constexpr int32_t kModelErrEditFailed = 7;      // a new child, paste or duplicate failed
inline constexpr int32_t kModelErrPrintRenderer = 11;
inline constexpr int32_t kModelErrShaderMissing = 14;
inline constexpr int32_t kModelErrGridAsRoot = 27;    // the working-plane grid cannot be a view's root
inline constexpr int32_t kModelErrWatchCycle = 28;
inline constexpr int32_t kModelErrWatcherRotates = 29;  // a watcher cannot carry a rotation track
inline constexpr int32_t kModelErrConstruction = 34;
inline constexpr int32_t kModelErrCameraWatched = 40;

void PostModelError(int32_t code);
int32_t ModelErrorSeverity(int32_t code);
