// CMediaType: an AM_MEDIA_TYPE that owns its format block (task memory)
// and its pUnk reference; plus the free functions for media types handed
// across interfaces.
#pragma once
#include <strmif.h>

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  CMediaType(const AM_MEDIA_TYPE& other);  // NOLINT: copies like the struct
  CMediaType(const CMediaType& other);
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);

  // False (the type left empty) when the copy's format block cannot be had.
  bool Set(const AM_MEDIA_TYPE& other);
  // A zeroed format block of the size; null when memory is short.
  BYTE* AllocFormatBuffer(ULONG size);
  void ResetFormatBuffer();
  bool IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }
  // Every field this type leaves GUID_NULL matches anything; a set format
  // type with a block needs the same block.
  bool MatchesPartial(const AM_MEDIA_TYPE& partial) const;
  bool IsPartiallySpecified() const;
  bool operator==(const AM_MEDIA_TYPE& other) const;
};

// Frees the format block and the pUnk of a type, not the type itself.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a type made by CreateMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A copy in task memory; null when memory is short.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& source);
// E_OUTOFMEMORY (and an empty target) when the format block cannot be had.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
