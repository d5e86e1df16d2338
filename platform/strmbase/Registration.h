// The registration helper of an in-process server: the COM class entries
// of every row of a table, and the filter mapper entries of the filters'
// set-up data.
#pragma once
#include <windows.h>

#include "platform/strmbase/FactoryTemplate.h"

// Register: for every row HKCR\CLSID\{clsid} (the name) with
// InprocServer32 (this module, ThreadingModel "Both"), then each filter's
// set-up data in the DirectShow filter category; the first failure ends it.
// Unregister: removes the same, going on past failures and returning the
// first one. COM is initialised around the work.
HRESULT RegisterServerTable(const FactoryTable& table, bool doRegister);

// One filter's set-up data in the DirectShow filter category.
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER& setup, bool doRegister);

// The path of the module holding the base layer (g_hInst; the program
// when no module set it).
bool ModulePath(wchar_t* path, DWORD size);
