// The control side of a simulated camera's firmware: the session word
// learnt at the self-check, descrambling of register requests, register
// maps per register space, version answers and the revision-dependent
// request forms. Model personalities replace or add request handlers.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/FpgaRegisters.h"
#include "device/SessionMask.h"
#include "sim/SimJournal.h"

// One control request as the firmware sees it, from either path.
struct SimControl {
  bool in = false;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t transferred = 0;  // set by the handler
};

// A request the firmware fails or answers short. Matched by its number
// (counted from when the fault was added, 1 = the next request), or by
// request code and, for register requests, the plain register address.
struct SimRequestFault {
  int nth = 0;
  int request = -1;
  int address = -1;
  DWORD error = ERROR_GEN_FAILURE;
  int shortAnswer = -1;  // >= 0: answer this many bytes instead of failing
  int times = 1;         // matches to hit; -1 every one
};

class SimFirmware;
// Returns 0 or the Win32 error the request fails with.
using SimHandler = std::function<DWORD(SimFirmware&, SimControl&)>;

// Register spaces, by the request code that writes them.
constexpr uint8_t SIM_SPACE_FPGA = 0x0B;
constexpr uint8_t SIM_SPACE_SENSOR = 0x26;
constexpr uint8_t SIM_SPACE_TIMING = 0x0D;

class SimFirmware {
 public:
  SimFirmware(SimJournal& journal, uint16_t revision);

  DWORD Control(SimControl& c);
  void SetHandler(uint8_t request, SimHandler handler);
  void AddFault(const SimRequestFault& fault);
  void ClearFaults();

  uint16_t Mask() const { return SessionMask(session); }
  // Register-style request of this firmware's revision: OUT without data
  // from 0x100, else IN with a 1-byte status.
  bool RegisterForm(const SimControl& c) const;
  SimJournal& Journal() { return journal_; }

  uint16_t revision;
  uint16_t session = 0;
  bool sessionKnown = false;
  int selfCheckBusy = 0;  // busy answers before ready; -1 never ready
  std::string fwVersion = "FW1.0";
  std::string hwVersion = "HW1.0";
  uint8_t fpgaReadStatus = 8;
  // Register maps by space; 0x0A reads SIM_SPACE_FPGA, 0x0C reads fpgaRead.
  std::map<uint8_t, std::map<uint16_t, uint16_t>> regs;
  std::map<uint16_t, uint16_t> fpgaRead;
  // Registers whose 0x0A reads answer these values whatever was written
  // (latched words, temperature, versions).
  std::map<uint16_t, uint16_t> statusRegs;
  // 0x0A reads of the first address answer the last write to the second.
  std::map<uint16_t, uint16_t> readBack = {{REG_SEQUENCER_NUMBER_READ, REG_SEQUENCER_NUMBER}};
  // Heartbeat period (0x92/0x93) and hardware event switches by type
  // (0x94/0x95).
  uint16_t heartbeatMs = 0;
  std::map<uint16_t, uint8_t> hardwareEvents;
  std::map<uint16_t, uint32_t> ccd;
  std::vector<std::pair<uint16_t, uint16_t>> bulkPairs;
  std::vector<uint8_t> eeprom;                   // at most 128 KiB
  std::vector<uint8_t> cfgArea = std::vector<uint8_t>(0x10000);
  bool cfgImplemented = true;
  uint8_t cfgReadCode = 0xEF;
  uint8_t cfgWriteCode = 0xEE;
  std::vector<uint8_t> ioBlock;                  // 0xEB / 0xEC
  // Pass-through register writes (0xED): wIndex and wValue, in order.
  std::vector<std::pair<uint16_t, uint16_t>> passRegisters;
  int requestFeCount = 0;  // 0xFE
  // The ST4 port: the last pulse (direction, milliseconds), and whether one
  // runs (0x82-0x85 start one, 0x86 stops it, 0x81 reads the state).
  int st4Direction = -1;
  uint32_t st4Ms = 0;
  bool st4Running = false;
  std::vector<uint8_t> sysInitStates;
  int sysFiniCount = 0;
  // Register-style codes whose wIndex and wValue are scrambled; the rest
  // of the register-style codes are plain.
  std::set<uint8_t> scrambledCodes = {SIM_SPACE_FPGA, SIM_SPACE_SENSOR};
  std::set<uint8_t> plainCodes = {SIM_SPACE_TIMING, 0x2A};
  // Personalities: told of every register write once it is stored (plain
  // address and value), and asked first for the value of a 0x0A read
  // (true: answered with *value).
  std::function<void(uint8_t space, uint16_t address, uint16_t value)> onRegisterWrite;
  std::function<bool(uint16_t address, uint16_t* value)> onRegisterRead;
  // Told of every state request once it is recorded.
  std::function<void(uint8_t state)> onSysInit;

 private:
  DWORD Dispatch(SimControl& c);
  bool MatchFault(const SimControl& c, SimRequestFault* hit);
  int PlainAddress(const SimControl& c) const;
  DWORD RegisterWrite(SimControl& c, bool scrambled);
  DWORD RegRead(SimControl& c);
  uint16_t ReadValue(uint16_t address);
  DWORD Heartbeat(SimControl& c);
  DWORD EventHardware(SimControl& c);
  DWORD SelfCheck(SimControl& c);
  DWORD SysInit(SimControl& c);
  DWORD SysFini(SimControl& c);
  DWORD FpgaRead(SimControl& c);
  DWORD CcdWrite(SimControl& c);
  DWORD RegBulk(SimControl& c);
  DWORD Version(SimControl& c, const std::string& text);
  DWORD EepromRead(SimControl& c);
  DWORD CfgArea(SimControl& c);
  DWORD Block(SimControl& c);
  DWORD PassRegister(SimControl& c);
  DWORD RequestFe(SimControl& c);
  DWORD St4(SimControl& c);
  DWORD Reject(const SimControl& c, const char* why);

  SimJournal& journal_;
  std::map<uint8_t, SimHandler> handlers_;
  struct PendingFault {
    SimRequestFault fault;
    int counted = 0;
  };
  std::vector<PendingFault> faults_;
};

const char* SimSpaceName(uint8_t space);
