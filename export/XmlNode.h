// The XML reader of the rubricator: a document loaded from a file whose
// every byte is one character of the ANSI code page, and references to its
// elements with the three lookups the rubricator needs.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "Errors.h"

namespace tavrin::exporter {

// The file is not well-formed XML.
TAVRIN_EXCEPTION_CLASS(XmlParseError, Exception)

// A reference to one element. Copies share the document: as long as any
// reference lives, the element and its subtree stay valid, whatever became
// of the reference the document was loaded through. An empty reference
// stands for "no such element".
class XmlNode {
public:
  XmlNode() = default;

  // Loads a document and returns its document element, or an empty
  // reference when the document has none. The file is opened for reading
  // while others may read it but not write it; its bytes are decoded from
  // the ANSI code page whatever the XML declaration says, and no byte-order
  // mark is interpreted. Raises FileOpenError when the file cannot be opened
  // or read (a file of unknown size, such as a pseudo file of /proc, is
  // read no further than 64 MiB) and exporter::XmlParseError when it is not
  // well-formed.
  static XmlNode LoadDocumentElement(const std::string &fileName);
  // The same for a text already in memory (8-bit, ANSI code page).
  static XmlNode ParseDocumentElement(std::string_view bytes, const std::string &sourceName = {});

  explicit operator bool() const { return static_cast<bool>(node_); }
  bool IsNull() const { return !node_; }

  // The element's name as written in the file (UTF-8).
  std::string NodeName() const;
  // The first direct child element named exactly Name (case-sensitive), or
  // an empty reference.
  XmlNode SelectSingleNode(std::string_view name) const;
  // Every direct child element named exactly Name, in document order.
  std::vector<XmlNode> SelectNodes(std::string_view name) const;
  // Text content of the first direct child named Name; empty when none.
  std::u16string GetChildText(std::string_view name) const;
  // The non-empty texts of the element's text and character-data children
  // and of its child elements (at any depth), in document order, joined by
  // single spaces.
  std::u16string Text() const;
  // The full path of the file the document was loaded from; for a parsed
  // text, the source name it was given.
  const std::string &SourceName() const;

  // Both refer to the same element of the same document.
  bool operator==(const XmlNode &other) const { return node_ == other.node_; }

private:
  struct Document {
    pugi::xml_document Xml;
    std::string SourceName;
  };
  XmlNode(std::shared_ptr<const Document> document, pugi::xml_node node)
      : document_(std::move(document)), node_(node) {}

  std::shared_ptr<const Document> document_;
  pugi::xml_node node_;
};

} // namespace tavrin::exporter
