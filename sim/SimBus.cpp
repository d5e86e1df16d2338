/*
 * Keeps the simulated cameras in one list and leads paths and open handles back to them. Unplug
 * marks a camera as gone but leaves it in the list, while Reset drops the list itself. Plug,
 * Unplug, Reset and OpenHandles take the bus lock themselves; Plugged and the Find functions take
 * none, so their caller must hold it.
 */
#include "sim/SimBus.h"

#include <algorithm>

SimBus& SimBus::Get() {
  static SimBus bus;
  return bus;
}

SimDevice& SimBus::Plug(const SimDeviceConfig& config) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  all_.push_back(std::make_shared<SimDevice>(config, journal_));
  journal_.Add("plug " + SimNarrow(all_.back()->WinUsbId() + all_.back()->KernelId()));
  return *all_.back();
}

void SimBus::Unplug(SimDevice& device) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  device.plugged = false;
  device.linkLost = 1;
  device.bulk.FailAll(ERROR_GEN_FAILURE);
  journal_.Add("unplug " + SimNarrow(device.WinUsbId() + device.KernelId()));
}

void SimBus::Reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto& d : all_) d->plugged = false;
  // Devices with open handles stay alive through those handles.
  all_.clear();
  journal_.Clear();
}

int SimBus::OpenHandles() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(handles.size() + winUsb.size());
}

std::vector<std::shared_ptr<SimDevice>> SimBus::Plugged() const {
  std::vector<std::shared_ptr<SimDevice>> out;
  for (const auto& d : all_) {
    if (d->plugged) out.push_back(d);
  }
  return out;
}

std::shared_ptr<SimDevice> SimBus::FindPath(const wchar_t* path) {
  for (const auto& d : all_) {
    if (!d->plugged) continue;
    const std::wstring w = d->WinUsbPath(), k = d->KernelPath();
    // A route the config lacks gives an empty path, which must not match an empty argument.
    if ((!w.empty() && _wcsicmp(w.c_str(), path) == 0) ||
        (!k.empty() && _wcsicmp(k.c_str(), path) == 0)) {
      return d;
    }
  }
  return nullptr;
}

SimBus::DeviceHandle* SimBus::FindHandle(HANDLE h) {
  for (auto& e : handles) {
    // The pointer leads into the vector's storage, so it is good only until handles changes.
    if (e.first == h) return &e.second;
  }
  return nullptr;
}

SimDevice* SimBus::FindWinUsb(WINUSB_INTERFACE_HANDLE h) {
  for (auto& e : winUsb) {
    if (e.first == h) return e.second.get();
  }
  return nullptr;
}
