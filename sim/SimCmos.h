// The personality of a simulated camera with a CMOS sensor of 8-bit
// register addresses (request 0x0B writes the sensor): it takes the frame
// size from the window and address-mode registers (or the mode alone where
// the sensor has no window), streams from the end of the start sequence
// (0x49) until a reset (0x0D = 1), sends frames on the model's IN pipe,
// and decodes the shutter into rows and, where its clock registers give
// the pixel clock, into microseconds.
//
// The 16-bit-address sensor (CGavelanV5) writes through 0x0B and reads
// through 0x0A; its camera FPGA takes scrambled writes through 0x0D and
// direct reads through 0x0C (ready word 0x521A, version 0xFEFF). Size from
// the FPGA window (0xA200 x 4, 0xA400), streaming from 0x301A = 0x214 until
// a software reset (0x0103), exposure from 0x3012 lines of 0x300C clocks
// at 191.325 MHz.
//
// Its handlers run under the bus lock; the getters take it too.
#pragma once
#include <cstdint>

#include "sim/SimDevice.h"

enum class SimCmosModel {
  Cinder05100,  // no window: size by mode; one byte more from revision 3
  Gavelan,
  Elsin05100,
  Elsin03100,
  GavelanV5,
  // Sensor through 0x0D/0x0C, FPGA through 0x0B/0x0A (ready word 0x1820),
  // depth in FPGA 0x0200, a 52-byte trailer, streaming from 0x301A = 0x1E
  // until standby or reset.
  Dorne18000,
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
  // Rows x (width + 2 horizontal blanking) / clock (the 5 MP sensors), or
  // lines x line length / 191.325 (CGavelanV5).
  double ExposureUs() const;
  // CGavelanV5's FPGA registers and its version answer.
  uint16_t Fpga(uint16_t address) const;
  void SetFpgaVersion(uint16_t version);
  // CDorne18000Rezpix: sensor register 0x3064 and the raw temperature.
  void SetOptionRegister(uint16_t value);
  void SetRawTemperature(uint16_t value);
  // Stream-path requests (0x22) and frame-memory flushes (0x2A) seen.
  int StreamPathRequests() const;
  SimFrameFormat Format() const;
  bool Streaming() const;

 private:
  void Written(uint8_t space, uint16_t address, uint16_t value);
  uint16_t At(uint16_t reg) const;
  uint16_t FpgaAt(uint16_t address) const;
  bool Wide() const { return model_ >= SimCmosModel::GavelanV5; }
  bool Dorne() const { return model_ == SimCmosModel::Dorne18000; }
  DWORD SensorRead(SimControl& c);
  DWORD FpgaRead(SimControl& c);
  // Output pixels per sensor pixel of the address mode in 0x22.
  uint32_t Factor() const;
  void Reconfigure();
  void SetStreaming(bool on);

  SimDevice& device_;
  const SimCmosModel model_;
  bool streaming_ = false;
  int streamPath_ = 0;
  uint8_t sensorSpace_ = SIM_SPACE_FPGA;
  uint8_t fpgaSpace_ = SIM_SPACE_TIMING;
  uint16_t option_ = 0x2000;
  uint16_t rawTemperature_ = 362;
  SimFrameFormat format_;
};
