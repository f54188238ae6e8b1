// The window definition (the form segment) in memory, with its writer and
// reader. The byte layout lives in window/form_format.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::form {

// Unit kind type codes: high 16 bits 1 (kinds of the core library), low 16
// bits the kind.
enum UnitKindCode : uint32_t {
  kKindWindow = 0x10001,
  kKindEdit = 0x10005,
  kKindPicture = 0x10006,
  kKindGroup = 0x10009,
  kKindLabel = 0x1000a,
  kKindButton = 0x1000b,
};
bool IsKnownKind(uint32_t typeCode);

constexpr uint32_t kWindowAsUnitId = 0x06010000;

// UnitFlags.
constexpr uint32_t kFlagVisible = 0x1;
constexpr uint32_t kFlagTakesFocus = 0x4;

// Unit properties that code reads or writes.
enum UnitProperty : uint32_t {
  kVisibleProperty = 5,
  kTextProperty = 8,
  kIconProperty = 20,
};

// Horizontal alignment of a label caption or an edit box text.
constexpr uint32_t kAlignLeft = 0;
constexpr uint32_t kAlignCenter = 1;

struct EventBinding {
  uint32_t event = 0;
  uint32_t handlerOffset = 0;  // code offset of the handler
};

struct Unit {
  uint32_t id = 0;    // from the id list, not stored in the record
  uint32_t kind = 0;  // UnitKindCode
  std::string name;   // GBK, empty for the window entry
  int32_t left = 0, top = 0, width = 0, height = 0;
  uint32_t parent = 0;
  std::vector<uint32_t> children;
  uint32_t flags = 0;
  std::vector<EventBinding> events;  // stored order

  // Kind block contents (only the fields of the unit's kind are used).
  // The record ends after field 15: always for a group box; any other kind
  // then takes its defaults (see form_format.h).
  bool emptyBlock = false;
  std::string caption;             // window title, label caption, button caption (GBK)
  std::vector<uint8_t> picture;    // window icon or picture-box picture (an ICO file)
  uint32_t align = kAlignCenter;   // label / edit box
  uint32_t maxLength = 0;          // edit box
  uint32_t textColor = 0;          // label / edit box (COLORREF)
  uint32_t backColor = 0;          // COLORREF; 0xFF000000 = the kind's default
  // Edit box: a 60-byte LOGFONTA, or empty for the default font. The reader
  // clears the bytes after the face name's NUL, which carry nothing.
  std::vector<uint8_t> font;

  // The binding for an event, or nullptr.
  const EventBinding* Binding(uint32_t event) const;
};

struct WindowForm {
  uint32_t windowId = 0;     // header +4
  std::vector<Unit> units;   // units[0] is the window itself (id kWindowAsUnitId)

  const Unit* Find(uint32_t unitId) const;
  std::vector<uint32_t> UnitIds() const;  // the id list, window entry included
};

// LOGFONTA fields the runtime uses (the face name ends at its first NUL).
struct FontInfo {
  int32_t height = 0;
  int32_t weight = 0;
  uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0;
  std::string faceName;
};
// False unless logfont is 60 bytes whose face name ends with a NUL inside it.
bool DecodeLogFont(const std::vector<uint8_t>& logfont, FontInfo* out);
// The 60 LOGFONTA bytes of a font, all fields not in FontInfo 0 (a face name
// longer than 31 bytes is cut to 31).
std::vector<uint8_t> EncodeLogFont(const FontInfo& font);

std::vector<uint8_t> WriteForm(const WindowForm& form);
// Reads and checks a whole definition; on any broken rule returns false and
// describes it in err. Never reads outside `bytes`.
bool ReadForm(ByteSpan bytes, WindowForm* out, FormatError* err);

}  // namespace tv::form
