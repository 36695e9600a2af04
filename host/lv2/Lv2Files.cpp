/*
 * Turns a finished Lv2Bundle into the text of its files: the manifest, the plug-in description,
 * the presets file and a C++ source of tables. Each writer walks the plug-ins in bundle order and
 * their ports in vector order. So lv2:index i in the Turtle and row i of ports<p> describe the
 * same port, and mpLv2Plugins[p] is the p-th plug-in. The manifest refers to <library>.so,
 * <library>.ttl and presetsFileName(). The caller must therefore store pluginTurtle's text as
 * <library>.ttl and presetsTurtle's text under presetsFileName(). Every stream uses the classic
 * locale, so numbers print without grouping separators.
 */
#include "Lv2Files.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>

namespace mplv2 {

namespace {

// All three Turtle outputs begin with these. Any prefix a writer uses (doap, foaf, lv2, pg,
// pprops, pset, rdf, rdfs, units) must be declared here.
constexpr const char* prefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                 "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                 "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n";

// The file of the bundle's presets, beside manifest.ttl.
constexpr const char* presetsFile = "presets.ttl";

// A Turtle string literal: the text between double quotes, with quote,
// backslash and every control character escaped.
std::string turtleString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\u%04X", byte);
                out += escape.data();
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The shortest text that reads back as the same float, in the C locale;
// Turtle reads it as an integer, decimal or double literal.
std::string turtleNumber(float value) {
    std::array<char, 32> buffer{};
    // Without a format, to_chars gives the shortest round-trip form regardless of locale. For
    // example 0.5f gives "0.5", 1.0f gives "1" and 1e-10f gives "1e-10".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // Negative zero prints as "-0", which is written as plain 0.
    if (text == "-0") {
        text = "0";
    }
    return text;
}

// A C++ float literal that holds the value exactly (hexadecimal).
std::string cppFloat(float value) {
    std::array<char, 32> buffer{};
    // Hex to_chars omits the 0x, so it is added after any sign. For example 0.5f gives "1p-1" and
    // then "0x1p-1f", and -2.0f gives "-1p+1" and then "-0x1p+1f".
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::hex);
    std::string text(buffer.data(), result.ptr);
    const bool negative = text[0] == '-';
    return (negative ? "-0x" + text.substr(1) : "0x" + text) + "f";
}

// A C++ narrow string literal holding the bytes of text; everything outside
// printable ASCII, and quote, backslash and ?, as an octal escape.
std::string cppString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            std::array<char, 8> escape{};
            // The escape always has three octal digits, so a following digit cannot join it. Byte
            // 0x01 followed by '7' gives \0017, and é gives \303\251.
            std::snprintf(escape.data(), escape.size(), "\\%03o", byte);
            out += escape.data();
        }
    }
    return out + "\"";
}

// The UTF-16 code units of a UTF-8 text (the description parser has checked
// it is UTF-8), as the list of a char16_t array with its terminating null.
std::string cppUtf16Array(const std::string& text) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    size_t i = 0;
    auto unit = [&out](uint32_t value) {
        out << value << ", ";
    };
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        int more = 0;
        // The lead byte sets the length: 0xF0 and up starts four bytes, 0xE0 three, 0xC0 two, and
        // anything lower stands alone.
        if (byte >= 0xF0) {
            code = byte & 0x07;
            more = 3;
        } else if (byte >= 0xE0) {
            code = byte & 0x0F;
            more = 2;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            more = 1;
        }
        ++i;
        // The loop stops at the end of the text, so a cut-off sequence yields whatever bits were
        // read.
        for (int k = 0; k < more && i < text.size(); ++k, ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Code points above the BMP become a surrogate pair. For U+1F600, 0xF600 remains after
        // subtracting 0x10000, which gives 0xD83D and 0xDE00, written as 55357 and 56832.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    // Every unit is followed by ", ", so the terminating 0 closes the list. For example "ab" gives
    // "97, 98, 0".
    out << "0";
    return out.str();
}

