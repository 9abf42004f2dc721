// The XML reader of the rubricator: a document loaded from a file whose
// every byte is one character of the ANSI code page, and references to its
// elements with the three lookups the rubricator needs.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "RuvTypes.h"

// The file is not well-formed XML.
TAVRIN_EXCEPTION_CLASS(EXmlParseError, Exception)

// A reference to one element. Copies share the document: as long as any
// reference lives, the element and its subtree stay valid, whatever became
// of the reference the document was loaded through. An empty reference
// stands for "no such element".
class IXmlNode {
public:
  IXmlNode() = default;

  // Loads a document and returns its document element, or an empty
  // reference when the document has none. The file is opened for reading
  // while others may read it but not write it; its bytes are decoded from
  // the ANSI code page whatever the XML declaration says, and no byte-order
  // mark is interpreted. Raises EFOpenError when the file cannot be opened
  // and EXmlParseError when it is not well-formed.
  static IXmlNode LoadDocumentElement(const AnsiString &fileName);
  // The same for a text already in memory (8-bit, ANSI code page).
  static IXmlNode ParseDocumentElement(std::string_view bytes, const AnsiString &sourceName = {});

  explicit operator bool() const { return static_cast<bool>(FNode); }
  bool IsNull() const { return !FNode; }

  // The element's name as written in the file (UTF-8).
  std::string NodeName() const;
  // The first direct child element named exactly Name (case-sensitive), or
  // an empty reference.
  IXmlNode SelectSingleNode(std::string_view name) const;
  // Every direct child element named exactly Name, in document order.
  std::vector<IXmlNode> SelectNodes(std::string_view name) const;
  // Text content of the first direct child named Name; empty when none.
  WideString GetChildText(std::string_view name) const;
  // The non-empty texts of the element's text and character-data children
  // and of its child elements (at any depth), in document order, joined by
  // single spaces.
  WideString Text() const;
  // The full path of the file the document was loaded from; for a parsed
  // text, the source name it was given.
  const AnsiString &SourceName() const;

  // Both refer to the same element of the same document.
  bool operator==(const IXmlNode &other) const { return FNode == other.FNode; }

private:
  struct TDocument {
    pugi::xml_document Xml;
    AnsiString SourceName;
  };
  IXmlNode(std::shared_ptr<const TDocument> document, pugi::xml_node node)
      : FDocument(std::move(document)), FNode(node) {}

  std::shared_ptr<const TDocument> FDocument;
  pugi::xml_node FNode;
};
