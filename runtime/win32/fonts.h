// Fonts of the window's units. The definition stores a LOGFONTA for each edit
// box, usually with an empty face name; labels and the button store none. An
// empty face becomes the first installed face that shows Chinese and Latin
// text well, so captions never fall back to a face without CJK glyphs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/win32/handles.h"

namespace tv::rt::win32 {

// Character height of labels and buttons, in pixels (9 points at 96 dpi).
constexpr int kGuiFontHeight = -12;

// The face an empty face name stands for.
const std::wstring& DefaultCjkFace();

// The font a stored LOGFONTA describes; an undecodable one gives the GUI font.
UniqueGdiObject FontFromLogFont(const std::vector<uint8_t>& logfont);
// The font of labels and buttons.
UniqueGdiObject GuiFont();

}  // namespace tv::rt::win32
