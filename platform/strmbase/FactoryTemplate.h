// One row of a module's table of COM classes: what the class factory
// creates and what registration writes, with the set-up record of a
// filter for the filter mapper.
#pragma once
#include <unknwn.h>
#include <windows.h>

class CUnknown;

struct AMOVIESETUP_MEDIATYPE {
  const CLSID* majorType;
  const CLSID* subType;
};

struct AMOVIESETUP_PIN {
  const wchar_t* name;
  BOOL rendered;
  BOOL output;
  BOOL zero;
  BOOL many;
  const CLSID* connectsToFilter;
  const wchar_t* connectsToPin;
  UINT mediaTypeCount;
  const AMOVIESETUP_MEDIATYPE* mediaTypes;
};

struct AMOVIESETUP_FILTER {
  const CLSID* clsid;
  const wchar_t* name;
  DWORD merit;
  UINT pinCount;
  const AMOVIESETUP_PIN* pins;
};

// Creates an object with a reference count of 0. The result is S_OK on
// entry; a failure result with an object means the object is half-built
// and is to be deleted.
using NewComObjectFn = CUnknown* (*)(IUnknown* outer, HRESULT* result);
using InitRoutineFn = void (*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
  const wchar_t* name;
  const CLSID* clsid;
  NewComObjectFn create;
  InitRoutineFn init;               // null: nothing to run at load
  const AMOVIESETUP_FILTER* setup;  // filters only
};

// A table of classes, as the module's exports hand it to the base layer.
struct FactoryTable {
  const CFactoryTemplate* rows;
  int count;
  const CFactoryTemplate* Find(REFCLSID clsid) const;
};
