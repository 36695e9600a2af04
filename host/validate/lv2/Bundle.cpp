/*
 * Reads an LV2 bundle folder into Lv2Bundle: each Turtle file is first parsed with serd so a
 * syntax error is named, then lilv loads the bundle and its facts are copied into plain structs.
 * readLv2Bundle drives it, calling readPlugin per plug-in of this bundle, which reads ports, their
 * annotations and presets in turn. One lilv world lives for the whole read; the Node and Nodes
 * wrappers free each lilv result they hold. Ports are sorted and checked for index problems here,
 * which are recorded in portProblems instead of thrown.
 */
#include "lv2/Bundle.h"

#include "runner/Check.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>
#include <serd/serd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <tuple>

namespace mpvalidate {

namespace {

constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* doapLicense = "http://usefulinc.com/ns/doap#license";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfsSeeAlso = "http://www.w3.org/2000/01/rdf-schema#seeAlso";

// The first parse error serd reports for one file.
SerdStatus keepFirstError(void* handle, const SerdError* error) {
    // handle is the std::string that requireParses passed in; once it holds a message, later
    // errors are dropped, so the first one is reported.
    auto* text = static_cast<std::string*>(handle);
    if (!text->empty()) {
        return SERD_SUCCESS;
    }
    char message[512];
    va_list args;
    // The va_list is copied before use so the one serd handed over is left unconsumed.
    va_copy(args, *error->args);
    std::vsnprintf(message, sizeof message, reinterpret_cast<const char*>(error->fmt), args);
    va_end(args);
    std::string line = message;
    // Trailing newlines and spaces are cut so the message fits on one report line.
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    *text = "line " + std::to_string(error->line) + ", column " + std::to_string(error->col) +
            ": " + line;
    return SERD_SUCCESS;
}

// Parses a Turtle file of the bundle and throws CheckFailure naming it and
// the first error when it does not parse.
void requireParses(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::string error;
    SerdReader* reader =
        serd_reader_new(SERD_TURTLE, &error, nullptr, nullptr, nullptr, nullptr, nullptr);
    serd_reader_set_error_sink(reader, keepFirstError, &error);
    const SerdStatus status =
        serd_reader_read_file(reader, reinterpret_cast<const uint8_t*>(file.c_str()));
    serd_reader_free(reader);
    // The file is named relative to the bundle folder, e.g. "presets/warm.ttl" rather than its
    // absolute path.
    const std::string shown = file.lexically_relative(folder).string();
    if (status != SERD_SUCCESS) {
        const std::string reason =
            error.empty() ? reinterpret_cast<const char*>(serd_strerror(status)) : error;
        throw CheckFailure(shown + " does not parse as Turtle: " + reason);
    }
}

struct WorldDeleter {
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};
struct NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
struct NodesDeleter {
    void operator()(LilvNodes* nodes) const { lilv_nodes_free(nodes); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;
using Nodes = std::unique_ptr<LilvNodes, NodesDeleter>;

// A URI node gives its URI; any other node gives its string form; null gives an empty string.
std::string text(const LilvNode* node) {
    if (node == nullptr) {
        return "";
    }
    if (lilv_node_is_uri(node)) {
        return lilv_node_as_uri(node);
    }
    const char* s = lilv_node_as_string(node);
    return s == nullptr ? "" : s;
}

std::vector<std::string> texts(const LilvNodes* nodes) {
    std::vector<std::string> out;
    LILV_FOREACH(nodes, i, nodes) {
        out.push_back(text(lilv_nodes_get(nodes, i)));
    }
    return out;
}

// Integers count as numbers as well as floats, so lv2:default 1 is read like 1.0.
bool isNumber(const LilvNode* node) {
    return node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node));
}

// The folders of LV2_PATH, or LV2's usual ones when it is not set.
std::vector<std::filesystem::path> lv2Path() {
    // Without LV2_PATH, the default with HOME=/home/u is /home/u/.lv2, then /usr/local/lib/lv2,
    // then /usr/lib/lv2; with no HOME the first entry becomes "/.lv2".
    const char* set = std::getenv("LV2_PATH");
    const char* home = std::getenv("HOME");
    const std::string path = set != nullptr ? set
                                            : std::string(home != nullptr ? home : "") +
                                                  "/.lv2:/usr/local/lib/lv2:/usr/lib/lv2";
    std::vector<std::filesystem::path> folders;
    std::stringstream stream(path);
    std::string item;
    while (std::getline(stream, item, ':')) {
        // A "~/" entry is expanded against HOME; empty entries, such as the one "a::b" yields
        // between its two colons, are skipped.
        if (item.rfind("~/", 0) == 0 && home != nullptr) {
            item = home + item.substr(1);
        }
        if (!item.empty()) {
            folders.emplace_back(item);
        }
    }
    return folders;
}

class World {
public:
    // Each World owns one lilv world; nodes it makes must be freed before it, which the Node and
    // Nodes wrappers in callers do when they leave scope first.
    World() : world(lilv_world_new()) {}

