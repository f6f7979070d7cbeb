/*
 * Implements the callback object handed to plug-in instances, a counted block taken from the
 * session's allocator. Queries are answered by the wrapper itself, then by the host object, and
 * last by the session's allocator; instance creation and the registry go straight to the session.
 * The session pointer is not counted, so the session must outlive the wrapper.
 */
#include "render/plugin/RuvInstanceWrapper.h"

#include "render/plugin/RuvAllocator.h"
#include "render/plugin/RuvEnumerator.h"
#include "render/plugin/RuvGuid.h"
#include "render/plugin/RuvRegistry.h"
#include "render/plugin/RuvSession.h"

namespace {

RuvInstanceWrapper* Self(void* self) { return static_cast<RuvInstanceWrapper*>(self); }

RuvResult WrapperQuery(void* self, const RuvGuid* iid, void** out) {
  if (out == nullptr) return kRuvNoInterface;
  *out = nullptr;
  RuvInstanceWrapper* w = Self(self);
  if (GuidEqual(*iid, IID_IUnknown) || GuidEqual(*iid, IID_RuvCallback)) {
    ++w->refs;
    *out = self;
    return 0;
  }
  if (w->host == nullptr) return kRuvNoInterface;
  // The host is asked first, and the session's allocator steps in only when the host refuses that
  // interface. Without a host the query has already failed above, even for the allocator.
  RuvResult r = RuvQueryObject(w->host, iid, out);
  if (r != 0 && GuidEqual(*iid, IID_RuvAllocator)) {
    *out = RuvGetAllocator(w->session);
    return 0;
  }
  return r;
}
uint32_t WrapperAddRef(void* self) { return ++Self(self)->refs; }
uint32_t WrapperRelease(void* self) {
  RuvInstanceWrapper* w = Self(self);
  if (--w->refs != 0) return w->refs;
  // Gives back the count on the host while the wrapper is still valid. The allocator is read
  // before the block that leads to it is freed.
  w->SetHost(nullptr);
  RuvAllocator* allocator = w->session->allocator;
  w->ops = static_cast<const RuvCallbackOps*>(RuvReleasedTable());
  RuvFree(allocator, w);
  return 0;
}
RuvResult WrapperNewInstance(void* self, const RuvGuid* classId, const RuvGuid* iid, void** out) {
  return RuvCreateInstance(Self(self)->session, classId, iid, out);
}
void* WrapperGetRegistry(void* self) { return RuvGetRegistry(Self(self)->session); }
// Passes the status through unchanged and clears the output only when the status is non-zero.
RuvResult WrapperClearOnError(void*, RuvResult status, void** out) {
  if (status != 0 && out != nullptr) *out = nullptr;
  return status;
}
RuvResult WrapperReserved(void*, void*, void*, void*) { return 0; }

const RuvCallbackOps kWrapperOps = {WrapperQuery,       WrapperAddRef,        WrapperRelease,
                                    WrapperNewInstance, WrapperGetRegistry, WrapperClearOnError,
                                    WrapperReserved};

}  // namespace

// The new wrapper starts with one count, which belongs to the caller, and with no host.
RuvInstanceWrapper* RuvInstanceWrapper::Create(RuvSession* session) {
  auto* w = static_cast<RuvInstanceWrapper*>(RuvAlloc(session->allocator, sizeof(RuvInstanceWrapper)));
  if (w == nullptr) return nullptr;
  w->ops = &kWrapperOps;
  w->session = session;
  w->host = nullptr;
  w->refs = 1;
  return w;
}

// Counts the new object before releasing the old one, so setting the same host again cannot drop
// its last count in between. Null just lets go of the current host.
void RuvInstanceWrapper::SetHost(void* object) {
  if (object != nullptr) RuvAddRefObject(object);
  void* old = host;
  host = object;
  if (old != nullptr) RuvReleaseObject(old);
}
