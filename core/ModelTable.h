// The shipped camera models. The start-up sequence (core/StaticInit.cpp)
// registers them in two runs around the YUV tables and the translation map.
#pragma once

void RegisterFirstModels();      // slots 0..15
void RegisterRemainingModels();  // slots 16..33
