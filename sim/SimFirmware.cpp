/*
 * Answers the control requests sent to a simulated camera and keeps the state they change. Control
 * journals a request and lets a queued fault take it; otherwise Dispatch tries an installed
 * handler, then the register-style codes, the configuration area and the built-in codes. The
 * built-in methods check the request's form first and turn a bad one away through Reject.
 * SelfCheck stores the session word that Mask and CcdKey work from, so a host has to complete it
 * before its scrambled requests decode to the right addresses.
 */
#include "sim/SimFirmware.h"

#include <algorithm>
#include <cstring>

#include "device/UsbProtocol.h"

const char* SimSpaceName(uint8_t space) {
  switch (space) {
    case SIM_SPACE_FPGA: return "fpga";
    case SIM_SPACE_SENSOR: return "sensor";
    case SIM_SPACE_TIMING: return "timing";
    default: return "reg";
  }
}

SimFirmware::SimFirmware(SimJournal& journal, uint16_t revision)
    : revision(revision), journal_(journal) {}

void SimFirmware::SetHandler(uint8_t request, SimHandler handler) {
  handlers_[request] = std::move(handler);
}

void SimFirmware::AddFault(const SimRequestFault& fault) { faults_.push_back({fault, 0}); }

void SimFirmware::ClearFaults() { faults_.clear(); }

bool SimFirmware::RegisterForm(const SimControl& c) const {
  if (revision >= REVISION_OUT_FORM) return !c.in && c.length == 0;
  return c.in && c.length == 1;
}

// Undoes the scrambling just far enough for MatchFault to compare addresses, since faults name
// plain ones. A 2-byte VENREQ_REG_READ carries a scrambled index, a 3-byte one a plain index, and
// a CCD write holds its 12-bit address in the data.
int SimFirmware::PlainAddress(const SimControl& c) const {
  if (scrambledCodes.count(c.request)) return c.index ^ Mask();
  if (c.request == VENREQ_REG_READ && c.length == 2) return c.index ^ Mask();
  if (c.request == VENREQ_CCD_WRITE && c.length == 5 && c.data) {
    const uint8_t k = CcdKey(session);
    return (c.data[0] ^ k) | ((c.data[1] ^ k) & 0x0F) << 8;
  }
  return c.index;
}

bool SimFirmware::MatchFault(const SimControl& c, SimRequestFault* hit) {
  // Each pending fault counts this request before one is picked, so those behind the match keep
  // counting from the moment they were added.
  for (PendingFault& p : faults_) ++p.counted;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    SimRequestFault& f = it->fault;
    const bool match = f.nth > 0 ? it->counted == f.nth
                                 : (f.request < 0 || f.request == c.request) &&
                                       (f.address < 0 || f.address == PlainAddress(c));
    if (!match) continue;
    *hit = f;
    // The caller's copy is made first because f refers into the vector being erased from. For an
    // unnumbered fault, times = 2 leaves 1 after the first match and is removed by the second; -1
    // stays until ClearFaults.
    if (f.nth > 0 || (f.times > 0 && --f.times == 0)) faults_.erase(it);
    return true;
  }
  return false;
}

DWORD SimFirmware::Control(SimControl& c) {
  journal_.Add(SimFormat("VenReq %s 0x%02X v=0x%04X i=0x%04X n=%u", c.in ? "IN" : "OUT",
                         c.request, c.value, c.index, c.length));
  c.transferred = 0;
  SimRequestFault fault;
  if (MatchFault(c, &fault)) {
    // A plain failure returns before Dispatch, so the firmware's state stays as it was; a short
    // answer still runs the request in full.
    if (fault.shortAnswer < 0) {
      journal_.Add(SimFormat("fault 0x%02X err=%lu", c.request, fault.error));
      return fault.error;
    }
    // The answer goes to a copy; only the short part reaches the caller.
    std::vector<uint8_t> answer(c.data, c.data + (c.data ? c.length : 0));
    uint8_t* caller = c.data;
    if (caller) c.data = answer.data();
    const DWORD err = Dispatch(c);
    c.data = caller;
    // A 4-byte answer with shortAnswer 1 reports 1 byte; a shortAnswer above the real length
    // changes nothing.
    c.transferred = std::min<uint32_t>(c.transferred, fault.shortAnswer);
    if (caller) memcpy(caller, answer.data(), c.transferred);
    journal_.Add(SimFormat("fault 0x%02X short=%u", c.request, c.transferred));
    return err;
  }
  return Dispatch(c);
}

