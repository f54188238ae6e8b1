// A key field's virtual-key code, read at the moment it is needed: the
// field's text goes through kcore command 0x144 (code of its first
// character), the text is released, and the code is used unchanged. Nothing
// is checked: an empty field gives whatever 0x144 gives for an empty text.
//
// Program code: freestanding, built with TV_CODE_FLAGS, never linked.
#pragma once

#include "image/code/constants.h"
#include "image/code/services.h"

TV_ALWAYS_INLINE uint32_t KeyFieldCode(uint32_t unit) {
  const char* text = (const char*)ServiceReadProperty(TV_ID(__tv_unit_52010001), unit,
                                                      kTextProperty, kPropertyAccess);
  uint32_t code = KcoreCommand2(tv::kCmdCharCode, 2, TextArg(OrEmptyText(text)), OmittedArg());
  ReleaseIfSet(text);
  return code;
}