    LilvWorld* get() const { return world.get(); }
    Node uri(const std::string& text) const { return Node(lilv_new_uri(get(), text.c_str())); }
    Node fileUri(const std::filesystem::path& folder) const {
        // The trailing slash makes the file URI name the folder, the form lilv gives bundle URIs
        // in, so readLv2Bundle can compare them.
        const std::string path = folder.string() + "/";
        return Node(lilv_new_file_uri(get(), nullptr, path.c_str()));
    }
    // The first object of (subject, predicate), or null.
    Node get(const LilvNode* subject, const char* predicate) const {
        // The predicate node from uri() is a temporary, freed once the query returns.
        return Node(lilv_world_get(get(), subject, uri(predicate).get(), nullptr));
    }
    Nodes all(const LilvNode* subject, const char* predicate) const {
        return Nodes(lilv_world_find_nodes(get(), subject, uri(predicate).get(), nullptr));
    }
    bool ask(const LilvNode* subject, const char* predicate, const char* object) const {
        return lilv_world_ask(get(), subject, uri(predicate).get(), uri(object).get());
    }

private:
    std::unique_ptr<LilvWorld, WorldDeleter> world;
};

// The plug-in classes below lv2:Plugin that core.lv2 declares, when it is
// found in the LV2 path.
std::optional<std::vector<std::string>> loadCoreClasses(const World& world) {
    // The first folder of the LV2 path holding core.lv2/manifest.ttl wins.
    std::filesystem::path core;
    for (const auto& folder : lv2Path()) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(folder / "core.lv2" / "manifest.ttl", ignored)) {
            core = folder / "core.lv2";
            break;
        }
    }
    if (core.empty()) {
        return std::nullopt;
    }
    lilv_world_load_bundle(world.get(), world.fileUri(core).get());
    lilv_world_load_specifications(world.get());
    lilv_world_load_plugin_classes(world.get());
    const LilvPluginClasses* classes = lilv_world_get_plugin_classes(world.get());
    // Parent of each class, to walk up to lv2:Plugin.
    std::vector<std::pair<std::string, std::string>> parents;
    LILV_FOREACH(plugin_classes, i, classes) {
        const LilvPluginClass* c = lilv_plugin_classes_get(classes, i);
        parents.emplace_back(text(lilv_plugin_class_get_uri(c)),
                             text(lilv_plugin_class_get_parent_uri(c)));
    }
    std::vector<std::string> below;
    for (const auto& [name, parent] : parents) {
        std::string up = parent;
        // Walks from each class up through parents until lv2:Plugin; a parent not among the
        // classes ends the walk, and the step limit ends a loop of classes that are each other's
        // parent. A class whose parent is lv2:Plugin matches at step 0; lv2:Plugin itself matches
        // only if its own chain leads back to it.
        for (size_t steps = 0; steps <= parents.size() && !up.empty(); ++steps) {
            if (up == LV2_CORE__Plugin) {
                below.push_back(name);
                break;
            }
            const auto next = std::find_if(parents.begin(), parents.end(),
                                           [&](const auto& p) { return p.first == up; });
            up = next == parents.end() ? "" : next->second;
        }
    }
    return below;
}

// Only an integer literal counts: a float like 2.0 gives no value.
std::optional<int64_t> wholeNumber(const LilvNode* node) {
    if (node == nullptr || !lilv_node_is_int(node)) {
        return std::nullopt;
    }
    return lilv_node_as_int(node);
}

std::optional<float> numberOf(const LilvNode* node) {
    return isNumber(node) ? std::optional<float>(lilv_node_as_float(node)) : std::nullopt;
}