DWORD SimFirmware::Reject(const SimControl& c, const char* why) {
  journal_.Add(SimFormat("reject 0x%02X %s", c.request, why));
  return ERROR_INVALID_PARAMETER;
}

DWORD SimFirmware::Dispatch(SimControl& c) {
  auto h = handlers_.find(c.request);
  // Installed handlers come first, so a personality can replace a built-in request as well as add
  // a new one.
  if (h != handlers_.end()) return h->second(*this, c);
  if (scrambledCodes.count(c.request)) return RegisterWrite(c, true);
  if (plainCodes.count(c.request)) return RegisterWrite(c, false);
  if (c.request == cfgReadCode || c.request == cfgWriteCode) return CfgArea(c);
  switch (c.request) {
    case VENREQ_SYSINIT: return SysInit(c);
    case VENREQ_SYSFINI: return SysFini(c);
    case VENREQ_SELFCHECK: return SelfCheck(c);
    case VENREQ_REG_READ: return RegRead(c);
    case VENREQ_FPGA_READ: return FpgaRead(c);
    case VENREQ_CCD_WRITE: return CcdWrite(c);
    case VENREQ_REG_BULK: return RegBulk(c);
    case VENREQ_HEARTBEAT_SET:
    case VENREQ_HEARTBEAT_GET: return Heartbeat(c);
    case VENREQ_EVENT_SET:
    case VENREQ_EVENT_GET: return EventHardware(c);
    case VENREQ_FWVER: return Version(c, fwVersion);
    case VENREQ_HWVER: return Version(c, hwVersion);
    case VENREQ_EEPROM_READ: return EepromRead(c);
    case VENREQ_BLOCK_READ:
    case VENREQ_BLOCK_WRITE: return Block(c);
    case VENREQ_WRITE_REGISTER: return PassRegister(c);
    case VENREQ_FE: return RequestFe(c);
    case VENREQ_ST4_STATE:
    case VENREQ_ST4_GUIDE:
    case VENREQ_ST4_GUIDE + 1:
    case VENREQ_ST4_GUIDE + 2:
    case VENREQ_ST4_GUIDE + 3:
    case VENREQ_ST4_GUIDE + 4: return St4(c);
    case VENREQ_DEVICE_RESET:
      if (c.in || c.length) return Reject(c, "form");
      journal_.Add("reset");
      return 0;
    default:
      journal_.Add(SimFormat("unhandled 0x%02X", c.request));
      return ERROR_INVALID_FUNCTION;
  }
}

DWORD SimFirmware::RegisterWrite(SimControl& c, bool scrambled) {
  if (!RegisterForm(c)) return Reject(c, "form");
  const uint16_t m = scrambled ? Mask() : 0;
  // XOR undoes itself: with mask 0x00FF an index of 0x12CB gives address 0x1234. Plain codes use
  // 0, which leaves both words alone.
  const uint16_t address = c.index ^ m;
  const uint16_t value = c.value ^ m;
  regs[c.request][address] = value;
  if (c.in) {
    c.data[0] = 0;
    c.transferred = 1;
  }
  journal_.Add(SimFormat("%s 0x%04X=0x%04X", SimSpaceName(c.request), address, value));
  if (onRegisterWrite) onRegisterWrite(c.request, address, value);
  return 0;
}

