// The image writer: from the compiler's ELF32 objects (one per source file of
// the program code, in code order) and the window artwork to the program
// image.
//
// The work is a pipeline of small stages:
//   1. read and check every object (elf_object.h);
//   2. decide what each section is for, drop duplicate COMDAT copies, bind
//      global symbols, lay out the code sections (input_set.h);
//   3. classify every relocation of the code (field_classifier.h): a const
//      reference must name one of the image's listed items, in their order;
//   4. copy the code, append the twelve service stubs, build the const pool
//      in order of first reference, patch every field and emit the
//      CodeRelocation table and the four RelocGroup lists (LinkCode);
//   5. build the window definition with the handler offsets, lay the image
//      out and read it back as a self-check (BuildImage).
// Every stage adds what it rejects to one list; the build fails once with
// the whole list, sorted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/image.h"
#include "tools/mkimage/const_pool.h"
#include "tools/mkimage/field_classifier.h"
#include "window/form.h"
#include "window/main_window.h"

namespace tv::mkimage {

struct ObjectFile {
  std::string name;  // for messages
  std::vector<uint8_t> bytes;
};

// The code segment and everything that refers into it.
struct LinkedCode {
  std::vector<uint8_t> code;    // the routines, then the twelve stubs
  uint32_t stubsOffset = 0;     // code offset of the first stub
  std::vector<uint32_t> table;  // CodeRelocations in rising code offset
  image::RelocGroups groups;
  std::vector<Field> fields;  // every relocated field of the routines, rising
  std::vector<uint8_t> constData;
  std::vector<ConstItem> constItems;  // in pool order
  std::vector<image::DllCommandEntry> dllCommands;
  // Code offsets of the routines by plain name (more than one: ambiguous).
  std::map<std::string, std::vector<uint32_t>> routines;
};

// Stages 1 to 4. On failure returns false with every error, sorted.
bool LinkCode(const std::vector<ObjectFile>& objects, LinkedCode* out,
              std::vector<std::string>* errors);

struct BuiltImage {
  LinkedCode linked;
  form::WindowForm form;
  image::ProgramImage image;
  std::vector<uint8_t> bytes;  // the image as written
};

// All stages. On failure returns false with every error, sorted.
bool BuildImage(const std::vector<ObjectFile>& objects, const window::MainWindowArt& art,
                BuiltImage* out, std::vector<std::string>* errors);

}  // namespace tv::mkimage
