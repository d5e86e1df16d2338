// The simulated cameras of a test program and the system-call table that
// reaches them. Test programs install the table with SimInstall; the
// shipped module never sees any of this.
#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "device/UsbOsApi.h"
#include "platform/ThreadAnnotations.h"
#include "sim/SimDevice.h"
#include "sim/SimJournal.h"

class SimBus {
 public:
  static SimBus& Get();

  // Plugs in a camera; it stays valid until Reset, also when unplugged.
  SimDevice& Plug(const SimDeviceConfig& config);
  void Unplug(SimDevice& device);
  // Unplugs everything and clears the journal.
  void Reset();
  SimJournal& Journal() { return journal_; }
  // Device handles and WinUSB handles still open.
  int OpenHandles() const;

  // Guards every device and handle; the seam functions hold it. The bulk
  // engine's and the journal's locks may be taken while it is held, never
  // the other way round.
  std::recursive_mutex& Mutex() { return mutex_; }

  struct DeviceHandle {
    std::shared_ptr<SimDevice> device;
    bool kernel;
    bool overlapped;
  };
  struct Snapshot {
    std::vector<std::wstring> paths;
  };
  std::shared_ptr<SimDevice> FindPath(const wchar_t* path);
  DeviceHandle* FindHandle(HANDLE h);
  SimDevice* FindWinUsb(WINUSB_INTERFACE_HANDLE h);
  std::vector<std::shared_ptr<SimDevice>> Plugged() const;

  std::vector<std::pair<HANDLE, DeviceHandle>> handles NEBRYX_GUARDED_BY(mutex_);
  std::vector<std::pair<WINUSB_INTERFACE_HANDLE, std::shared_ptr<SimDevice>>> winUsb
      NEBRYX_GUARDED_BY(mutex_);

 private:
  SimBus() = default;
  mutable std::recursive_mutex mutex_;
  SimJournal journal_;
  std::vector<std::shared_ptr<SimDevice>> all_ NEBRYX_GUARDED_BY(mutex_);
};

// The simulated system-call table; a copy may have entries cleared to
// simulate a missing WinUsb.dll entry point.
const UsbOsApi& SimOsTable();
// Installs table for this test program (null: the system's table again).
void UsbOsSetForTest(const UsbOsApi* table);
inline void SimInstall() { UsbOsSetForTest(&SimOsTable()); }
