#include "device/C2630.h"

#include <cstring>

#include "core/LogFlags.h"
#include "core/TraceLog.h"

namespace {

// The request forms and waits of the bridge's first revisions.
constexpr uint16_t BRIDGE_POLLING_REVISION = 2;
constexpr uint8_t VENREQ_2630_STATE = VENREQ_SYSINIT;
constexpr uint32_t SELFCHECK_ANSWER = SELFCHECK_MAX_ANSWER;

DWORD StateWait(uint8_t state) {
  switch (state) {
    case 2: return 20;
    case 3: return 10;
    case 4: return 150;
    default: return 0;
  }
}

}  // namespace

HRESULT C2630::bWrite2630(uint16_t address, uint16_t value) {
  if (LogInfoOn()) LogMessage("%s: %hu, %hu", "bWrite2630", address, value);
  return VenCmd(VENREQ_2630_WRITE, address, value);
}

HRESULT C2630::bWrite2630(const RegPair* table, uint32_t words) {
  return WalkTable(table, words, [this](RegPair p) { return bWrite2630(p.address, p.value); });
}

void C2630::Set2630Format(uint16_t first, uint16_t second) {
  if (LogInfoOn()) LogMessage("%s: %hu, %hu", "Set2630Format", first, second);
  VenCmd(VENREQ_2630_FORMAT, second, first);
  if (revision < BRIDGE_POLLING_REVISION) Sleep(20);
}

uint8_t C2630::bIsBulkStop() {
  LogEnter("bIsBulkStop");
  Sleep(10);
  uint8_t answer = 0;
  uint32_t got = 0;
  if (FAILED(VenReq({1, VENREQ_BULK_STOP, 0, 0}, &answer, 1, &got)) || got != 1) answer = 0;
  if (LogInfoOn()) LogMessage("%s: -->, %hhu", "bIsBulkStop", answer);
  return answer;
}

void C2630::WaitBulkStop() {
  for (int i = 0; i < BRIDGE_STOP_POLLS; ++i)
    if (bIsBulkStop() == 1) return;
}

HRESULT C2630::bSysInit(uint8_t state) {
  if (state < 2) return S_FALSE;
  if (LogInfoOn()) LogMessage("%s: %hhu", "bSysInit", state);
  const HRESULT hr = VenCmd(VENREQ_2630_STATE, SYSINIT_INDEX, state);
  if (FAILED(hr)) return hr;
  if (revision < BRIDGE_POLLING_REVISION) {
    if (const DWORD ms = StateWait(state)) Sleep(ms);
  } else if (state == 4) {
    WaitBulkStop();
  }
  return S_OK;
}

void C2630::bSysFini() {
  if (LogInfoOn()) LogMessage("%s", "bSysFini");
  VenCmd(VENREQ_SYSFINI, 0, 0);
  if (revision < BRIDGE_POLLING_REVISION)
    Sleep(150);
  else
    WaitBulkStop();
}

HRESULT C2630::bSelfCheck() {
  return SelfCheckPoll(TimeSeededWord(), SELFCHECK_ANSWER,
                       [](const uint8_t*, uint32_t got) { return got == SELFCHECK_ANSWER; });
}

// Blocks are placed one after the other. The last data block may come up
// to BRIDGE_CUT_MAX bytes short: the frame then takes one block more for
// the missing bytes (two when the remainder was a multiple of 0x4000 and
// had no empty transfer after it), and an empty one after them. One cut a
// frame: a second would let empty transfers grow the frame without end.
bool C2630::OnGrabPacket(GrabContext* ctx, uint32_t buffer, void*) {
  const uint32_t n = static_cast<uint32_t>(ctx->done) + 1;
  const uint32_t returned = ctx->transferred[buffer];
  uint32_t expected = ctx->blockSize;
  if (ctx->kind & (GRAB_KIND_OTHER | GRAB_KIND_SHORT_ACCEPTED)) {
    if (n + 1 == ctx->count) expected = ctx->remainder;
    if (n == ctx->count) expected = 0;
  } else if (n == ctx->count) {
    expected = ctx->remainder;
  }
  // Nothing is placed beyond the frame.
  const bool fits = uint64_t(ctx->offset) + returned <= ctx->total;
  if (returned == expected && fits) {
    InterlockedIncrement(&ctx->done);
    memcpy(ctx->frame + ctx->offset, buffers[buffer].get(), returned);
    ctx->offset += returned;
    if (LogFrameOn()) {
      LogMessage("%s: ok, nReaded = %u, nLength = %u, nReturned = %u", "OnGrabPacket", n,
                 expected, returned);
    }
    return true;
  }
  const bool two = (ctx->kind & GRAB_KIND_REMAINDER_4000) != 0;
  const bool lastData = two ? n == ctx->count : n + 1 == ctx->count;
  const bool firstCut = !(ctx->kind & GRAB_KIND_SHORT_ACCEPTED);
  if (firstCut && lastData && returned < expected && returned + BRIDGE_CUT_MAX >= expected && fits) {
    InterlockedIncrement(&ctx->done);
    ctx->kind |= GRAB_KIND_SHORT_ACCEPTED;
    ctx->count += two ? 2 : 1;
    if (LogFrameOn())
      LogMessage(two ? "%s: nBlockNum + 2 = %u" : "%s: nBlockNum + 1 = %u", "OnGrabPacket",
                 ctx->count);
    ctx->remainder = expected - returned;
    memcpy(ctx->frame + ctx->offset, buffers[buffer].get(), returned);
    ctx->offset += returned;
    if (LogFrameOn()) {
      LogMessage("%s: ok, nReaded = %u, nLength = %u, nReturned = %u, nLastBytes = %u",
                 "OnGrabPacket", n, expected, returned, ctx->remainder);
    }
    return true;
  }
  if (LogErrorOn()) {
    LogMessage("%s: bad, nReaded = %u, nLength = %u, nReturned = %u", "OnGrabPacket", n, expected,
               returned);
  }
  return false;
}
