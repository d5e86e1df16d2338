/*
 * Collects devices in a growing vector: kernel driver names are probed first, then the interface
 * paths of present devices are visited and parsed. Both sources find the model in the registry and
 * append finished entries. Enumerate cuts the vector to DEVICE_LIST_MAX, numbers equal names and
 * copies the result to the caller's array. The cut comes before the numbering, so numbers run over
 * listed entries only, and WinUSB devices are the first to be dropped.
 */
#include "core/DeviceList.h"

#include <windows.h>

#include <setupapi.h>

#include <cwchar>
#include <functional>
#include <vector>

#include "core/ModelRegistry.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "device/UsbOsApi.h"
#include "device/UsbProtocol.h"

namespace {

const GUID kCameraInterfaceClass = {0x05476310, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// The detail record enumeration reads each path into.
constexpr DWORD DETAIL_RECORD_SIZE = 1028;
constexpr DWORD DOS_TARGET_SIZE = 260;

bool SkipModel(const ModelDescriptor* d, bool camerasOnly) {
  return camerasOnly && (d->flags & CAP_FILTERWHEEL);
}

void SetText(wchar_t (&out)[DEVICE_TEXT_SIZE], const wchar_t* text) {
  swprintf(out, DEVICE_TEXT_SIZE, L"%ls", text ? text : L"");
}

void AddKernelDevices(std::vector<DeviceListEntry>& found, bool camerasOnly) {
  for (uint32_t slot = 0; slot < MODEL_SLOT_COUNT; ++slot) {
    const ModelRegistryEntry& e = ModelSlot(slot);
    // The first slot without a descriptor ends the search, while a product id of 0 is just passed
    // over.
    if (!e.descriptor) break;
    if (SkipModel(e.descriptor, camerasOnly)) continue;
    for (uint16_t pid : e.pids) {
      if (pid == 0) continue;
      for (uint32_t index = 0; index < KERNEL_DRIVER_INDEXES; ++index) {
        wchar_t name[32];
        wchar_t target[DOS_TARGET_SIZE];
        swprintf(name, 32, L"quillon-%u-%04x", index, pid);
        // Only the existence of the name matters; the target is not used. Index 3 with product id
        // 0x1a2b asks for quillon-3-1a2b and gives the id 3-1a2b.
        if (!UsbOs().QueryDosDeviceW(name, target, DOS_TARGET_SIZE)) continue;
        DeviceListEntry entry = {};
        SetText(entry.name, e.descriptor->name);
        swprintf(entry.id, DEVICE_TEXT_SIZE, L"%u-%04x", index, pid);
        entry.model = e.descriptor;
        found.push_back(entry);
      }
    }
  }
}

// Windows 7 or later.
bool HasWinUsbInterfaces() {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v)) return false;
  // Version 6.0 fails and 6.1 passes. Newer systems may report 6.2 to a program whose manifest
  // does not name them, which passes too.
  return v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 0);
}

