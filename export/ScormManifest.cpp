/*
 * Turns an IMS manifest into a SCORM 1.2 or 2004 one by editing its parsed tree in place, so that
 * whatever the edit leaves alone, white space and comments included, survives into the output. The
 * edit runs in a fixed order: namespaces on the root, then the metadata, then the resources, and
 * last the tree is printed as UTF-8. Elements are found by local name, so the manifest may use any
 * prefix for its own namespace. ManifestError ends the work when the text is no XML, lacks a
 * resource or binds the adlcp prefix to another namespace.
 */
#include "ScormManifest.h"

#include <pugixml.hpp>

#include "WebLauncher.h"
#include "XmlNames.h"

namespace tavrin::exporter {

namespace {

// XML compares namespace names character by character. Some of these are also compared with the
// manifest's declarations, so a changed letter would alter which elements are kept as well as what
// is written.
constexpr const char *kCp12 = "http://www.imsproject.org/xsd/imscp_rootv1p1p2";
constexpr const char *kAdlcp12 = "http://www.adlnet.org/xsd/adlcp_rootv1p2";
constexpr const char *kMetadata12 = "http://www.imsglobal.org/xsd/imsmd_rootv1p2p1";
constexpr const char *kCp2004 = "http://www.imsglobal.org/xsd/imscp_v1p1";
constexpr const char *kAdlcp2004 = "http://www.adlnet.org/xsd/adlcp_v1p3";
// The metadata document beside the manifest, which the 1.2 manifest names
// instead of carrying it.
constexpr const char *kMetadataFile = "LOM_resource.xml";

std::string DeclarationName(const std::string &prefix) { return prefix.empty() ? "xmlns" : "xmlns:" + prefix; }

// The namespace of an element: the nearest declaration of its prefix.
std::string NamespaceOf(pugi::xml_node node) {
  // An element without a prefix is looked up by plain "xmlns", the default namespace.
  const std::string declaration = DeclarationName(Prefix(node));
  for (; node && node.type() == pugi::node_element; node = node.parent())
    if (pugi::xml_attribute a = node.attribute(declaration.c_str())) return a.value();
  // An undeclared prefix gives an empty name, which matches none of the known namespaces.
  return {};
}

// A null parent yields a null result, so lookups can be chained and only the last one checked.
pugi::xml_node FirstChildNamed(const pugi::xml_node &parent, std::string_view local) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child) == local) return child;
  return {};
}

pugi::xml_node FirstElement(const pugi::xml_node &parent) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

// Reusing an attribute that is there matters: a second one of the same name would make the XML
// ill-formed.
pugi::xml_attribute Attribute(pugi::xml_node node, const char *name) {
  pugi::xml_attribute a = node.attribute(name);
  return a ? a : node.append_attribute(name);
}

// The white space before Node, when it stands on a line of its own.
std::string IndentOf(const pugi::xml_node &node) {
  const pugi::xml_node before = node.previous_sibling();
  return before.type() == pugi::node_pcdata &&
                 std::string_view(before.value()).find_first_not_of(" \t\r\n") == std::string_view::npos
             ? before.value()
             : std::string();
}

// A new element Name after After (or first in Parent when After is empty),
// on a line of its own with the indentation Indent.
pugi::xml_node AddElement(pugi::xml_node parent, pugi::xml_node after, const std::string &name,
                          const std::string &indent) {
  pugi::xml_node element;
  if (after) {
    pugi::xml_node at = after;
    if (!indent.empty()) {
      at = parent.insert_child_after(pugi::node_pcdata, after);
      at.set_value(indent.c_str());
    }
    element = parent.insert_child_after(name.c_str(), at);
  } else {
    element = parent.prepend_child(name.c_str());
    // Prepended after the element, so the white space ends up in front of it.
    if (!indent.empty()) parent.prepend_child(pugi::node_pcdata).set_value(indent.c_str());
  }
  return element;
}

// The metadata's Local child (schema, schemaversion) with the text Value,
// made after After when there is none.
pugi::xml_node SetChildText(pugi::xml_node metadata, pugi::xml_node after, const std::string &prefix,
                            std::string_view local, const char *value, const std::string &indent) {
  pugi::xml_node child = FirstChildNamed(metadata, local);
  // An existing child is matched whatever its prefix; a new one takes the manifest's own.
  if (!child) child = AddElement(metadata, after, (prefix.empty() ? "" : prefix + ":") + std::string(local), indent);
  child.text().set(value);
  return child;
}

// Removes Node with the white space that puts it on a line of its own.
void RemoveWithIndent(pugi::xml_node node) {
  pugi::xml_node parent = node.parent();
  const pugi::xml_node before = node.previous_sibling();
  // Only blank text goes with the node; text with other characters before it stays.
  if (before.type() == pugi::node_pcdata && !IndentOf(node).empty()) parent.remove_child(before);
  parent.remove_child(node);
}

struct StringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void *data, size_t size) override { Text.append(static_cast<const char *>(data), size); }
};

} // namespace

std::optional<ScormVersion> ParseScormVersion(std::string_view setting) {
  const size_t first = setting.find_first_not_of(" \t");
  if (first == std::string_view::npos) return ScormVersion::kNone;
  // For " 1.2" followed by a tab, first is 1 and the last kept character is at 3, so 3 characters
  // remain: "1.2".
  setting = setting.substr(first, setting.find_last_not_of(" \t") + 1 - first);
  if (setting == "1.2") return ScormVersion::k12;
  if (setting == "2004") return ScormVersion::k2004;
  // Distinct from kNone, so the caller can tell an unknown value from a blank one.
  return std::nullopt;
}

