// Reading a parsed SOAP answer by element name, whatever namespace prefix the
// service gave its elements.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace service {

/// An element whose name, without its namespace prefix, is `name`.
inline bool is_element(pugi::xml_node node, std::string_view name) {
    if (node.type() != pugi::node_element)
        return false;
    std::string_view full = node.name();
    const std::size_t colon = full.rfind(':');
    return (colon == std::string_view::npos ? full : full.substr(colon + 1)) == name;
}

/// The first child element of `parent` named `name`, or an empty node.
inline pugi::xml_node child_named(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (is_element(child, name))
            return child;
    return {};
}

/// The text of that child, or the empty text.
inline std::string text_of(pugi::xml_node parent, std::string_view name) {
    return child_named(parent, name).text().as_string();
}

} // namespace service