DWORD SimFirmware::RegRead(SimControl& c) {
  if (!c.in) return Reject(c, "form");
  if (c.length == 3) {  // the CMOS family's plain sensor read
    // Takes the stored word without ReadValue, so status values, aliases and onRegisterRead do not
    // apply to this form.
    const uint16_t v = regs[SIM_SPACE_FPGA][c.index];
    c.data[0] = static_cast<uint8_t>(v >> 8);
    c.data[1] = static_cast<uint8_t>(v);
    c.data[2] = 0;
    c.transferred = 3;
    journal_.Add(SimFormat("read sensor 0x%04X=0x%04X", c.index, v));
    return 0;
  }
  if (c.length != 2) return Reject(c, "length");
  // The host sends the mask itself in wValue, so a read made with a different mask is refused
  // instead of answered from the wrong address.
  if (c.value != Mask()) return Reject(c, "mask");
  const uint16_t address = c.index ^ Mask();
  const uint16_t v = ReadValue(address);
  // High byte first: 0x1234 answers 0x12, 0x34. RegBulk takes its words the other way round.
  c.data[0] = static_cast<uint8_t>(v >> 8);
  c.data[1] = static_cast<uint8_t>(v);
  c.transferred = 2;
  journal_.Add(SimFormat("read fpga 0x%04X=0x%04X", address, v));
  return 0;
}

DWORD SimFirmware::FpgaRead(SimControl& c) {
  if (!c.in || c.length != 4) return Reject(c, "form");
  auto it = fpgaRead.find(c.index);
  const uint16_t v = it != fpgaRead.end() ? it->second : regs[SIM_SPACE_FPGA][c.index];
  c.data[0] = static_cast<uint8_t>(v >> 8);
  c.data[1] = static_cast<uint8_t>(v);
  c.data[2] = fpgaReadStatus;
  c.data[3] = 0;
  c.transferred = 4;
  journal_.Add(SimFormat("read fpga-direct 0x%04X=0x%04X", c.index, v));
  return 0;
}

DWORD SimFirmware::SelfCheck(SimControl& c) {
  if (!c.in || c.length != 2 || c.index != 0) return Reject(c, "form");
  c.transferred = 2;
  c.data[1] = 0;
  // A count of 2 gives two busy answers and then ready, while -1 is not lowered and stays busy.
  if (selfCheckBusy != 0) {
    if (selfCheckBusy > 0) --selfCheckBusy;
    c.data[0] = 0;
    journal_.Add(SimFormat("selfcheck 0x%04X busy", c.value));
    return 0;
  }
  // The host picks the session word, and it takes effect with the ready answer; Mask and CcdKey
  // keep using the earlier word while the check is busy.
  session = c.value;
  sessionKnown = true;
  c.data[0] = SELFCHECK_READY;
  journal_.Add(SimFormat("selfcheck 0x%04X ready", c.value));
  return 0;
}

DWORD SimFirmware::SysInit(SimControl& c) {
  if (c.in || c.length || c.index != SYSINIT_INDEX) return Reject(c, "form");
  sysInitStates.push_back(static_cast<uint8_t>(c.value));
  journal_.Add(SimFormat("sysinit %u", c.value));
  if (onSysInit) onSysInit(static_cast<uint8_t>(c.value));
  return 0;
}

DWORD SimFirmware::SysFini(SimControl& c) {
  const bool outForm = revision >= REVISION_SYSFINI_OUT;
  if (outForm ? (c.in || c.length) : (!c.in || c.length != 2)) return Reject(c, "form");
  if (c.in) {
    c.data[0] = c.data[1] = 0;
    c.transferred = 2;
  }
  ++sysFiniCount;
  journal_.Add("sysfini");
  return 0;
}

DWORD SimFirmware::CcdWrite(SimControl& c) {
  if (c.in || c.length != 5) return Reject(c, "form");
  uint8_t b[5];
  const uint8_t k = CcdKey(session);
  for (int i = 0; i < 5; ++i) b[i] = c.data[i] ^ k;
  // The 40 bits hold a 12-bit address and a 28-bit value, low parts first. Unscrambled bytes 34 12
  // 56 78 9A give address 0x234 and value 0x9A78561.
  const uint16_t r = static_cast<uint16_t>(b[0] | (b[1] & 0x0F) << 8);
  const uint32_t v = uint32_t(b[1] >> 4) | uint32_t(b[2]) << 4 | uint32_t(b[3]) << 12 |
                     uint32_t(b[4]) << 20;
  ccd[r] = v;
  journal_.Add(SimFormat("ccd 0x%03X=0x%07X", r, v));
  return 0;
}

