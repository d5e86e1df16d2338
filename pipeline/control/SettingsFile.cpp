#include "pipeline/control/SettingsFile.h"

#include <algorithm>

#include "pipeline/control/SettingsFileSeam.h"

namespace settingsfile_internal {
WriteFn writeFile = &WriteFile;
}  // namespace settingsfile_internal

namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (*this) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() {
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// A file another handle holds is retried for up to kAttempts * kWaitMs.
constexpr int kAttempts = 40;
constexpr DWORD kWaitMs = 25;
constexpr int kKeptCopies = 5;

bool IsHeld(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

HRESULT AsHresult(DWORD error) { return error ? HRESULT_FROM_WIN32(error) : E_FAIL; }

// The calling thread's last error, never 0 after a failed call.
DWORD LastError() {
  const DWORD error = GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

// Runs the step (0 on success, else its error) until it succeeds or fails
// for another reason than a held file; the last error.
template <typename Step>
DWORD Retried(Step step) {
  for (int attempt = 1;; ++attempt) {
    const DWORD error = step();
    if (!error || attempt == kAttempts || !IsHeld(error)) return error;
    Sleep(kWaitMs);
  }
}

// 0, or the error of the write that failed.
DWORD WriteAll(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!settingsfile_internal::writeFile(h, text.data(), chunk, &written, nullptr)) return LastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    text.remove_prefix(written);
  }
  return 0;
}

DWORD MoveOver(const std::string& from, const std::string& to) {
  return Retried([&] {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? DWORD{0}
               : LastError();
  });
}

// One attempt at the whole file: 0, or the error that ended it.
DWORD ReadOnce(const std::string& path, SettingsFileText& out) {
  FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastError();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return LastError();
  if (size.QuadPart > SETTINGS_FILE_MAX_SIZE) {
    out.state = SettingsFileText::TooLarge;
    return 0;
  }
  std::string text(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < text.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), text.data() + done, static_cast<DWORD>(text.size() - done), &got, nullptr))
      return LastError();
    if (got == 0) break;
    done += got;
  }
  text.resize(done);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  out.state = SettingsFileText::Read;
  out.text = std::move(text);
  return 0;
}

std::string KeptName(const std::string& path, int index) {
  return path + ".bad" + (index ? "." + std::to_string(index) : std::string());
}

}  // namespace

bool SettingsFileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

SettingsFileText ReadSettingsFile(const std::string& path) {
  SettingsFileText out;
  const DWORD error = Retried([&] { return ReadOnce(path, out); });
  if (!error || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return out;
  out.state = SettingsFileText::Unreadable;
  out.error = AsHresult(error);
  return out;
}

HRESULT ReplaceSettingsFile(const std::string& path, std::string_view text) {
  // Two writers never share a temporary file: dumps of one store are
  // serialised, and stores on other threads or in other processes differ
  // in the thread or process id.
  const std::string temp =
      path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId()) + ".tmp";
  FileHandle file(
      CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return AsHresult(LastError());
  DWORD error = WriteAll(file.get(), text);
  if (!error && !FlushFileBuffers(file.get())) error = LastError();
  if (!file.Close() && !error) error = LastError();
  if (!error) error = MoveOver(temp, path);
  if (!error) return S_OK;
  DeleteFileA(temp.c_str());
  return AsHresult(error);
}

HRESULT KeepSettingsCopy(const std::string& path) {
  if (!SettingsFileExists(path)) return S_FALSE;
  for (int i = kKeptCopies - 1; i > 0; --i) {
    const std::string older = KeptName(path, i - 1);
    if (!SettingsFileExists(older)) continue;
    if (const DWORD error = MoveOver(older, KeptName(path, i))) return AsHresult(error);
  }
  const DWORD error = Retried([&] {
    return CopyFileA(path.c_str(), KeptName(path, 0).c_str(), FALSE) ? DWORD{0} : LastError();
  });
  return error ? AsHresult(error) : S_OK;
}
