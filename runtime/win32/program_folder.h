// The program's own folder, as the image gets it (kcore 0x104: a GBK text
// without trailing separator) and as it really is. GBK lacks many characters
// of folder names ("Jörg" becomes "J?rg"), and a volume need not have short
// 8.3 names to fall back on, so the paths the image builds on the text are
// opened through RealPath, which puts the real folder back in front of them.
#pragma once

#include <string>

namespace tv::rt::win32 {

class ProgramFolder {
 public:
  // `folder`: the full path of the folder, without trailing separator.
  explicit ProgramFolder(std::wstring folder);
  // The folder of the running executable.
  static ProgramFolder OfExecutable();

  // The text handed to the image.
  const std::string& Text() const { return text_; }
  // The path to open for a GBK path the image gives back: the real folder
  // followed by the rest where the path begins with Text() (then a
  // separator or nothing), else the path converted as it is.
  std::wstring RealPath(const std::string& gbkPath) const;

 private:
  std::wstring folder_;
  std::string text_;
};

}  // namespace tv::rt::win32
