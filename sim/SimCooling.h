// The cooling side of a simulated camera with a fan, cooler, heater or
// light source: one OUT request per setting (wValue the value), and a
// temperature request that answers two bytes of tenths of a degree,
// little-endian. The request codes are the model's.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>

#include "sim/SimFirmware.h"

struct SimCoolingCodes {
  uint8_t fan;
  uint8_t tec;
  uint8_t target;
  uint8_t heat;
  uint8_t light;
  uint8_t temperature;
};

class SimCooling {
 public:
  // Installs the handlers on fw, which must not outlive this.
  SimCooling(SimFirmware& fw, const SimCoolingCodes& codes);

  struct Reading {
    DWORD error;  // the request fails with it when non-zero
    int16_t tenths;
  };
  // Temperature answers, taken in order; then `steady` answers.
  std::deque<Reading> readings;
  Reading steady = {0, 250};

  uint16_t fan = 0;
  uint16_t tec = 0;
  int16_t target = 0;
  uint16_t heat = 0;
  uint16_t light = 0;

 private:
  DWORD Set(SimControl& c, const char* name, uint16_t* field);
  DWORD Temperature(SimControl& c);
  SimFirmware& fw_;
};
