// Codes handed to the application's event callback.
#pragma once
#include <cstdint>

enum CameraEvent : uint32_t {
  EVENT_EXPOSURE = 0x01,    // exposure time or gain applied
  EVENT_TEMPTINT = 0x02,    // one-shot white balance (temperature/tint) done
  EVENT_CHROME = 0x03,      // grey/colour mode changed
  EVENT_IMAGE = 0x04,       // a preview image is ready to pull
  EVENT_STILLIMAGE = 0x05,  // a still image is ready to pull
  EVENT_WBGAIN = 0x06,      // one-shot white balance (RGB gains) done
  EVENT_BLACK = 0x08,       // one-shot black balance done
  EVENT_FFC = 0x09,         // flat field ready
  EVENT_DFC = 0x0A,         // dark field ready or imported
  EVENT_ROI = 0x0B,         // the ROI reached the device
  EVENT_LEVELRANGE = 0x0C,  // level range reported by the camera
  EVENT_AE_REACHED = 0x0D,  // auto exposure reached its target
  EVENT_GRAB_ERROR = 0x80,
  EVENT_LINK_LOST = 0x81,
  EVENT_NOFRAME_TIMEOUT = 0x82,
  EVENT_FOCUSPOS = 0x84,
  EVENT_NOPACKET_TIMEOUT = 0x85,  // a read ended on the packet time-out; streaming goes on
  EVENT_EXPO_START = 0x4000,      // interrupt report 1: exposure started
  EVENT_EXPO_STOP = 0x4001,       // interrupt report 2: exposure stopped
  EVENT_TRIGGER_ALLOW = 0x4002,   // interrupt report 3: the camera accepts a trigger
  EVENT_HARDWARE_EE = 0x4003,     // interrupt report 0xEE
  EVENT_FACTORY = 0x8001,  // factory settings restored
};
