/*
 * Decides by FPGA version which trailer form follows a frame and decodes the extended one.
 * TakeTrailer reads both fields back from the end of the transfer, so total must be the exact
 * length including the trailer.
 */
#include "device/FrameTrailer.h"

#include <cstring>

#include "core/TraceLog.h"

bool IsExtendedTrailer(const TrailerForm& form, uint16_t fpgaVersion) {
  return fpgaVersion >= form.first && fpgaVersion <= form.last;
}

uint32_t TrailerLength(const TrailerForm& form, uint16_t fpgaVersion) {
  return IsExtendedTrailer(form, fpgaVersion) ? TRAILER_EXTENDED : TRAILER_SHORT;
}

bool TakeTrailer(const TrailerForm& form, uint16_t fpgaVersion, const uint8_t* frame,
                 uint32_t total, FrameInfoEx* info) {
  if (!IsExtendedTrailer(form, fpgaVersion) || !frame || !info || total < TRAILER_EXTENDED)
    return false;
  uint64_t count = 0;
  uint32_t seq = 0;
  memcpy(&count, frame + total - 12, sizeof count);
  memcpy(&seq, frame + total - 4, sizeof seq);
  // The clock is in ticks per microsecond, so the division yields microseconds: 1000 ticks at 50
  // become 20.
  const double clock = fpgaVersion >= 0x500 && form.clockFrom1280 ? form.clockFrom1280 : form.clock;
  info->flag = FRAME_INFO_SEQ_AND_TIME;
  info->seq = seq;
  info->timestamp = static_cast<uint64_t>(static_cast<double>(count) / clock);
  if (LogInfoOn())
    LogMessage("seq = %u, ts = %llu", seq, static_cast<unsigned long long>(info->timestamp));
  return true;
}
