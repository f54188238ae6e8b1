// Small text helpers shared by the readers, the tools and the runtime's
// trace: hex numbers and printf-style formatting into a std::string.
#pragma once

#include <cstdint>
#include <string>

namespace tv {

// "0x1f3": lower-case hex with its prefix.
std::string HexText(uint64_t value);

// printf into a string (texts longer than 1 KiB are cut).
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A GBK text in double quotes as traces and test listings show it: its bytes
// as they are (a trail byte may be a backslash) but for quotes and control
// bytes, which are written as \xHH.
std::string QuotedText(const std::string& gbk);

}  // namespace tv
