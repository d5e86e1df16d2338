// Opening a camera: from a device id with its option prefix and suffix to
// the camera object the model's factory builds.
//
// Threads: the caller's; several threads may open at once.
#pragma once
#include <windows.h>

class BaseImpl;

// The camera object of id, or null. id is a device id as enumeration
// gives it ("%u-%04x", or a WinUSB path cut before its interface suffix),
// optionally led by '$' (white balance by gains, no auto exposure) or '@'
// (white balance by gains, auto exposure) and followed by ';' and
// settings-store options. result, when given, gets S_OK, E_INVALIDARG for
// an empty or malformed id or an unregistered product, E_NOTIMPL for a
// model that cannot be built yet and E_OUTOFMEMORY. A camera that cannot
// be opened still gives an object; its first start reports the failure.
BaseImpl* OpenInternal(const wchar_t* id, HRESULT* result = nullptr);

// The first enumerated camera, its id led by option when that is not 0
// ('$' or '@'); null when there is none
// (HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) in result).
BaseImpl* OpenByIndex(wchar_t option, HRESULT* result = nullptr);
