// The camera's EEPROM image, its configuration area with the name block,
// and the block transfers of the pass-through.
#include <cstring>

#include "core/LogFlags.h"
#include "core/TraceLog.h"
#include "device/CUsb.h"

namespace {

// Eight characters without a terminator, so it is copied and compared by sizeof, not with string
// functions.
constexpr char NAME_MAGIC[8] = {'$', 'N', 'A', 'M', 'E', 'V', '1', '$'};

}  // namespace

uint8_t CUsb::EepromWriteReq() { return VENREQ_CFG_WRITE; }

// ReadCfgArea and ReadName both take their request code from here, so an override redirects the
// two together.
uint8_t CUsb::EepromReadReq() { return VENREQ_CFG_READ; }

// Returns the byte count, or the negative HRESULT on failure. A short transfer is not an error
// here; callers that need every byte compare the count.
int32_t CUsb::VenData(bool in, uint8_t request, uint16_t wValue, void* data, uint32_t length) {
  uint32_t got = 0;
  const HRESULT hr = VenReq({static_cast<uint8_t>(in ? 1 : 0), request, wValue, 0}, data, length, &got);
  return FAILED(hr) ? hr : static_cast<int32_t>(got);
}

HRESULT CUsb::VenBlockWrite(const void* data, uint32_t length) {
  // The mask limits one call to 0xFFFF bytes. The const_cast is there because VenReq takes one
  // pointer type for both directions.
  return VenData(false, VENREQ_BLOCK_WRITE, 0, const_cast<void*>(data), length & 0xFFFF);
}

HRESULT CUsb::VenBlockRead(void* data, uint32_t length) {
  return VenData(true, VENREQ_BLOCK_READ, 0, data, length & 0xFFFF);
}

uint32_t CUsb::bEEPROMRead(void* buffer, uint32_t size, uint32_t address) {
  uint32_t got = 0;
  // The 32-bit address is split over the two setup words: 0x12345 goes out as 0x2345 and 0x1.
  const VenReqSetup setup = {1, VENREQ_EEPROM_READ, static_cast<uint16_t>(address),
                             static_cast<uint16_t>(address >> 16)};
  if (FAILED(VenReq(setup, buffer, size, &got)) || got > size) got = 0;
  if (LogInfoOn()) {
    LogMessage("%s: addr = %u, size = %u, return = %u", "bEEPROMRead", address, size, got);
  }
  return got;
}

// The image length, or 0 when the camera has none or any chunk comes back
// short: a caller never parses stale bytes as the camera's.
uint32_t CUsb::EEPROMReadImage(uint8_t* buffer) {
  if (!buffer) return 0;
  uint32_t length = 0;
  if (bEEPROMRead(&length, sizeof length, 0) != sizeof length) return 0;
  if (length == 0 || length > EEPROM_IMAGE_MAX) return 0;
  // The length word does not count the header, so it is added here, capped at EEPROM_IMAGE_MAX.
  // The buffer must hold that maximum, as the size is unknown to the caller beforehand.
  const uint32_t total = length + EEPROM_HEADER < EEPROM_IMAGE_MAX ? length + EEPROM_HEADER
                                                                   : EEPROM_IMAGE_MAX;
  // Reading starts again at address 0, so the header lands in the buffer too.
  for (uint32_t o = 0; o < total;) {
    const uint32_t size = total - o < EEPROM_CHUNK ? total - o : EEPROM_CHUNK;
    if (bEEPROMRead(buffer + o, size, o) != size) return 0;
    o += size;
  }
  return total;
}

// Addresses count from the start of the area, where the name block lies; CfgAreaOverUsb adds
// NAME_BLOCK_SIZE to get past it.
int32_t CUsb::ReadCfgArea(uint16_t address, void* buffer, uint32_t length) {
  return VenData(true, EepromReadReq(), address, buffer, length);
}

int32_t CUsb::WriteCfgArea(uint16_t address, const void* buffer, uint32_t length) {
  return VenData(false, EepromWriteReq(), address, const_cast<void*>(buffer), length);
}

// Names longer than the block holds are cut.
int32_t CUsb::WriteName(const char* text) {
  if (!text) return E_POINTER;
  // The zero fill overwrites the rest of a longer old name.
  uint8_t block[NAME_BLOCK_SIZE] = {};
  memcpy(block, NAME_MAGIC, sizeof NAME_MAGIC);
  const size_t n = strnlen(text, NAME_TEXT_MAX);
  memcpy(block + sizeof NAME_MAGIC, text, n);
  return VenData(false, EepromWriteReq(), 0, block, sizeof block);
}

// The name comes back terminated: at most 63 characters of it.
HRESULT CUsb::ReadName(char name[NAME_READ_SIZE]) {
  if (!name) return E_POINTER;
  uint8_t block[NAME_BLOCK_SIZE] = {};
  if (VenData(true, EepromReadReq(), 0, block, sizeof block) != int32_t(NAME_BLOCK_SIZE)) {
    return E_NOTIMPL;
  }
  if (memcmp(block, NAME_MAGIC, sizeof NAME_MAGIC) != 0) return E_UNEXPECTED;
  const uint8_t* text = block + sizeof NAME_MAGIC;
  // An empty name gives S_FALSE, which passes SUCCEEDED although name is not filled; only S_OK
  // means there is text.
  if (text[0] == 0) return S_FALSE;
  memcpy(name, text, NAME_READ_SIZE - 1);
  name[NAME_READ_SIZE - 1] = '\0';
  return S_OK;
}
