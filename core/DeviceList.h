// The attached cameras: kernel-driver device names first, then WinUSB
// device interfaces of the camera class, as entries of friendly name,
// device id and model.
//
// Threads: any; enumeration keeps no state but the read-only registry, so
// several threads may enumerate at once.
#pragma once
#include <cstdint>
#include <functional>

#include "core/ModelDescriptor.h"

// Entries a list holds; cameras found beyond them are not listed.
constexpr uint32_t DEVICE_LIST_MAX = 128;
// Characters of a name or an id, terminator included.
constexpr uint32_t DEVICE_TEXT_SIZE = 64;
// Longest device path taken, terminator excluded.
constexpr uint32_t DEVICE_PATH_MAX = 259;
// Driver indexes asked for per product id.
constexpr uint32_t KERNEL_DRIVER_INDEXES = 20;

struct DeviceListEntry {
  wchar_t name[DEVICE_TEXT_SIZE];  // model name, " #n" when several share it
  wchar_t id[DEVICE_TEXT_SIZE];    // "%u-%04x", or the device path cut at its last '#'
  const ModelDescriptor* model;
};

// Fills list (DEVICE_LIST_MAX entries) and returns the count.
uint32_t EnumDevices(DeviceListEntry* list);
// The same without filter-wheel models.
uint32_t EnumCameraDevices(DeviceListEntry* list);

// A WinUSB camera path: "\\?\usb#vid_XXXX&pid_YYYY..." (or upper case) of a
// registered product, ending in "#" and the camera class identifier. False
// for any other path, and for one whose id would not fit the entry.
bool ParseDevicePath(const wchar_t* path, DeviceListEntry* entry);

// Hands each device's interface path of the camera class to visit, in the
// system's order, until visit answers true. Paths are cut to 511
// characters; a device without an interface or a path is skipped.
void VisitCameraInterfacePaths(const std::function<bool(const wchar_t* path)>& visit);
