/* The simulator's relay driver: one device per simulated camera, named as
 * the camera maker's driver names its cameras, and a control device for
 * the simulator host. Every create, close, I/O control and read a camera
 * gets is queued, handed to the host, and completed with the host's answer;
 * the firmware model lives in the host, as the driver may import nothing
 * but ntoskrnl.
 *
 * Locking: one spin lock guards every list, the cameras and the host's
 * file. No IRP is completed while it is held. A request's state tells who
 * completes it once its cancel routine may run: the cancel routine, or the
 * path that finds the routine still set and clears it.
 *
 * On i386 the spin lock calls live in hal.dll, which the driver may not
 * import (Wine's ntoskrnl leaves its DPC-level ones unimplemented), and
 * Wine runs every dispatch and cancel routine at passive level: the lock
 * is a plain spin on an interlocked word. */
#include <ddk/wdm.h>

#include "sim/kdriver/RelayProtocol.h"

enum { KIND_CONTROL = 0, KIND_CAMERA = 1 };
enum { QUEUED = 0, AT_HOST = 1, DONE = 2 };

typedef struct Extension {
  int kind;
  unsigned int slot;
} Extension;

typedef struct Camera {
  PDEVICE_OBJECT device;
  BOOLEAN linked;
  UNICODE_STRING link;
  WCHAR linkText[48];
} Camera;

typedef struct Request {
  LIST_ENTRY entry;       /* in waiting or atHost */
  LIST_ENTRY noticeEntry; /* in notices while a cancel notice is due */
  BOOLEAN noticeDue;
  BOOLEAN cancelSeen;
  int state;
  PIRP irp;
  unsigned int id;
  unsigned int kind;
  unsigned int slot;
  NTSTATUS doneStatus;
  ULONG_PTR doneInfo;
} Request;

static volatile LONG lock;
static LIST_ENTRY waiting;  /* camera requests the host has not taken */
static LIST_ENTRY atHost;   /* requests the host holds */
static LIST_ENTRY notices;  /* requests whose cancel the host must hear of */
static LIST_ENTRY nexts;    /* the host's pending RELAY_IOCTL_NEXT */
static PFILE_OBJECT hostFile;
static unsigned int nextId = 1;
static PDEVICE_OBJECT control;
static Camera cameras[RELAY_MAX_CAMERAS];
static UNICODE_STRING controlLink;

static void Lock(void) {
  while (__atomic_exchange_n(&lock, 1, __ATOMIC_ACQUIRE)) {
    while (__atomic_load_n(&lock, __ATOMIC_RELAXED)) __builtin_ia32_pause();
  }
}
static void Unlock(void) { __atomic_store_n(&lock, 0, __ATOMIC_RELEASE); }

static NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR info) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = info;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static unsigned int Method(ULONG code) { return code & 3; }

/* Writes prefix, then value in decimal or as four hex digits; the driver
 * has no C library. */
static void Name(WCHAR *out, const WCHAR *prefix, unsigned int value, BOOLEAN hex4) {
  static const WCHAR digits[] = L"0123456789abcdef";
  WCHAR text[12];
  int n = 0;
  while (*prefix) *out++ = *prefix++;
  if (hex4) {
    for (n = 3; n >= 0; --n) *out++ = digits[(value >> (4 * n)) & 15];
    *out = 0;
    return;
  }
  do {
    text[n++] = digits[value % 10];
    value /= 10;
  } while (value);
  while (n) *out++ = text[--n];
  *out = 0;
}

static unsigned int Length(const WCHAR *text) {
  unsigned int n = 0;
  while (text[n]) ++n;
  return n;
}

/* Where the caller's output goes, and where an IN_DIRECT caller's data is. */
static void *OutBuffer(PIRP irp, PIO_STACK_LOCATION sp) {
  if (irp->MdlAddress) return MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority);
  if (sp->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
      Method(sp->Parameters.DeviceIoControl.IoControlCode) == METHOD_NEITHER) {
    return irp->UserBuffer;
  }
  return irp->AssociatedIrp.SystemBuffer ? irp->AssociatedIrp.SystemBuffer : irp->UserBuffer;
}

static ULONG OutSize(PIO_STACK_LOCATION sp) {
  if (sp->MajorFunction == IRP_MJ_READ) return sp->Parameters.Read.Length;
  if (sp->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    return sp->Parameters.DeviceIoControl.OutputBufferLength;
  }
  return 0;
}

