// The scramble of register requests, keyed by the per-open session word.
// The camera firmware applies the same transform to the word it learnt at
// the self-check, so the transport and the simulated camera share this
// header.
#pragma once
#include <cstdint>

// 16-bit mask XORed into wIndex and wValue of register requests. A word of 0
// (device logging) gives mask 0, so traced requests show plain addresses.
constexpr uint16_t SessionMask(uint16_t session) {
  uint16_t m = static_cast<uint16_t>(session * 0x9E37u);
  m = static_cast<uint16_t>(m ^ (m >> 7));
  return static_cast<uint16_t>(m ^ (m << 9));
}

// 8-bit key XORed into each data byte of the CCD register write.
constexpr uint8_t CcdKey(uint16_t session) {
  const uint16_t m = SessionMask(session);
  return static_cast<uint8_t>((m >> 8) ^ (m & 0xFF) ^ (session != 0 ? 0xA5 : 0));
}

// One-to-one: a distinct word gives a distinct mask.
static_assert(SessionMask(0) == 0 && CcdKey(0) == 0);
static_assert(SessionMask(1) != SessionMask(2));
