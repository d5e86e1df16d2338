// CSourceStream: an output pin with a worker thread that fills and
// delivers samples. The host's threads drive the worker with commands:
//   Active (stopped -> paused): commit the allocator, start the thread,
//     CMD_INIT (OnThreadCreate; on failure OnThreadDestroy and the thread
//     ends), then CMD_PAUSE, which starts DoBufferProcessingLoop.
//   Inactive (-> stopped): decommit the allocator first, so that a worker
//     waiting in GetDeliveryBuffer returns, then CMD_STOP and CMD_EXIT
//     (OnThreadDestroy) and wait for the thread to end.
// CMD_PAUSE and CMD_RUN are answered inside the loop; other code may send
// them through CallWorker to hold the worker between two samples.
#pragma once
#include "platform/strmbase/AMThread.h"
#include "platform/strmbase/OutputPin.h"

class CSource;

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  enum Command : DWORD { CMD_INIT = 0, CMD_PAUSE = 1, CMD_RUN = 2, CMD_STOP = 3, CMD_EXIT = 4 };

  // Adds itself to the filter's pins; a failure lands in the result.
  CSourceStream(const wchar_t* objectName, HRESULT* result, CSource* filter,
                const wchar_t* pinName);
  ~CSourceStream() override;

  HRESULT Active() override;
  HRESULT Inactive() override;

  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
  using CBaseOutputPin::Run;

  CSource* SourceFilter() const { return source_; }

 protected:
  // S_OK: deliver the sample; S_FALSE: end of stream; a failure aborts the
  // stream with EC_ERRORABORT.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }
  // Returns S_FALSE on CMD_STOP (not answered: ThreadProc answers it).
  virtual HRESULT DoBufferProcessingLoop();
  DWORD ThreadProc() override;

  CSource* const source_;
};
