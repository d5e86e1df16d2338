// Readout set-up tables of the 12-megapixel sensor, which two camera
// models carry.
#pragma once
#include "device/RegTable.h"

// Its two readout tables (33 and 48 rows); the rows between the known ones
// are the real sensor's set-up values and are not known here.
inline constexpr RegPair kSony12000ReadoutAHead[] = {
    {0x004D, 0x10}, {0x0054, 0x04}, {0x0057, 0x24}};
inline constexpr RegPair kSony12000ReadoutATail[] = {
    {0x0700, 0x19}, {0x0701, 0x19}, {REGPAIR_SLEEP, 5}};
inline constexpr RegTable<33> kSony12000ReadoutA =
    PaddedTable<33>(kSony12000ReadoutAHead, kSony12000ReadoutATail);
inline constexpr RegPair kSony12000ReadoutBHead[] = {
    {0x0006, 0}, {0x0007, 0}, {0x001A, 0}, {0x0026, 0x74}};
inline constexpr RegPair kSony12000ReadoutBTail[] = {{0x00CE, 0x0E}, {REGPAIR_SLEEP, 5}};
inline constexpr RegTable<48> kSony12000ReadoutB =
    PaddedTable<48>(kSony12000ReadoutBHead, kSony12000ReadoutBTail);
