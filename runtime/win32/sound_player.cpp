#include "runtime/win32/sound_player.h"

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {
namespace {

// Sends an MCI command string; returns MCI's error code (0: done).
MCIERROR Mci(const std::wstring& command, std::wstring* reply = nullptr) {
  wchar_t buffer[128] = {};
  const MCIERROR error = mciSendStringW(command.c_str(), buffer, 128, nullptr);
  if (reply) *reply = buffer;
  return error;
}

void Close(const std::wstring& alias) { Mci(L"close " + alias); }

// "<what>: MCI error <code>: <MCI's text for it>".
std::wstring MciFailure(const wchar_t* what, MCIERROR error) {
  wchar_t text[256] = {};
  if (!mciGetErrorStringW(error, text, 256)) text[0] = L'\0';
  return std::wstring(what) + L": MCI error " + std::to_wstring(error) + L": " +
         (text[0] ? text : L"(no text for it)");
}

}  // namespace

bool SoundPlayer::Play(const std::wstring& path, std::wstring* failure) {
  CloseFinished();
  if (path.empty() || path.find(L'"') != std::wstring::npos) {
    *failure = L"cannot be opened: no usable file name";
    return false;
  }
  // MCI gives one error for a missing file and for a missing sound device;
  // the trace tells them apart.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    *failure = L"cannot be opened: no such file (Windows error " + std::to_wstring(error) + L")";
    return false;
  }
  const std::wstring alias = L"tvsound" + std::to_wstring(next_++);
  MCIERROR error = Mci(L"open \"" + path + L"\" type mpegvideo alias " + alias);
  if (error != 0) {
    *failure = MciFailure(L"cannot be opened", error);
    return false;
  }
  error = Mci(L"play " + alias);
  if (error != 0) {
    *failure = MciFailure(L"cannot be played", error);
    Close(alias);
    return false;
  }
  open_.push_back(alias);
  return true;
}

void SoundPlayer::CloseFinished() {
  std::vector<std::wstring> stillPlaying;
  for (const std::wstring& alias : open_) {
    std::wstring mode;
    if (Mci(L"status " + alias + L" mode", &mode) == 0 &&
        (mode == L"playing" || mode == L"seeking"))
      stillPlaying.push_back(alias);
    else
      Close(alias);
  }
  open_.swap(stillPlaying);
}

void SoundPlayer::CloseAll() {
  for (const std::wstring& alias : open_) Close(alias);
  open_.clear();
}

}  // namespace tv::rt::win32
