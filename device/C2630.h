// Transport base of the models whose CMOS sensor sits behind the 2630 USB
// bridge: the bridge's own register and format requests, its start and
// stop states, and frames in block mode with more reads outstanding, the
// last data block of a frame possibly cut short by up to 32 bytes.
#pragma once
#include "device/CCmos.h"

constexpr uint32_t BRIDGE_READS = 14;
// A last data block this many bytes short or less is taken; the missing
// bytes come in the next block.
constexpr uint32_t BRIDGE_CUT_MAX = 32;
// Polls of the bulk-stop state after the bridge is told to stop.
constexpr int BRIDGE_STOP_POLLS = 100;

class C2630 : public CCmos {
 public:
  static constexpr uint32_t kReads = BRIDGE_READS;
  static constexpr uint8_t kBlockMode = 1;

  using CCmos::CCmos;
  C2630(uint8_t* resolutionIndex, uint32_t blockSize, uint8_t endpoint,
        const ModelDescriptor* descriptor, Implcfg* settings, const wchar_t* deviceId)
      : CCmos(resolutionIndex, blockSize, endpoint, descriptor, settings, deviceId, kReads,
              kBlockMode) {}

  // States 0 and 1 are the FPGA cameras' and do nothing here; 2 to 4 set
  // the bridge's stream up, start and stop it.
  HRESULT bSysInit(uint8_t state) override;
  bool OnGrabPacket(GrabContext* context, uint32_t buffer, void* extra) override;
  void bSysFini() override;
  HRESULT bSelfCheck() override;

  // Bridge register table; address REGPAIR_SLEEP waits. The first failure
  // ends it.
  HRESULT bWrite2630(const RegPair* table, uint32_t words);
  HRESULT bWrite2630(uint16_t address, uint16_t value);
  void Set2630Format(uint16_t first, uint16_t second);
  // 1 once the bridge has stopped streaming; 0 also when the request fails.
  uint8_t bIsBulkStop();

 private:
  void WaitBulkStop();
};
