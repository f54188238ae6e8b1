// The executable's four resources: the program icon's two images (RT_ICON 1
// and 2, byte for byte the images of program.ico), the icon group 129 that
// lists them, and the version block; all in language 2052.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tools/mkexe/resource_section.h"

namespace tv::pe {

struct ProgramIcon {
  ByteSpan large;  // 256 x 256, 32 bits a pixel
  ByteSpan small;  // 128 x 128, 32 bits a pixel
};

// Takes the two images out of the program's ICO file and checks their shape.
bool ReadProgramIcon(ByteSpan ico, ProgramIcon* out, std::string* problem);

// The 34-byte group directory: the 256-pixel image (id 1), then the
// 128-pixel one (id 2).
std::vector<uint8_t> GroupIconDirectory(const ProgramIcon& icon);

std::vector<Resource> ProgramResources(const ProgramIcon& icon);

}  // namespace tv::pe
