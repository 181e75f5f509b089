// See TargetPath.h.
#include "tools/files/TargetPath.h"

#include "rtl/Exception.h"
#include "tools/text/Printable.h"

std::vector<std::string> TargetNames(const std::string &Relative) {
  std::vector<std::string> names;
  for (size_t start = 0; start <= Relative.size();) {
    size_t end = Relative.find_first_of("/\\", start);
    if (end == std::string::npos) end = Relative.size();
    if (end > start) names.push_back(Relative.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string &name : names)
    if (name == "." || name == "..") throw Exception("the path " + Printable(Relative) + " leaves its folder");
  return names;
}

std::string ShownTargetPath(const std::string &Root, const std::vector<std::string> &Names, size_t Count,
                            char Separator) {
  std::string path = Root;
  for (size_t i = 0; i < Count; ++i) {
    if (!path.empty() && path.back() != '/' && path.back() != Separator) path += Separator;
    path += Names[i];
  }
  return path;
}
