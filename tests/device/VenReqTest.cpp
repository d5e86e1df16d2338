#include "tests/device/SimFixture.h"
