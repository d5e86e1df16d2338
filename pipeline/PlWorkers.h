// Pipeline worker threads: up to three per colour context without an
// on-camera ISP, each fed one horizontal stripe of every colour video frame.
//
// Threading: PL_Start sets running, then fills slots 0 .. workerCount - 1
// without gaps. A run writes stripeMono and the stripes, sets each worker's
// start event, processes its own stripe and waits for every done event; the
// workers touch only their stripe and their own histogram counts. PL_Stop
// clears running before it wakes the workers, so a woken worker always sees
// it cleared; it must not run while a video run waits for its workers.
#pragma once

#include <cstdint>

#include "pipeline/PlContext.h"

// Worker count for a machine: 0 below 4 processors, 1 below 8, else 3.
uint32_t WorkerCountFor(uint32_t processors);

// Makes n attempts to start a worker; startSlot(slot) sets up that slot and
// tells whether its thread runs (a failed slot is left released). Each
// attempt takes the slot after the running ones, so they fill 0, 1, ...
// without gaps and workerCount counts them.
template <class StartSlot>
void FillWorkerSlots(PlWorkerBlock& w, uint32_t n, StartSlot startSlot) {
  for (uint32_t i = 0; i < n; ++i)
    if (startSlot(w.workerCount)) ++w.workerCount;
}

// Hand-off of a colour video run (only with workerCount > 0).
void SignalWorkers(PlContextBase& ctx);
void WaitForWorkers(PlContextBase& ctx);

// Readies the stripe stages' tables for a frame: on the frame thread before
// any stripe runs.
template <class Ctx>
void PrepareStripeStages(Ctx& ctx);

// The stripe stages of one stripe; slot is the worker index, or
// PL_FRAME_THREAD_SLOT for the calling thread's stripe.
template <class Ctx>
void RunStripeStages(Ctx& ctx, typename Ctx::Sample* rows, int32_t rowCount, int32_t firstRow,
                     uint32_t slot, bool alone);

// Width of the frame being processed, as the workers see it.
int32_t FrameWidth(const PlContextBase& ctx);
