// The module's table of COM classes: the two source filters first, then
// the property pages as they exist.
#pragma once
#include "platform/strmbase/FactoryTemplate.h"

extern const FactoryTable ModuleClasses;
