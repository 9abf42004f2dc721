// The file-list reply document: the XML text in which the folder listing and
// the open dialog answer the movie. Its text is fixed to the character:
//
//   <?xml version="1.0" encoding="utf-16"?>CR LF
//   <result>CR LF
//   TAB<fileList>CR LF
//   TAB TAB<item name="..."/>CR LF
//   TAB TAB<item name="..." isFolder="true"/>CR LF
//   TAB</fileList>CR LF
//   </result>
//
// and "<fileList/>" when the list is empty. Attribute values escape only
// & < > and the double quote.
#pragma once

#include <vector>

#include "Errors.h"

namespace tavrin::host {

class FileListDocument {
public:
  void AddItem(const std::u16string &name, bool isFolder);
  size_t Count() const { return items_.size(); }
  std::u16string Text() const;

  static std::u16string EscapeAttribute(const std::u16string &value);

private:
  struct Item {
    std::u16string Name;
    bool IsFolder;
  };
  std::vector<Item> items_;
};

} // namespace tavrin::host