/* The bytes a request sends to the host: an I/O control's input, and for
 * METHOD_IN_DIRECT its output buffer, which carries data to the device. */
static void RequestData(PIRP irp, PIO_STACK_LOCATION sp, const void **in, ULONG *inSize,
                        const void **extra, ULONG *extraSize) {
  ULONG code;
  *in = NULL;
  *inSize = 0;
  *extra = NULL;
  *extraSize = 0;
  if (sp->MajorFunction != IRP_MJ_DEVICE_CONTROL) return;
  code = sp->Parameters.DeviceIoControl.IoControlCode;
  *inSize = sp->Parameters.DeviceIoControl.InputBufferLength;
  *in = Method(code) == METHOD_NEITHER ? sp->Parameters.DeviceIoControl.Type3InputBuffer
                                       : irp->AssociatedIrp.SystemBuffer;
  if (!*in) *inSize = 0;
  if (Method(code) == METHOD_IN_DIRECT) {
    *extraSize = OutSize(sp);
    *extra = OutBuffer(irp, sp);
    if (!*extra) *extraSize = 0;
  }
}

static ULONG RequestBytes(PIRP irp) {
  const void *in, *extra;
  ULONG inSize, extraSize;
  RequestData(irp, IoGetCurrentIrpStackLocation(irp), &in, &inSize, &extra, &extraSize);
  return inSize + extraSize;
}

/* Takes a pending RELAY_IOCTL_NEXT off the list, or null; called locked. A
 * NEXT whose cancel routine is already due is left to that routine. */
static PIRP TakeNext(void) {
  while (!IsListEmpty(&nexts)) {
    PLIST_ENTRY e = RemoveHeadList(&nexts);
    PIRP next = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
    next->Tail.Overlay.DriverContext[0] = NULL; /* no longer listed */
    if (IoSetCancelRoutine(next, NULL)) return next;
  }
  return NULL;
}

/* Fills next with request r (or its cancel notice); called locked. */
static ULONG_PTR Fill(PIRP next, Request *r, BOOLEAN notice) {
  RelayRequest *out = next->AssociatedIrp.SystemBuffer;
  unsigned char *data = (unsigned char *)(out + 1);
  const void *in, *extra;
  ULONG inSize, extraSize;
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(r->irp);
  RtlZeroMemory(out, sizeof *out);
  out->id = r->id;
  out->slot = r->slot;
  out->file = (unsigned int)(ULONG_PTR)sp->FileObject;
  if (notice) {
    out->kind = RELAY_CANCEL;
    return sizeof *out;
  }
  out->kind = r->kind;
  out->outSize = OutSize(sp);
  if (sp->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    out->code = sp->Parameters.DeviceIoControl.IoControlCode;
  } else if (sp->MajorFunction == IRP_MJ_CREATE) {
    out->code = sp->Parameters.Create.ShareAccess;
  }
  RequestData(r->irp, sp, &in, &inSize, &extra, &extraSize);
  if (inSize) RtlCopyMemory(data, in, inSize);
  if (extraSize) RtlCopyMemory(data + inSize, extra, extraSize);
  out->inSize = inSize + extraSize;
  return sizeof *out + out->inSize;
}

/* Hands queued requests and due notices to the host's pending NEXTs. */
static void Deliver(void) {
  for (;;) {
    PIRP next;
    ULONG_PTR size;
    Lock();
    if (IsListEmpty(&notices) && IsListEmpty(&waiting)) {
      Unlock();
      return;
    }
    next = TakeNext();
    if (!next) {
      Unlock();
      return;
    }
    if (!IsListEmpty(&notices)) {
      Request *r = CONTAINING_RECORD(RemoveHeadList(&notices), Request, noticeEntry);
      r->noticeDue = FALSE;
      size = Fill(next, r, TRUE);
    } else {
      Request *r = CONTAINING_RECORD(RemoveHeadList(&waiting), Request, entry);
      r->state = AT_HOST;
      InsertTailList(&atHost, &r->entry);
      size = Fill(next, r, FALSE);
    }
    Unlock();
    Finish(next, STATUS_SUCCESS, size);
  }
}

static void NTAPI CancelNext(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Lock();
  if (irp->Tail.Overlay.DriverContext[0]) RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  Unlock();
  Finish(irp, STATUS_CANCELLED, 0);
}

