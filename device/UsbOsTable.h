// Where the table in force is kept. Only UsbOsApi.cpp and the test programs'
// installer include this; the module itself never changes it.
#pragma once
#include "device/UsbOsApi.h"

namespace usbos_internal {
extern const UsbOsApi* tableInForce;
// The table the module fills from the system.
const UsbOsApi* SystemTable();
}  // namespace usbos_internal
