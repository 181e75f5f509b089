#include "runner/package/PackageForm.h"

std::string FormatPackageForm(const TPackageForm &form) {
  std::string text;
  if (form.Utf8Names) text += "names=utf8\r\n";
  if (form.Tree) text += "tree=1\r\n";
  if (form.Codec == TPayloadCodec::Lzma) text += "codec=lzma\r\n";
  return text;
}

TPackageForm ParsePackageForm(const std::string &text) {
  TPackageForm form;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line == "names=utf8")
      form.Utf8Names = true;
    else if (line == "tree=1")
      form.Tree = true;
    else if (line == "codec=lzma")
      form.Codec = TPayloadCodec::Lzma;
    else
      throw EPackageForm("Unknown package form: " + line);
  }
  return form;
}
