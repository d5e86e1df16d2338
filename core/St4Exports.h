// The ST4 guide port as three plain exports for guiding drivers. A process
// holds at most one connection: a bare transport on the first ST4 camera
// that opens, or else the HID guide adapter.
//
// Threads: any; the connection is kept under one lock, so a pulse never
// meets a half-made or freed connection.
#pragma once
#include <windows.h>

// Connects (non-zero) or disconnects (0). Connecting while connected
// changes nothing. FALSE only when nothing could be connected.
extern "C" BOOL WINAPI AscomST4Connect(BOOL connect);
// A guide pulse: direction 0..3 (north, south, east, west) for ms
// milliseconds. Other directions and failures are not reported.
extern "C" void WINAPI AscomST4PlusGuide(int direction, unsigned ms);
// 1 while a guide pulse runs, else 0 (also without a connection).
extern "C" BOOL WINAPI AscomST4PlusGuideState();
