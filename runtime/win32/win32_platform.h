// The Platform of kcore.rtm: what the portable runtime core asks of Windows.
// Owns the program's window, its hotkeys, its notification-area icon and its
// sounds, and serves the library commands that need the system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/platform.h"
#include "runtime/win32/form_window.h"
#include "runtime/win32/hotkeys.h"
#include "runtime/win32/message_pump.h"
#include "runtime/win32/program_folder.h"
#include "runtime/win32/sound_player.h"
#include "runtime/win32/tray_icon.h"

namespace tv::rt::win32 {

// Caption of every message box the runtime shows.
constexpr wchar_t kBoxCaption[] = L"Tarvolin";

class Win32Platform final : public Platform,
                            private FormWindow::Events,
                            private ThreadMessageHandler {
 public:
  Win32Platform() = default;
  ~Win32Platform() override;

  // The runtime whose events this platform raises; set before Prepare.
  void Attach(Runtime* runtime) { runtime_ = runtime; }

  void* AllocateExecutable(size_t size) override;
  void FreeExecutable(void* p, size_t size) override;
  void* ResolveApi(const std::string& name) override;
  uint32_t KcoreCommand(uint32_t command, const ArgList& args) override;
  uint32_t LibraryCommand(uint32_t library, uint32_t command, const ArgList& args) override;
  uint32_t ReadProperty(uint32_t window, uint32_t unit, uint32_t property) override;
  void WriteProperty(uint32_t window, uint32_t unit, uint32_t property, uint32_t low,
                     uint32_t high) override;
  bool LoadWindow(const form::WindowForm& form) override;
  void RunMessageLoop() override;
  void EndProgram() override;
  uint32_t ReportFault(uint32_t fault) override;
  void ShowLoadError(const std::string& message) override;
  void ShowFatalError(const std::string& message) override;
  bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) override;
  bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) override;
  bool FileExists(const std::string& path) override;

 private:
  // FormWindow::Events and ThreadMessageHandler.
  void UnitEvent(uint32_t unitId, uint32_t event, const uint32_t* args, uint32_t count) override;
  void HotkeyPressed(uint32_t id, uint32_t keys) override;
  void ShellStarted() override;
  void ThreadMessage(const MSG& message) override;
  bool EventsAllowed() const;

  // The commands (platform_commands.cpp).
  uint32_t ProgramDirectory();
  uint32_t UnitHandle(const ArgList& args);
  uint32_t PlaySoundFile(const ArgList& args);
  uint32_t PlaceTrayIcon(const ArgList& args);
  uint32_t RegisterHotkey(const ArgList& args);
  uint32_t RemoveHotkey(const ArgList& args);
  uint32_t Pause(const ArgList& args);

  // The unit a property call or a UnitRef names, or nullptr.
  HWND UnitWindow(uint32_t window, uint32_t unit) const;
  void ShowOrHideWindow(bool visible);
  void ReleaseSystemResources();

  Runtime* runtime_ = nullptr;
  const form::WindowForm* form_ = nullptr;
  std::unique_ptr<FormWindow> window_;
  HotkeyTable hotkeys_;
  TrayIcon tray_;
  SoundPlayer sounds_;
  // Served by kcore 0x104; every path the image gives to open a file
  // (settings, sounds) goes through its RealPath.
  const ProgramFolder folder_ = ProgramFolder::OfExecutable();
  bool faulted_ = false;
};

}  // namespace tv::rt::win32
