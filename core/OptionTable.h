// The camera options as two tables, one row per identifier: what put_Option
// checks before it changes anything, whether the row waits for a stopped
// camera or restarts the camera's threads around its change, and the
// handler; and what get_Option needs of the model before it reads.
//
// A put row runs in this order: its log line, the capability gate, the
// row's own checks, the unchanged rule (S_FALSE), the stopped-only rule
// (E_UNEXPECTED while started), then the change, alone or inside a restart.
// A get row: the gate, the null pointer (E_POINTER), the read.
#pragma once
#include <windows.h>

#include <cstdint>

#include "core/ModelDescriptor.h"

class BaseImpl;

enum class OptionRestart : uint8_t {
  None,
  Always,
  When,  // when the row's restartWhen says so
};

// What follows "putCameraOption: " in the row's log line.
enum class OptionLog : uint8_t {
  Value,      // "NAME = %d"
  Format,     // logFormat with the value
  Step,       // logFormat with the identifier's low bits, then the value
  LowByte,    // logFormat with the value's low byte
  NameOnly,   // logFormat alone
  None,
};

using OptionCheck = HRESULT (*)(BaseImpl& camera, uint32_t id, int32_t value);
using OptionCurrent = int32_t (*)(BaseImpl& camera);
using OptionApply = HRESULT (*)(BaseImpl& camera, uint32_t id, int32_t value);
using OptionResume = void (*)(BaseImpl& camera);
using OptionNeeds = bool (*)(BaseImpl& camera);
using OptionRead = HRESULT (*)(BaseImpl& camera, uint32_t id, int32_t* value);
using OptionRestartWhen = bool (*)(BaseImpl& camera, int32_t value);

struct PutOptionRow {
  uint32_t code;  // plain code, BLACKLEVEL_RAW, or a compound kind
  const char* name = nullptr;
  OptionLog log = OptionLog::Value;
  const char* logFormat = nullptr;
  ModelFlags needsAny = 0;  // none of these bits: E_NOTIMPL
  ModelFlags refuses = 0;   // any of these bits: E_NOTIMPL
  OptionCheck check = nullptr;
  OptionCurrent current = nullptr;  // equal to the value: S_FALSE
  bool boolean = false;             // compare (value != 0) with current
  bool stoppedOnly = false;
  const char* startedLog = nullptr;  // logged when stoppedOnly refuses
  OptionRestart restart = OptionRestart::None;
  OptionRestartWhen restartWhen = nullptr;
  OptionApply apply = nullptr;
  OptionResume resume = nullptr;  // a started camera's, before its threads restart
};

struct GetOptionRow {
  uint32_t code;
  ModelFlags needsAny = 0;
  ModelFlags refuses = 0;
  OptionNeeds needs = nullptr;
  bool takesNull = false;  // the reader answers a null pointer itself
  OptionRead read = nullptr;
};

// The row of an identifier, or null (E_INVALIDARG).
const PutOptionRow* FindPutOption(uint32_t id);
const GetOptionRow* FindGetOption(uint32_t id);
