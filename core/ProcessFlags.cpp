/*
 * Gives the process-wide flags their storage and the values they hold until attach.
 */
#include "core/LogFlags.h"
#include "core/ProcessFlags.h"

uint32_t LogFlags = 0;
uint8_t CpuHasSsse3 = 0;
uint8_t CpuHasSse41 = 0;
uint8_t CpuHasAvx2 = 0;
uint32_t ProcessorCount = 0;
uint8_t HostCompatMode = 0;
int32_t ScreenDpiX = 96;
GlobalSwitches Switches;
