#include "XmlNode.h"

#include <cstdio>

#include "Platform.h"
#include "RuvClasses.h"

namespace {

WideString FromUtf8(std::string_view text) { return os::MultiByteToWide(os::CP_UTF8, text); }

std::string ReadWholeFile(const AnsiString &fileName) {
  int fd = os::CreateFile(fileName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, 0);
  if (fd < 0) {
    uint32_t code = os::GetLastError();
    throw EFOpenError("Cannot open file \"" + os::GetFullPathName(fileName) + "\". " + os::SysErrorMessage(code));
  }
  THandleStream stream(fd, true);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    int64_t count = stream.Read(buffer, sizeof buffer);
    if (count <= 0)
      break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

// Walks the subtree through the parent and sibling links, without a stack of
// its own, so that markup nested to any depth costs no recursion.
void AppendText(pugi::xml_node node, WideString &out) {
  pugi::xml_node child = node.first_child();
  while (child) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      WideString part = FromUtf8(child.value());
      if (!part.empty()) {
        if (!out.empty())
          out += u' ';
        out += part;
      }
    } else if (child.type() == pugi::node_element && child.first_child()) {
      child = child.first_child();
      continue;
    }
    while (!child.next_sibling() && child.parent() != node)
      child = child.parent();
    child = child.next_sibling();
  }
}

}  // namespace

IXmlNode IXmlNode::LoadDocumentElement(const AnsiString &fileName) {
  return ParseDocumentElement(ReadWholeFile(fileName), os::GetFullPathName(fileName));
}

IXmlNode IXmlNode::ParseDocumentElement(std::string_view bytes, const AnsiString &sourceName) {
  // Every byte (or sequence, for a multi-byte page) is a character of the
  // ANSI code page; the parser gets the resulting UTF-16 text and is told so,
  // which makes it ignore the declaration's encoding.
  WideString text = os::MultiByteToWide(os::GetACP(), bytes);
  auto document = std::make_shared<TDocument>();
  document->SourceName = sourceName;
  pugi::xml_parse_result result = document->Xml.load_buffer(text.data(), text.size() * sizeof(WideChar),
                                                            pugi::parse_default, pugi::encoding_utf16);
  if (result.status == pugi::status_no_document_element)
    return {};
  if (!result) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%lld", static_cast<long long>(result.offset));
    AnsiString where = sourceName.empty() ? AnsiString() : " \"" + sourceName + "\"";
    throw EXmlParseError("XML document" + where + " is not well-formed: " + result.description() +
                         " at character " + offset);
  }
  pugi::xml_node root = document->Xml.document_element();
  if (!root)
    return {};
  return IXmlNode(std::move(document), root);
}

std::string IXmlNode::NodeName() const { return FNode ? FNode.name() : ""; }

IXmlNode IXmlNode::SelectSingleNode(std::string_view name) const {
  if (!FNode)
    return {};
  for (pugi::xml_node child = FNode.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name())
      return IXmlNode(FDocument, child);
  return {};
}

std::vector<IXmlNode> IXmlNode::SelectNodes(std::string_view name) const {
  std::vector<IXmlNode> nodes;
  if (!FNode)
    return nodes;
  for (pugi::xml_node child = FNode.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && name == child.name())
      nodes.push_back(IXmlNode(FDocument, child));
  return nodes;
}

WideString IXmlNode::GetChildText(std::string_view name) const {
  IXmlNode child = SelectSingleNode(name);
  return child ? child.Text() : WideString();
}

const AnsiString &IXmlNode::SourceName() const {
  static const AnsiString none;
  return FDocument ? FDocument->SourceName : none;
}

WideString IXmlNode::Text() const {
  WideString out;
  if (FNode)
    AppendText(FNode, out);
  return out;
}
