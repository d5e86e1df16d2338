// Identity, versions and the pass-through of the camera object: the serial
// stamp and production date, the model name, the device's versions and
// USB ids, the camera name, link notification, and raw access to the
// device (register writes, configuration area, pipes, I/O data, vendor
// requests, the ST4 port). Everything runs on the caller's thread; the
// operations that may meet a stopped camera open its transport first.
#include <cstdio>
#include <cstring>

#include "core/BaseImpl.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"
#include "pipeline/control/CfgAreaAccess.h"
#include "pipeline/control/Implcfg.h"
#include "pipeline/control/PLHlperBase.h"

namespace {

// Transfers into the configuration area behind the name block may not
// reach past its 16-bit address space. Negative addresses pass unchanged.
bool CfgRangeOk(uint32_t address, uint32_t length) {
  // The sign test works on the address seen as a signed number, so values from 0x80000000 up count
  // as negative and skip the range test whatever the length.
  return static_cast<int32_t>(address) < 0 || CfgAreaRangeOk(address, length);
}

// Turns a caller's address into a device address. Address 0 lands on the first byte behind the
// name block, while a negative one keeps its low 16 bits and gets no offset: 0xFFFFFFF0 (-16)
// becomes 0xFFF0. CfgRangeOk has to run first, since the sum is cut to 16 bits here.
uint16_t CfgAddress(uint32_t address) {
  if (static_cast<int32_t>(address) < 0) return static_cast<uint16_t>(address);
  return static_cast<uint16_t>(address + CFG_AREA_NAME_BLOCK_SIZE);
}

// Also the highest direction ST4Guide accepts; the four below it start a pulse and need a
// duration.
constexpr uint32_t ST4_STOP = 4;

}  // namespace

// IQuillonSerialNumber, IQuillonVersion

