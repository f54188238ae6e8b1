#include "runtime/win32/sound_player.h"

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {
namespace {

bool Mci(const std::wstring& command, std::wstring* reply = nullptr) {
  wchar_t buffer[128] = {};
  const MCIERROR error = mciSendStringW(command.c_str(), buffer, 128, nullptr);
  if (reply) *reply = buffer;
  return error == 0;
}

void Close(const std::wstring& alias) { Mci(L"close " + alias); }

}  // namespace

void SoundPlayer::Play(const std::wstring& path) {
  CloseFinished();
  if (path.empty() || path.find(L'"') != std::wstring::npos) return;
  const std::wstring alias = L"tvsound" + std::to_wstring(next_++);
  if (!Mci(L"open \"" + path + L"\" type mpegvideo alias " + alias)) return;
  if (!Mci(L"play " + alias)) {
    Close(alias);
    return;
  }
  open_.push_back(alias);
}

void SoundPlayer::CloseFinished() {
  std::vector<std::wstring> stillPlaying;
  for (const std::wstring& alias : open_) {
    std::wstring mode;
    if (Mci(L"status " + alias + L" mode", &mode) && (mode == L"playing" || mode == L"seeking"))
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
