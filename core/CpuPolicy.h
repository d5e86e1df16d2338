// Keeping the processors responsive while cameras without frame memory
// stream.
#pragma once

// Process detach: ends the CPU-usage monitor under policy 2. When the
// process is terminating the system has ended the thread already and the
// loader lock is held, so nothing is waited for.
void ReleaseCpuPolicyAtDetach(bool processTerminating);
