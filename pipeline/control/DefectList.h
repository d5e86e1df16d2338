// The defect pixels of one readout resolution: the coordinates as the
// camera stores them, and the records prepared for one frame size.
#pragma once
#include <cstdint>
#include <memory>

#include "pipeline/Pipeline.h"

// A defect as stored; x and y reach 65280, beyond a DefectRecord's range.
struct DefectPoint {
  int32_t x;
  int32_t y;
};

struct DefectList {
  uint8_t prepared = 0;  // records checked against preparedWidth x preparedHeight
  int32_t count = 0;     // -1: no list
  int32_t preparedWidth = 0;
  int32_t preparedHeight = 0;
  std::unique_ptr<DefectPoint[]> points;    // count entries, sorted by (y, x)
  std::unique_ptr<DefectRecord[]> records;  // count entries, from points
};

// Sorts ascending by y, then by x.
void SortDefects(DefectPoint* points, int32_t count);
