// Option strings of any bytes: the parse ends, names a known back end and
// takes its argument from the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pipeline/control/ImplcfgOptions.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzcheck::Require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ImplcfgOptions o;
  ParseImplcfgOptions(text, o);
  Require(std::string_view("\0eijr", 5).find(o.backend) != std::string_view::npos, "a known back end");
  Require(o.argument.empty() || text.find(o.argument) != std::string_view::npos, "the argument is from the text");
  Require(o.argument.find(';') == std::string::npos, "the argument is one item");
  Require(o.wbTempTint <= 1 && o.aeAtStart <= 1 && o.updateFirmware <= 1 && o.god <= 1, "flags are 0 or 1");
  return 0;
}
