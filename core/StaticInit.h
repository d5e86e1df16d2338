// The module's static initialisers run in one fixed order from one
// translation unit; code that depends on them references the anchor, which
// links that unit in.
#pragma once

extern const bool StaticInitAnchor;
