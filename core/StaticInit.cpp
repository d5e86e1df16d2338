#include "core/StaticInit.h"

#include "core/ModelTable.h"
#include "core/YuvTables.h"
#include "pages/MuiTable.h"

// Initialisers of one translation unit run in the order written: the first
// sixteen model registrations, the YUV tables, the property pages'
// translation map, then the remaining model registrations.
namespace {
const bool kFirstModels = (RegisterFirstModels(), true);
const bool kYuvTables = (FillYuvTables(), true);
const bool kMuiTable = (CreateMuiTable(), true);
const bool kRemainingModels = (RegisterRemainingModels(), true);
}  // namespace

const bool StaticInitAnchor = kFirstModels && kYuvTables && kMuiTable && kRemainingModels;
