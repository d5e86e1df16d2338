// The defect pixels of one readout resolution.
#pragma once
#include <cstdint>
#include <memory>

#include "pipeline/Pipeline.h"

struct DefectList {
  uint8_t prepared = 0;  // records checked against a frame size
  int32_t count = 0;     // -1: no list
  std::unique_ptr<DefectRecord[]> records;
};