// The device-information set of the camera class; destroyed with its owner.
class DeviceInfoSet {
 public:
  DeviceInfoSet()
      : set_(UsbOs().SetupDiGetClassDevsW(&kCameraInterfaceClass, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {}
  ~DeviceInfoSet() {
    if (valid()) UsbOs().SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  // SetupDiGetClassDevsW reports failure as INVALID_HANDLE_VALUE, so a null test alone would miss
  // it.
  bool valid() const { return set_ && set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The interface path of one device of the set, or false.
bool InterfacePath(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD* detail) {
  SP_DEVICE_INTERFACE_DATA iface = {};
  iface.cbSize = sizeof iface;
  // Only interface 0 is asked for, so a device yields at most one path.
  if (!UsbOs().SetupDiEnumDeviceInterfaces(set, &device, &kCameraInterfaceClass, 0, &iface))
    return false;
  auto* d = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail);
  // The call expects the size of the fixed structure here; the size of the whole buffer goes in as
  // an argument.
  d->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  return UsbOs().SetupDiGetDeviceInterfaceDetailW(set, &iface, d, DETAIL_RECORD_SIZE, nullptr,
                                                  nullptr) != FALSE;
}

void AddWinUsbDevices(std::vector<DeviceListEntry>& found, bool camerasOnly) {
  if (!HasWinUsbInterfaces()) return;
  VisitCameraInterfacePaths([&](const wchar_t* path) {
    DeviceListEntry entry = {};
    if (ParseDevicePath(path, &entry) && !SkipModel(entry.model, camerasOnly)) {
      found.push_back(entry);
    }
    // False keeps the visit going to the last device.
    return false;
  });
}

// Equal names are numbered 1, 2, 3, ... in list order; a name that
// occurs once keeps its plain form.
void NumberSharedNames(std::vector<DeviceListEntry>& found) {
  const size_t n = found.size();
  std::vector<uint32_t> shares(n, 1), numbers(n, 0);
  // Names stay untouched in this pass because the comparisons need their plain form. For A, B, A
  // the shares become 2, 1, 2 and the numbers 0, 0, 1, which gives "A #1", "B", "A #2".
  for (size_t k = 1; k < n; ++k) {
    for (size_t j = 0; j < k; ++j) {
      if (wcscmp(found[j].name, found[k].name) != 0) continue;
      ++shares[j];
      ++shares[k];
      ++numbers[k];
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (shares[k] < 2) continue;
    wchar_t plain[DEVICE_TEXT_SIZE];
    // swprintf must not read from the buffer it writes, hence the copy.
    SetText(plain, found[k].name);
    swprintf(found[k].name, DEVICE_TEXT_SIZE, L"%ls #%u", plain, numbers[k] + 1);
  }
}

uint32_t Enumerate(DeviceListEntry* list, bool camerasOnly) {
  if (!list) return 0;
  std::vector<DeviceListEntry> found;
  AddKernelDevices(found, camerasOnly);
  AddWinUsbDevices(found, camerasOnly);
  if (found.size() > DEVICE_LIST_MAX) {
    if (LogErrorOn())
      LogMessage("%s: %u cameras, %u listed", "EnumDevices", static_cast<unsigned>(found.size()),
                 DEVICE_LIST_MAX);
    found.resize(DEVICE_LIST_MAX);
  }
  NumberSharedNames(found);
  // Entries past the returned count are left as the caller had them.
  for (size_t i = 0; i < found.size(); ++i) list[i] = found[i];
  return static_cast<uint32_t>(found.size());
}

}  // namespace

uint32_t EnumDevices(DeviceListEntry* list) { return Enumerate(list, false); }

uint32_t EnumCameraDevices(DeviceListEntry* list) { return Enumerate(list, true); }

void VisitCameraInterfacePaths(const std::function<bool(const wchar_t* path)>& visit) {
  DeviceInfoSet set;
  if (!set.valid()) return;
  // Whole DWORDs keep the record aligned; the path ends before its last one.
  DWORD detail[DETAIL_RECORD_SIZE / sizeof(DWORD)];
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    if (!UsbOs().SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
    if (!InterfacePath(set.get(), device, detail)) continue;
    auto* d = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail);
    const size_t room = (DETAIL_RECORD_SIZE - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W,
                                                       DevicePath)) / sizeof(wchar_t);
    // With the path 4 bytes into the record, room is (1028 - 4) / 2 = 512, so index 511 takes the
    // terminator.
    d->DevicePath[room - 1] = L'\0';
    if (visit(d->DevicePath)) break;
  }
}

bool ParseDevicePath(const wchar_t* path, DeviceListEntry* entry) {
  // The entry is written only after the last check, so a refused path leaves it unchanged.
  if (!path || !entry || wcslen(path) > DEVICE_PATH_MAX) return false;
  uint16_t vid = 0, pid = 0;
  if (!CUsb::ParseUsbPath(path, &vid, &pid)) return false;
  const int slot = FindModelByPid(pid);
  if (slot == NO_MODEL) return false;
  const wchar_t* hash = wcsrchr(path, L'#');
  if (!hash || wcscmp(hash + 1, QUILLON_INTERFACE_GUID_TEXT) != 0) return false;
  const size_t idLength = static_cast<size_t>(hash - path);
  // A cut id would open nothing.
  if (idLength >= DEVICE_TEXT_SIZE) {
    if (LogErrorOn()) LogMessage("%s: id too long, %ls", "ParseDevicePath", path);
    return false;
  }
  const ModelDescriptor* d = ModelSlot(static_cast<uint32_t>(slot)).descriptor;
  SetText(entry->name, d->name);
  // At most 63 characters are copied, which leaves room for the terminator. The part cut off is
  // the same for every accepted path, so different paths keep different ids.
  wmemcpy(entry->id, path, idLength);
  entry->id[idLength] = L'\0';
  entry->model = d;
  return true;
}
