/*
 * Supplies the register tables and the line-length arithmetic that the Bridge16Model template
 * works with. SetSensorWindow stores the base from Bridge16LineBase, and WriteSpeed scales that
 * base through Bridge16LineLength. A new window therefore needs its speed applied again.
 */
#include "device/models/Bridge16Model.h"

namespace {

constexpr RegPair kBridgeHead[] = {
    {0x2708, 0xF1}, {0x2709, 0xFF}, {0x270A, 0x02}, {0x2705, 0x00}, {0x2706, 0x03}};
constexpr RegPair kBridgeTail[] = {{0x276C, 1}, {0x276C, 0}, {0x376C, 1}, {0x376C, 0}};
constexpr RegPair kSensorHead[] = {{0x301A, 0x0210}, {0x3042, 0x0000}, {0x3044, 0x4580},
                                   {0x30EE, 0x1136}, {0x3120, 0x0001}, {0x3F2C, 0x442E}};
constexpr RegPair kSensorTail[] = {
    {0x317A, 0x416E}, {0x3F3C, 0x0003}, {0x301A, 0x0210}, {0x301E, 0x00A8},
    {0x301A, 0x0218}, {0x30EE, 0x1136}, {0x3F2C, 0x442E}, {0x301A, 0x0210},
    {0x301E, 0x001A}, {0x301A, 0x0218}, {0x3120, 0x0005}, {0x301A, 0x021C}};

}  // namespace

const RegTable<70> kBridge16Table = PaddedTable<70>(kBridgeHead, kBridgeTail);
const RegTable<293> kBridge16SensorTable = PaddedTable<293>(kSensorHead, kSensorTail);
const RegPair kBridge16ClockTable[6] = {{0x0300, 0x0005}, {0x0302, 0x0001}, {0x0304, 0x0303},
                                        {0x0306, 0x785D}, {0x0308, 0x000A}, {0x030A, 0x0001}};

const ModelHelperValues kBridge16HelperValues = [] {
  ModelHelperValues v = CGavelanV5::kHelperValues;
  v.blackLevel = 3;
  return v;
}();

// Index 0 and any index above 2 follow the width: 2592 + 3288 = 5880, the template's starting
// value.
uint16_t Bridge16LineBase(uint8_t index, uint16_t width, bool usb3) {
  if (index == 0 || index > 2) return static_cast<uint16_t>(width + 3288);
  if (usb3) return 3700;
  return index == 1 ? 3000 : 1636;
}

// Factors are in tenths, and speeds above 2 share the last one. Base 5880 at speed 0 gives 11760
// on USB 3. The 32-bit product is capped, not wrapped, at 0xFFFF.
uint16_t Bridge16LineLength(uint16_t base, uint16_t speed, bool usb3) {
  static constexpr uint32_t kUsb3[3] = {20, 13, 10}, kUsb2[3] = {44, 28, 22};
  const uint32_t k = (usb3 ? kUsb3 : kUsb2)[speed < 2 ? speed : 2];
  return static_cast<uint16_t>(std::min<uint32_t>(base * k / 10, 0xFFFF));
}
