// Process-wide values fixed at process attach and read without locks.
// Plain C++ (no windows.h), so the pipeline and kernels see them in native
// builds too.
#pragma once
#include <cstdint>

extern uint8_t CpuHasSsse3;
extern uint8_t CpuHasSse41;
extern uint8_t CpuHasAvx2;
extern uint32_t ProcessorCount;
extern uint8_t HostCompatMode;
extern int32_t ScreenDpiX;

// Copies of the global registry switches, after their clamping rules.
struct GlobalSwitches {
  uint32_t CpuPolicy = 1;
  uint32_t LogLevel = 0;
  int32_t SlowGrab = -1;
  uint32_t FrontEnd = 4;
  uint32_t BackEnd = 3;
  uint32_t RealTime = 0;
  bool DisableSIMD = false;
  bool DisableIPP = false;
  bool LogLut = false;
  bool DisableDefect = false;
  uint8_t IspGamma = 1;
  uint8_t IspMatrix = 1;
  uint8_t IspWB = 1;
  uint8_t PipelineMatrix = 1;
  uint8_t PipelineWB = 1;
};

extern GlobalSwitches Switches;
