// CSource: a source filter whose pins are CSourceStream objects that add
// and remove themselves. The state lock guards the filter's state and the
// pin list; pins delete themselves only through their owner.
#pragma once
#include <vector>

#include "platform/strmbase/BaseFilter.h"
#include "platform/strmbase/CritSec.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(const wchar_t* name, IUnknown* outer, REFCLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int index) override;

  // E_OUTOFMEMORY when the list cannot grow.
  HRESULT AddPin(CSourceStream* pin);
  // S_FALSE when the pin is not in the list.
  HRESULT RemovePin(CSourceStream* pin);

 protected:
  // The filter's state lock (CBaseFilter::lock_), which also guards the pin
  // list.
  CCritSec stateLock_;

 private:
  std::vector<CSourceStream*> pins_ NEBRYX_GUARDED_BY(stateLock_);  // not owned
};
