// Puts the executable together: the launcher's code in .text (its entry
// point, RunLauncher, at the section's first byte), the import table and the
// launcher's texts in .rdata, the program image in .data from its first byte
// (zero-padded to the file alignment, the virtual size equal to the stored
// size) and the program icon and version block in .rsrc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tv::pe {

struct ExeInputs {
  ByteSpan launcherObject;  // COFF object of launcher/code
  ByteSpan programImage;    // the ProgramImage bytes
  ByteSpan programIcon;     // program.ico: a 256- and a 128-pixel 32-bit image
};

// On failure returns false with every problem found, each on its own.
bool BuildExecutable(const ExeInputs& in, std::vector<uint8_t>* exe,
                     std::vector<std::string>* problems);

}  // namespace tv::pe