static void NTAPI CancelRequest(PDEVICE_OBJECT device, PIRP irp) {
  Request *r = irp->Tail.Overlay.DriverContext[0];
  NTSTATUS status = STATUS_CANCELLED;
  ULONG_PTR info = 0;
  BOOLEAN complete = TRUE;
  (void)device;
  IoReleaseCancelSpinLock(irp->CancelIrql);
  Lock();
  r->cancelSeen = TRUE;
  if (r->state == QUEUED) {
    RemoveEntryList(&r->entry);
  } else if (r->state == DONE) {
    status = r->doneStatus;
    info = r->doneInfo;
  } else {
    complete = FALSE;
    r->noticeDue = TRUE;
    InsertTailList(&notices, &r->noticeEntry);
  }
  Unlock();
  if (!complete) {
    Deliver();
    return;
  }
  ExFreePool(r);
  Finish(irp, status, info);
}

/* Ends a request the host held or never took; called locked, with r out
 * of its list. Returns whether the caller completes the IRP now. */
static BOOLEAN Settle(Request *r, NTSTATUS status, ULONG_PTR info) {
  if (r->noticeDue) {
    RemoveEntryList(&r->noticeEntry);
    r->noticeDue = FALSE;
  }
  if (r->cancelSeen || IoSetCancelRoutine(r->irp, NULL)) return TRUE;
  r->state = DONE;
  r->doneStatus = status;
  r->doneInfo = info;
  return FALSE;
}

