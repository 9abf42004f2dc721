#include "FileListDocument.h"

void TFileListDocument::AddItem(const WideString &name, bool isFolder) { FItems.push_back({name, isFolder}); }

WideString TFileListDocument::EscapeAttribute(const WideString &value) {
  WideString out;
  out.reserve(value.size());
  for (WideChar c : value) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

WideString TFileListDocument::Text() const {
  WideString text = u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>";
  if (FItems.empty()) {
    text += u"\r\n\t<fileList/>";
  } else {
    text += u"\r\n\t<fileList>";
    for (const TItem &item : FItems) {
      text += u"\r\n\t\t<item name=\"";
      text += EscapeAttribute(item.Name);
      text += item.IsFolder ? u"\" isFolder=\"true\"/>" : u"\"/>";
    }
    text += u"\r\n\t</fileList>";
  }
  text += u"\r\n</result>";
  return text;
}
