/*
 * Installs one firmware handler per setting, which stores the request's value in a public field
 * and journals it, and one that answers temperature requests. The handlers hold this and the
 * fields' addresses, so the object must stay where it was built.
 */
#include "sim/SimCooling.h"

SimCooling::SimCooling(SimFirmware& fw, const SimCoolingCodes& codes) : fw_(fw) {
  const struct {
    uint8_t code;
    const char* name;
    uint16_t* field;
  } settings[] = {{codes.fan, "fan", &fan},
                  {codes.tec, "tec", &tec},
                  {codes.target, "target", reinterpret_cast<uint16_t*>(&target)},
                  {codes.heat, "heat", &heat},
                  {codes.light, "light", &light}};
  for (const auto& s : settings) {
    // Copied for the lambda to capture by value, since the table ends with the constructor.
    const char* name = s.name;
    uint16_t* field = s.field;
    fw.SetHandler(s.code,
                  [this, name, field](SimFirmware&, SimControl& c) { return Set(c, name, field); });
  }
  fw.SetHandler(codes.temperature, [this](SimFirmware&, SimControl& c) { return Temperature(c); });
}

DWORD SimCooling::Set(SimControl& c, const char* name, uint16_t* field) {
  if (c.in || c.length || c.index) {
    fw_.Journal().Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  *field = c.value;
  fw_.Journal().Add(SimFormat(
      "%s %d", name,
      field == reinterpret_cast<uint16_t*>(&target) ? int(int16_t(c.value)) : int(c.value)));
  return 0;
}

DWORD SimCooling::Temperature(SimControl& c) {
  if (!c.in || c.length != 2) {
    fw_.Journal().Add(SimFormat("reject 0x%02X form", c.request));
    return ERROR_INVALID_PARAMETER;
  }
  Reading r = steady;
  // A queued answer is used up even when it is an error, so one error entry fails one request.
  if (!readings.empty()) {
    r = readings.front();
    readings.pop_front();
  }
  if (r.error) {
    fw_.Journal().Add(SimFormat("temperature fails %lu", r.error));
    return r.error;
  }
  // Low byte first: -50 tenths is 0xFFCE and goes out as 0xCE, 0xFF.
  c.data[0] = static_cast<uint8_t>(r.tenths);
  c.data[1] = static_cast<uint8_t>(static_cast<uint16_t>(r.tenths) >> 8);
  c.transferred = 2;
  fw_.Journal().Add(SimFormat("temperature %d", r.tenths));
  return 0;
}
