// Transport base of the CCD model.
#pragma once
#include "device/CUsb.h"

class CCcd : public CUsb {
 public:
  using CUsb::CUsb;
};
