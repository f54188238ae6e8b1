// Plays sound files (kcore command 0x6bc) through MCI without blocking. A
// file that is missing or cannot be played is skipped, and Play says why
// (for the trace); a sound that has finished is closed before the next one
// starts, so open devices never pile up.
#pragma once

#include <string>
#include <vector>

namespace tv::rt::win32 {

// What Play says of a file that GetFileAttributesW cannot reach, from the
// Windows error: "cannot be opened: <why> (Windows error <code>)", where
// <why> is "no such file" for a missing file or folder.
std::wstring UnreachableFileFailure(unsigned long error);

class SoundPlayer {
 public:
  SoundPlayer() = default;
  ~SoundPlayer() { CloseAll(); }
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Starts playing the file. When it cannot, returns false and sets
  // *failure to what went wrong, e.g. "cannot be opened: no such file
  // (Windows error 2)", "cannot be opened: access denied (Windows error 5)"
  // or "cannot be opened: MCI error 277: <MCI's text for it>".
  bool Play(const std::wstring& path, std::wstring* failure);
  void CloseAll();
  size_t OpenCount() const { return open_.size(); }

 private:
  void CloseFinished();

  std::vector<std::wstring> open_;  // MCI aliases of sounds not yet closed
  unsigned next_ = 1;
};

}  // namespace tv::rt::win32
