// What the portable runtime core asks of the system it runs on.
//
// The core (runtime/core) reads, checks, places and relocates the image, owns
// the allocator, the exit routine, event delivery, tracing and the commands
// that need no system (character codes, the settings file format). Everything
// that touches the operating system goes through a Platform: the Win32 one in
// kcore.rtm, and the fake one of the program-code tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/code/contract.h"
#include "window/form.h"

namespace tv::rt {

// The argument list of a runtime command as the image passed it.
struct ArgList {
  uint32_t count = 0;
  const ArgTriple* triples = nullptr;

  bool Has(uint32_t i) const { return i < count && triples[i].type != kTypeOmitted; }
  uint32_t Int(uint32_t i) const { return i < count ? triples[i].low : 0; }
  uint32_t Type(uint32_t i) const { return i < count ? triples[i].type : 0; }
  // The text argument i; an absent or null text reads as "".
  const char* Text(uint32_t i) const;
  // The byte set argument i as (bytes, length); null reads as empty.
  const uint8_t* Bytes(uint32_t i, uint32_t* length) const;
};

class Runtime;

class Platform {
 public:
  virtual ~Platform() = default;

  // Memory for the prepared image: readable, writable and executable.
  virtual void* AllocateExecutable(size_t size) = 0;
  virtual void FreeExecutable(void* p, size_t size) = 0;

  // The address of a Windows function by its exported name, or nullptr.
  virtual void* ResolveApi(const std::string& name) = 0;

  // kcore commands other than those the core serves itself (0x144, 0x8c8,
  // 0x8cc): 0x104, 0x350, 0x35c, 0x6bc, 0x708.
  virtual uint32_t KcoreCommand(uint32_t command, const ArgList& args) = 0;
  // Commands of sysutil (library 1) and misc (library 2).
  virtual uint32_t LibraryCommand(uint32_t library, uint32_t command, const ArgList& args) = 0;

  // Unit properties. A read returns a new TextValue / ByteSet made with
  // Runtime::NewText / NewByteSet (or 0); a write of a null text writes "".
  virtual uint32_t ReadProperty(uint32_t window, uint32_t unit, uint32_t property) = 0;
  virtual void WriteProperty(uint32_t window, uint32_t unit, uint32_t property, uint32_t low,
                             uint32_t high) = 0;

  // Slot 11: create the window and its units from the definition and show
  // it. False when there is no window (the platform has told the user and
  // made the loop end); the core then raises no window event 0.
  virtual bool LoadWindow(const form::WindowForm& form) = 0;
  // Slot 10: run the message loop until the program ends. The core has
  // delivered window event 0 just before.
  virtual void RunMessageLoop() = 0;
  // Slot 9, after the exit routine has run: let go of what the platform
  // holds (tray icon, hotkeys, window).
  virtual void EndProgram() = 0;

  // Slot 0: show what failed. Returns the value the faulting call gets.
  virtual uint32_t ReportFault(uint32_t fault) = 0;
  // A broken image or definition: tell the user what is wrong.
  virtual void ShowLoadError(const std::string& message) = 0;
  // A failure that ends the program at once (memory exhausted, a call the
  // image cannot make): tell the user before the core aborts.
  virtual void ShowFatalError(const std::string& message) { ShowLoadError(message); }

  // Whole-file access for the settings file (paths are GBK texts).
  virtual bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) = 0;
  // Replaces the file's contents so that a failure leaves the old file whole.
  virtual bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) = 0;
  // Whether a file exists that ReadWholeFile could not read (locked, no
  // access): a settings write then leaves it alone instead of replacing it
  // with a file that holds only the new key.
  virtual bool FileExists(const std::string& path) {
    (void)path;
    return false;
  }
};

}  // namespace tv::rt