// A port's scale points, units and groups.
void readPortAnnotations(const World& world, const LilvNode* node, Lv2Port& port) {
    const Nodes points = world.all(node, LV2_CORE__scalePoint);
    LILV_FOREACH(nodes, i, points.get()) {
        const LilvNode* point = lilv_nodes_get(points.get(), i);
        // The point's value becomes nullopt when rdf:value is missing or not a number, which
        // checkScalePoints then reports.
        port.scalePoints.push_back(
            {text(world.get(point, rdfsLabel).get()), numberOf(world.get(point, rdfValue).get())});
    }
    const Nodes units = world.all(node, LV2_UNITS__unit);
    LILV_FOREACH(nodes, i, units.get()) {
        const LilvNode* unit = lilv_nodes_get(units.get(), i);
        Lv2Unit read;
        // A unit given as a URI or blank node is a resource; a literal keeps empty uri, label and
        // symbol.
        read.resource = lilv_node_is_uri(unit) || lilv_node_is_blank(unit);
        read.uri = lilv_node_is_uri(unit) ? lilv_node_as_uri(unit) : "";
        if (read.resource) {
            read.label = text(world.get(unit, rdfsLabel).get());
            // units:name stands in for a unit without rdfs:label.
            if (read.label.empty()) {
                read.label = text(world.get(unit, LV2_UNITS__name).get());
            }
            read.symbol = text(world.get(unit, LV2_UNITS__symbol).get());
        }
        port.units.push_back(std::move(read));
    }
    const Nodes groups = world.all(node, LV2_PORT_GROUPS__group);
    LILV_FOREACH(nodes, i, groups.get()) {
        const LilvNode* group = lilv_nodes_get(groups.get(), i);
        // Each group keeps its node text and every rdf:type it has, empty when the bundle declares
        // none.
        port.groups.push_back({text(group), texts(world.all(group, rdfType).get())});
    }
}

// The presets that apply to the plug-in, their files parsed first.
void readPresets(const World& world, const LilvPlugin* lilvPlugin,
                 const std::filesystem::path& folder, Lv2Plugin& plugin) {
    const Node presetClass = world.uri(LV2_PRESETS__Preset);
    // Presets are the resources of class pset:Preset related to the plug-in; each is loaded
    // separately below.
    const Nodes presets(lilv_plugin_get_related(lilvPlugin, presetClass.get()));
    LILV_FOREACH(nodes, i, presets.get()) {
        const LilvNode* node = lilv_nodes_get(presets.get(), i);
        // Files a preset points to by rdfs:seeAlso are parsed before lilv_world_load_resource
        // reads them, so a broken preset file is reported by name.
        for (const std::string& file : texts(world.all(node, rdfsSeeAlso).get())) {
            char* path = lilv_file_uri_parse(file.c_str(), nullptr);
            if (path != nullptr) {
                const std::filesystem::path parsed = path;
                lilv_free(path);
                requireParses(parsed, folder);
            }
        }
        lilv_world_load_resource(world.get(), node);
        Lv2Preset preset;
        preset.uri = text(node);
        preset.label = text(world.get(node, rdfsLabel).get());
        const Nodes ports = world.all(node, LV2_CORE__port);
        LILV_FOREACH(nodes, j, ports.get()) {
            const LilvNode* port = lilv_nodes_get(ports.get(), j);
            preset.values.push_back({text(world.get(port, LV2_CORE__symbol).get()),
                                     numberOf(world.get(port, LV2_PRESETS__value).get())});
        }
        plugin.presets.push_back(std::move(preset));
    }
}

// One port as the Turtle gives it, before its index is checked.
struct PortEntry {
    Lv2Port port;
    // Kept as the raw node so readPorts can tell a missing index from one that is not a whole
    // number from 0.
    Node index; // lv2:index as given, or null
};

