// Transport base of the Sony-sensor models.
#pragma once
#include "device/CUsb.h"

class CSony : public CUsb {
 public:
  using CUsb::CUsb;
};
