// Fixtures and byte helpers shared by the window definition tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window/form.h"
#include "window/main_window.h"

namespace tv::form::test {

// A small stand-in ICO file: an icon header and `size` bytes derived from
// `seed`, so that pictures differ from each other.
std::vector<uint8_t> DummyIco(uint8_t seed, size_t size);
window::MainWindowArt DummyArt();
// Code offsets for the five handler routines; 0xDEAD for any other name.
uint32_t FakeHandlerOffset(const char* routine);

// One unit of every kind: window (events 0, 9, 2), label "TAB", edit box,
// picture box, button, group box.
WindowForm SmallForm();
enum SmallIndex { kSmallWindow, kSmallLabel, kSmallEdit, kSmallPicture, kSmallButton, kSmallGroup };

uint32_t Get32(const std::vector<uint8_t>& b, size_t at);
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v);

// A definition taken apart into its records (each without its size field)
// and put back together with consistent sizes, offsets and byte count.
struct Parts {
  uint32_t windowId = 0;
  std::vector<uint32_t> ids;
  std::vector<std::vector<uint8_t>> bodies;
  std::vector<uint8_t> Assemble() const;
};
Parts Split(const std::vector<uint8_t>& form);
// Where the record of entry i begins (its size field), in a valid definition.
size_t RecordStart(const std::vector<uint8_t>& form, size_t i);

// Positions inside a record body (counted from the field after the size).
struct BodyPos {
  size_t childCount;  // u32 child count
  size_t eventCount;  // u32 event count
  size_t block;       // first byte of the kind block
};
BodyPos Locate(const std::vector<uint8_t>& body);

void ExpectSameUnit(const Unit& want, const Unit& got);

}  // namespace tv::form::test
