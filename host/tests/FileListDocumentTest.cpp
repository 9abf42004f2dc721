/*
 * Checks the file list's XML text character by character, since tabs, line breaks and the short
 * form of an empty list are part of the expected reply.
 */
#include <gtest/gtest.h>

#include "FileListDocument.h"

using namespace tavrin;
using namespace tavrin::host;

namespace {

TEST(FileListDocument, WritesTheExactText) {
  struct Case {
    const char *what;
    // A name and whether it is a folder; a file gets no isFolder attribute at all.
    std::vector<std::pair<std::u16string, bool>> items;
    std::u16string text;
  } cases[] = {
      {"empty list", {}, u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>\r\n\t<fileList/>\r\n</result>"},
      {"a file and a folder",
       {{u"D:\\w\\a.txt", false}, {u"D:\\w\\s", true}},
       u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>\r\n\t<fileList>"
       u"\r\n\t\t<item name=\"D:\\w\\a.txt\"/>"
       u"\r\n\t\t<item name=\"D:\\w\\s\" isFolder=\"true\"/>"
       u"\r\n\t</fileList>\r\n</result>"},
      {"escaping: only & < > and the double quote",
       {{u"/w\\Tom & Jerry <\"x\"> 'ё'\t.txt", false}},
       u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>\r\n\t<fileList>"
       u"\r\n\t\t<item name=\"/w\\Tom &amp; Jerry &lt;&quot;x&quot;&gt; 'ё'\t.txt\"/>"
       u"\r\n\t</fileList>\r\n</result>"},
  };
  for (const Case &c : cases) {
    // A new document for each case, as items add up. In the escaping case the apostrophe, the tab
    // and the Cyrillic letter must come through unchanged.
    FileListDocument document;
    for (const auto &[name, isFolder] : c.items) document.AddItem(name, isFolder);
    EXPECT_TRUE(document.Text() == c.text) << c.what;
  }
}

} // namespace
