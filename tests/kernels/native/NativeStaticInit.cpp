// The host build has no model table: its start-up fills the YUV tables only.
#include "core/StaticInit.h"
#include "core/YuvTables.h"

const bool StaticInitAnchor = (FillYuvTables(), true);
