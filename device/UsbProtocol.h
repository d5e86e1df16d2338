// What crosses the wire: vendor request codes, the kernel driver's I/O
// control codes and the records both sides lay out byte for byte. Shared by
// the transport and the simulated camera.
#pragma once
#include <cstdint>

// Vendor control requests on endpoint 0.
constexpr uint8_t VENREQ_SYSINIT = 0x01;
constexpr uint8_t VENREQ_CCD_WRITE = 0x08;
constexpr uint8_t VENREQ_REG_READ = 0x0A;
constexpr uint8_t VENREQ_REG_WRITE = 0x0B;
constexpr uint8_t VENREQ_FPGA_READ = 0x0C;
constexpr uint8_t VENREQ_CCD_TIMING = 0x0D;
constexpr uint8_t VENREQ_ISP_VERSION = 0x10;
constexpr uint8_t VENREQ_2630_FORMAT = 0x11;
constexpr uint8_t VENREQ_SELFCHECK = 0x16;
constexpr uint8_t VENREQ_SYSFINI = 0x17;
constexpr uint8_t VENREQ_FWVER = 0x1E;
constexpr uint8_t VENREQ_HWVER = 0x1F;
constexpr uint8_t VENREQ_EEPROM_READ = 0x20;
constexpr uint8_t VENREQ_RESET_HW = 0x25;
constexpr uint8_t VENREQ_SENSOR_WRITE = 0x26;
constexpr uint8_t VENREQ_SONY_I2C_STATUS = 0x27;
constexpr uint8_t VENREQ_TEMPERATURE = 0x28;
constexpr uint8_t VENREQ_DDR_FLUSH = 0x2A;
constexpr uint8_t VENREQ_DEVICE_RESET = 0x30;
// Requests the camera object passes on as they are.
constexpr uint8_t VENREQ_31 = 0x31;
constexpr uint8_t VENREQ_32 = 0x32;
constexpr uint8_t VENREQ_33 = 0x33;
constexpr uint8_t VENREQ_34 = 0x34;
constexpr uint8_t VENREQ_35 = 0x35;
constexpr uint8_t VENREQ_FEED_PIPE = 0x36;
constexpr uint8_t VENREQ_BULK_STOP = 0x37;
constexpr uint8_t VENREQ_2630_WRITE = 0x51;
constexpr uint8_t VENREQ_ST4_STATE = 0x81;
constexpr uint8_t VENREQ_ST4_GUIDE = 0x82;  // 0x82 to 0x85, one per direction
constexpr uint8_t VENREQ_HEARTBEAT_SET = 0x92;
constexpr uint8_t VENREQ_HEARTBEAT_GET = 0x93;
constexpr uint8_t VENREQ_EVENT_SET = 0x94;
constexpr uint8_t VENREQ_EVENT_GET = 0x95;
constexpr uint8_t VENREQ_GAMMA = 0xD9;
constexpr uint8_t VENREQ_REG_BULK = 0xDA;
constexpr uint8_t VENREQ_BLOCK_READ = 0xEB;
constexpr uint8_t VENREQ_BLOCK_WRITE = 0xEC;
constexpr uint8_t VENREQ_WRITE_REGISTER = 0xED;
constexpr uint8_t VENREQ_CFG_WRITE = 0xEE;
constexpr uint8_t VENREQ_CFG_READ = 0xEF;
constexpr uint8_t VENREQ_FE = 0xFE;

// wIndex of every VENREQ_SYSINIT request.
constexpr uint16_t SYSINIT_INDEX = 0x0F;
// First byte of the self-check answer once the camera has the session word.
constexpr uint8_t SELFCHECK_READY = 8;
// Byte 2 of a good VENREQ_FPGA_READ answer.
constexpr uint8_t FPGA_READ_OK = 8;
// From this revision register writes are OUT requests without data.
constexpr uint16_t REVISION_OUT_FORM = 0x100;
// From this revision VENREQ_SYSFINI is an OUT request without data.
constexpr uint16_t REVISION_SYSFINI_OUT = 5;

// The kernel driver's I/O control codes.
constexpr uint32_t IOCTL_QUILLON_GET_DESCRIPTOR = 0x222004;
constexpr uint32_t IOCTL_QUILLON_RESET_PORT = 0x222031;
constexpr uint32_t IOCTL_QUILLON_RESET_PIPE = 0x222035;
constexpr uint32_t IOCTL_QUILLON_ABORT_PIPE = 0x22203D;
constexpr uint32_t IOCTL_QUILLON_SET_INTERFACE = 0x222040;
constexpr uint32_t IOCTL_QUILLON_READ_PIPE = 0x22204E;
constexpr uint32_t IOCTL_QUILLON_WRITE_PIPE = 0x222051;
constexpr uint32_t IOCTL_QUILLON_VENDOR_REQUEST = 0x222059;
constexpr uint32_t IOCTL_QUILLON_GET_INTERFACE = 0x2220A0;
constexpr uint32_t IOCTL_QUILLON_SET_MODE = 0x2220A4;
constexpr uint32_t IOCTL_QUILLON_LINK_STATE = 0x2220AC;

// The WinUSB device-interface class the cameras register.
#define QUILLON_INTERFACE_GUID_TEXT L"{05476310-0000-0000-0000-000000000000}"
// Kernel-driver device names: this prefix and the device id.
#define QUILLON_KERNEL_PREFIX L"\\\\.\\quillon-"

// bmRequestType of vendor requests to the device.
constexpr uint8_t VENDOR_REQUEST_IN = 0xC0;
constexpr uint8_t VENDOR_REQUEST_OUT = 0x40;
constexpr uint8_t DESCRIPTOR_TYPE_DEVICE = 1;
constexpr uint32_t DEVICE_DESCRIPTOR_SIZE = 18;
constexpr uint8_t PIPE_POLICY_RAW_IO = 7;

#pragma pack(push, 1)
// The caller's request record.
struct VenReqSetup {
  uint8_t direction;  // 0 OUT (host to device), non-zero IN
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
};
static_assert(sizeof(VenReqSetup) == 6);

// Input of IOCTL_QUILLON_VENDOR_REQUEST.
struct KernelVenReq {
  uint8_t direction;    // 0 OUT, 1 IN
  uint8_t requestType;  // always KERNEL_REQUEST_VENDOR
  uint16_t reserved0;
  uint8_t bRequest;
  uint8_t reserved1;
  uint16_t wValue;
  uint16_t wIndex;
};
static_assert(sizeof(KernelVenReq) == 10);
#pragma pack(pop)

constexpr uint8_t KERNEL_REQUEST_VENDOR = 2;

// One register-table entry; address REGPAIR_SLEEP waits value milliseconds.
struct RegPair {
  uint16_t address;
  uint16_t value;
};
static_assert(sizeof(RegPair) == 4);
constexpr uint16_t REGPAIR_SLEEP = 0xFFFF;
