// Recognition of the two measurement hosts that get the filter's
// compatibility behaviour.
#pragma once

// True when the file name (no folder) is one of the known hosts, in any case.
bool IsCompatHostName(const wchar_t* fileName);

// Sets HostCompatMode from the file name of the process image.
void DetectHostCompatMode();
