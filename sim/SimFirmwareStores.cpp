// The firmware's read-back rules and its heartbeat and hardware-event
// stores.
#include "device/UsbProtocol.h"
#include "sim/SimFirmware.h"

uint16_t SimFirmware::ReadValue(uint16_t address) {
  uint16_t answered = 0;
  if (onRegisterRead && onRegisterRead(address, &answered)) return answered;
  auto status = statusRegs.find(address);
  if (status != statusRegs.end()) return status->second;
  auto alias = readBack.find(address);
  return regs[SIM_SPACE_FPGA][alias != readBack.end() ? alias->second : address];
}

DWORD SimFirmware::Heartbeat(SimControl& c) {
  if (c.request == VENREQ_HEARTBEAT_SET) {
    if (c.in || c.length || c.index) return Reject(c, "form");
    heartbeatMs = c.value;
    journal_.Add(SimFormat("heartbeat %u", c.value));
    return 0;
  }
  if (!c.in || c.length != 2) return Reject(c, "form");
  c.data[0] = static_cast<uint8_t>(heartbeatMs >> 8);
  c.data[1] = static_cast<uint8_t>(heartbeatMs);
  c.transferred = 2;
  journal_.Add(SimFormat("read heartbeat %u", heartbeatMs));
  return 0;
}

// The type travels scrambled in wIndex; the set value in wValue.
DWORD SimFirmware::EventHardware(SimControl& c) {
  const uint16_t type = c.index ^ Mask();
  if (c.request == VENREQ_EVENT_SET) {
    if (c.in || c.length) return Reject(c, "form");
    const uint16_t value = c.value ^ Mask();
    hardwareEvents[type] = static_cast<uint8_t>(value);
    journal_.Add(SimFormat("event 0x%04X=%u", type, value));
    return 0;
  }
  if (!c.in || c.length != 1 || c.value != 0) return Reject(c, "form");
  c.data[0] = hardwareEvents[type];
  c.transferred = 1;
  journal_.Add(SimFormat("read event 0x%04X=%u", type, c.data[0]));
  return 0;
}
