// A launcher's application manifest read back as the loader reads it: every element
// named by its namespace and name, so that a setting in the wrong namespace or in the
// wrong parent shows. Each element gives a line of its path from the root, each
// "{namespace}name" joined by '/'; then "PATH@attr=value" per attribute other than
// xmlns, and "PATH=text" for text that is not blank.
//
// Not for: XML at large. Enough for what AppManifestXml writes: a declaration,
// elements, double-quoted attributes, text without entities or CDATA. Anything else,
// or tags that do not match, gives the one line "malformed at N" (N the byte offset).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace xml_paths {

inline std::vector<std::string> XmlPaths(const std::string &xml) {
  struct TOpen {
    std::string tag, path;
    std::map<std::string, std::string> namespaces;  // prefix ("" the default) -> URI
  };
  std::vector<TOpen> open;
  std::vector<std::string> lines;
  auto malformed = [](size_t at) { return std::vector<std::string>{"malformed at " + std::to_string(at)}; };
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = 0;
  if (xml.compare(0, 5, "<?xml") == 0) {
    i = xml.find("?>");
    if (i == std::string::npos) return malformed(0);
    i += 2;
  }
  bool rootSeen = false;
  while (i < xml.size()) {
    if (xml[i] != '<') {
      const size_t end = xml.find('<', i);
      const std::string text = xml.substr(i, end == std::string::npos ? std::string::npos : end - i);
      bool allBlank = true;
      for (char c : text) allBlank &= blank(c);
      if (!allBlank) {
        if (open.empty() || text.find_first_of(">&") != std::string::npos) return malformed(i);
        lines.push_back(open.back().path + "=" + text);
      }
      if (end == std::string::npos) break;
      i = end;
      continue;
    }
    const size_t close = xml.find('>', i);
    if (close == std::string::npos) return malformed(i);
    std::string tag = xml.substr(i + 1, close - i - 1);
    if (!tag.empty() && tag[0] == '/') {
      if (open.empty() || tag.substr(1) != open.back().tag) return malformed(i);
      open.pop_back();
      i = close + 1;
      continue;
    }
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.pop_back();
    if (open.empty() && rootSeen) return malformed(i);
    rootSeen = true;
    // The name, then name="value" pairs.
    size_t at = 0;
    while (at < tag.size() && !blank(tag[at])) ++at;
    TOpen element{tag.substr(0, at), "", open.empty() ? std::map<std::string, std::string>() : open.back().namespaces};
    if (element.tag.empty()) return malformed(i);
    std::vector<std::pair<std::string, std::string>> attributes;
    for (;;) {
      while (at < tag.size() && blank(tag[at])) ++at;
      if (at == tag.size()) break;
      const size_t equals = tag.find('=', at);
      if (equals == std::string::npos || equals + 1 >= tag.size() || tag[equals + 1] != '"') return malformed(i);
      const size_t quote = tag.find('"', equals + 2);
      if (quote == std::string::npos) return malformed(i);
      const std::string name = tag.substr(at, equals - at), value = tag.substr(equals + 2, quote - equals - 2);
      if (name == "xmlns")
        element.namespaces[""] = value;
      else if (name.compare(0, 6, "xmlns:") == 0)
        element.namespaces[name.substr(6)] = value;
      else
        attributes.emplace_back(name, value);
      at = quote + 1;
    }
    const size_t colon = element.tag.find(':');
    const std::string prefix = colon == std::string::npos ? "" : element.tag.substr(0, colon);
    const std::string local = colon == std::string::npos ? element.tag : element.tag.substr(colon + 1);
    const auto ns = element.namespaces.find(prefix);
    if (ns == element.namespaces.end() && !prefix.empty()) return malformed(i);
    element.path = (open.empty() ? "" : open.back().path + "/") + "{" +
                   (ns == element.namespaces.end() ? "" : ns->second) + "}" + local;
    lines.push_back(element.path);
    for (const auto &a : attributes) lines.push_back(element.path + "@" + a.first + "=" + a.second);
    if (!empty) open.push_back(element);
    i = close + 1;
  }
  if (!open.empty() || !rootSeen) return malformed(xml.size());
  return lines;
}

}  // namespace xml_paths
