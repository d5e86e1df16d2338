// The personality of a simulated camera with a CMOS sensor of 8-bit
// register addresses (request 0x0B writes the sensor): it takes the frame
// size from the window and address-mode registers (or the mode alone where
// the sensor has no window), streams from the end of the start sequence
// (0x49) until a reset (0x0D = 1), sends frames on the model's IN pipe,
// and decodes the shutter into rows and, where its clock registers give
// the pixel clock, into microseconds.
//
// Its handler runs under the bus lock; the getters take it too.
#pragma once
#include <cstdint>

#include "sim/SimDevice.h"

enum class SimCmosModel {
  Cinder05100,  // no window: size by mode; one byte more from revision 3
  Gavelan,
  Elsin05100,
  Elsin03100,
};

class SimCmos {
 public:
  // Installs the personality on device, which must not outlive it.
  SimCmos(SimDevice& device, SimCmosModel model);
  ~SimCmos();
  SimCmos(const SimCmos&) = delete;
  SimCmos& operator=(const SimCmos&) = delete;

  uint16_t Register(uint16_t reg) const;
  // Shutter width in rows: bits 16..19 from 0x08 where the sensor has them.
  uint32_t ShutterRows() const;
  // Pixel clock 12 M / P MHz of the clock registers (the 5 MP sensors).
  double ClockMhz() const;
  // Rows x (width + 2 horizontal blanking) / clock (the 5 MP sensors).
  double ExposureUs() const;
  SimFrameFormat Format() const;
  bool Streaming() const;

 private:
  void Written(uint8_t space, uint16_t address, uint16_t value);
  uint16_t At(uint16_t reg) const;
  // Output pixels per sensor pixel of the address mode in 0x22.
  uint32_t Factor() const;
  void Reconfigure();

  SimDevice& device_;
  const SimCmosModel model_;
  bool streaming_ = false;
  SimFrameFormat format_;
};
