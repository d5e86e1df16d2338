// The bridge models with the 2592 x 1944 sensor of 16-bit register
// addresses (the sensor of CGavelanV5): the 70-row bridge table, the
// identity 0x0457, the sensor's clock and set-up tables, its window with
// the bridge's crop, the line length by speed and bus, and the exposure
// and gain laws of that sensor.
//
// Model derives from Bridge16Model<Model> and gives kFrameRates.
#pragma once
#include "device/BridgeModel.h"
#include "device/RegTable.h"
#include "device/models/CGavelanV5.h"

// The bridge's set-up (70 rows) and the sensor's (293 rows); the rows
// between the known first and last ones are the real bridge's and
// sensor's values and are not known here.
extern const RegTable<70> kBridge16Table;
extern const RegTable<293> kBridge16SensorTable;
extern const RegPair kBridge16ClockTable[6];
extern const ModelHelperValues kBridge16HelperValues;

// Line length of a window before the speed factor: index, width and bus.
uint16_t Bridge16LineBase(uint8_t index, uint16_t width, bool usb3);
// Line length of a speed level from the base.
uint16_t Bridge16LineLength(uint16_t base, uint16_t speed, bool usb3);

template <class Model>
class Bridge16Model : public BridgeModel<Model> {
  using Base = BridgeModel<Model>;

 public:
  static constexpr ResolutionEntry kResolutions[3] = {
      {2592, 1944, 1, 1}, {1296, 972, 2, 1}, {648, 486, 4, 1}};
  // The sensor's values (those of CGavelanV5) at black level 3.
  static constexpr const ModelHelperValues& kHelperValues = kBridge16HelperValues;
  static constexpr RegTable<70> const& kBridgeTable = kBridge16Table;
  static constexpr BridgeIdentity kIdentity = {0xFFFF, 0x0457, 100, true};
  static constexpr LONG kMinRoiWidth = 320;

  using Base::Base;
  static const uint8_t* UserLut8() { return nullptr; }

  // Software reset, the clock table and, after the window, the set-up.
  HRESULT SensorTables() {
    this->bWriteCmosReg(0x0103, 1);
    Sleep(100);
    return this->bWriteCmosTable(kBridge16ClockTable, TableWords(kBridge16ClockTable));
  }
  HRESULT SetUpAfterWindow() {
    return this->bWriteCmosTable(kBridge16SensorTable.data(), TableWords(kBridge16SensorTable));
  }
  void AfterRestart() {}

  void SetSensorWindow(uint16_t w, uint16_t h, uint16_t x, uint16_t y) {
    const uint8_t index = this->Index() > 2 ? 0 : this->Index();
    const uint16_t k = uint16_t(1) << index;  // sensor pixels per output pixel
    static constexpr uint16_t kEnd[3] = {11, 9, 13}, kSize[3] = {8, 4, 4},
                              kFrame[3] = {148, 74, 44}, kMode[3] = {0x4041, 0x40C3, 0x41C7};
    const uint16_t offset = index == 0 ? 4 : 2;
    {
      std::lock_guard<std::mutex> lock(this->Helper().expoMutex);
      lineLengthBase = Bridge16LineBase(index, w, this->Usb3());
      uint16_t mode = kMode[index];
      if (index != 0 && !this->Helper().skip) mode += 0x0800;
      this->WriteAll({{0x0104, 0x0100},
                      {0x0344, static_cast<uint16_t>(k * x + 4)},
                      {0x0348, static_cast<uint16_t>(k * x + k * w + kEnd[index])},
                      {0x0346, static_cast<uint16_t>(k * y + 4)},
                      {0x034A, static_cast<uint16_t>(k * y + k * h + kEnd[index])},
                      {0x034C, static_cast<uint16_t>(w + kSize[index])},
                      {0x034E, static_cast<uint16_t>(h + kSize[index])},
                      {0x3040, mode},
                      {0x300A, static_cast<uint16_t>(h + kFrame[index])},
                      {0x0104, 0}});
      this->WriteBridgeWindow(w, offset, h, offset);
    }
    this->PLHlperSetFrameRate(this->Helper().speed, true);
  }

  void WriteSpeed(uint16_t speed) NEBRYX_REQUIRES(PLHlperBase::expoMutex) {
    lineLength = Bridge16LineLength(lineLengthBase, speed, this->Usb3());
    this->bWriteCmosReg(0x300C, lineLength);
  }
  HRESULT SetShutter(uint32_t t, uint16_t) NEBRYX_REQUIRES(PLHlperBase::expoMutex) {
    return WriteWideShutter(*this, lineLength, t);
  }
  HRESULT WriteGain(uint16_t g) { return this->bWriteCmosReg(0x305E, GavelanV5GainCode(g)); }

  uint16_t lineLength NEBRYX_GUARDED_BY(PLHlperBase::expoMutex) = 5880;
  uint16_t lineLengthBase NEBRYX_GUARDED_BY(PLHlperBase::expoMutex) = 5880;
};
