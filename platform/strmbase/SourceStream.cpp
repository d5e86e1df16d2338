/*
 * Runs a source pin's worker thread and the commands that control it. Active and Inactive, on the
 * caller's thread, send commands and wait for each reply; ThreadProc takes them on the worker and
 * enters DoBufferProcessingLoop for run or pause. The loop gets a buffer, fills it and delivers it
 * until a command, the end of the data or an error stops it. CMD_INIT must come first, and
 * CMD_STOP must take the worker out of the loop before CMD_EXIT.
 */
#include "platform/strmbase/SourceStream.h"

#include <evcode.h>

#include "platform/strmbase/Source.h"

CSourceStream::CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter,
                             const wchar_t* pinName)
    : CBaseOutputPin(objectName, filter, filter->StateLock(), result, pinName), source_(filter) {
  const HRESULT hr = filter->AddPin(this);
  // The result is written only on failure, so an error already there is not replaced by success.
  if (result && FAILED(hr)) *result = hr;
}

CSourceStream::~CSourceStream() {
  Close();
  source_->RemovePin(this);
}

HRESULT CSourceStream::Active() {
  // The lock is held while Init and Pause wait for replies, so OnThreadCreate must not wait for
  // this lock.
  CAutoLock lock(lock_);
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) return S_FALSE;
  if (!Create()) {
    CBaseOutputPin::Inactive();
    return E_FAIL;
  }
  hr = Init();
  if (SUCCEEDED(hr)) hr = Pause();
  if (FAILED(hr)) {
    // A thread whose start failed has ended or ends now; the next
    // activation starts a fresh one.
    CBaseOutputPin::Inactive();
    Exit();
    Close();
  }
  return hr;
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(lock_);
  if (!IsConnected()) return S_OK;
  // Decommit before the commands: a worker waiting for a free sample
  // would never see them.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (FAILED(hr)) return hr;
  if (ThreadExists()) {
    hr = Stop();
    if (FAILED(hr)) return hr;
    hr = Exit();
    if (FAILED(hr)) return hr;
    Close();
  }
  return S_OK;
}

DWORD CSourceStream::ThreadProc() {
  DWORD command;
  do {
    command = GetRequest();
    // Each command needs a reply, even a refused one, or its sender would keep waiting.
    if (command != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  } while (command != CMD_INIT);

  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    return 1;
  }
  Reply(S_OK);

  do {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
      case CMD_STOP:
        // CMD_EXIT is answered before OnThreadDestroy runs, so its reply does not mean that the
        // clean-up is done.
        Reply(S_OK);
        break;
      case CMD_RUN:
      case CMD_PAUSE:
        // The reply comes before the loop; otherwise the sender would wait for as long as the
        // stream plays.
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  } while (command != CMD_EXIT);

  hr = OnThreadDestroy();
  return FAILED(hr) ? 1 : 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  DWORD command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // A decommitted allocator fails at once; the short sleep keeps the worker from spinning
        // until the next command arrives.
        Sleep(1);
        continue;
      }
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // A receiver that answers anything but S_OK wants no more samples; the loop ends without
        // an end of stream, and the worker waits for its next command.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        source_->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      // CMD_INIT and CMD_EXIT are refused here and the loop goes on.
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}
