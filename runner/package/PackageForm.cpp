#include "runner/package/PackageForm.h"

#include "runner/package/Manifest.h"
#include "runner/package/PayloadDecoder.h"

bool EntryMakesATree(const std::string &line) {
  const size_t eq = line.find('=');
  return eq != std::string::npos && line.find(PathSeparator, eq) != std::string::npos;
}

std::string FormatPackageForm(const TPackageForm &form) {
  std::string text;
  if (form.Utf8Names) text += "names=utf8\r\n";
  if (form.Tree) text += "tree=1\r\n";
  if (form.Codec != TPayloadCodec::Deflate) text += std::string("codec=") + PayloadCodec(form.Codec).Name + "\r\n";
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
    else if (line.compare(0, 6, "codec=") == 0 && PayloadCodecNamed(line.substr(6)) != nullptr &&
             PayloadCodecNamed(line.substr(6))->Codec != TPayloadCodec::Deflate)
      form.Codec = PayloadCodecNamed(line.substr(6))->Codec;
    else
      throw EPackageForm("Unknown package form: " + line);
  }
  return form;
}
