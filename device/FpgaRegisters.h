// Camera FPGA registers that the transport's shared operations address.
// Shared by the transport and the simulated camera.
#pragma once
#include <cstdint>

// Frame memory.
constexpr uint16_t REG_DDR_REALTIME = 0xB000;
constexpr uint16_t REG_DDR_FLUSH = 0xB200;
constexpr uint16_t REG_RELOAD = 0xB400;
// Latched word of the Sony-sensor cameras and their latch mode.
constexpr uint16_t REG_LATCH = 0x7200;
constexpr uint16_t REG_LATCH_MODE = 0x2700;
// Exposure sequencer: entries written minus one, read back at another
// address; bit 0 of the on/off register.
constexpr uint16_t REG_SEQUENCER_NUMBER = 0xEC51;
constexpr uint16_t REG_SEQUENCER_NUMBER_READ = 0xEA51;
constexpr uint16_t REG_SEQUENCER_ONOFF_READ = 0xEA50;
constexpr uint16_t REG_FPGA_VERSION = 0xFEFF;

// Hardware event types the camera accepts (0x94/0x95 requests).
constexpr uint16_t EVENT_TYPE_FIRST = 0x4000;
constexpr uint16_t EVENT_TYPE_LAST = 0x4003;

// On-camera ISP.
constexpr uint16_t REG_ISP_AWB_RECT = 0x3200;  // x / 4, y, width / 4, height
constexpr uint16_t REG_ISP_AE_RECT = 0x7200;
constexpr uint16_t REG_ISP_RECT_STEP = 0x200;
constexpr uint16_t REG_ISP_MATRIX = 0x6000;  // nine elements, REG_ISP_STEP apart
constexpr uint16_t REG_ISP_STEP = 0x200;
constexpr uint16_t REG_ISP_WB = 0xD400;  // three gains, REG_ISP_STEP apart
constexpr uint16_t REG_ISP_ENABLE = 0xF200;
constexpr uint16_t REG_ISP_BAYER = 0xF400;
constexpr uint16_t REG_ISP_DEBAYER = 0xF600;
constexpr uint16_t REG_ISP_MATRIX_ON = 0xF800;
constexpr uint16_t REG_ISP_GAMMA_ON = 0xFA00;
constexpr uint16_t REG_ISP_WB_ON = 0xFC00;
// Gamma memory: blocks of GAMMA_BLOCK_ENTRIES u16 entries, block k at
// wIndex GAMMA_WINDEX_BASE + k * GAMMA_BLOCK_ENTRIES / 2.
constexpr uint16_t GAMMA_WINDEX_BASE = 0x2200;
constexpr uint32_t GAMMA_BLOCK_ENTRIES = 1024;
constexpr uint32_t GAMMA_MAX_DEPTH = 16;
// Matrix elements are sent times this, as s16.
constexpr double ISP_MATRIX_ONE = 1023.0;

// Level range of the ISP: its enable register and the table's addresses
// on monochrome models, entry by entry.
constexpr uint16_t REG_LEVEL_RANGE_ON = 0x4000;
constexpr uint16_t LEVEL_RANGE_MONO_ADDRESSES[17] = {
    0x4E00, 0x4A00, 0x4A00, 0x4A00, 0x4A00, 0x4C00, 0x4C00, 0x4C00, 0x4C00,
    0x3C00, 0x3E00, 0x3800, 0x3A00, 0x4400, 0x4200, 0x4800, 0x4600};
