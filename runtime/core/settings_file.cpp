#include "runtime/core/settings_file.h"

#include "runtime/core/gbk.h"

namespace tv::rt {
namespace {

constexpr char kLineEnd[] = "\r\n";  // for the lines a write adds
constexpr size_t kNone = std::string::npos;

enum class LineKind { kOther, kSection, kEntry };

// One line of the file, as positions into the whole file's text.
struct Line {
  size_t begin = 0;       // first byte
  size_t contentEnd = 0;  // first byte of its line end, or the end of the file
  size_t end = 0;         // first byte of the next line
  LineKind kind = LineKind::kOther;
  std::string name;       // section name or key, without the blanks around it
  size_t valueBegin = 0;  // entry: first byte of the value after the blanks
  size_t valueEnd = 0;    // entry: end of the value before the blanks
};

bool IsBlank(uint8_t b) { return b == ' ' || b == '\t'; }

uint8_t At(const std::string& s, size_t i) { return static_cast<uint8_t>(s.at(i)); }

size_t SkipBlanks(const std::string& s, size_t from, size_t to) {
  while (from < to && IsBlank(At(s, from))) ++from;
  return from;
}

size_t TrimEnd(const std::string& s, size_t from, size_t to) {
  while (to > from && IsBlank(At(s, to - 1))) --to;
  return to;
}

// Position of the ASCII byte c in [from, to), stepping over double-byte
// characters (whose trail byte may equal c); kNone when absent.
size_t FindAscii(const std::string& s, size_t from, size_t to, char c) {
  for (size_t i = from; i < to; ++i) {
    const uint8_t b = At(s, i);
    if (b == static_cast<uint8_t>(c)) return i;
    if (IsGbkLead(b) && i + 1 < to && IsGbkTrail(At(s, i + 1))) ++i;
  }
  return kNone;
}

std::string Trimmed(const std::string& s, size_t from, size_t to) {
  from = SkipBlanks(s, from, to);
  return s.substr(from, TrimEnd(s, from, to) - from);
}

void Classify(const std::string& text, Line* line) {
  const size_t first = SkipBlanks(text, line->begin, line->contentEnd);
  if (first == line->contentEnd || text[first] == ';') return;
  if (text[first] == '[') {
    const size_t close = FindAscii(text, first + 1, line->contentEnd, ']');
    line->kind = LineKind::kSection;
    line->name = Trimmed(text, first + 1, close == kNone ? line->contentEnd : close);
    return;
  }
  const size_t equals = FindAscii(text, first, line->contentEnd, '=');
  if (equals == kNone) return;
  line->kind = LineKind::kEntry;
  line->name = Trimmed(text, first, equals);
  line->valueBegin = SkipBlanks(text, equals + 1, line->contentEnd);
  line->valueEnd = TrimEnd(text, line->valueBegin, line->contentEnd);
}

// Splits at CR LF, LF or CR; a last line without a line end counts too.
std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    const size_t brk = text.find_first_of("\r\n", pos);
    line.contentEnd = brk == kNone ? text.size() : brk;
    line.end = line.contentEnd;
    if (brk != kNone) {
      line.end = brk + 1;
      if (text[brk] == '\r' && line.end < text.size() && text[line.end] == '\n') ++line.end;
    }
    Classify(text, &line);
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

// Names are equal when their GBK characters are equal, ASCII letters in
// either case.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const uint8_t x = At(a, i), y = At(b, i);
    if (IsGbkLead(x) && i + 1 < a.size() && IsGbkTrail(At(a, i + 1))) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    const auto fold = [](uint8_t c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (fold(x) != fold(y)) return false;
  }
  return true;
}

// Where a key stands: the entry line that holds it, and in the first section
// of that name the line after which a new entry goes (its last entry, or the
// section line when it has none).
struct Place {
  size_t entry = kNone;
  size_t insertAfter = kNone;
};

Place Locate(const std::vector<Line>& lines, const std::string& section, const std::string& key) {
  Place place;
  bool inSection = false;
  bool inFirstSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.kind == LineKind::kSection) {
      inSection = SameName(line.name, section);
      inFirstSection = inSection && place.insertAfter == kNone;
      if (inFirstSection) place.insertAfter = i;
    } else if (line.kind == LineKind::kEntry && inSection) {
      if (inFirstSection) place.insertAfter = i;
      if (place.entry == kNone && SameName(line.name, key)) place.entry = i;
    }
  }
  return place;
}

bool IsQuote(uint8_t b) { return b == '"' || b == '\''; }

// Whether the value, written as it is, would read back changed: blanks at
// either end go to the trim, a pair of enclosing quotes to the quote removal.
// (Blanks and quotes are never GBK trail bytes, so an end byte that is one
// is a whole character.)
bool NeedsQuotes(const std::string& value) {
  if (value.empty()) return false;
  const uint8_t first = At(value, 0), last = At(value, value.size() - 1);
  return IsBlank(first) || IsBlank(last) || (value.size() >= 2 && IsQuote(first) && first == last);
}

// The value as the file holds it.
std::string Encoded(const std::string& value) {
  return NeedsQuotes(value) ? "\"" + value + "\"" : value;
}

std::string AsText(ByteSpan file) {
  return file.size == 0 ? std::string()
                        : std::string(reinterpret_cast<const char*>(file.data), file.size);
}

}  // namespace

bool FindSetting(ByteSpan file, const std::string& section, const std::string& key,
                 std::string* value) {
  const std::string text = AsText(file);
  const std::vector<Line> lines = SplitLines(text);
  const Place place = Locate(lines, section, key);
  if (place.entry == kNone) return false;
  const Line& line = lines[place.entry];
  size_t begin = line.valueBegin, end = line.valueEnd;
  if (end - begin >= 2 && IsQuote(At(text, begin)) && At(text, end - 1) == At(text, begin)) {
    ++begin;
    --end;
  }
  *value = text.substr(begin, end - begin);
  return true;
}

bool CanStoreSetting(const std::string& section, const std::string& key, const std::string& value) {
  const auto hasBreak = [](const std::string& s) { return s.find_first_of("\r\n") != kNone; };
  const auto trimmed = [](const std::string& s) {
    return !s.empty() && !IsBlank(At(s, 0)) && !IsBlank(At(s, s.size() - 1));
  };
  if (!trimmed(section) || !trimmed(key)) return false;
  if (hasBreak(section) || hasBreak(key) || hasBreak(value)) return false;
  if (FindAscii(section, 0, section.size(), ']') != kNone) return false;
  return key.find('=') == kNone && key[0] != '[' && key[0] != ';';
}

std::vector<uint8_t> StoreSetting(ByteSpan file, const std::string& section, const std::string& key,
                                  const std::string& value) {
  std::string text = AsText(file);
  const std::vector<Line> lines = SplitLines(text);
  const Place place = Locate(lines, section, key);
  const std::string stored = Encoded(value);
  const std::string entry = key + "=" + stored;
  if (place.entry != kNone) {
    const Line& line = lines[place.entry];
    text.replace(line.valueBegin, line.contentEnd - line.valueBegin, stored);
  } else if (place.insertAfter != kNone) {
    const Line& line = lines[place.insertAfter];
    const std::string before = line.end == line.contentEnd ? kLineEnd : "";
    text.insert(line.end, before + entry + kLineEnd);
  } else {
    const bool open = !text.empty() && text.back() != '\n' && text.back() != '\r';
    text += (open ? kLineEnd : "") + ("[" + section + "]" + kLineEnd) + entry + kLineEnd;
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace tv::rt
