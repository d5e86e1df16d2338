// The firmware's read-back rules, its heartbeat and hardware-event
// stores, the pass-through requests and the ST4 port.
#include "device/UsbProtocol.h"
#include "sim/SimFirmware.h"

// Sources are asked in order of precedence: the personality's hook, the fixed status values, then
// the stored FPGA word, taken from the aliased address when readBack has one. An address not
// written yet reads 0, because operator[] creates its entry.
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
    // Just the low byte is kept, which is as much as the 1-byte read can return.
    hardwareEvents[type] = static_cast<uint8_t>(value);
    journal_.Add(SimFormat("event 0x%04X=%u", type, value));
    return 0;
  }
  if (!c.in || c.length != 1 || c.value != 0) return Reject(c, "form");
  // A type that was not set yet gets a new entry of 0.
  c.data[0] = hardwareEvents[type];
  c.transferred = 1;
  journal_.Add(SimFormat("read event 0x%04X=%u", type, c.data[0]));
  return 0;
}

DWORD SimFirmware::PassRegister(SimControl& c) {
  if (c.in || c.length) return Reject(c, "form");
  // The pair is recorded and regs is left alone, so register reads do not show these writes.
  passRegisters.emplace_back(c.index, c.value);
  journal_.Add(SimFormat("write register i=0x%04X v=0x%04X", c.index, c.value));
  return 0;
}

DWORD SimFirmware::RequestFe(SimControl& c) {
  if (c.in || c.length || c.index || c.value) return Reject(c, "form");
  ++requestFeCount;
  journal_.Add("request 0xFE");
  return 0;
}

// A pulse of wValue x 30 + wIndex ms runs until it is stopped.
DWORD SimFirmware::St4(SimControl& c) {
  if (c.request == VENREQ_ST4_STATE) {
    if (!c.in || c.length != 1) return Reject(c, "form");
    c.data[0] = st4Running ? 1 : 0;
    c.transferred = 1;
    return 0;
  }
  if (c.in || c.length) return Reject(c, "form");
  // Codes 0 to 3 above VENREQ_ST4_GUIDE start a pulse; 4 stops it and leaves the last direction
  // and length readable.
  const int direction = c.request - VENREQ_ST4_GUIDE;
  if (direction == 4) {
    st4Running = false;
    journal_.Add("st4 stop");
    return 0;
  }
  st4Direction = direction;
  // wValue 33 with wIndex 10 gives 1000 ms. No timer is started, so st4Running stays set after
  // that time until a stop request clears it.
  st4Ms = c.value * 30u + c.index;
  st4Running = true;
  journal_.Add(SimFormat("st4 %d %ums", direction, st4Ms));
  return 0;
}
