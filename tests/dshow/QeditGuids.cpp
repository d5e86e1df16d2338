// The grabber's interface identifiers, which no import library carries.
#include <dshow.h>
// clang-format off
#include <initguid.h>
#include <qedit.h>
// clang-format on
