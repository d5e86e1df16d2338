/*
 * Turns signed decimal text into a 64-bit number digit by digit, leaving the output untouched on
 * failure.
 */
#include "pipeline/control/DecimalText.h"

bool ParseDecimal(std::string_view text, int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  constexpr int64_t kLimit = int64_t{1} << 32;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > kLimit) return false;  // long digit strings stop here, before overflow
  }
  if (negative) v = -v;
  // The loop lets 4294967296 through; it is refused here, as is -2147483649.
  if (v < -(int64_t{1} << 31) || v >= kLimit) return false;
  value = v;
  return true;
}