PortEntry readPort(const World& world, const LilvNode* node) {
    PortEntry entry;
    Lv2Port& port = entry.port;
    port.symbol = text(world.get(node, LV2_CORE__symbol).get());
    port.name = text(world.get(node, LV2_CORE__name).get());
    entry.index = world.get(node, LV2_CORE__index);
    if (entry.index != nullptr && lilv_node_is_int(entry.index.get()) &&
        lilv_node_as_int(entry.index.get()) >= 0) {
        // Only a non-negative integer index is copied into the port; any other index is left for
        // readPorts to report.
        port.index = static_cast<uint32_t>(lilv_node_as_int(entry.index.get()));
    }
    for (const std::string& type : texts(world.all(node, rdfType).get())) {
        // InputPort and OutputPort set direction flags; any other type goes into classes, and
        // Audio, Control or CV also sets type, the last of them in the list winning.
        if (type == LV2_CORE__InputPort) {
            port.input = true;
        } else if (type == LV2_CORE__OutputPort) {
            port.output = true;
        } else {
            port.classes.push_back(type);
            if (type == LV2_CORE__AudioPort) {
                port.type = Lv2PortType::Audio;
            } else if (type == LV2_CORE__ControlPort) {
                port.type = Lv2PortType::Control;
            } else if (type == LV2_CORE__CVPort) {
                port.type = Lv2PortType::CV;
            }
        }
    }
    // Reads one numeric property: missing gives nullopt; present but not a number gives nullopt
    // too and records the property's name in notNumbers.
    const auto number = [&](const char* predicate, const char* name) -> std::optional<float> {
        const Node value = world.get(node, predicate);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!isNumber(value.get())) {
            port.notNumbers.push_back(name);
            return std::nullopt;
        }
        return lilv_node_as_float(value.get());
    };
    port.minimum = number(LV2_CORE__minimum, "lv2:minimum");
    port.defaultValue = number(LV2_CORE__default, "lv2:default");
    port.maximum = number(LV2_CORE__maximum, "lv2:maximum");
    port.integer = world.ask(node, LV2_CORE__portProperty, LV2_CORE__integer);
    port.toggled = world.ask(node, LV2_CORE__portProperty, LV2_CORE__toggled);
    port.optional = world.ask(node, LV2_CORE__portProperty, LV2_CORE__connectionOptional);
    readPortAnnotations(world, node, port);
    return entry;
}

bool hasValidIndex(const PortEntry& entry) {
    return entry.index != nullptr && lilv_node_is_int(entry.index.get()) &&
           lilv_node_as_int(entry.index.get()) >= 0;
}

void readPorts(const World& world, const LilvNode* pluginNode, Lv2Plugin& plugin) {
    const Nodes portNodes = world.all(pluginNode, LV2_CORE__port);
    std::vector<PortEntry> entries;
    LILV_FOREACH(nodes, i, portNodes.get()) {
        entries.push_back(readPort(world, lilv_nodes_get(portNodes.get(), i)));
    }
    // lilv lists a plug-in's port nodes in no order of the file's (blank
    // nodes go by where they lie in memory, which moves with the bundle's
    // path), so the ports are taken in index order, then by symbol and name:
    // of two ports sharing an index the same one is named every time.
    // (Ports without a usable index come last, by symbol and name.)
    const auto key = [](const PortEntry& e) {
        // false sorts before true, so ports with a usable index come first; the strings are held
        // by reference while sorting.
        return std::tuple<bool, uint32_t, const std::string&, const std::string&>(
            !hasValidIndex(e), e.port.index, e.port.symbol, e.port.name);
    };
    std::sort(entries.begin(), entries.end(),
              [&](const PortEntry& a, const PortEntry& b) { return key(a) < key(b); });
    for (PortEntry& entry : entries) {
        Lv2Port& port = entry.port;
        const std::string named = port.symbol.empty() ? "a port" : "port `" + port.symbol + "`";
        // Ports with a missing or invalid index are left out of plugin.ports and only reported.
        if (entry.index == nullptr) {
            plugin.portProblems.push_back(named + " has no lv2:index");
            continue;
        }
        if (!hasValidIndex(entry)) {
            plugin.portProblems.push_back(named + " has the index " + text(entry.index.get()) +
                                          ", which is not a whole number from 0");
            continue;
        }
        const auto same = std::find_if(plugin.ports.begin(), plugin.ports.end(),
                                       [&](const Lv2Port& p) { return p.index == port.index; });
        // Of two ports sharing an index, the first in sorted order is kept and the other reported
        // against it.
        if (same != plugin.ports.end()) {
            plugin.portProblems.push_back(named + " has the index " + std::to_string(port.index) +
                                          " of " + portText(*same));
            continue;
        }
        // portCount is one past the highest kept index: indices 0, 1 and 3 give 4, even though 2
        // is absent.
        plugin.portCount = std::max(plugin.portCount, port.index + 1);
        plugin.ports.push_back(std::move(port));
    }
}

