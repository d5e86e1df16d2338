/*
 * Counts the entries EnumDevices lists; running out of memory gives 0, not an exception.
 */
#include "core/CameraExports.h"

#include <new>
#include <vector>

#include "core/DeviceList.h"

extern "C" int WINAPI DshowEnumCamera() {
  try {
    std::vector<DeviceListEntry> list(DEVICE_LIST_MAX);
    return static_cast<int>(EnumDevices(list.data()));
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
