// The image gets the program's folder as a GBK text (kcore 0x104), and every
// character GBK lacks becomes '?' there: a folder named "Jörg" reaches the
// image as "J?rg", a name that no folder has. The paths the image builds on
// that text (the settings file, the sounds) come back to the runtime, which
// puts the real folder back in front of them; this finds where it goes.
#pragma once

#include <string>

namespace tv::rt {

// Whether `path` is `folder` itself or names something inside it: it begins
// with the bytes of `folder`, followed by nothing or by '\' or '/'. Sets
// *rest to what follows the folder ("" or a text beginning with the
// separator). An empty folder holds nothing.
bool SplitAtFolder(const std::string& path, const std::string& folder, std::string* rest);

}  // namespace tv::rt
