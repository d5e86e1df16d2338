#include "core/CpuPolicy.h"

void ReleaseCpuPolicyAtDetach(bool /*processTerminating*/) {}