const char *ScormVersionName(ScormVersion version) {
  switch (version) {
  case ScormVersion::k12: return "1.2";
  case ScormVersion::k2004: return "2004";
  case ScormVersion::kNone: break;
  }
  return "";
}

std::string ScormManifest(std::string_view manifest, ScormVersion version) {
  if (version == ScormVersion::kNone) return std::string(manifest);
  const bool v12 = version == ScormVersion::k12;
  pugi::xml_document document;
  // parse_ws_pcdata keeps text nodes made only of white space; without them IndentOf would find
  // nothing and the printed manifest would lose its line breaks.
  const unsigned options = pugi::parse_full | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result parsed =
      document.load_buffer(manifest.data(), manifest.size(), options, pugi::encoding_auto);
  if (!parsed) throw ManifestError(std::string("не XML (") + parsed.description() + ")");
  pugi::xml_node root = document.document_element();
  pugi::xml_node resources = FirstChildNamed(root, "resources");
  pugi::xml_node launching = FirstChildNamed(resources, "resource");
  if (LocalName(root) != "manifest" || !launching) throw ManifestError("нет элемента resource");

  // Namespaces: the root's own, and adlcp under exactly that prefix, which
  // platforms read the attribute by.
  const std::string prefix = Prefix(root);
  // Elements that inherit this declaration move to the version's namespace without being touched
  // themselves.
  Attribute(root, DeclarationName(prefix).c_str()).set_value(v12 ? kCp12 : kCp2004);
  const char *adlcp = v12 ? kAdlcp12 : kAdlcp2004;
  pugi::xml_attribute adlcpDeclaration = root.attribute("xmlns:adlcp");
  // Binding the prefix anew would change the meaning of every adlcp name already in the manifest,
  // so a different namespace is refused.
  if (adlcpDeclaration && std::string_view(adlcpDeclaration.value()) != adlcp)
    throw ManifestError(std::string("префикс adlcp занят пространством имён ") + adlcpDeclaration.value());
  Attribute(root, "xmlns:adlcp").set_value(adlcp);

  // The metadata: first in the manifest, indented like the root's children.
  const std::string ownPrefix = prefix.empty() ? "" : prefix + ":";
  pugi::xml_node metadata = FirstChildNamed(root, "metadata");
  if (!metadata) {
    const pugi::xml_node first = FirstElement(root);
    const std::string indent = first ? IndentOf(first) : std::string();
    metadata = first ? root.insert_child_before((ownPrefix + "metadata").c_str(), first)
                     : root.append_child((ownPrefix + "metadata").c_str());
    // The white space that stood before the first element now precedes the metadata, so that
    // element needs a copy of its own.
    if (!indent.empty()) root.insert_child_before(pugi::node_pcdata, first).set_value(indent.c_str());
  }
  const pugi::xml_node firstInside = FirstElement(metadata);
  // Read before anything is inserted. Metadata just created has no element inside, so its children
  // are written without line breaks.
  std::string indent = firstInside ? IndentOf(firstInside) : std::string();
  pugi::xml_node schema = SetChildText(metadata, {}, prefix, "schema", "ADL SCORM", indent);
  pugi::xml_node schemaVersion =
      SetChildText(metadata, schema, prefix, "schemaversion", v12 ? "1.2" : "2004 4th Edition", indent);
  if (v12) {
    // The 1.2 manifest takes metadata only of the namespaces it knows.
    bool located = false;
    for (pugi::xml_node child = metadata.first_child(); child;) {
      // Taken before a removal, which destroys child; RemoveWithIndent deletes only the node and
      // the text before it, so next stays valid.
      const pugi::xml_node next = child.next_sibling();
      if (child.type() == pugi::node_element && child != schema && child != schemaVersion) {
        // The root's namespace was set above, so a child in the manifest's own namespace other
        // than schema and schemaversion counts as foreign here and is removed.
        const std::string ns = NamespaceOf(child);
        if (ns == kAdlcp12 && LocalName(child) == "location")
          located = true;
        else if (ns != kAdlcp12 && ns != kMetadata12)
          RemoveWithIndent(child);
      }
      child = next;
    }
    // A location already present keeps its own path, and no second one is added.
    if (!located) AddElement(metadata, schemaVersion, "adlcp:location", indent).text().set(kMetadataFile);
  }

  // The launch page is the one content object that speaks to the platform.
  const char *typeName = v12 ? "adlcp:scormtype" : "adlcp:scormType";
  for (pugi::xml_node resource = launching; resource; resource = resource.next_sibling()) {
    if (resource.type() != pugi::node_element || LocalName(resource) != "resource") continue;
    if (!resource.attribute("type")) resource.append_attribute("type").set_value("webcontent");
    // The first resource becomes "sco" even if it said otherwise; later ones get "asset" only when
    // they carry no value.
    if (resource == launching)
      Attribute(resource, typeName).set_value("sco");
    else if (!resource.attribute(typeName))
      resource.append_attribute(typeName).set_value("asset");
  }

  StringWriter writer;
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    // Raw format adds no indentation, since the tree still holds the original white space.
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // The parser drops white space outside the root, so each top-level node gets its line break
    // here.
    writer.Text += '\n';
  }
  return writer.Text;
}

} // namespace tavrin::exporter
