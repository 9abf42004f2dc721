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

#include "RuvTypes.h"

class TFileListDocument {
public:
  void AddItem(const WideString &name, bool isFolder);
  size_t Count() const { return FItems.size(); }
  WideString Text() const;

  static WideString EscapeAttribute(const WideString &value);

private:
  struct TItem {
    WideString Name;
    bool IsFolder;
  };
  std::vector<TItem> FItems;
};
