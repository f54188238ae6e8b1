/*
 * Loads the compiled fixture objects and offers the lookups that the tests run on linking results.
 * Object() finds a file through the path list kFixtureObjectPaths, and Objects() and GoodObjects()
 * build on it, keeping the order of the stems. Missing fixtures and ambiguous routines raise
 * exceptions, so a test stops there instead of comparing wrong data.
 */
#include "fixtures.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fixture_objects.h"

namespace fx {

using tv::mkimage::ObjectFile;

ObjectFile Object(const std::string& stem) {
  // The leading slash and the ending force a match on the whole file name: "window" does not find
  // "/fx_window.cpp".
  const std::string source = "/" + stem + ".cpp";
  for (const char* path : kFixtureObjectPaths) {
    std::string p(path);
    if (p.find(source) == std::string::npos) continue;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read fixture object " + p);
    return ObjectFile{stem + ".o", std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>())};
  }
  throw std::runtime_error("no fixture object for " + stem);
}

std::vector<ObjectFile> Objects(std::initializer_list<const char*> stems) {
  std::vector<ObjectFile> objects;
  for (const char* stem : stems) objects.push_back(Object(stem));
  return objects;
}

std::vector<ObjectFile> GoodObjects() {
  return Objects({"fx_window", "fx_helpers", "fx_constants"});
}

tv::window::MainWindowArt DummyArt() {
  tv::window::MainWindowArt art;
  // Only the last byte differs between the three, which is enough to tell them apart.
  art.programIcon = {0, 0, 1, 0, 0, 0, 'p'};
  art.netPicture = {0, 0, 1, 0, 0, 0, 'n'};
  art.shovelPicture = {0, 0, 1, 0, 0, 0, 's'};
  return art;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, uint32_t offset) {
  // Reads low byte first; at() throws when fewer than four bytes are left.
  return static_cast<uint32_t>(bytes.at(offset)) |
         static_cast<uint32_t>(bytes.at(offset + 1)) << 8 |
         static_cast<uint32_t>(bytes.at(offset + 2)) << 16 |
         static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

const tv::mkimage::Field* FieldNaming(const tv::mkimage::LinkedCode& linked,
                                      const std::string& symbol) {
  for (const tv::mkimage::Field& f : linked.fields) {
    // Points into linked.fields, so it is valid only while that vector lives unchanged.
    if (f.symbol == symbol) return &f;
  }
  return nullptr;
}

uint32_t RoutineOffset(const tv::mkimage::LinkedCode& linked, const std::string& name) {
  auto it = linked.routines.find(name);
  if (it == linked.routines.end() || it->second.size() != 1) {
    throw std::runtime_error("no single routine " + name);
  }
  return it->second.front();
}

std::string Joined(const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& e : errors) text += e + "\n";
  return text;
}

}  // namespace fx
