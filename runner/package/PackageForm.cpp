#include "runner/package/PackageForm.h"

#include <algorithm>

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
  if (form.NeverChild) text += "child=never\r\n";
  if (!form.SuccessCodes.empty()) {
    text += "success=";
    for (size_t i = 0; i < form.SuccessCodes.size(); ++i)
      text += (i == 0 ? "" : ",") + std::to_string(form.SuccessCodes[i]);
    text += "\r\n";
  }
  if (!form.RunFolder.empty()) text += "runfolder=" + form.RunFolder + "\r\n";
  if (form.WaitForJob) text += "wait=job\r\n";
  return text;
}

namespace {

// success='s list: decimal codes, ascending, each once; false for anything else.
bool ParseSuccessCodes(const std::string &list, std::vector<uint32_t> &codes) {
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string code = list.substr(at, end - at);
    if (code.empty() || code.size() > 10 || code.find_first_not_of("0123456789") != std::string::npos ||
        (code.size() > 1 && code[0] == '0'))
      return false;
    uint64_t value = 0;
    for (char digit : code) value = value * 10 + static_cast<uint64_t>(digit - '0');
    if (value > UINT32_MAX || (!codes.empty() && value <= codes.back())) return false;
    codes.push_back(static_cast<uint32_t>(value));
    at = end + 1;
  }
  return !codes.empty();
}

}  // namespace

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
    else if (line == "child=never")
      form.NeverChild = true;
    else if (line.compare(0, 8, "success=") == 0 && form.SuccessCodes.empty() &&
             ParseSuccessCodes(line.substr(8), form.SuccessCodes))
      continue;
    else if (line.compare(0, 10, "runfolder=") == 0 && form.RunFolder.empty() &&
             FileNameFault(line.substr(10)) == TFileNameFault::None)
      form.RunFolder = line.substr(10);
    else if (line == "wait=job")
      form.WaitForJob = true;
    else
      throw EPackageForm("Unknown package form: " + line);
  }
  return form;
}
