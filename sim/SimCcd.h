// The personality of the simulated CCD camera: it streams once the
// camera is started (state 3) with the FPGA's readout mode (register 8)
// at 3, full frames of 2592 x 1944 sent field by field (rows 2, 5, 8, ...
// first, then 0, 3, ..., then 1, 4, ...), or at 1, the binned readout of
// 210 lines of 2240 bytes; mode 0 (a table loading) or state 0 stops it.
// It decodes the exposure from the FPGA's frame length, the CCD's
// remainder register and the speed row of the last table.
//
// Its handlers run under the bus lock; the getters take it too.
#pragma once
#include <cstdint>

#include "sim/SimDevice.h"

class SimCcd {
 public:
  // Installs the personality on device, which must not outlive it.
  explicit SimCcd(SimDevice& device);
  ~SimCcd();
  SimCcd(const SimCcd&) = delete;
  SimCcd& operator=(const SimCcd&) = delete;

  uint16_t Fpga(uint16_t reg) const;
  uint32_t Ccd(uint16_t reg) const;
  // Rows of exposure (frame lines less the remainder) and their time at
  // the pixel clock the table's speed row gives.
  uint32_t ExposureRows() const;
  double ExposureUs() const;
  SimFrameFormat Format() const;
  bool Streaming() const;

 private:
  void Written(uint8_t space, uint16_t address, uint16_t value);
  void State(uint8_t state);
  void Update();

  SimDevice& device_;
  uint16_t mode_ = 0;
  bool started_ = false;
  bool streaming_ = false;
  SimFrameFormat format_;
};
