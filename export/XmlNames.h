// Parts of an XML element's qualified name, for documents edited with
// pugixml (which keeps names as written, prefix included).
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace tavrin::exporter {

// The element's name without its namespace prefix.
inline std::string_view LocalName(const pugi::xml_node &node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The element's namespace prefix without the colon; empty for none.
inline std::string Prefix(const pugi::xml_node &node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon));
}

} // namespace tavrin::exporter
