#include "core/StaticInit.h"

#include "core/YuvTables.h"

// Initialisers of one translation unit run in the order written: the first
// sixteen model registrations, the YUV tables, the property pages'
// translation map, then the remaining model registrations.
namespace {
const bool kYuvTables = (FillYuvTables(), true);
}  // namespace

const bool StaticInitAnchor = kYuvTables;
