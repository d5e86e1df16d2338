// IEnumMediaTypes over a pin's GetMediaType positions. It holds a
// reference on the pin and fails with VFW_E_ENUM_OUT_OF_SYNC once the
// pin's types change, until Reset.
#pragma once
#include <strmif.h>

#include "platform/strmbase/Unknown.h"

class CBasePin;

class CEnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, int position);
  ~CEnumMediaTypes() override;

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

 private:
  bool OutOfSync() const;
  CBasePin* const pin_;
  int position_;
  LONG version_;
};
