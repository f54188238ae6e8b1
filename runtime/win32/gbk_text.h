// Every text that crosses between the image and Win32 passes through here:
// the image's texts are GBK (code page 936) whatever the machine's ANSI code
// page is, so the program looks the same on a Chinese and an English Windows.
#pragma once

#include <string>

namespace tv::rt::win32 {

constexpr unsigned kGbkCodePage = 936;

std::wstring GbkToWide(const std::string& gbk);
std::wstring GbkToWide(const char* gbk);  // null reads as ""
// Characters GBK cannot hold become '?'.
std::string WideToGbk(const std::wstring& wide);
std::string WideToGbk(const wchar_t* wide, size_t length);

}  // namespace tv::rt::win32
