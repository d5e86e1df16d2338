#include "core/St4Exports.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/DeviceList.h"
#include "core/HidSt4Adapter.h"
#include "device/CUsb.h"
#include "platform/ThreadAnnotations.h"

namespace {

// Reads the transport's fixed number of reads, no block mode.
constexpr uint32_t BARE_READS = 4;

struct St4Connection {
  std::mutex mutex;  // guards both; nothing else is taken while it is held
  // At most one is set.
  std::unique_ptr<CUsb> usb NEBRYX_GUARDED_BY(mutex);
  std::unique_ptr<HidSt4Adapter> adapter NEBRYX_GUARDED_BY(mutex);
};

St4Connection& Connection() {
  static St4Connection c;
  return c;
}

// The transport alone on a camera: no buffers, events or session hand-over.
std::unique_ptr<CUsb> OpenBareTransport(const wchar_t* id) {
  auto usb = std::make_unique<CUsb>(nullptr, 0, 0, nullptr, nullptr, id, BARE_READS, 0);
  if (usb->OpenInternalHandle() != S_OK) return nullptr;
  return usb;
}

std::unique_ptr<CUsb> OpenFirstSt4Camera() {
  std::vector<DeviceListEntry> list(DEVICE_LIST_MAX);
  const uint32_t n = EnumDevices(list.data());
  for (uint32_t i = 0; i < n; ++i) {
    if (!list[i].model || !(list[i].model->flags & CAP_ST4)) continue;
    if (auto usb = OpenBareTransport(list[i].id)) return usb;
  }
  return nullptr;
}

}  // namespace

extern "C" BOOL WINAPI AscomST4Connect(BOOL connect) {
  St4Connection& c = Connection();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!connect) {
    if (c.usb) {
      c.usb->CloseInternalHandle();
      c.usb.reset();
    } else {
      c.adapter.reset();
    }
    return TRUE;
  }
  if (c.usb || c.adapter) return TRUE;
  try {
    c.usb = OpenFirstSt4Camera();
    if (!c.usb) c.adapter = HidSt4Adapter::Open();
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return c.usb || c.adapter ? TRUE : FALSE;
}

extern "C" void WINAPI AscomST4PlusGuide(int direction, unsigned ms) {
  St4Connection& c = Connection();
  std::lock_guard<std::mutex> lock(c.mutex);
  // The slot refuses directions beyond 3 (but the stop) and sends nothing.
  if (c.usb) {
    c.usb->ST4PlusGuide(static_cast<uint32_t>(direction), ms);
  } else if (c.adapter) {
    c.adapter->Guide(direction, ms);
  }
}

extern "C" BOOL WINAPI AscomST4PlusGuideState() {
  St4Connection& c = Connection();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.usb) return c.usb->St4State() ? TRUE : FALSE;
  if (c.adapter) return c.adapter->Running() ? TRUE : FALSE;
  return FALSE;
}
