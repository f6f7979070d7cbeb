#pragma once
// The callback object every plug-in instance receives: it creates further instances
// on the session, hands out the registry and answers for the host application.

#include <cstdint>

#include "render/plugin/RuvAbi.h"

struct RuvSession;

struct RuvInstanceWrapper {
  const RuvCallbackOps* ops;
  RuvSession* session;
  void* host;  // the host application object, counted; or null
  uint32_t refs;

  static RuvInstanceWrapper* Create(RuvSession* session);
  void SetHost(void* object);
};