static NTSTATUS Queue(PIRP irp, unsigned int kind, unsigned int slot) {
  Request *r;
  if (RequestBytes(irp) > RELAY_MAX_DATA) return Finish(irp, STATUS_INVALID_PARAMETER, 0);
  r = ExAllocatePool(NonPagedPool, sizeof *r);
  if (!r) return Finish(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  RtlZeroMemory(r, sizeof *r);
  r->irp = irp;
  r->kind = kind;
  r->slot = slot;
  r->state = QUEUED;
  irp->Tail.Overlay.DriverContext[0] = r;
  IoMarkIrpPending(irp);
  Lock();
  r->id = nextId++;
  if (!nextId) nextId = 1;
  InsertTailList(&waiting, &r->entry);
  IoSetCancelRoutine(irp, CancelRequest);
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL)) {
    RemoveEntryList(&r->entry);
    Unlock();
    ExFreePool(r);
    Finish(irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  Unlock();
  Deliver();
  return STATUS_PENDING;
}

/* Without a host every camera request fails as on a camera that went away;
 * a close always succeeds. */
static NTSTATUS Orphaned(PIRP irp, unsigned int kind) {
  if (kind == RELAY_CLOSE) return Finish(irp, STATUS_SUCCESS, 0);
  if (kind == RELAY_CREATE) return Finish(irp, STATUS_NO_SUCH_DEVICE, 0);
  return Finish(irp, STATUS_UNSUCCESSFUL, 0);
}

static NTSTATUS CameraDispatch(Extension *ext, PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  unsigned int kind;
  BOOLEAN hosted;
  switch (sp->MajorFunction) {
    case IRP_MJ_CREATE: kind = RELAY_CREATE; break;
    case IRP_MJ_CLOSE: kind = RELAY_CLOSE; break;
    case IRP_MJ_DEVICE_CONTROL: kind = RELAY_IOCTL; break;
    case IRP_MJ_READ: kind = RELAY_READ; break;
    case IRP_MJ_CLEANUP: return Finish(irp, STATUS_SUCCESS, 0);
    default: return Finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  Lock();
  hosted = hostFile != NULL && (kind != RELAY_CREATE || cameras[ext->slot].linked);
  Unlock();
  if (!hosted) return Orphaned(irp, kind);
  return Queue(irp, kind, ext->slot);
}

static NTSTATUS Link(unsigned int slot, unsigned int pid) {
  Camera *c = &cameras[slot];
  NTSTATUS status;
  UNICODE_STRING target;
  WCHAR targetText[48];
  if (c->linked) IoDeleteSymbolicLink(&c->link);
  c->linked = FALSE;
  Name(c->linkText, L"\\DosDevices\\quillon-", slot, FALSE);
  Name(c->linkText + Length(c->linkText), L"-", pid, TRUE);
  RtlInitUnicodeString(&c->link, c->linkText);
  Name(targetText, L"\\Device\\QuillonSim", slot, FALSE);
  RtlInitUnicodeString(&target, targetText);
  status = IoCreateSymbolicLink(&c->link, &target);
  if (NT_SUCCESS(status)) c->linked = TRUE;
  return status;
}

static void Unlink(unsigned int slot) {
  Camera *c = &cameras[slot];
  if (c->linked) IoDeleteSymbolicLink(&c->link);
  c->linked = FALSE;
}

/* The host went away: its cameras go, and every request it held or would
 * have taken fails. */
static void Detach(void) {
  unsigned int i;
  for (;;) {
    Request *r = NULL;
    BOOLEAN now = FALSE;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    Lock();
    hostFile = NULL;
    if (!IsListEmpty(&atHost)) {
      r = CONTAINING_RECORD(RemoveHeadList(&atHost), Request, entry);
    } else if (!IsListEmpty(&waiting)) {
      r = CONTAINING_RECORD(RemoveHeadList(&waiting), Request, entry);
    }
    if (r) {
      if (r->kind == RELAY_CLOSE) status = STATUS_SUCCESS;
      now = Settle(r, status, 0);
    }
    Unlock();
    if (!r) break;
    if (now) {
      PIRP irp = r->irp;
      ExFreePool(r);
      Finish(irp, status, 0);
    }
  }
  for (i = 0; i < RELAY_MAX_CAMERAS; ++i) Unlink(i);
}

static NTSTATUS Answer(PIRP irp, PIO_STACK_LOCATION sp) {
  const ULONG size = sp->Parameters.DeviceIoControl.InputBufferLength;
  const RelayAnswer *a = irp->AssociatedIrp.SystemBuffer;
  PLIST_ENTRY e;
  Request *r = NULL;
  NTSTATUS status;
  ULONG_PTR info = 0;
  BOOLEAN now;
  PIRP done;
  if (size < sizeof *a || !a) return Finish(irp, STATUS_INVALID_PARAMETER, 0);
  status = a->status == STATUS_PENDING ? STATUS_UNSUCCESSFUL : a->status;
  Lock();
  for (e = atHost.Flink; e != &atHost; e = e->Flink) {
    Request *c = CONTAINING_RECORD(e, Request, entry);
    if (c->id == a->id) {
      r = c;
      break;
    }
  }
  if (!r) {
    Unlock();
    return Finish(irp, STATUS_NOT_FOUND, 0);
  }
  RemoveEntryList(&r->entry);
  done = r->irp;
  if (r->kind == RELAY_READ || r->kind == RELAY_IOCTL) {
    PIO_STACK_LOCATION csp = IoGetCurrentIrpStackLocation(done);
    const ULONG room = OutSize(csp);
    const ULONG data = size - sizeof *a;
    void *out = OutBuffer(done, csp);
    ULONG copy;
    info = a->size < room ? a->size : room;
    copy = data < info ? data : (ULONG)info;
    if (out && copy) RtlCopyMemory(out, a + 1, copy);
    if (!out) info = 0;
  }
  now = Settle(r, status, info);
  Unlock();
  if (now) {
    ExFreePool(r);
    Finish(done, status, info);
  }
  return Finish(irp, STATUS_SUCCESS, 0);
}

static NTSTATUS Next(PIRP irp, PIO_STACK_LOCATION sp) {
  if (sp->Parameters.DeviceIoControl.OutputBufferLength < sizeof(RelayRequest) + RELAY_MAX_DATA ||
      !irp->AssociatedIrp.SystemBuffer) {
    return Finish(irp, STATUS_BUFFER_TOO_SMALL, 0);
  }
  IoMarkIrpPending(irp);
  Lock();
  irp->Tail.Overlay.DriverContext[0] = irp; /* listed */
  InsertTailList(&nexts, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, CancelNext);
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL)) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    Unlock();
    Finish(irp, STATUS_CANCELLED, 0);
    return STATUS_PENDING;
  }
  Unlock();
  Deliver();
  return STATUS_PENDING;
}