// The printf format a host renders a value of the author's own unit with:
// the number, a space and the symbol (a % in it doubled).
std::string unitRender(const std::string& symbol) {
    // For example symbol "V" gives "%f V" and symbol "%" gives "%f %%".
    std::string render = "%f ";
    for (const char c : symbol) {
        render += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return render;
}

// Writes the inside of one port's blank node, and the caller writes the brackets around it. Every
// property after the first starts with " ;\n", and the final "\n" leaves no terminator, so the
// caller can follow with "] ," or "] .".
void writePort(std::ostream& out, const Lv2Plugin& plugin, const Lv2Port& port, size_t index) {
    const bool input = port.kind == PortKind::audioIn || port.kind == PortKind::controlIn;
    const bool audio = port.kind == PortKind::audioIn || port.kind == PortKind::audioOut;
    // Audio-rate ports are CVPort when cv is set and AudioPort otherwise. Every other kind is a
    // ControlPort.
    out << "        a lv2:" << (input ? "InputPort" : "OutputPort")
        << " , lv2:" << (audio ? (port.cv ? "CVPort" : "AudioPort") : "ControlPort") << " ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << turtleString(port.symbol) << " ;\n"
        << "        lv2:name " << turtleString(port.name);
    // Range and default are written only for control inputs, even though every Lv2Port carries
    // them.
    if (port.kind == PortKind::controlIn) {
        out << " ;\n        lv2:minimum " << turtleNumber(port.minimum) << " ;\n"
            << "        lv2:maximum " << turtleNumber(port.maximum) << " ;\n"
            << "        lv2:default " << turtleNumber(port.defaultValue);
    }
    // integer and toggled are restricted to non-audio ports, so an audio port with an int or bool
    // datatype gets neither.
    if (!audio && port.datatype == PortDatatype::int32) {
        out << " ;\n        lv2:portProperty lv2:integer";
    }
    if (!audio && port.datatype == PortDatatype::bool8) {
        out << " ;\n        lv2:portProperty lv2:toggled";
    }
    if (port.optional) {
        out << " ;\n        lv2:portProperty lv2:connectionOptional";
    }
    if (port.enumeration) {
        out << " ;\n        lv2:portProperty lv2:enumeration";
    }
    if (port.logarithmic) {
        out << " ;\n        lv2:portProperty pprops:logarithmic";
    }
    if (!port.comment.empty()) {
        out << " ;\n        rdfs:comment " << turtleString(port.comment);
    }
    // An LV2 unit is written as the prefixed name units:<lv2Name>. An own unit becomes a blank
    // node whose render comes from unitRender.
    if (port.unit && !port.unit->lv2Name.empty()) {
        out << " ;\n        units:unit units:" << port.unit->lv2Name;
    } else if (port.unit) {
        out << " ;\n        units:unit [\n"
            << "            a units:Unit ;\n"
            << "            rdfs:label " << turtleString(port.unit->label) << " ;\n"
            << "            units:symbol " << turtleString(port.unit->symbol) << " ;\n"
            << "            units:render " << turtleString(unitRender(port.unit->symbol))
            << "\n        ]";
    }
    for (const Lv2ScalePoint& point : port.scalePoints) {
        out << " ;\n        lv2:scalePoint [ rdfs:label " << turtleString(point.label)
            << " ; rdf:value " << turtleNumber(point.value) << " ]";
    }
    // group indexes plugin.groups, and the group node itself is written by pluginTurtle under the
    // same URI. A channel appears only inside a group.
    if (port.group >= 0) {
        out << " ;\n        pg:group <" << plugin.groups[static_cast<size_t>(port.group)].uri
            << ">";
        if (!port.channel.empty()) {
            out << " ;\n        lv2:designation pg:" << port.channel;
        }
    }
    out << "\n";
}

} // namespace

std::string manifestTurtle(const Lv2Bundle& bundle) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << prefixes << "\n";
    for (const auto& plugin : bundle.plugins) {
        // The relative <library>.so and <library>.ttl tie every plug-in to the one binary and
        // description file.
        out << "<" << plugin.uri << ">\n"
            << "    a lv2:Plugin ;\n"
            << "    lv2:binary <" << bundle.library << ".so> ;\n"
            << "    rdfs:seeAlso <" << bundle.library << ".ttl> .\n\n";
        // Each preset is listed with its plug-in and points to presetsFile, where presetsTurtle
        // writes its values.
        for (const Lv2Preset& preset : plugin.presets) {
            out << "<" << preset.uri << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << plugin.uri << "> ;\n"
                << "    rdfs:seeAlso <" << presetsFile << "> .\n\n";
        }
    }
    return out.str();
}

std::string pluginTurtle(const Lv2Bundle& bundle) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << prefixes << "\n";
    for (const auto& plugin : bundle.plugins) {
        out << "<" << plugin.uri << ">\n"
            << "    a lv2:Plugin , lv2:" << plugin.pluginClass << " , doap:Project ;\n"
            << "    doap:name " << turtleString(plugin.name) << " ;\n";
        if (!plugin.license.empty()) {
            out << "    doap:license <" << plugin.license << "> ;\n";
        }
        if (!plugin.author.name.empty()) {
            out << "    doap:maintainer [\n"
                << "        a foaf:Person ;\n"
                << "        foaf:name " << turtleString(plugin.author.name);
            if (!plugin.author.email.empty()) {
                out << " ;\n        foaf:mbox <mailto:" << plugin.author.email << ">";
            }
            if (!plugin.author.homepage.empty()) {
                out << " ;\n        foaf:homepage <" << plugin.author.homepage << ">";
            }
            out << "\n    ] ;\n";
        }
        // Every plug-in declares hardRTCapable.
        out << "    lv2:minorVersion " << plugin.minorVersion << " ;\n"
            << "    lv2:microVersion " << plugin.microVersion << " ;\n"
            << "    lv2:optionalFeature lv2:hardRTCapable";
        if (!plugin.comment.empty()) {
            out << " ;\n    rdfs:comment " << turtleString(plugin.comment);
        }
        for (size_t i = 0; i < plugin.ports.size(); ++i) {
            // The first port opens "lv2:port [", and each later port closes the previous node and
            // opens the next with "] , [".
            out << (i == 0 ? " ;\n    lv2:port [\n" : "    ] , [\n");
            writePort(out, plugin, plugin.ports[i], i);
        }
        // With no ports the plug-in's statement ends after its last property. Otherwise the last
        // port node is closed first.
        out << (plugin.ports.empty() ? " .\n\n" : "    ] .\n\n");
        // Groups are written as their own subjects after the plug-in, under the URIs that the
        // ports' pg:group points to.
        for (const Lv2Group& group : plugin.groups) {
            out << "<" << group.uri << ">\n"
                << "    a pg:" << group.type
                << " , pg:" << (group.output ? "OutputGroup" : "InputGroup") << " ;\n"
                << "    lv2:symbol " << turtleString(group.symbol) << " ;\n"
                << "    rdfs:label " << turtleString(group.name) << " .\n\n";
        }
    }
    return out.str();
}

