/* What the relay driver and the simulator host say to each other over the
 * relay's control device. Plain C: the driver includes it too.
 *
 * The host attaches, plugs cameras (each one appears as the device name a
 * camera maker's driver gives it), then takes the cameras' requests one by
 * one with RELAY_IOCTL_NEXT and answers each with RELAY_IOCTL_ANSWER. A
 * request the caller cancels while the host holds it comes again as a
 * RELAY_CANCEL notice carrying its id; the host's answer still completes it.
 * When the host's control handle closes, every camera goes away.
 *
 * Under Wine the caller's open succeeds before the host has answered it;
 * the host answers each later request of an open it refused with the
 * refusal. */
#ifndef NEBRYX_SIM_KDRIVER_RELAYPROTOCOL_H
#define NEBRYX_SIM_KDRIVER_RELAYPROTOCOL_H

#define RELAY_CONTROL_LINK L"NebryxSimRelay"
#define RELAY_MAX_CAMERAS 16
/* Bytes a request may carry to the host, and an answer back. */
#define RELAY_MAX_DATA (1024u * 1024u)

#define RELAY_CODE(n) (((0x22u) << 16) | ((0x900u + (n)) << 2))
#define RELAY_IOCTL_ATTACH RELAY_CODE(0)  /* no data; this handle becomes the host */
#define RELAY_IOCTL_PLUG RELAY_CODE(1)    /* in: RelayPlug */
#define RELAY_IOCTL_UNPLUG RELAY_CODE(2)  /* in: RelayPlug (slot only) */
#define RELAY_IOCTL_NEXT RELAY_CODE(3)    /* out: RelayRequest + data */
#define RELAY_IOCTL_ANSWER RELAY_CODE(4)  /* in: RelayAnswer + data */

typedef struct RelayPlug {
  unsigned int slot; /* 0..RELAY_MAX_CAMERAS-1: the index in the device name */
  unsigned int pid;
} RelayPlug;

enum RelayKind {
  RELAY_CREATE = 1,
  RELAY_CLOSE = 2,
  RELAY_IOCTL = 3,
  RELAY_READ = 4,
  RELAY_CANCEL = 5, /* id names a request the host holds */
};

typedef struct RelayRequest {
  unsigned int id;
  unsigned int kind;
  unsigned int slot;
  unsigned int file;       /* the caller's open, the same from create to close */
  unsigned int code;       /* RELAY_IOCTL: its code; RELAY_CREATE: the share mode */
  unsigned int inSize;     /* bytes following this header */
  unsigned int outSize;    /* bytes the caller takes back */
} RelayRequest;

typedef struct RelayAnswer {
  unsigned int id;
  int status;              /* NTSTATUS */
  unsigned int size;       /* bytes done; as many follow this header for the caller */
} RelayAnswer;

#endif
