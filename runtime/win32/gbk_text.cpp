/*
 * Converts text between GBK and UTF-16 with two calls each way: the first measures the result, the
 * second fills a string of that size. Empty input and failed measuring both give an empty string.
 */
#include "runtime/win32/gbk_text.h"

#include <climits>
#include <cstring>

#include "runtime/win32/win32.h"

namespace tv::rt::win32 {

std::wstring GbkToWide(const std::string& gbk) {
  // The API takes its length as an int, and a length of 0 is an error there.
  if (gbk.empty() || gbk.size() > INT_MAX) return std::wstring();
  const int inLength = static_cast<int>(gbk.size());
  // Passing the explicit length keeps embedded zeros and leaves the terminator out of the count.
  const int length = MultiByteToWideChar(kGbkCodePage, 0, gbk.data(), inLength, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(kGbkCodePage, 0, gbk.data(), inLength, &wide[0], length);
  return wide;
}

std::wstring GbkToWide(const char* gbk) {
  return gbk ? GbkToWide(std::string(gbk, std::strlen(gbk))) : std::wstring();
}

std::string WideToGbk(const wchar_t* wide, size_t length) {
  if (!wide || length == 0 || length > INT_MAX) return std::string();
  const int inLength = static_cast<int>(length);
  const int size =
      WideCharToMultiByte(kGbkCodePage, 0, wide, inLength, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string gbk(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(kGbkCodePage, 0, wide, inLength, &gbk[0], size, nullptr, nullptr);
  return gbk;
}

std::string WideToGbk(const std::wstring& wide) { return WideToGbk(wide.data(), wide.size()); }

}  // namespace tv::rt::win32
