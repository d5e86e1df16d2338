/*
 * Copies the four table entries of one index into a cell and returns it only once the index, the
 * green diagonal and the other two colours check out.
 */
#include "kernels/BayerCell.h"

std::optional<BayerCell> ReadBayerCell(int32_t bayerIndex, const uint8_t* bayerChannel) {
  if (!bayerChannel || bayerIndex < 0 || bayerIndex > 3) return std::nullopt;
  BayerCell cell;
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 2; ++y) cell.channel[y][x] = bayerChannel[4 * bayerIndex + 2 * x + y];
  const auto& c = cell.channel;
  const bool greenMain = c[0][0] == 1 && c[1][1] == 1;
  const bool greenAnti = c[0][1] == 1 && c[1][0] == 1;
  // Both true means four greens, both false means no full green diagonal.
  if (greenMain == greenAnti) return std::nullopt;
  const int a = greenMain ? c[0][1] : c[0][0];
  const int b = greenMain ? c[1][0] : c[1][1];
  if (!((a == 0 && b == 2) || (a == 2 && b == 0))) return std::nullopt;
  return cell;
}
