/*
 * Collects names raw and in call order, and escapes them only while Text builds the XML reply, so
 * Text can be called again after more items are added.
 */
#include "FileListDocument.h"

namespace tavrin::host {

void FileListDocument::AddItem(const std::u16string &name, bool isFolder) { items_.push_back({name, isFolder}); }

std::u16string FileListDocument::EscapeAttribute(const std::u16string &value) {
  std::u16string out;
  out.reserve(value.size());
  // One pass over the input, so the ampersand of an added entity is not escaped again: "a&b" gives
  // "a&amp;b".
  for (char16_t c : value) {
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

std::u16string FileListDocument::Text() const {
  std::u16string text = u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>";
  if (items_.empty()) {
    text += u"\r\n\t<fileList/>";
  } else {
    text += u"\r\n\t<fileList>";
    for (const Item &item : items_) {
      text += u"\r\n\t\t<item name=\"";
      text += EscapeAttribute(item.Name);
      // Both endings first close the quote opened around the name; a file gets no isFolder
      // attribute at all.
      text += item.IsFolder ? u"\" isFolder=\"true\"/>" : u"\"/>";
    }
    text += u"\r\n\t</fileList>";
  }
  text += u"\r\n</result>";
  return text;
}

} // namespace tavrin::host