Lv2Plugin readPlugin(const World& world, const LilvPlugin* lilvPlugin,
                     const std::filesystem::path& folder) {
    Lv2Plugin plugin;
    const LilvNode* node = lilv_plugin_get_uri(lilvPlugin);
    plugin.uri = text(node);
    // The plug-in's data files, before lilv reads them: one that does not
    // parse is named here rather than leaving its facts silently missing.
    const LilvNodes* data = lilv_plugin_get_data_uris(lilvPlugin);
    LILV_FOREACH(nodes, i, data) {
        char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_nodes_get(data, i)), nullptr);
        if (path != nullptr) {
            const std::filesystem::path file = path;
            lilv_free(path);
            requireParses(file, folder);
        }
    }
    // lilv_plugin_verify is called only after every data file has parsed.
    plugin.verified = lilv_plugin_verify(lilvPlugin);
    const Node name(lilv_plugin_get_name(lilvPlugin));
    plugin.name = text(name.get());
    plugin.license = text(world.get(node, doapLicense).get());
    plugin.minorVersion = wholeNumber(world.get(node, LV2_CORE__minorVersion).get());
    plugin.microVersion = wholeNumber(world.get(node, LV2_CORE__microVersion).get());
    plugin.types = texts(world.all(node, rdfType).get());
    plugin.requiredFeatures = texts(world.all(node, LV2_CORE__requiredFeature).get());
    plugin.optionalFeatures = texts(world.all(node, LV2_CORE__optionalFeature).get());
    plugin.extensionData = texts(world.all(node, LV2_CORE__extensionData).get());
    const LilvNode* library = lilv_plugin_get_library_uri(lilvPlugin);
    if (library != nullptr && lilv_node_is_uri(library)) {
        // The binary path stays empty unless the library URI parses as a file URI.
        char* path = lilv_file_uri_parse(lilv_node_as_uri(library), nullptr);
        if (path != nullptr) {
            plugin.binary = path;
            lilv_free(path);
        }
    }
    readPorts(world, node, plugin);
    readPresets(world, lilvPlugin, folder, plugin);
    return plugin;
}

} // namespace

// The default, else the minimum, else 0: with no default and minimum -12, it is -12.
float Lv2Port::startValue() const {
    return defaultValue ? *defaultValue : minimum ? *minimum : 0.0f;
}

// The port with this lv2:index, by linear search; null when no kept port has it.
const Lv2Port* Lv2Plugin::port(uint32_t index) const {
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [index](const Lv2Port& p) { return p.index == index; });
    return found == ports.end() ? nullptr : &*found;
}

Lv2Bundle readLv2Bundle(const std::filesystem::path& given) {
    std::error_code error;
    // The path is made absolute and normal; "/x/b.lv2/" normalizes with an empty filename, so
    // parent_path gives "/x/b.lv2" and later paths carry no doubled separator.
    const std::filesystem::path folder = std::filesystem::absolute(given, error).lexically_normal();
    const std::filesystem::path trimmed =
        folder.has_filename() ? folder : folder.parent_path(); // no trailing separator
    if (!std::filesystem::is_directory(trimmed, error)) {
        throw CheckFailure(quotedPath(given) +
                           " is not a folder: an LV2 bundle is a folder holding manifest.ttl");
    }
    const std::filesystem::path manifest = trimmed / "manifest.ttl";
    if (!std::filesystem::is_regular_file(manifest, error)) {
        throw CheckFailure(quotedPath(given) + " holds no manifest.ttl");
    }
    // manifest.ttl is parsed before lilv loads anything, so a broken manifest fails here by name.
    requireParses(manifest, trimmed);

    Lv2Bundle bundle;
    bundle.folder = trimmed;
    World world;
    // Core classes are loaded into the same world before the bundle, so the bundle's plug-ins sit
    // beside core.lv2's facts.
    bundle.knownClasses = loadCoreClasses(world);
    const Node bundleUri = world.fileUri(trimmed);
    lilv_world_load_bundle(world.get(), bundleUri.get());
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world.get());
    LILV_FOREACH(plugins, i, plugins) {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
        // The world may hold plug-ins from other bundles; only those whose bundle URI matches this
        // folder are read.
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), bundleUri.get())) {
            bundle.plugins.push_back(readPlugin(world, plugin, trimmed));
        }
    }
    require(!bundle.plugins.empty(),
            quotedPath(given) + " describes no plug-in (no lv2:Plugin in its manifest.ttl)");
    return bundle;
}

std::string quotedPath(const std::filesystem::path& path) {
    // Wraps the path in single quotes as is, without escaping any quote inside it.
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

std::string quotedUri(const Lv2Plugin& plugin) {
    return "<" + plugin.uri + ">";
}

std::string portText(const Lv2Port& port) {
    // A port without a symbol is named by its index instead.
    return port.symbol.empty() ? "port " + std::to_string(port.index)
                               : "port `" + port.symbol + "`";
}

} // namespace mpvalidate
