/*
 * Builds GDI fonts from stored font records or from fixed GUI settings. Both public makers go
 * through MakeFont, which puts the default face in place of an empty name. That default is
 * searched for once and then shared by later calls.
 */
#include "runtime/win32/fonts.h"

#include <cwchar>

#include "runtime/win32/gbk_text.h"
#include "window/form.h"

namespace tv::rt::win32 {
namespace {

int CALLBACK NoteFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one match is enough
}

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW query = {};
  // This character set makes the enumeration match by face name alone, whatever sets the face
  // supports.
  query.lfCharSet = DEFAULT_CHARSET;
  // Copies at most 31 characters into the zeroed 32-character field, so the name stays terminated.
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  // The callback runs only for a match, so found stays false when the face is missing.
  EnumFontFamiliesExW(screen, &query, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

std::wstring FindCjkFace() {
  // Modern Chinese UI face, the classic one, then faces common on systems
  // where neither is installed.
  static const wchar_t* const kCandidates[] = {
      L"Microsoft YaHei",     L"SimSun",
      L"WenQuanYi Micro Hei", L"Noto Sans CJK SC",
      L"Source Han Sans SC",  L"Droid Sans Fallback",
  };
  for (const wchar_t* face : kCandidates)
    if (FaceInstalled(face)) return face;
  return std::wstring();  // let GDI match by character set
}

UniqueGdiObject MakeFont(int height, int weight, uint8_t italic, uint8_t underline,
                         uint8_t strikeOut, uint8_t charSet, const std::wstring& face) {
  LOGFONTW lf = {};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfQuality = DEFAULT_QUALITY;
  // The default can itself be empty when no candidate is installed; charSet then guides GDI's
  // choice.
  const std::wstring& chosen = face.empty() ? DefaultCjkFace() : face;
  wcsncpy(lf.lfFaceName, chosen.c_str(), LF_FACESIZE - 1);
  return UniqueGdiObject(CreateFontIndirectW(&lf));
}

}  // namespace

const std::wstring& DefaultCjkFace() {
  // Initialised on the first call; a face installed later is not noticed until the program
  // restarts.
  static const std::wstring face = FindCjkFace();
  return face;
}

UniqueGdiObject FontFromLogFont(const std::vector<uint8_t>& logfont) {
  form::FontInfo info;
  if (!form::DecodeLogFont(logfont, &info)) return GuiFont();
  return MakeFont(info.height, info.weight, info.italic, info.underline, info.strikeOut,
                  info.charSet, GbkToWide(info.faceName));
}

UniqueGdiObject GuiFont() {
  return MakeFont(kGuiFontHeight, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, std::wstring());
}

}  // namespace tv::rt::win32
