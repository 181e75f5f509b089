// VS_VERSIONINFO read, edited and written. See VersionBlock.h.
#include "tools/pe/VersionBlock.h"

#include <utility>

namespace {

constexpr size_t kNodeHeaderSize = 6;  // length, value length, type
constexpr int kMaxDepth = 6;           // the format uses four levels
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedFileVersion = 8, kFixedProductVersion = 16, kFixedInfoSize = 52;

size_t Align4(size_t x) { return (x + 3) & ~size_t{3}; }
uint32_t Get16(const std::vector<uint8_t> &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t x) {
  b[at] = static_cast<uint8_t>(x);
  b[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t x) {
  Put16(b, at, x & 0xFFFF);
  Put16(b, at + 2, x >> 16);
}

// Reads the node at [at, limit); returns its length as stored.
size_t ParseNode(const std::vector<uint8_t> &b, size_t at, size_t limit, int depth, TVersionNode &node) {
  if (depth > kMaxDepth) throw EVersionBlockError("version block nested too deep");
  if (at + kNodeHeaderSize > limit) throw EVersionBlockError("version block node past its parent's end");
  const size_t length = Get16(b, at);
  const size_t end = at + length;
  if (length < kNodeHeaderSize || end > limit) throw EVersionBlockError("version block node of a wrong length");
  node.ValueLength = static_cast<uint16_t>(Get16(b, at + 2));
  node.Type = static_cast<uint16_t>(Get16(b, at + 4));
  size_t p = at + kNodeHeaderSize;
  for (;; p += 2) {
    if (p + 2 > end) throw EVersionBlockError("version block key without its end");
    const char16_t unit = static_cast<char16_t>(Get16(b, p));
    if (unit == 0) break;
    node.Key.push_back(unit);
  }
  p = Align4(p + 2);
  // Some writers count a text value in bytes: a text never reaches past its node.
  size_t valueBytes = node.Type == 1 ? 2 * size_t{node.ValueLength} : node.ValueLength;
  if (node.Type == 1 && p + valueBytes > end) valueBytes = p < end ? end - p : 0;
  if (valueBytes > 0) {
    if (p + valueBytes > end) throw EVersionBlockError("version block value past its node's end");
    node.Value.assign(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + valueBytes));
  }
  for (size_t child = Align4(p + valueBytes); child < end;) {
    node.Children.emplace_back();
    child = Align4(child + ParseNode(b, child, end, depth + 1, node.Children.back()));
  }
  return length;
}

void SerializeNode(const TVersionNode &node, std::vector<uint8_t> &out) {
  const size_t start = out.size();
  out.resize(start + kNodeHeaderSize);
  for (char16_t unit : node.Key)
    out.push_back(static_cast<uint8_t>(unit)), out.push_back(static_cast<uint8_t>(unit >> 8));
  out.push_back(0), out.push_back(0);
  out.resize(start + Align4(out.size() - start), 0);
  out.insert(out.end(), node.Value.begin(), node.Value.end());
  for (const TVersionNode &child : node.Children) {
    out.resize(start + Align4(out.size() - start), 0);
    SerializeNode(child, out);
  }
  if (out.size() - start > 0xFFFF) throw EVersionBlockError("version block larger than 64 KB");
  Put16(out, start, static_cast<uint32_t>(out.size() - start));
  Put16(out, start + 2, node.ValueLength);
  Put16(out, start + 4, node.Type);
}

const TVersionNode &FirstStringTable(const TVersionNode &root) {
  const TVersionNode *info = root.Child(u"StringFileInfo");
  if (info == nullptr || info->Children.empty()) throw EVersionBlockError("the version block has no string table");
  return info->Children.front();
}

// Where the file (or product) version number sits in the fixed part, after its checks.
size_t FixedVersionAt(const TVersionNode &root, bool product) {
  if (root.Value.size() < kFixedInfoSize || Get32(root.Value, 0) != kFixedSignature)
    throw EVersionBlockError("the version block has no fixed file information");
  return product ? kFixedProductVersion : kFixedFileVersion;
}

}  // namespace

const TVersionNode *TVersionNode::Child(const std::u16string &key) const {
  for (const TVersionNode &child : Children)
    if (child.Key == key) return &child;
  return nullptr;
}

TVersionNode *TVersionNode::Child(const std::u16string &key) {
  return const_cast<TVersionNode *>(std::as_const(*this).Child(key));
}

TVersionNode ParseVersionBlock(const std::vector<uint8_t> &bytes) {
  TVersionNode root;
  ParseNode(bytes, 0, bytes.size(), 0, root);
  return root;
}

std::vector<uint8_t> SerializeVersionBlock(const TVersionNode &root) {
  std::vector<uint8_t> out;
  SerializeNode(root, out);
  return out;
}

TVersionNumber ParseVersionNumber(const std::string &text) {
  TVersionNumber number{};
  size_t part = 0, digits = 0;
  uint32_t value = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part == number.size()) break;
      number[part++] = static_cast<uint16_t>(value);
      if (i == text.size()) return number;
      value = 0, digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 5) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      ++digits;
      if (value > 0xFFFF) break;
    } else {
      break;
    }
  }
  throw EVersionBlockError("\"" + text + "\" is no version number: 1 to 4 parts, each 0 to 65535, such as 2.1.0.7");
}

void SetVersionString(TVersionNode &root, const std::u16string &key, const std::u16string &text) {
  TVersionNode *table = const_cast<TVersionNode *>(&FirstStringTable(root));
  TVersionNode *node = table->Child(key);
  if (node == nullptr) {
    table->Children.emplace_back();
    node = &table->Children.back();
    node->Key = key;
  }
  node->Type = 1;
  node->ValueLength = static_cast<uint16_t>(text.size() + 1);  // with its terminating zero
  node->Value.clear();
  for (char16_t unit : text)
    node->Value.push_back(static_cast<uint8_t>(unit)), node->Value.push_back(static_cast<uint8_t>(unit >> 8));
  node->Value.push_back(0), node->Value.push_back(0);
}

std::u16string VersionString(const TVersionNode &root, const std::u16string &key) {
  const TVersionNode *node = FirstStringTable(root).Child(key);
  std::u16string text;
  if (node == nullptr) return text;
  for (size_t i = 0; i + 1 < node->Value.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(Get16(node->Value, i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

void SetFixedVersion(TVersionNode &root, bool product, const TVersionNumber &number) {
  const size_t at = FixedVersionAt(root, product);
  Put32(root.Value, at, uint32_t{number[0]} << 16 | number[1]);
  Put32(root.Value, at + 4, uint32_t{number[2]} << 16 | number[3]);
}

TVersionNumber FixedVersion(const TVersionNode &root, bool product) {
  const size_t at = FixedVersionAt(root, product);
  const uint32_t ms = Get32(root.Value, at), ls = Get32(root.Value, at + 4);
  return {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms), static_cast<uint16_t>(ls >> 16),
          static_cast<uint16_t>(ls)};
}