DWORD SimFirmware::RegBulk(SimControl& c) {
  if (c.in || c.length % 4) return Reject(c, "form");
  for (uint32_t i = 0; i < c.length; i += 4) {
    // Both words are plain and low byte first: 34 12 78 56 writes 0x5678 to 0x1234. The pairs stay
    // in bulkPairs and are not copied to regs, so RegRead does not see them.
    const uint16_t a = static_cast<uint16_t>(c.data[i] | c.data[i + 1] << 8);
    const uint16_t v = static_cast<uint16_t>(c.data[i + 2] | c.data[i + 3] << 8);
    bulkPairs.emplace_back(a, v);
    journal_.Add(SimFormat("bulk 0x%04X=0x%04X", a, v));
  }
  return 0;
}

DWORD SimFirmware::Version(SimControl& c, const std::string& text) {
  if (!c.in) return Reject(c, "form");
  // No terminator is sent: "FW1.0" answers 5 bytes to a 16-byte request and is cut to "FW1." for a
  // 4-byte one.
  const uint32_t n = std::min<uint32_t>({static_cast<uint32_t>(text.size()), 16u, c.length});
  memcpy(c.data, text.data(), n);
  c.transferred = n;
  journal_.Add(SimFormat("version 0x%02X %u", c.request, n));
  return 0;
}

DWORD SimFirmware::EepromRead(SimControl& c) {
  if (!c.in || c.length > 4096) return Reject(c, "form");
  const uint32_t address = uint32_t(c.index) << 16 | c.value;
  // wIndex is the upper half of the address, so index 1 with value 0x20 reads from 0x10020. An
  // address at or past the end leaves 0 bytes instead of wrapping, and the request succeeds with
  // an empty answer.
  const uint32_t have = address < eeprom.size() ? static_cast<uint32_t>(eeprom.size()) - address : 0;
  const uint32_t n = std::min(have, c.length);
  if (n) memcpy(c.data, eeprom.data() + address, n);
  c.transferred = n;
  journal_.Add(SimFormat("eeprom read 0x%X %u", address, n));
  return 0;
}

DWORD SimFirmware::CfgArea(SimControl& c) {
  const bool read = c.request == cfgReadCode;
  if (!cfgImplemented || c.in != read) return Reject(c, "form");
  // A transfer is cut at the end of the area: value 0xFFF0 with length 64 moves 16 bytes. The
  // subtraction relies on cfgArea keeping its 0x10000 bytes, an offset wValue cannot reach.
  const uint32_t n = std::min<uint32_t>(c.length, static_cast<uint32_t>(cfgArea.size()) - c.value);
  if (read) {
    memcpy(c.data, cfgArea.data() + c.value, n);
  } else {
    memcpy(cfgArea.data() + c.value, c.data, n);
  }
  c.transferred = n;
  journal_.Add(SimFormat("cfg %s 0x%04X %u", read ? "read" : "write", c.value, n));
  return 0;
}

DWORD SimFirmware::Block(SimControl& c) {
  if (c.in != (c.request == VENREQ_BLOCK_READ)) return Reject(c, "form");
  if (c.in) {
    const uint32_t n = std::min<uint32_t>(c.length, static_cast<uint32_t>(ioBlock.size()));
    memcpy(c.data, ioBlock.data(), n);
    c.transferred = n;
  } else {
    // A write replaces the block and its size, so a later read gets no more bytes than were last
    // written.
    ioBlock.assign(c.data, c.data + c.length);
    c.transferred = c.length;
  }
  journal_.Add(SimFormat("block %s %u", c.in ? "read" : "write", c.transferred));
  return 0;
}