static NTSTATUS ControlDispatch(PIRP irp) {
  PIO_STACK_LOCATION sp = IoGetCurrentIrpStackLocation(irp);
  const RelayPlug *plug = irp->AssociatedIrp.SystemBuffer;
  BOOLEAN isHost;
  NTSTATUS status = STATUS_SUCCESS;
  if (sp->MajorFunction == IRP_MJ_CREATE) return Finish(irp, STATUS_SUCCESS, 0);
  Lock();
  isHost = hostFile != NULL && hostFile == sp->FileObject;
  Unlock();
  if (sp->MajorFunction == IRP_MJ_CLEANUP || sp->MajorFunction == IRP_MJ_CLOSE) {
    if (isHost) Detach();
    return Finish(irp, STATUS_SUCCESS, 0);
  }
  if (sp->MajorFunction != IRP_MJ_DEVICE_CONTROL) {
    return Finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
  switch (sp->Parameters.DeviceIoControl.IoControlCode) {
    case RELAY_IOCTL_ATTACH:
      Lock();
      if (hostFile) {
        status = STATUS_DEVICE_BUSY;
      } else {
        hostFile = sp->FileObject;
      }
      Unlock();
      return Finish(irp, status, 0);
    case RELAY_IOCTL_PLUG:
    case RELAY_IOCTL_UNPLUG:
      if (!isHost) return Finish(irp, STATUS_ACCESS_DENIED, 0);
      if (sp->Parameters.DeviceIoControl.InputBufferLength != sizeof *plug || !plug ||
          plug->slot >= RELAY_MAX_CAMERAS) {
        return Finish(irp, STATUS_INVALID_PARAMETER, 0);
      }
      if (sp->Parameters.DeviceIoControl.IoControlCode == RELAY_IOCTL_UNPLUG) {
        Unlink(plug->slot);
      } else {
        status = Link(plug->slot, plug->pid);
      }
      return Finish(irp, status, 0);
    case RELAY_IOCTL_NEXT:
      if (!isHost) return Finish(irp, STATUS_ACCESS_DENIED, 0);
      return Next(irp, sp);
    case RELAY_IOCTL_ANSWER:
      if (!isHost) return Finish(irp, STATUS_ACCESS_DENIED, 0);
      return Answer(irp, sp);
    default:
      return Finish(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
  }
}

static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  Extension *ext = device->DeviceExtension;
  if (ext->kind == KIND_CONTROL) return ControlDispatch(irp);
  return CameraDispatch(ext, irp);
}

static void NTAPI Unload(PDRIVER_OBJECT driver) {
  unsigned int i;
  (void)driver;
  Detach();
  for (i = 0; i < RELAY_MAX_CAMERAS; ++i) {
    if (cameras[i].device) IoDeleteDevice(cameras[i].device);
  }
  IoDeleteSymbolicLink(&controlLink);
  IoDeleteDevice(control);
}

static NTSTATUS MakeDevice(PDRIVER_OBJECT driver, const WCHAR *name, int kind, unsigned int slot,
                           PDEVICE_OBJECT *out) {
  UNICODE_STRING text;
  NTSTATUS status;
  Extension *ext;
  RtlInitUnicodeString(&text, name);
  status = IoCreateDevice(driver, sizeof(Extension), &text, FILE_DEVICE_UNKNOWN, 0, FALSE, out);
  if (!NT_SUCCESS(status)) return status;
  ext = (*out)->DeviceExtension;
  ext->kind = kind;
  ext->slot = slot;
  (*out)->Flags |= DO_BUFFERED_IO;
  (*out)->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry) {
  static const WCHAR controlName[] = L"\\Device\\NebryxSimRelay";
  static const WCHAR controlLinkText[] = L"\\DosDevices\\" RELAY_CONTROL_LINK;
  UNICODE_STRING target;
  NTSTATUS status;
  unsigned int i;
  (void)registry;
  InitializeListHead(&waiting);
  InitializeListHead(&atHost);
  InitializeListHead(&notices);
  InitializeListHead(&nexts);
  for (i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = Dispatch;
  status = MakeDevice(driver, controlName, KIND_CONTROL, 0, &control);
  if (!NT_SUCCESS(status)) return status;
  for (i = 0; i < RELAY_MAX_CAMERAS && NT_SUCCESS(status); ++i) {
    WCHAR name[48];
    Name(name, L"\\Device\\QuillonSim", i, FALSE);
    status = MakeDevice(driver, name, KIND_CAMERA, i, &cameras[i].device);
  }
  if (NT_SUCCESS(status)) {
    RtlInitUnicodeString(&target, controlName);
    RtlInitUnicodeString(&controlLink, controlLinkText);
    status = IoCreateSymbolicLink(&controlLink, &target);
  }
  if (!NT_SUCCESS(status)) {
    for (i = 0; i < RELAY_MAX_CAMERAS; ++i) {
      if (cameras[i].device) IoDeleteDevice(cameras[i].device);
    }
    IoDeleteDevice(control);
    return status;
  }
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
