// Decimal text of the settings tree: the store's own conversions, so 8-bit
// values read as numbers and negative texts wrap into unsigned widths.
#pragma once
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

// An optional sign and at least one decimal digit, nothing else; values
// outside [-2^31, 2^32 - 1] do not parse.
bool ParseDecimal(std::string_view text, int64_t& value);

// A text converts to an integer type of w bits when it parses and fits w
// bits as a signed or an unsigned number; it is taken modulo 2^w, so "-1"
// reads as 0xFFFFFFFF for a u32 and 4294966996 as -300 for an i32.
template <typename T>
bool DecimalTo(std::string_view text, T& out) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
  using S = std::make_signed_t<T>;
  using U = std::make_unsigned_t<T>;
  int64_t v = 0;
  if (!ParseDecimal(text, v)) return false;
  if (v < std::numeric_limits<S>::min() || v > std::numeric_limits<U>::max()) return false;
  out = static_cast<T>(static_cast<U>(v));
  return true;
}

template <typename T>
std::string DecimalText(T value) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::is_signed_v<T>) return std::to_string(static_cast<long long>(value));
  else return std::to_string(static_cast<unsigned long long>(value));
}
