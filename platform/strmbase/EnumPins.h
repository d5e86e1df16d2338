// IEnumPins over a filter's pins. It holds a reference on the filter and
// fails with VFW_E_ENUM_OUT_OF_SYNC once the pin set changes, until Reset.
#pragma once
#include <strmif.h>

#include "platform/strmbase/Unknown.h"

class CBaseFilter;

class CEnumPins final : public CUnknown, public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, int position);
  ~CEnumPins() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

 private:
  bool OutOfSync() const;
  CBaseFilter* const filter_;
  int position_;
  LONG version_;
};
