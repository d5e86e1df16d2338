// Register tables of fixed size whose middle rows are not known: the known
// rows at the head and the tail in place, no-op rows (a wait of 0 ms)
// between, so a table keeps its size and order and sends nothing invented.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "device/UsbProtocol.h"

template <size_t N>
using RegTable = std::array<RegPair, N>;

template <size_t N, size_t H, size_t T>
constexpr RegTable<N> PaddedTable(const RegPair (&head)[H], const RegPair (&tail)[T]) {
  static_assert(H + T <= N, "more known rows than the table holds");
  RegTable<N> t{};
  for (size_t i = 0; i < N; ++i) t[i] = {REGPAIR_SLEEP, 0};
  for (size_t i = 0; i < H; ++i) t[i] = head[i];
  for (size_t i = 0; i < T; ++i) t[N - T + i] = tail[i];
  return t;
}

template <size_t N, size_t H>
constexpr RegTable<N> PaddedTable(const RegPair (&head)[H]) {
  static_assert(H <= N, "more known rows than the table holds");
  RegTable<N> t{};
  for (size_t i = 0; i < N; ++i) t[i] = i < H ? head[i] : RegPair{REGPAIR_SLEEP, 0};
  return t;
}

// Words of a table, as the table writers count them.
template <size_t N>
constexpr uint32_t TableWords(const RegPair (&)[N]) {
  return static_cast<uint32_t>(N * 2);
}
template <size_t N>
constexpr uint32_t TableWords(const RegTable<N>&) {
  return static_cast<uint32_t>(N * 2);
}