std::string presetsTurtle(const Lv2Bundle& bundle) {
    // No plug-in has presets, so there is no presets file text.
    if (!bundle.hasPresets()) {
        return "";
    }
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << prefixes << "\n";
    for (const auto& plugin : bundle.plugins) {
        for (const Lv2Preset& preset : plugin.presets) {
            out << "<" << preset.uri << ">\n"
                << "    a pset:Preset ;\n"
                << "    lv2:appliesTo <" << plugin.uri << "> ;\n"
                << "    rdfs:label " << turtleString(preset.name);
            // Values are written by port symbol, in the order preset.values holds them.
            for (const auto& [symbol, value] : preset.values) {
                out << " ;\n    lv2:port [ lv2:symbol " << turtleString(symbol) << " ; pset:value "
                    << turtleNumber(value) << " ]";
            }
            out << " .\n\n";
        }
    }
    return out.str();
}

// The manifest's rdfs:seeAlso uses the same name, so the presets text must be stored under it.
std::string presetsFileName() {
    return presetsFile;
}

std::string tablesSource(const Lv2Bundle& bundle) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "// Generated by mphost lv2 for the LV2 bundle of " << bundle.library
        << "; rebuilt from the module\n// description and the LV2 facts at every build.\n"
        << "#include \"MpLv2Plugin.h\"\n\nnamespace {\n";
    for (size_t p = 0; p < bundle.plugins.size(); ++p) {
        const Lv2Plugin& plugin = bundle.plugins[p];
        // Every plug-in gets its module id as a UTF-16 array, even if it has no ports.
        out << "\nconstexpr char16_t module" << p << "[] = {" << cppUtf16Array(plugin.moduleId)
            << "};\n";
        // C++ does not allow an empty array, so a plug-in without ports gets no ports<p>. Its
        // entry gets nullptr with a count of 0.
        if (plugin.ports.empty()) {
            continue;
        }
        out << "constexpr MpLv2Port ports" << p << "[] = {\n";
        for (const auto& port : plugin.ports) {
            // Each row holds the pin id, kind, datatype, optional flag, minimum, maximum and
            // default, with min, max and default written for every port. The hex floats are the
            // same float values that turtleNumber's round-trip text reads back as, so the table
            // and the Turtle agree.
            out << "    {" << port.pinId << ", MpLv2PortKind::" << mpLv2Name(port.kind)
                << ", MpLv2Datatype::" << mpLv2Name(port.datatype) << ", "
                << (port.optional ? "true" : "false") << ", " << cppFloat(port.minimum) << ", "
                << cppFloat(port.maximum) << ", " << cppFloat(port.defaultValue) << "},\n";
        }
        out << "};\n";
    }
    out << "\n} // namespace\n\nextern const MpLv2Plugin mpLv2Plugins[] = {\n";
    for (size_t p = 0; p < bundle.plugins.size(); ++p) {
        const Lv2Plugin& plugin = bundle.plugins[p];
        // Every plug-in shares the same mpLv2 entry points and differs only by its URI, module
        // array, ports array and port count.
        out << "    {{" << cppString(plugin.uri)
            << ", mpLv2Instantiate, mpLv2ConnectPort, mpLv2Activate, mpLv2Run, "
               "mpLv2Deactivate,\n      mpLv2Cleanup, mpLv2ExtensionData},\n     module"
            << p << ", " << (plugin.ports.empty() ? "nullptr" : "ports" + std::to_string(p)) << ", "
            << plugin.ports.size() << "},\n";
    }
    // The count is the number of entries in mpLv2Plugins, one per plug-in in bundle order.
    out << "};\nextern const uint32_t mpLv2PluginCount = " << bundle.plugins.size() << ";\n";
    return out.str();
}

} // namespace mplv2
