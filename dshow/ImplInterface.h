// CImplInterface<T>: the camera's interface family on a pin T (all but the
// preset interface). Every method passes the call on to the same method
// of the pin's filter, T::QuillonFilter(), so a pin answers exactly as the
// filter does.
#pragma once
#include "dshow/Camera.h"
#include "dshow/QuillonMethodTable.h"

template <class T>
class CImplInterface : public IQuillon,
                       public IQuillonStillImage,
                       public IQuillonInternal,
                       public IQuillonSerialNumber,
                       public IQuillonVersion,
                       public IQuillonST4,
                       public IQuillonIndex,
                       public IQuillonInternalInternal {
 public:
#define NEBRYX_PIN_FORWARD(iface, result, name, params, args, mark) \
  result STDMETHODCALLTYPE name params override {                   \
    iface* filter = static_cast<T*>(this)->QuillonFilter();         \
    return filter->name args;                                       \
  }
  NEBRYX_PIN_QUILLON_METHODS(NEBRYX_PIN_FORWARD)
#undef NEBRYX_PIN_FORWARD
};
