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

// A missing folder is as missing as a missing file; other errors are named
// by fixed texts (the system's message texts follow the user's language,
// and the trace is read in any locale).
std::wstring UnreachableFileFailure(unsigned long error) {
  const wchar_t* why = nullptr;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      why = L"no such file";
      break;
    case ERROR_ACCESS_DENIED:
      why = L"access denied";
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      why = L"the name is too long";
      break;
    case ERROR_INVALID_NAME:
      why = L"not a valid file name";
      break;
    default:
      why = L"its attributes cannot be read";
      break;
  }
  return std::wstring(L"cannot be opened: ") + why + L" (Windows error " + std::to_wstring(error) +
         L")";
}

bool SoundPlayer::Play(const std::wstring& path, std::wstring* failure) {
  CloseFinished();
  if (path.empty() || path.find(L'"') != std::wstring::npos) {
    *failure = L"cannot be opened: no usable file name";
    return false;
  }
  // MCI gives one error for a missing file and for a missing sound device;
  // the trace tells them apart.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *failure = UnreachableFileFailure(GetLastError());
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
