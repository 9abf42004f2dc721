#include "XmlNode.h"

#include <cstdio>

#include "Platform.h"

namespace tavrin::exporter {

namespace {

std::u16string FromUtf8(std::string_view text) { return os::MultiByteToWide(os::CP_UTF8, text); }

// What a load takes from an XML file of unknown size: 64 MiB, far beyond
// any rubricator.
constexpr int64_t kXmlReadLimit = int64_t{64} << 20;

[[noreturn]] void RaiseOpenError(const std::string &fileName) {
  const uint32_t code = os::GetLastError();
  throw FileOpenError("Cannot open file \"" + os::GetFullPathName(fileName) + "\". " + os::SysErrorMessage(code));
}

std::string ReadWholeFile(const std::string &fileName) {
  const int fd = os::CreateFile(fileName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, 0);
  if (fd < 0) RaiseOpenError(fileName);
  std::string bytes;
  const bool read = os::ReadFileToEnd(fd, bytes, kXmlReadLimit);
  os::CloseFile(fd);
  if (!read) RaiseOpenError(fileName);
  return bytes;
}

// Walks the subtree through the parent and sibling links, without a stack of
// its own, so that markup nested to any depth costs no recursion.
void AppendText(pugi::xml_node node, std::u16string &out) {
  pugi::xml_node child = node.first_child();
  while (child) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      std::u16string part = FromUtf8(child.value());
      if (!part.empty()) {
        if (!out.empty()) out += u' ';
        out += part;
      }
    } else if (child.type() == pugi::node_element && child.first_child()) {
      child = child.first_child();
      continue;
    }
    while (!child.next_sibling() && child.parent() != node) child = child.parent();
    child = child.next_sibling();
  }
}

} // namespace

XmlNode XmlNode::LoadDocumentElement(const std::string &fileName) {
  return ParseDocumentElement(ReadWholeFile(fileName), os::GetFullPathName(fileName));
}

XmlNode XmlNode::ParseDocumentElement(std::string_view bytes, const std::string &sourceName) {
  // Every byte (or sequence, for a multi-byte page) is a character of the
  // ANSI code page; the parser gets the resulting UTF-16 text and is told so,
  // which makes it ignore the declaration's encoding.
  std::u16string text = os::MultiByteToWide(os::GetACP(), bytes);
  auto document = std::make_shared<Document>();
  document->SourceName = sourceName;
  pugi::xml_parse_result result =
      document->Xml.load_buffer(text.data(), text.size() * sizeof(char16_t), pugi::parse_default, pugi::encoding_utf16);
  if (result.status == pugi::status_no_document_element) return {};
  if (!result) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%lld", static_cast<long long>(result.offset));
    std::string where = sourceName.empty() ? std::string() : " \"" + sourceName + "\"";
    throw XmlParseError("XML document" + where + " is not well-formed: " + result.description() + " at character " +
                        offset);
  }
  pugi::xml_node root = document->Xml.document_element();
  if (!root) return {};
  return XmlNode(std::move(document), root);
}

std::string XmlNode::NodeName() const { return node_ ? node_.name() : ""; }

XmlNode XmlNode::SelectSingleNode(std::string_view name) const {
  if (!node_) return {};
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name()) return XmlNode(document_, child);
  return {};
}

std::vector<XmlNode> XmlNode::SelectNodes(std::string_view name) const {
  std::vector<XmlNode> nodes;
  if (!node_) return nodes;
  for (pugi::xml_node child = node_.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name()) nodes.push_back(XmlNode(document_, child));
  return nodes;
}

std::u16string XmlNode::GetChildText(std::string_view name) const {
  XmlNode child = SelectSingleNode(name);
  return child ? child.Text() : std::u16string();
}

const std::string &XmlNode::SourceName() const {
  static const std::string none;
  return document_ ? document_->SourceName : none;
}

std::u16string XmlNode::Text() const {
  std::u16string out;
  if (node_) AppendText(node_, out);
  return out;
}

} // namespace tavrin::exporter
