/*
 * Copies, compares and frees media types whose format block is task memory and whose pUnk is a
 * counted reference. The free functions do the work on plain structs, and CMediaType calls them
 * from its constructors, assignments and destructor, so that each object has a block and a
 * reference of its own. Copying goes through Set, which first frees what the object held.
 */
#include "platform/strmbase/MediaType.h"

#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat != 0 || type.pbFormat) CoTaskMemFree(type.pbFormat);
  type.cbFormat = 0;
  type.pbFormat = nullptr;
  if (type.pUnk) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  CoTaskMemFree(type);
}

// Overwrites the target without freeing it, so the target must hold nothing that still needs
// freeing. The struct copy shares the source's pointers at first; the block is then duplicated and
// pUnk gets its own reference.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
  *target = source;
  if (source.cbFormat != 0 && source.pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (!target->pbFormat) {
      target->cbFormat = 0;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
  } else {
    target->cbFormat = 0;
    target->pbFormat = nullptr;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (FAILED(CopyMediaType(type, source))) {
    // Only the struct is freed: the failed copy has no block and took no reference on pUnk.
    CoTaskMemFree(type);
    return nullptr;
  }
  return type;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {}

// The fields are zeroed before Set runs, because Set frees the old contents and would otherwise
// free garbage pointers.
CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{} { Set(other); }

CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE{} { Set(other); }

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  Set(other);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
  Set(other);
  return *this;
}

bool CMediaType::Set(const AM_MEDIA_TYPE& other) {
  // Freeing first would destroy the source in a self-assignment.
  if (&other == this) return true;
  FreeMediaType(*this);
  if (SUCCEEDED(CopyMediaType(this, other))) return true;
  // The failed copy may still show the source's pUnk without a reference of its own, so the fields
  // are cleared and nothing is released.
  static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
  return false;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG size) {
  if (cbFormat == size && pbFormat) {
    std::memset(pbFormat, 0, size);
    return pbFormat;
  }
  // The new block is obtained before the old one is freed, so a failure leaves the type as it was.
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (!block) return nullptr;
  std::memset(block, 0, size);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = size;
  return block;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

bool CMediaType::IsPartiallySpecified() const {
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(subtype, GUID_NULL) ||
         IsEqualGUID(formattype, GUID_NULL);
}

// Takes the wildcards from the argument: a partial type with only majortype set matches every
// subtype and format under it. Its format block counts only when its formattype is set too.
bool CMediaType::MatchesPartial(const AM_MEDIA_TYPE& partial) const {
  if (!IsEqualGUID(partial.majortype, GUID_NULL) && !IsEqualGUID(partial.majortype, majortype)) {
    return false;
  }
  if (!IsEqualGUID(partial.subtype, GUID_NULL) && !IsEqualGUID(partial.subtype, subtype)) {
    return false;
  }
  if (IsEqualGUID(partial.formattype, GUID_NULL)) return true;
  if (!IsEqualGUID(partial.formattype, formattype)) return false;
  if (partial.cbFormat == 0 || !partial.pbFormat) return true;
  return partial.cbFormat == cbFormat && std::memcmp(partial.pbFormat, pbFormat, cbFormat) == 0;
}

// Compares the three GUIDs and the bytes of the format block; the sample size, the flags and pUnk
// play no part.
bool CMediaType::operator==(const AM_MEDIA_TYPE& other) const {
  return IsEqualGUID(majortype, other.majortype) && IsEqualGUID(subtype, other.subtype) &&
         IsEqualGUID(formattype, other.formattype) && cbFormat == other.cbFormat &&
         (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}
