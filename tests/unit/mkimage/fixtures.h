// The fixture objects (compiled with the program code's flags) and small
// helpers shared by the image writer's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/mkimage/image_builder.h"
#include "window/main_window.h"

namespace fx {

// The object compiled from fixtures/<stem>.cpp, named "<stem>.o".
tv::mkimage::ObjectFile Object(const std::string& stem);
std::vector<tv::mkimage::ObjectFile> Objects(std::initializer_list<const char*> stems);

// The objects that build a whole image: fx_window, fx_helpers, then the
// data-only fx_constants.
std::vector<tv::mkimage::ObjectFile> GoodObjects();

// Small stand-ins for the three icons: the writer stores them as given.
tv::window::MainWindowArt DummyArt();

uint32_t U32At(const std::vector<uint8_t>& bytes, uint32_t offset);

// The first relocated field of the routines that names `symbol`, or nullptr.
const tv::mkimage::Field* FieldNaming(const tv::mkimage::LinkedCode& linked,
                                      const std::string& symbol);

// The code offset of a routine that is defined once.
uint32_t RoutineOffset(const tv::mkimage::LinkedCode& linked, const std::string& name);

// The whole error list as one text, for failure messages and searches.
std::string Joined(const std::vector<std::string>& errors);

}  // namespace fx
