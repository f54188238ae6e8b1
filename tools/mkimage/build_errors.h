// The image writer's error list.
//
// The writer does not stop at the first unsupported input: every stage adds
// what it rejects, each message naming the object, the place, the relocation
// type and the symbol, and the build fails once with the whole list, sorted
// so that the output is the same from run to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::mkimage {

// The name of an i386 relocation type ("R_386_PC32"; "R_386_#n" if unknown).
std::string RelocTypeName(uint32_t type);

// "0x1a".
std::string HexText(uint32_t value);

// Printable ASCII as is, every other byte (GBK, control, backslash) as \xNN.
std::string PrintableBytes(const uint8_t* bytes, size_t size);

// "section+0x0000001a": offsets zero-padded so that messages sort by place.
std::string PlaceText(const std::string& section, uint32_t offset);

class BuildErrors {
 public:
  void Add(std::string message) { messages_.push_back(std::move(message)); }

  // "<object>: <section>+0x<offset>: <type> '<symbol>': <rule>"
  void AddRelocation(const std::string& object, const std::string& section, uint32_t offset,
                     uint32_t type, const std::string& symbol, const std::string& rule);
  // "<object>: section <name>: <rule>"
  void AddSection(const std::string& object, const std::string& section, const std::string& rule);

  bool empty() const { return messages_.empty(); }
  // Every message once, sorted.
  std::vector<std::string> Sorted() const;

 private:
  std::vector<std::string> messages_;
};

}  // namespace tv::mkimage
