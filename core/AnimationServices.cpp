/*
 * Keeps three independent table pointers, null until set. Each setter swaps in the new pointer and
 * returns the old one, so a caller can restore it later; getters may return null.
 */
#include "core/AnimationServices.h"

namespace {

// Borrowed, neither copied nor freed here, so a table must outlive its installation.
const AnimationServices* gAnimation = nullptr;
const DocTimeBaseOps* gTimeBase = nullptr;
const MotionPathServices* gMotionPaths = nullptr;

}  // namespace

const AnimationServices* SetAnimationServices(const AnimationServices* services) {
  const AnimationServices* previous = gAnimation;
  gAnimation = services;
  return previous;
}

const AnimationServices* GetAnimationServices() { return gAnimation; }

const DocTimeBaseOps* SetDocTimeBaseOps(const DocTimeBaseOps* ops) {
  const DocTimeBaseOps* previous = gTimeBase;
  gTimeBase = ops;
  return previous;
}

const DocTimeBaseOps* GetDocTimeBaseOps() { return gTimeBase; }

const MotionPathServices* SetMotionPathServices(const MotionPathServices* services) {
  const MotionPathServices* previous = gMotionPaths;
  gMotionPaths = services;
  return previous;
}

const MotionPathServices* GetMotionPathServices() { return gMotionPaths; }
