// The module's plain exports of the camera core.
#pragma once
#include <windows.h>

// The number of attached cameras (the list itself stays inside).
extern "C" int WINAPI DshowEnumCamera();
