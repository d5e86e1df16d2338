/*
 * Presents one simulated camera by its WinUSB and kernel driver names and answers the kernel
 * driver's control codes. Ioctl checks each code's buffer sizes, then passes vendor requests to
 * the firmware and pipe resets and aborts to the bulk engine, and serves the rest from the
 * device's own fields. Results are Windows error codes, 0 for success. Nothing here takes a lock.
 */
#include "sim/SimDevice.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "device/UsbProtocol.h"

namespace {

std::wstring Printf(const wchar_t* format, ...) {
  wchar_t text[512];
  va_list args;
  va_start(args, format);
  vswprintf(text, sizeof text / sizeof text[0], format, args);
  va_end(args);
  return text;
}

}  // namespace

SimDevice::SimDevice(const SimDeviceConfig& config, SimJournal& journal)
    : firmware(journal, config.revision),
      bulk(journal, plugged, linkLost),
      config_(config),
      journal_(journal) {
  // FeedPipe releases a read waiting on that pipe.
  firmware.SetHandler(VENREQ_FEED_PIPE, [this](SimFirmware& fw, SimControl& c) -> DWORD {
    if (c.in || c.length) return ERROR_INVALID_PARAMETER;
    fw.Journal().Add(SimFormat("feed pipe %u", c.value));
    // The request names the pipe without its direction bit: value 2 feeds IN pipe 0x82.
    bulk.Feed(static_cast<uint8_t>(0x80 | c.value));
    return 0;
  });
}

// Empty when the config has no WinUSB side. The upper case option changes the fixed text and the
// hex digits, but the serial goes in as it stands.
std::wstring SimDevice::WinUsbId() const {
  if (!config_.winUsb) return {};
  const wchar_t* form = config_.upperCase ? L"\\\\?\\USB#VID_%04X&PID_%04X#%ls"
                                          : L"\\\\?\\usb#vid_%04x&pid_%04x#%ls";
  return Printf(form, config_.vid, config_.pid, config_.serial.c_str());
}

std::wstring SimDevice::WinUsbPath() const {
  if (!config_.winUsb) return {};
  const std::wstring& suffix = config_.interfaceSuffix;
  return WinUsbId() + L"#" + (suffix.empty() ? QUILLON_INTERFACE_GUID_TEXT : suffix);
}

std::wstring SimDevice::KernelId() const {
  if (!config_.kernel) return {};
  // The index is decimal and the product id four hex digits: index 0 and id 0x12 give 0-0012.
  return Printf(L"%u-%04x", config_.kernelIndex, config_.pid);
}

std::wstring SimDevice::KernelPath() const {
  if (!config_.kernel) return {};
  return QUILLON_KERNEL_PREFIX + KernelId();
}

// Two-byte fields go low byte first, as USB has them. What is not set stays 0, so the string
// indexes say that there are no strings.
void SimDevice::Descriptor(uint8_t d[18]) const {
  memset(d, 0, 18);
  d[0] = 18;
  d[1] = DESCRIPTOR_TYPE_DEVICE;
  d[2] = 0x00;  // bcdUSB 2.00
  d[3] = 0x02;
  d[7] = 64;
  d[8] = static_cast<uint8_t>(config_.vid);
  d[9] = static_cast<uint8_t>(config_.vid >> 8);
  d[10] = static_cast<uint8_t>(config_.pid);
  d[11] = static_cast<uint8_t>(config_.pid >> 8);
  d[12] = static_cast<uint8_t>(config_.revision);
  d[13] = static_cast<uint8_t>(config_.revision >> 8);
  d[17] = 1;
}

DWORD SimDevice::VendorRequest(const void* in, DWORD inSize, void* out, DWORD outSize,
                               DWORD* returned) {
  if (inSize != sizeof(KernelVenReq) || !in) return ERROR_INVALID_PARAMETER;
  KernelVenReq k;
  // Copied rather than cast, since the caller's buffer need not be aligned for the structure.
  memcpy(&k, in, sizeof k);
  if (k.direction > 1 || k.requestType != KERNEL_REQUEST_VENDOR || k.reserved0 || k.reserved1) {
    journal_.Add("reject kernel request layout");
    return ERROR_INVALID_PARAMETER;
  }
  SimControl c;
  c.in = k.direction == 1;
  c.request = k.bRequest;
  c.value = k.wValue;
  c.index = k.wIndex;
  // The out buffer carries the data both ways: for an OUT request it holds the bytes to send, and
  // outSize is their count.
  c.data = static_cast<uint8_t*>(out);
  c.length = outSize;
  const DWORD err = firmware.Control(c);
  *returned = c.transferred;
  return err;
}

