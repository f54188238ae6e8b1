#include "tools/mkexe/resource_section.h"

#include <map>

#include "common/bytes.h"
#include "tools/mkexe/pe_format.h"

namespace tv::pe {
namespace {

constexpr uint32_t kDataAlignment = 8;

// type -> id -> language -> index into the resources; std::map keeps every
// level sorted by id, as the tree requires.
using Languages = std::map<uint32_t, size_t>;
using Ids = std::map<uint32_t, Languages>;
using Tree = std::map<uint32_t, Ids>;

uint32_t DirectorySize(size_t entries) {
  return kResourceDirectorySize + static_cast<uint32_t>(entries) * kResourceEntrySize;
}

// Where each part of the section begins, from its first byte.
struct Layout {
  uint32_t idDirectories = 0;
  uint32_t languageDirectories = 0;
  uint32_t dataEntries = 0;
  uint32_t data = 0;
  std::vector<size_t> leaves;  // resource indexes in tree order
};

Layout LayOut(const Tree& tree) {
  Layout l;
  l.idDirectories = DirectorySize(tree.size());
  l.languageDirectories = l.idDirectories;
  for (const auto& [type, ids] : tree) l.languageDirectories += DirectorySize(ids.size());
  l.dataEntries = l.languageDirectories;
  for (const auto& [type, ids] : tree) {
    for (const auto& [id, languages] : ids) {
      l.dataEntries += DirectorySize(languages.size());
      for (const auto& [language, index] : languages) l.leaves.push_back(index);
    }
  }
  l.data = AlignUp(l.dataEntries + static_cast<uint32_t>(l.leaves.size()) * kResourceDataEntrySize,
                   kDataAlignment);
  return l;
}

void WriteDirectoryHeader(ByteSink& s, size_t idCount) {
  s.U32(0);  // characteristics
  s.U32(0);  // time stamp
  s.U16(kResourceDirMajor);
  s.U16(kResourceDirMinor);
  s.U16(0);  // named entries
  s.U16(static_cast<uint16_t>(idCount));
}

// One directory whose entries lead to the next level's directories, laid
// out one after another from `next`. Returns the offset after them.
template <typename Level>
uint32_t WriteDirectory(ByteSink& s, const Level& level, uint32_t next) {
  WriteDirectoryHeader(s, level.size());
  for (const auto& [id, child] : level) {
    s.U32(id);
    s.U32(next | kRdSubdirectory);
    next += DirectorySize(child.size());
  }
  return next;
}

void WriteLanguageDirectories(ByteSink& s, const Tree& tree, uint32_t dataEntries) {
  for (const auto& [type, ids] : tree) {
    for (const auto& [id, languages] : ids) {
      WriteDirectoryHeader(s, languages.size());
      for (const auto& [language, index] : languages) {
        s.U32(language);
        s.U32(dataEntries);  // a data entry: no subdirectory flag
        dataEntries += kResourceDataEntrySize;
      }
    }
  }
}

void WriteDataEntries(ByteSink& s, const std::vector<Resource>& resources, const Layout& l,
                      uint32_t rva) {
  uint32_t at = l.data;
  for (size_t index : l.leaves) {
    const uint32_t size = static_cast<uint32_t>(resources[index].data.size());
    s.U32(rva + at);
    s.U32(size);
    s.U32(kResourceCodePage);
    s.U32(0);
    at = AlignUp(at + size, kDataAlignment);
  }
}

}  // namespace

std::vector<uint8_t> BuildResourceSection(uint32_t rva, std::vector<Resource> resources) {
  Tree tree;
  for (size_t i = 0; i < resources.size(); ++i)
    tree[resources[i].type][resources[i].id][resources[i].language] = i;
  const Layout l = LayOut(tree);

  ByteSink s;
  WriteDirectory(s, tree, l.idDirectories);
  uint32_t next = l.languageDirectories;
  for (const auto& [type, ids] : tree) next = WriteDirectory(s, ids, next);
  WriteLanguageDirectories(s, tree, l.dataEntries);
  WriteDataEntries(s, resources, l, rva);
  for (size_t index : l.leaves) {
    s.Zeros(AlignUp(static_cast<uint32_t>(s.size()), kDataAlignment) - s.size());
    s.Bytes(resources[index].data);
  }
  return std::move(s.bytes());
}

}  // namespace tv::pe
