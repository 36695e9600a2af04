/*
 * Both lookups search in document order, so when names repeat the first match wins.
 */
#include "XmlTree.h"

namespace mphost {

std::string XmlElement::attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName) {
            return value;
        }
    }
    // An empty result cannot tell a missing attribute from an empty one.
    return {};
}

const XmlElement* XmlElement::child(std::string_view childName) const {
    for (const auto& element : children) {
        if (element.name == childName) {
            return &element;
        }
    }
    return nullptr;
}

} // namespace mphost