DWORD SimDevice::Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned) {
  *returned = 0;
  // Comes before the checks of the single codes, so the chosen code fails whatever its buffers
  // hold. A failIoctl of 0 turns this off.
  if (failIoctl && code == failIoctl) return ERROR_GEN_FAILURE;
  const uint8_t* bytes = static_cast<const uint8_t*>(in);
  switch (code) {
    case IOCTL_QUILLON_GET_DESCRIPTOR:
      if (descriptorFails) return ERROR_GEN_FAILURE;
      if (outSize < DEVICE_DESCRIPTOR_SIZE || !out) return ERROR_INSUFFICIENT_BUFFER;
      Descriptor(static_cast<uint8_t*>(out));
      *returned = DEVICE_DESCRIPTOR_SIZE;
      return 0;
    case IOCTL_QUILLON_VENDOR_REQUEST:
      return VendorRequest(in, inSize, out, outSize, returned);
    case IOCTL_QUILLON_GET_INTERFACE:
      if (outSize != 4 || !out) return ERROR_INVALID_PARAMETER;
      memcpy(out, &interfaceState, 4);
      *returned = 4;
      return 0;
    case IOCTL_QUILLON_SET_INTERFACE:
      if (inSize != 2 || bytes[0] != 0 || bytes[1] != 1) return ERROR_INVALID_PARAMETER;
      journal_.Add("set interface");
      return 0;
    case IOCTL_QUILLON_SET_MODE: {
      uint32_t mode = 0;
      if (inSize != 4) return ERROR_INVALID_PARAMETER;
      memcpy(&mode, in, 4);
      if (mode != 1) return ERROR_INVALID_PARAMETER;
      // From here on IOCTL_QUILLON_GET_INTERFACE answers 1.
      interfaceState = 1;
      journal_.Add("set mode 1");
      return 0;
    }
    case IOCTL_QUILLON_RESET_PORT:
      journal_.Add("reset port");
      return 0;
    case IOCTL_QUILLON_RESET_PIPE:
    case IOCTL_QUILLON_ABORT_PIPE: {
      // Callers name the bulk pipe as 0, and it is turned into the pipe the frames stream on,
      // which Configure may have changed.
      uint32_t pipe = 1;
      if (inSize != 4) return ERROR_INVALID_PARAMETER;
      memcpy(&pipe, in, 4);
      if (pipe != 0) return ERROR_INVALID_PARAMETER;
      if (code == IOCTL_QUILLON_RESET_PIPE) {
        bulk.Reset(bulk.BulkPipe());
      } else {
        bulk.Abort(bulk.BulkPipe());
      }
      return 0;
    }
    case IOCTL_QUILLON_WRITE_PIPE: {
      uint32_t pipe = 0;
      if (inSize != 4 || (outSize && !out)) return ERROR_INVALID_PARAMETER;
      memcpy(&pipe, in, 4);
      const uint8_t* data = static_cast<const uint8_t*>(out);
      // The input buffer holds just the pipe number; the data to write comes in the out buffer.
      // Each write replaces the one before on the same pipe, so a test sees the last.
      pipeWrites[static_cast<uint8_t>(pipe)].assign(data, data + outSize);
      journal_.Add(SimFormat("write pipe %u %lu", pipe, outSize));
      *returned = outSize;
      return 0;
    }
    case IOCTL_QUILLON_LINK_STATE:
      // Reports the flag that SimBus::Unplug sets to 1, and which the bulk engine shares by
      // reference.
      if (outSize != 1 || !out) return ERROR_INVALID_PARAMETER;
      *static_cast<uint8_t*>(out) = linkLost;
      *returned = 1;
      return 0;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}
