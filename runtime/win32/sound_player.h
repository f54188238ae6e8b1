// Plays sound files (kcore command 0x6bc) through MCI without blocking. A
// file that is missing or cannot be played is skipped without a word; a
// sound that has finished is closed before the next one starts, so open
// devices never pile up.
#pragma once

#include <string>
#include <vector>

namespace tv::rt::win32 {

class SoundPlayer {
 public:
  SoundPlayer() = default;
  ~SoundPlayer() { CloseAll(); }
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  void Play(const std::wstring& path);
  void CloseAll();
  size_t OpenCount() const { return open_.size(); }

 private:
  void CloseFinished();

  std::vector<std::wstring> open_;  // MCI aliases of sounds not yet closed
  unsigned next_ = 1;
};

}  // namespace tv::rt::win32
