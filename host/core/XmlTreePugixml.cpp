// readXmlTree on pugixml.
#include "HostError.h"
#include "TextConversion.h"
#include "XmlTree.h"

#include <pugixml.hpp>

namespace mphost {

namespace {

// pugixml passes bytes that are not UTF-8 through as they are (a text
// declared UTF-8, or declaring nothing, with Latin-1 in it); an XML reader
// must refuse them, and everything above relies on well-formed UTF-8.
std::string utf8Text(const char* text, const char* what) {
    std::string copy(text);
    if (!isUtf8(copy)) {
        // The message shows the text with the bad parts replaced, so the
        // message itself is UTF-8.
        throw HostError(std::string("is not well-formed XML: ") + what + " '" +
                        utf16ToUtf8(utf8ToUtf16(copy.substr(0, 40))) + "' is not UTF-8");
    }
    return copy;
}

XmlElement copyElement(const pugi::xml_node& node, int depth) {
    if (depth > maxXmlDepth) {
        throw HostError("nests elements deeper than " + std::to_string(maxXmlDepth) + " levels");
    }
    XmlElement element;
    element.name = utf8Text(node.name(), "an element name");
    for (const pugi::xml_attribute attribute : node.attributes()) {
        element.attributes.emplace_back(utf8Text(attribute.name(), "an attribute name"),
                                        utf8Text(attribute.value(), "an attribute value"));
    }
    for (const pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) {
            element.children.push_back(copyElement(child, depth + 1));
        }
    }
    return element;
}

} // namespace

XmlElement readXmlTree(std::string_view text) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
    if (!parsed) {
        throw HostError(std::string("is not well-formed XML: ") + parsed.description() +
                        " at byte " + std::to_string(parsed.offset));
    }
    // pugixml takes a text with several top-level elements; a document has one.
    int roots = 0;
    for (const pugi::xml_node node : document.children()) {
        roots += node.type() == pugi::node_element ? 1 : 0;
    }
    if (roots > 1) {
        throw HostError("is not well-formed XML: it has more than one root element");
    }
    return copyElement(document.document_element(), 1);
}

} // namespace mphost