HRESULT STDMETHODCALLTYPE BaseImpl::get_SerialNumber(char* buffer) {
  if (!buffer) return E_POINTER;
  if (!helper || !helper->serialValid) return E_FAIL;
  // Copies the whole stamp array by its own size and adds no terminator, so the caller's buffer
  // must hold at least that many bytes.
  std::memcpy(buffer, helper->serialStamp, sizeof helper->serialStamp);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ModelName(char* buffer) {
  if (!buffer) return E_POINTER;
  // %ls converts the wide name to multibyte characters under the current C locale. No length is
  // passed, so the buffer must have room for the name and its terminator.
  std::sprintf(buffer, "%ls", descriptor->name);
  return S_OK;
}

// Builds an eight-digit date from the stamp: the fixed century "20" followed by the six stamp
// characters from offset 2. If those are "230415" the result is "20230415". With the terminator
// the caller's buffer needs nine bytes.
HRESULT STDMETHODCALLTYPE BaseImpl::get_ProductionDate(char* buffer) {
  if (!buffer) return E_POINTER;
  if (!helper || !helper->serialValid) return E_FAIL;
  buffer[0] = '2';
  buffer[1] = '0';
  std::memcpy(buffer + 2, helper->serialStamp + 2, 6);
  buffer[8] = '\0';
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FwVersion(char* buffer) {
  if (!buffer) return E_POINTER;
  if (!model) return E_UNEXPECTED;
  return model->GetFwVersion(buffer);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_HwVersion(char* buffer) {
  if (!buffer) return E_POINTER;
  if (!model) return E_UNEXPECTED;
  return model->GetHwVersion(buffer);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FpgaVersion(char* buffer) {
  if (!buffer) return E_POINTER;
  if (!model) return E_UNEXPECTED;
  uint16_t version = 0;
  const HRESULT hr = model->GetFpgaVersion(&version);
  // The high byte is the major and the low byte the minor number, so 0x0103 prints as "1.3". After
  // a failed query the buffer stays as the caller left it.
  if (SUCCEEDED(hr))
    std::sprintf(buffer, "%hu.%hu", uint16_t(version >> 8), uint16_t(version & 0xFF));
  return hr;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Revision(uint16_t* revision) {
  if (!revision) return E_POINTER;
  if (!model) return E_UNEXPECTED;
  *revision = model->revision;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_VidPid(uint16_t* vid, uint16_t* pid) {
  if (!vid || !pid) return E_POINTER;
  if (!model) return E_UNEXPECTED;
  *vid = model->vid;
  *pid = model->pid;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::put_Name(const char* text) {
  if (!model) return E_UNEXPECTED;
  return model->WriteName(text);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_Name(char* buffer) {
  if (!model) return E_UNEXPECTED;
  return model->ReadName(buffer);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_ModelConstants(uint32_t* a, uint32_t* b, uint32_t* c) {
  if (!helper) return E_UNEXPECTED;
  helper->PLHlperGetModelConstants(a, b, c);
  return S_OK;
}

// The answer is inverted, in the manner of S_OK and S_FALSE: 0 means the feature is present, 1
// means it is absent or there is no model.
uint32_t STDMETHODCALLTYPE BaseImpl::QueryTransportFeatureA() {
  return model && model->bIspHasUsm() ? 0 : 1;
}

uint32_t STDMETHODCALLTYPE BaseImpl::QueryTransportFeatureB() {
  return model && model->bHasExtraFeature() ? 0 : 1;
}

// The return value carries both the count and the error. Without a model it is E_UNEXPECTED as an
// unsigned number, 0x8000FFFF, which a caller must tell apart from a real limit.
uint32_t STDMETHODCALLTYPE BaseImpl::get_FrameRetryLimit() {
  return model ? model->GetGrabRetry() : static_cast<uint32_t>(E_UNEXPECTED);
}

HRESULT STDMETHODCALLTYPE BaseImpl::get_FocusInfo(void* record) {
  if (!(descriptor->flags & CAP_FOCUSPOS)) return E_NOTIMPL;
  if (!record) return E_POINTER;
  if (helper) helper->PLHlperFocusHook(record);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::DumpCfg(const char* fileName) {
  // Needs a settings object that holds a tree. This is tested before the file name, so without a
  // tree even a null name gives E_NOTIMPL.
  if (!settings || !settings->HasTree()) return E_NOTIMPL;
  if (!fileName) return E_POINTER;
  if (!fileName[0]) return E_INVALIDARG;
  return settings->DumpFile(fileName);
}

// IQuillonInternalInternal: the kernel driver's lost-link notification.

HRESULT STDMETHODCALLTYPE BaseImpl::EnableNotify(int32_t code) {
  // GRAB_LINK_BACK is the one code that can be switched on or off; Notify, by contrast, hands
  // every code to the model.
  if (code != GRAB_LINK_BACK) return E_INVALIDARG;
  if (!model) return E_UNEXPECTED;
  model->linkRecoverEnabled = 1;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::DisableNotify(int32_t code) {
  if (code != GRAB_LINK_BACK) return E_INVALIDARG;
  if (!model) return E_UNEXPECTED;
  model->linkRecoverEnabled = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::Notify(int32_t code) {
  if (model) model->OnNotify(code);
  return S_OK;
}

// Register, configuration area, pipes and I/O data.

HRESULT STDMETHODCALLTYPE BaseImpl::WriteRegister(uint32_t high, uint32_t low, uint16_t value) {
  // The model is used below without a null test of its own, so ReopenTransport has to fail when
  // there is no model. The same holds for the other methods here that begin with it.
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  // The bank goes into the upper byte and the offset into the lower one: high 0x12 and low 0x34
  // give 0x1234. Only high is masked, so low is expected to fit in a byte.
  const uint16_t index = static_cast<uint16_t>((high & 0xFF) << 8 | low);
  return model->VenCmd(VENREQ_WRITE_REGISTER, index, value);
}

HRESULT STDMETHODCALLTYPE BaseImpl::ReadEEPROM(uint32_t address, uint8_t* buffer, uint32_t length) {
  if (!buffer) return E_POINTER;
  // Arguments are checked before the transport is opened, so a refused call does not touch the
  // device.
  if (length == 0 || !CfgRangeOk(address, length)) return E_INVALIDARG;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->ReadCfgArea(CfgAddress(address), buffer, length);
}

HRESULT STDMETHODCALLTYPE BaseImpl::WriteEEPROM(uint32_t address, const uint8_t* buffer,
                                                uint32_t length) {
  if (!buffer) return E_POINTER;
  if (length == 0 || !CfgRangeOk(address, length)) return E_INVALIDARG;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->WriteCfgArea(CfgAddress(address), buffer, length);
}

HRESULT STDMETHODCALLTYPE BaseImpl::ReadPipe(uint32_t pipe, void* buffer, uint32_t length) {
  if (!buffer) return E_POINTER;
  // The pipe number is checked before it is cut to a byte; otherwise 0x181 would reach pipe 0x81.
  if (length == 0 || pipe > 0xFF) return E_INVALIDARG;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->ReadPipe(static_cast<uint8_t>(pipe), buffer, length, stopEvent.get());
}

HRESULT STDMETHODCALLTYPE BaseImpl::WritePipe(uint32_t pipe, const void* buffer, uint32_t length) {
  if (!buffer) return E_POINTER;
  if (length == 0 || pipe > 0xFF) return E_INVALIDARG;
  if (LogFlags & LOG_VERBOSE) LogMessage("%s: %u, %p, %u", "WritePipe", pipe, buffer, length);
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->WritePipe(static_cast<uint8_t>(pipe), buffer, length);
}

HRESULT STDMETHODCALLTYPE BaseImpl::FeedPipe(uint32_t pipe) {
  if (LogFlags & LOG_VERBOSE) LogMessage("%s: %u", "FeedPipe", pipe);
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  // The pipe number travels in the value word of the request, and the index word stays 0.
  return model->VenCmd(VENREQ_FEED_PIPE, 0, static_cast<uint16_t>(pipe));
}

// No model has an I/O-line object: the data go to the device's block store.
HRESULT STDMETHODCALLTYPE BaseImpl::ReadIoData(void* buffer, uint32_t length) {
  if (!buffer) return E_POINTER;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->VenBlockRead(buffer, length);
}

HRESULT STDMETHODCALLTYPE BaseImpl::WriteIoData(const void* buffer, uint32_t length) {
  if (!buffer) return E_POINTER;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->VenBlockWrite(buffer, length);
}

// Vendor requests by code, sent as they are (a closed transport fails them).

HRESULT STDMETHODCALLTYPE BaseImpl::VenReq31(const void* buffer, uint32_t length, uint16_t index) {
  if (!model) return E_UNEXPECTED;
  // The request record holds direction, request code, value and index, in that order. Direction 0
  // sends data to the device and 1 reads from it. VenReq takes one non-const buffer for both
  // directions, hence the const_cast.
  return model->VenReq({0, VENREQ_31, 0, index}, const_cast<void*>(buffer), length, nullptr);
}

HRESULT STDMETHODCALLTYPE BaseImpl::VenReq34() {
  if (!model) return E_UNEXPECTED;
  // The result of the request is not looked at. The byte starts as 0xFF, so a request that fails
  // without writing it reads as busy and gives E_PENDING.
  uint8_t busy = 0xFF;
  model->VenReq({1, VENREQ_34, 0, 0}, &busy, 1, nullptr);
  return busy ? E_PENDING : S_OK;
}

HRESULT STDMETHODCALLTYPE BaseImpl::VenReq35(uint8_t value) {
  if (!model) return E_UNEXPECTED;
  return model->VenCmd(VENREQ_35, value, 0);
}

HRESULT STDMETHODCALLTYPE BaseImpl::VenReq30() {
  if (!model) return E_UNEXPECTED;
  return model->DeviceReset();
}

// Returns the number of bytes read rather than an HRESULT, so 0 stands for a missing model, a
// failed request and an empty answer alike.
uint32_t STDMETHODCALLTYPE BaseImpl::VenReq32(void* buffer, uint32_t length, uint16_t index) {
  if (!model) return 0;
  uint32_t got = 0;
  if (FAILED(model->VenReq({1, VENREQ_32, 0, index}, buffer, length, &got))) return 0;
  // A count larger than the buffer cannot be right and is dropped: with length 64, a reported 70
  // gives 0.
  return got <= length ? got : 0;
}

HRESULT STDMETHODCALLTYPE BaseImpl::VenReq33(uint8_t value) {
  if (!model) return E_UNEXPECTED;
  return model->VenRegWrite(VENREQ_33, value, 0);
}

HRESULT STDMETHODCALLTYPE BaseImpl::VenReqRaw(uint32_t scramble, uint8_t request, uint8_t direction,
                                              uint16_t wIndex, uint16_t wValue, void* buffer,
                                              uint32_t length, uint32_t* transferred) {
  if (!model) return E_UNEXPECTED;
  // Only the low byte of scramble decides, so 0x100 leaves both words alone. Otherwise index and
  // value are XORed with the same mask: mask 0x1234 turns index 0x00FF into 0x12CB.
  if (scramble & 0xFF) {
    const uint16_t m = model->Mask();
    wIndex ^= m;
    wValue ^= m;
  }
  return model->VenReq({direction, request, wValue, wIndex}, buffer, length, transferred);
}

HRESULT STDMETHODCALLTYPE BaseImpl::VenReqFE() {
  if (!model) return E_UNEXPECTED;
  // Blocks the caller's thread for 30 ms before the request goes out.
  Sleep(30);
  return model->VenCmd(VENREQ_FE, 0, 0);
}

// The camera's ST4 guide port; direction 4 stops a pulse.

HRESULT STDMETHODCALLTYPE BaseImpl::ST4Guide(uint32_t direction, uint32_t milliseconds) {
  if (direction > ST4_STOP) return E_INVALIDARG;
  // A pulse needs a duration, but a stop may come with 0 milliseconds.
  if (direction < ST4_STOP && milliseconds == 0) return E_INVALIDARG;
  const HRESULT hr = ReopenTransport();
  if (FAILED(hr)) return hr;
  return model->ST4PlusGuide(direction, milliseconds);
}

uint32_t BaseImpl::ReadSt4State() { return model ? model->St4State() : 0; }

uint32_t STDMETHODCALLTYPE BaseImpl::ST4GuideState() { return ReadSt4State(); }

// Unlike ST4Guide, this neither checks the arguments nor reopens the transport; both values go to
// the model as they are.
HRESULT STDMETHODCALLTYPE BaseImpl::PlusGuide(uint32_t direction, uint32_t milliseconds) {
  if (!model) return E_UNEXPECTED;
  return model->ST4PlusGuide(direction, milliseconds);
}

// S_OK means the state is nonzero and S_FALSE that it is zero or there is no model. Both pass
// SUCCEEDED, so callers must compare with S_OK.
HRESULT STDMETHODCALLTYPE BaseImpl::PlusGuideState() { return ReadSt4State() ? S_OK : S_FALSE; }

// I/O lines: no model has them.
HRESULT STDMETHODCALLTYPE BaseImpl::IoControl(uint32_t, uint32_t, int32_t, int32_t*) {
  return E_NOTIMPL;
}
