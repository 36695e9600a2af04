// The generator: what the facts may say and the one message for each thing
// they may not, the default URI and symbols, and Turtle that lilv reads back
// as written (escaped texts, numbers in the C locale).
#include "Lv2Generator.h"
#include "HostError.h"
#include "Lv2Files.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Pin 3 is listed first, so the table test can show that ports are reordered by ascending id. Pins
// 0, 1 and 2 are control inputs of float, int and bool type. Pin 3 is the only audio pin and pin 4
// is a control output.
constexpr const char* twoPinXml = R"(<?xml version="1.0"?>
<PluginList>
  <Plugin id="Test Kind" name="Test" category="Test">
    <Audio>
      <Pin id="3" name="Out" direction="out" datatype="float" rate="audio" />
      <Pin id="0" name="Level" direction="in" datatype="float" />
      <Pin id="1" name="Steps" direction="in" datatype="int" />
      <Pin id="2" name="On" direction="in" datatype="bool" />
      <Pin id="4" name="Peak" direction="out" datatype="float" />
    </Audio>
  </Plugin>
</PluginList>)";

// Builds facts for module "Test Kind". Module-level facts go before "pins", and a comma is added
// only when some are given. For example, factsWith("\"0\": {}", "\"uri\": \"urn:x\"") gives
// {"modules": {"Test Kind": {"uri": "urn:x", "pins": {"0": {}}}}}.
std::string factsWith(const std::string& pins, const std::string& module = "") {
    return R"({"modules": {"Test Kind": {)" + module + (module.empty() ? "" : ", ") +
           R"("pins": {)" + pins + "}}}}";
}

// This alone is accepted, as the URI test with valid schemes shows. Only the float and int control
// inputs need a range and a default. The bool input and the outputs need no facts.
const std::string goodPins = R"("0": {"minimum": -1, "maximum": 1, "default": 0.5},
                                "1": {"minimum": 0, "maximum": 8, "default": 2})";

// goodPins with more facts for pin 1 "Steps" (int, 0 to 8).
std::string steps(const std::string& more) {
    // Matches goodPins but leaves pin 1's object open after a comma. So more must be one or more
    // facts with no leading comma, and this function closes the object.
    return R"("0": {"minimum": -1, "maximum": 1, "default": 0.5},
              "1": {"minimum": 0, "maximum": 8, "default": 2, )" +
           more + "}";
}

// A module-level fact declaring group "pair" of type StereoGroup. It is meant for factsWith's
// second argument.
const std::string stereo = R"("groups": {"pair": {"name": "Pair", "type": "StereoGroup"}})";

// Returns the HostError text, or "(accepted)" when the bundle is generated. Any other exception
// escapes and fails the calling test. "Test" is the library name that default URIs are built from,
// as in urn:mpmodule:Test:... below.
std::string refusal(const std::string& xml, const std::string& facts) {
    try {
        mplv2::generateLv2Bundle(xml, facts, "Test");
    } catch (const mphost::HostError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(Lv2Generator, BadFactsAreRefusedNamingThePinAndTheFact) {
    struct Case {
        const char* what;
        std::string facts;
        std::string message; // a part of the one message
    };
    // An empty facts string counts as no facts at all, so it fails on the first required fact,
    // while a truncated JSON text fails as not JSON. Pin ids are object keys, so "Out" is reported
    // just like the unknown id 7. Preset names "10 ms" and "10-ms" map to the same URI part 10_ms,
    // and the second one is the one reported.
    const std::vector<Case> cases = {
        {"no facts at all", "", "pin 0 \"Level\": minimum is missing"},
        {"a missing default",
         factsWith(
             R"("0": {"minimum": 0, "maximum": 1}, "1": {"minimum": 0, "maximum": 8, "default": 2})"),
         "pin 0 \"Level\": default is missing"},
        {"minimum above maximum",
         factsWith(
             R"("0": {"minimum": 2, "maximum": 1, "default": 1}, "1": {"minimum": 0, "maximum": 8, "default": 2})"),
         "pin 0 \"Level\": minimum 2 is above maximum 1"},
        {"default outside the range",
         factsWith(
             R"("0": {"minimum": 0, "maximum": 1, "default": 1.5}, "1": {"minimum": 0, "maximum": 8, "default": 2})"),
         "pin 0 \"Level\": default 1.5 is outside minimum 0 to maximum 1"},
        {"a fraction on an int pin",
         factsWith(
             R"("0": {"minimum": 0, "maximum": 1, "default": 0}, "1": {"minimum": 0, "maximum": 8, "default": 2.5})"),
         "pin 1 \"Steps\": default 2.5 of an int pin is not a whole number"},
        {"a bool default other than 0 or 1", factsWith(goodPins + R"(, "2": {"default": 2})"),
         "pin 2 \"On\": default 2 of a bool pin is neither 0 nor 1"},
        {"cv on a control pin", factsWith(goodPins + R"(, "4": {"cv": true})"),
         "pin 4 \"Peak\": cv is given, but the pin is not audio-rate"},
        {"a range on an output", factsWith(goodPins + R"(, "3": {"maximum": 1})"),
         "pin 3 \"Out\": maximum is given, but only a control input has one"},
        {"an unknown pin id", factsWith(goodPins + R"(, "7": {"cv": true})"),
         "pin 7: the description has no pin with this id"},
        {"a pin id that is not a number", factsWith(goodPins + R"(, "Out": {"cv": true})"),
         "pin Out: the description has no pin with this id"},
        {"a shared symbol", factsWith(goodPins + R"(, "2": {"symbol": "level"})"),
         "pin 2 \"On\": symbol \"level\" is also pin 0's"},
        {"a symbol that is not a C identifier", factsWith(goodPins + R"(, "2": {"symbol": "2on"})"),
         "pin 2 \"On\": symbol \"2on\" is not a C identifier"},
        {"a URI without a scheme", factsWith(goodPins, R"("uri": "just-a-name")"),
         "module \"Test Kind\": uri \"just-a-name\" has no scheme"},
        {"a URI with a space", factsWith(goodPins, R"("uri": "urn:a b")"),
         "module \"Test Kind\": uri \"urn:a b\" holds a space"},
        {"an unknown class", factsWith(goodPins, R"("class": "lv2:Plugin")"),
         "class \"lv2:Plugin\" is not a plug-in class of LV2"},
        {"an unknown module", R"({"modules": {"Other": {}}})",
         "module \"Other\": the description has no such module"},
        {"a misspelt fact", factsWith(R"("0": {"minimun": 0})"),
         "pin 0: has the unknown fact \"minimun\""},
        {"a value of the wrong type", factsWith(R"("0": {"minimum": "0"})"),
         "pin 0: minimum is not a number"},
        {"not JSON", "{\"modules\": ", "LV2 facts: not JSON"},
        {"a comment that is not a string", factsWith(goodPins, R"("comment": 1)"),
         "module \"Test Kind\": comment is not a string"},
        {"an unknown unit", factsWith(goodPins + R"(, "4": {"unit": "volt"})"),
         "pin 4 \"Peak\": unit \"volt\" is not a unit of LV2"},
        {"a unit of one's own without a symbol",
         factsWith(goodPins + R"(, "4": {"unit": {"label": "volt"}})"),
         "pin 4, unit: a unit of one's own needs a label and a symbol"},
        {"scale points on a float pin",
         factsWith(R"("0": {"minimum": -1, "maximum": 1, "default": 0, "scalePoints": {"0": "Mid"}},
                      "1": {"minimum": 0, "maximum": 8, "default": 2})"),
         "pin 0 \"Level\": scalePoints are given, but only an int or bool control pin"},
        {"a scale point outside the range", factsWith(steps(R"("scalePoints": {"9": "Nine"})")),
         "pin 1 \"Steps\": scale point 9 is outside minimum 0 to maximum 8"},
        {"a scale point that is a fraction", factsWith(steps(R"("scalePoints": {"1.5": "Half"})")),
         "pin 1 \"Steps\": scale point 1.5 is not a whole number"},
        {"a scale point that is no number", factsWith(steps(R"("scalePoints": {"one": "One"})")),
         "pin 1 \"Steps\": scale point \"one\" is not a number"},
        {"a scale point of a bool pin other than 0 or 1",
         factsWith(goodPins + R"(, "2": {"scalePoints": {"2": "Both"}})"),
         "pin 2 \"On\": scale point 2 is neither 0 nor 1"},
        {"one label for two values", factsWith(steps(R"("scalePoints": {"1": "Few", "2": "Few"})")),
         "pin 1 \"Steps\": scale point label \"Few\" is given to two values"},
        {"one value twice", factsWith(steps(R"("scalePoints": {"1": "One", "1.0": "Uno"})")),
         "pin 1 \"Steps\": scale point 1.0 is given twice"},
        {"an empty label", factsWith(steps(R"("scalePoints": {"1": ""})")),
         "pin 1 \"Steps\": scale point 1 has an empty label"},
        {"logarithmic on an int pin", factsWith(steps(R"("logarithmic": true)")),
         "pin 1 \"Steps\": logarithmic is given, but only a float control input"},
        {"logarithmic over a range that holds 0",
         factsWith(R"("0": {"minimum": -1, "maximum": 1, "default": 0, "logarithmic": true},
                      "1": {"minimum": 0, "maximum": 8, "default": 2})"),
         "pin 0 \"Level\": logarithmic is given, but the range -1 to 1 holds 0"},
        {"logarithmic over a range from 0",
         factsWith(R"("0": {"minimum": 0, "maximum": 1, "default": 0, "logarithmic": true},
                      "1": {"minimum": 0, "maximum": 8, "default": 2})"),
         "pin 0 \"Level\": logarithmic is given, but the range 0 to 1 holds 0"},
        {"an unknown group", factsWith(goodPins + R"(, "3": {"group": "pair"})"),
         "pin 3 \"Out\": group \"pair\" is not one of the module's groups"},
        {"a group of an unknown type",
         factsWith(goodPins, R"("groups": {"pair": {"name": "Pair", "type": "Stereo"}})"),
         "group \"pair\": type \"Stereo\" is not a group type"},
        {"a group without a name", factsWith(goodPins, R"("groups": {"pair": {}})"),
         "group \"pair\": has no name"},
        {"a group whose symbol is a pin's",
         factsWith(goodPins, R"("groups": {"peak": {"name": "Peak"}})"),
         "group \"peak\": its symbol is also pin 4's"},
        {"a group without pins", factsWith(goodPins, stereo), "group \"pair\": no pin is in it"},
        {"a group with an input and an output",
         factsWith(goodPins + R"(, "2": {"group": "pair", "channel": "left"},
                                 "3": {"group": "pair", "channel": "right"})",
                   stereo),
         "pin 3 \"Out\": group \"pair\" would hold inputs and outputs"},
        {"a channel the group's type lacks",
         factsWith(goodPins + R"(, "3": {"group": "pair", "channel": "center"})", stereo),
         "pin 3 \"Out\": channel \"center\" is not one of a StereoGroup's (left, right)"},
        {"a channel twice",
         factsWith(goodPins + R"(, "3": {"group": "pair", "channel": "left"},
                                 "4": {"group": "pair", "channel": "left"})",
                   stereo),
         "pin 4 \"Peak\": channel left of group \"pair\" is another pin's too"},
        {"a channel missing",
         factsWith(goodPins + R"(, "3": {"group": "pair", "channel": "left"})", stereo),
         "group \"pair\": no pin is its right channel"},
        {"a channel without a group", factsWith(goodPins + R"(, "3": {"channel": "left"})"),
         "pin 3 \"Out\": channel is given without a group"},
        {"a preset value outside the range",
         factsWith(goodPins, R"("presets": {"Loud": {"0": 2}})"),
         "preset \"Loud\", pin 0 \"Level\": value 2 is outside minimum -1 to maximum 1"},
        {"a preset value of an int pin that is a fraction",
         factsWith(goodPins, R"("presets": {"Some": {"1": 2.5}})"),
         "preset \"Some\", pin 1 \"Steps\": value 2.5 is not a whole number"},
        {"a preset value for an output", factsWith(goodPins, R"("presets": {"P": {"4": 1}})"),
         "preset \"P\", pin 4 \"Peak\": only a control input takes a preset's value"},
        {"a preset value for an unknown pin", factsWith(goodPins, R"("presets": {"P": {"9": 1}})"),
         "preset \"P\", pin 9: the description has no pin with this id"},
        {"two presets whose URIs would be the same",
         factsWith(goodPins, R"("presets": {"10 ms": {"0": 0}, "10-ms": {"0": 1}})"),
         "preset \"10-ms\": its URI urn:mpmodule:Test:Test_Kind:preset:10_ms is also preset "
         "\"10 ms\"'s"},
        {"a preset that sets nothing", factsWith(goodPins, R"("presets": {"P": {}})"),
         "preset \"P\": sets no pin"},
        {"a preset value that is not a number",
         factsWith(goodPins, R"("presets": {"P": {"0": "high"}})"),
         "preset \"P\": the value of pin 0 is not a finite number"},
    };
    // Each case only checks that its fragment appears in the refusal. refusal is called a second
    // time just to print the full text when the check fails.
    for (const Case& c : cases) {
        EXPECT_NE(refusal(twoPinXml, c.facts).find(c.message), std::string::npos)
            << c.what << ": " << refusal(twoPinXml, c.facts);
    }
}

// An int pin's range reaches exactly to the largest whole numbers a port's
// float holds one by one, both ends included.
TEST(Lv2Generator, IntRangeEndsAreAcceptedAndNothingPastThem) {
    // Pin 0 stays valid, so only pin 1's range and default vary here.
    const auto steps = [](const std::string& range) {
        return factsWith(R"("0": {"minimum": 0, "maximum": 1, "default": 0}, "1": )" + range);
    };
    // 16777216 is 2^24. A float's 24-bit significand holds every whole number up to that size
    // exactly, but not 16777217. So both ends of -2^24 to 2^24 are accepted.
    EXPECT_EQ(refusal(twoPinXml,
                      steps(R"({"minimum": -16777216, "maximum": 16777216, "default": 16777216})")),
              "(accepted)");
    EXPECT_EQ(
        refusal(twoPinXml, steps(R"({"minimum": -16777216, "maximum": 0, "default": -16777216})")),
        "(accepted)");
    // One past either end is refused with the same message as a fraction on an int pin.
    for (const char* range : {R"({"minimum": 0, "maximum": 16777217, "default": 0})",
                              R"({"minimum": -16777217, "maximum": 0, "default": 0})"}) {
        EXPECT_NE(refusal(twoPinXml, steps(range)).find("of an int pin is not a whole number"),
                  std::string::npos)
            << range;
    }
}

// A URI's scheme is a letter, then letters, digits, '+', '-' or '.', and
// something follows the colon.
TEST(Lv2Generator, UriSchemesTakeLettersDigitsPlusMinusAndDot) {
    // Each URI is set as the module's uri on otherwise good facts, and true means the bundle is
    // generated. "9a" and "+a" start with a non-letter, "a_b" holds an underscore, ":x" has an
    // empty scheme, and "urn:" has nothing after the colon.
    const std::vector<std::pair<std::string, bool>> uris = {
        {"urn:x", true}, {"svn+ssh://host/x", true},
        {"x-y:z", true}, {"a.b:c", true},
        {"Z9:x", true},  {"9a:x", false},
        {"+a:x", false}, {"a_b:x", false},
        {":x", false},   {"urn:", false}};
    for (const auto& [uri, accepted] : uris) {
        const std::string result =
            refusal(twoPinXml, factsWith(goodPins, R"("uri": ")" + uri + "\""));
        EXPECT_EQ(result == "(accepted)", accepted) << uri << ": " << result;
    }
}

// A string control input has no LV2 port type and is refused by pin. A PluginList with no Plugin
// is refused as having no module.
TEST(Lv2Generator, ControlPinsOfOtherDatatypesAndEmptyDescriptionsAreRefused) {
    const std::string text = R"(<PluginList><Plugin id="K"><Audio>
        <Pin id="0" name="Name" direction="in" datatype="string" /></Audio></Plugin></PluginList>)";
    EXPECT_NE(refusal(text, "").find("pin 0 \"Name\": its datatype \"string\" has no LV2 port"),
              std::string::npos);
    EXPECT_NE(refusal("<PluginList/>", "").find("no module"), std::string::npos);
}

TEST(Lv2Generator, DefaultUriAndSymbolsAreStableAndValid) {
    // The module id is percent-encoded into the URI. A space becomes %20, '/' and ':' are escaped
    // too, and each non-ASCII byte is encoded on its own, so the id cannot change the URI's
    // structure.
    EXPECT_EQ(mplv2::defaultPluginUri("Quorvale", "Tarnwick Quorvale"),
              "urn:mpmodule:Quorvale:Tarnwick%20Quorvale");
    EXPECT_EQ(mplv2::defaultPluginUri("Lib", "a/b:c\xC3\xA9"), "urn:mpmodule:Lib:a%2Fb%3Ac%C3%A9");
    // Names are lowercased. A run of other characters becomes one underscore, and runs at either
    // end are dropped. A leading digit gets an underscore in front. A name with nothing left
    // becomes pin_ followed by the id. For example, "Time (Floats)" becomes time_floats, and the
    // two non-ASCII bytes in "Gain..." become one underscore.
    const std::vector<std::pair<std::string, std::string>> symbols = {
        {"Time (Floats)", "time_floats"},
        {"  Left  ", "left"},
        {"3 dB", "_3_db"},
        {"0 dB", "_0_db"},
        {"Gain\xC3\xA9x", "gain_x"},
        {"---", "pin_7"},
        {"", "pin_7"},
        {"A_B", "a_b"}};
    for (const auto& [name, symbol] : symbols) {
        EXPECT_EQ(mplv2::symbolFromName(name, 7), symbol) << name;
    }
    // A negative id is written with m for the minus sign, since '-' cannot appear in a C
    // identifier.
    EXPECT_EQ(mplv2::symbolFromName("", -2), "pin_m2");
}

// Texts that need escaping and numbers that need care, written and read back
// through lilv: the name, the port names and the ranges arrive as written.
TEST(Lv2Generator, TurtleReadsBackThroughLilvAsWritten) {
    // The module name holds a backslash, quotes, a newline reference and a non-ASCII character
    // reference. The port name holds a tab reference. Each of these needs escaping in Turtle.
    const std::string xml = R"(<?xml version="1.0"?>
<PluginList>
  <Plugin id="Odd &quot;Kind&quot;" name="Back\slash &quot;quoted&quot; &#10;line &#233;">
    <Audio>
      <Pin id="0" name="Tab&#9;here" direction="in" datatype="float" />
      <Pin id="1" name="Out" direction="out" datatype="float" rate="audio" />
    </Audio>
  </Plugin>
</PluginList>)";
    // The module key is the id after XML decoding, written with JSON escapes for its quotes. The
    // range uses an exponent and decimals that a float does not hold exactly, so a
    // locale-dependent or rounded writer would not read back equal.
    const std::string facts = R"({"modules": {"Odd \"Kind\"": {"pins": {
        "0": {"minimum": -1e-7, "maximum": 123456.789, "default": 0.1}, "1": {"cv": true}}}}})";
    // "Odd" names the library, which gives the file names and the urn:mpmodule:Odd prefix checked
    // below.
    const mplv2::Lv2Bundle bundle = mplv2::generateLv2Bundle(xml, facts, "Odd");

    // A folder per process id keeps concurrent runs of this test from sharing files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lv2-generator-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Odd.lv2");
    std::ofstream(folder / "Odd.lv2" / "manifest.ttl") << mplv2::manifestTurtle(bundle);
    std::ofstream(folder / "Odd.lv2" / "Odd.ttl") << mplv2::pluginTurtle(bundle);

    LilvWorld* world = lilv_world_new();
    // The trailing slash makes this a directory URI, which lilv needs to resolve manifest.ttl
    // inside the bundle.
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, (folder / "Odd.lv2/").c_str());
    lilv_world_load_bundle(world, bundleUri);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    ASSERT_EQ(lilv_plugins_size(plugins), 1u);
    const LilvPlugin* plugin = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
    // The quotes in the id come back percent-encoded as %22.
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin)),
                 "urn:mpmodule:Odd:Odd%20%22Kind%22");
    LilvNode* name = lilv_plugin_get_name(plugin);
    // lilv undoes the Turtle escapes, so the backslash, quotes, newline and UTF-8 return as they
    // were in the decoded XML.
    EXPECT_STREQ(lilv_node_as_string(name), "Back\\slash \"quoted\" \nline \xC3\xA9");
    lilv_node_free(name);
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), 2u);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, 0);
    LilvNode* portName = lilv_port_get_name(plugin, port);
    EXPECT_STREQ(lilv_node_as_string(portName), "Tab\there");
    lilv_node_free(portName);
    LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
    lilv_port_get_range(plugin, port, &defaultValue, &minimum, &maximum);
    ASSERT_NE(minimum, nullptr);
    // The check compares floats: the decimal text in the Turtle file must parse back to the same
    // float as the literal.
    EXPECT_EQ(lilv_node_as_float(minimum), -1e-7f);
    EXPECT_EQ(lilv_node_as_float(maximum), 123456.789f);
    EXPECT_EQ(lilv_node_as_float(defaultValue), 0.1f);
    lilv_node_free(defaultValue);
    lilv_node_free(minimum);
    lilv_node_free(maximum);
    LilvNode* cv = lilv_new_uri(world, LILV_URI_CV_PORT);
    // The cv fact on audio output 1 makes that port a CVPort.
    EXPECT_TRUE(lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, 1), cv));
    lilv_node_free(cv);
    lilv_node_free(bundleUri);
    lilv_world_free(world);
    std::filesystem::remove_all(folder);
}

// A bundle's files written into a scratch folder and loaded into a lilv
// world, removed again at the end.
class LoadedBundle {
public:
    // folder_ is <temp>/lv2-facts-<pid>/<library>.lv2, and the destructor removes its parent.
    // folder_ is declared before world_, so it is set first, as this list expects.
    explicit LoadedBundle(const mplv2::Lv2Bundle& bundle)
        : folder_(std::filesystem::temp_directory_path() /
                  ("lv2-facts-" + std::to_string(getpid()) + "/" + bundle.library + ".lv2")),
          world_(lilv_world_new()) {
        std::filesystem::create_directories(folder_);
        std::ofstream(folder_ / "manifest.ttl") << mplv2::manifestTurtle(bundle);
        std::ofstream(folder_ / (bundle.library + ".ttl")) << mplv2::pluginTurtle(bundle);
        // The presets file is written only for a bundle that has presets, under the name
        // presetsFileName gives.
        if (bundle.hasPresets()) {
            std::ofstream(folder_ / mplv2::presetsFileName()) << mplv2::presetsTurtle(bundle);
        }
        // The trailing slash makes this a directory URI for lilv, as in the test above.
        LilvNode* uri = lilv_new_file_uri(world_, nullptr, (folder_.string() + "/").c_str());
        lilv_world_load_bundle(world_, uri);
        lilv_node_free(uri);
        // lilv reads a plug-in's data file when first asked about it.
        if (plugin() != nullptr) {
            lilv_node_free(lilv_plugin_get_name(plugin()));
        }
    }
    ~LoadedBundle() {
        // The nodes made by uri() belong to world_, so they are freed while it still exists.
        nodes_.clear(); // before the world they belong to
        lilv_world_free(world_);
        std::filesystem::remove_all(folder_.parent_path());
    }
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    LilvWorld* world() const { return world_; }
    // Looked up on each call. Null unless the world holds exactly one plug-in.
    const LilvPlugin* plugin() const {
        const LilvPlugins* plugins = lilv_world_get_all_plugins(world_);
        return lilv_plugins_size(plugins) == 1
                   ? lilv_plugins_get(plugins, lilv_plugins_begin(plugins))
                   : nullptr;
    }
    // A node for a URI, freed with the world's other nodes at the end.
    const LilvNode* uri(const std::string& text) {
        // Each call makes a new node, even for repeated text. All of them live until the
        // destructor, so the returned pointer stays valid for the whole test.
        nodes_.emplace_back(lilv_new_uri(world_, text.c_str()), lilv_node_free);
        return nodes_.back().get();
    }
    // The one value of subject's property as text; "" without one.
    std::string value(const LilvNode* subject, const std::string& property) {
        // A null object asks for any value of the property. The returned node belongs to the
        // caller, so it is freed here once its text is copied.
        LilvNode* found = lilv_world_get(world_, subject, uri(property), nullptr);
        std::string text = found ? lilv_node_as_string(found) : "";
        lilv_node_free(found);
        return text;
    }
    std::string portValue(uint32_t index, const std::string& property) {
        LilvNodes* found = lilv_port_get_value(
            plugin(), lilv_plugin_get_port_by_index(plugin(), index), uri(property));
        // An empty string covers both a missing property and one with more than one value.
        std::string text = found && lilv_nodes_size(found) == 1
                               ? lilv_node_as_string(lilv_nodes_get_first(found))
                               : "";
        lilv_nodes_free(found);
        return text;
    }
    bool portHas(uint32_t index, const std::string& property) {
        return lilv_port_has_property(plugin(), lilv_plugin_get_port_by_index(plugin(), index),
                                      uri(property));
    }

private:
    std::filesystem::path folder_;
    LilvWorld* world_;
    // Each pointer frees its node with lilv_node_free, which is passed in by uri().
    std::vector<std::unique_ptr<LilvNode, void (*)(LilvNode*)>> nodes_;
};

// The vocabularies the generated Turtle is checked against: LV2 core, units, port groups, RDF
// Schema, and the full rdf:type URI.
constexpr const char* lv2Ns = "http://lv2plug.in/ns/lv2core#";
constexpr const char* unitsNs = "http://lv2plug.in/ns/extensions/units#";
constexpr const char* groupsNs = "http://lv2plug.in/ns/ext/port-groups#";
constexpr const char* rdfsNs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// Port values of a preset as lilv hands them over, by symbol; a value of a
// type other than an atom Float or Int is -1.
struct PresetValues {
    // Points at the vector the URID map below fills, so a type URID from lilv can be turned back
    // into its URI.
    const std::vector<std::string>* urids; // URID i + 1 is urids[i]
    std::map<std::string, float> values;
};

// The descriptive facts as an LV2 host reads them through lilv: the class
// from the category, comments, units (LV2's and one's own), scale points with
// an enumeration only where every value has a label, logarithmic, a stereo
// group with its channels, and presets with their values.
TEST(Lv2Generator, DescriptiveFactsReadBackThroughLilv) {
    // Pins 3 and 4 are audio outputs that form the stereo group. Pin 5 is an int input whose scale
    // points cover only part of its range.
    const std::string xml = R"(<PluginList>
  <Plugin id="Facts" name="Facts" category="Effects/Conversion"><Audio>
    <Pin id="0" name="Time" direction="in" datatype="float" />
    <Pin id="1" name="Mode" direction="in" datatype="int" />
    <Pin id="2" name="On" direction="in" datatype="bool" />
    <Pin id="3" name="Left" direction="out" datatype="float" rate="audio" />
    <Pin id="4" name="Right" direction="out" datatype="float" rate="audio" />
    <Pin id="5" name="Steps" direction="in" datatype="int" />
  </Audio></Plugin></PluginList>)";
    // Mode's scale points are written out of order, and the check below reads them back sorted.
    // Preset Slow sets three pins, while Fast sets only Time.
    const std::string facts = R"({"modules": {"Facts": {
        "comment": "Facts \"quoted\"",
        "groups": {"out": {"name": "Stereo out", "type": "StereoGroup"}},
        "presets": {"Slow": {"0": 10, "1": 2, "2": 1}, "Fast": {"0": 0.01}},
        "pins": {
          "0": {"minimum": 0.001, "maximum": 10, "default": 1, "unit": "s", "logarithmic": true,
                "comment": "The time"},
          "1": {"minimum": 0, "maximum": 2, "default": 0, "unit": "semitone12TET",
                "scalePoints": {"2": "Wide", "0": "Narrow", "1": "Mid"}},
          "2": {"scalePoints": {"0": "Off", "1": "On"}},
          "3": {"group": "out", "channel": "left", "unit": {"label": "volt", "symbol": "V"}},
          "4": {"group": "out", "channel": "right"},
          "5": {"minimum": 0, "maximum": 3, "default": 0, "scalePoints": {"0": "A", "1": "B"}}
        }}}})";
    LoadedBundle loaded(mplv2::generateLv2Bundle(xml, facts, "Facts"));
    std::vector<std::string> urids;
    const LilvPlugin* plugin = loaded.plugin();
    ASSERT_NE(plugin, nullptr);
    // The category "Effects/Conversion", with no class among the facts, yields ConverterPlugin.
    EXPECT_TRUE(lilv_world_ask(loaded.world(), lilv_plugin_get_uri(plugin), loaded.uri(rdfType),
                               loaded.uri(std::string(lv2Ns) + "ConverterPlugin")));
    EXPECT_EQ(loaded.value(lilv_plugin_get_uri(plugin), std::string(rdfsNs) + "comment"),
              "Facts \"quoted\"");
    EXPECT_EQ(loaded.portValue(0, std::string(rdfsNs) + "comment"), "The time");
    EXPECT_EQ(loaded.portValue(0, std::string(unitsNs) + "unit"), std::string(unitsNs) + "s");
    EXPECT_EQ(loaded.portValue(1, std::string(unitsNs) + "unit"),
              std::string(unitsNs) + "semitone12TET");
    EXPECT_TRUE(loaded.portHas(0, "http://lv2plug.in/ns/ext/port-props#logarithmic"));
    EXPECT_FALSE(loaded.portHas(1, "http://lv2plug.in/ns/ext/port-props#logarithmic"));

    // The unit of one's own: a blank node with its label, symbol and render.
    LilvNodes* units = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, 3),
                                           loaded.uri(std::string(unitsNs) + "unit"));
    ASSERT_EQ(units ? lilv_nodes_size(units) : 0u, 1u);
    const LilvNode* unit = lilv_nodes_get_first(units);
    EXPECT_EQ(loaded.value(unit, std::string(rdfsNs) + "label"), "volt");
    EXPECT_EQ(loaded.value(unit, std::string(unitsNs) + "symbol"), "V");
    // The render text is built from the unit's symbol after a %f placeholder.
    EXPECT_EQ(loaded.value(unit, std::string(unitsNs) + "render"), "%f V");
    lilv_nodes_free(units);

    // Scale points: every label with its value; an enumeration where they
    // cover the range (Mode 0..2), not where they do not (Steps 0..3), and
    // never on a bool.
    const auto scalePoints = [&](uint32_t index) {
        // The points are keyed by value, so the comparison does not depend on the order they were
        // written or returned in.
        std::map<float, std::string> points;
        LilvScalePoints* found =
            lilv_port_get_scale_points(plugin, lilv_plugin_get_port_by_index(plugin, index));
        LILV_FOREACH(scale_points, i, found) {
            const LilvScalePoint* point = lilv_scale_points_get(found, i);
            points[lilv_node_as_float(lilv_scale_point_get_value(point))] =
                lilv_node_as_string(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(found);
        return points;
    };
    EXPECT_EQ(scalePoints(1),
              (std::map<float, std::string>{{0, "Narrow"}, {1, "Mid"}, {2, "Wide"}}));
    EXPECT_EQ(scalePoints(2), (std::map<float, std::string>{{0, "Off"}, {1, "On"}}));
    EXPECT_EQ(scalePoints(5), (std::map<float, std::string>{{0, "A"}, {1, "B"}}));
    const std::string enumeration = std::string(lv2Ns) + "enumeration";
    // Mode's labels 0, 1 and 2 cover its whole range of 0 to 2, so it is an enumeration. Steps
    // labels only 0 and 1 of 0 to 3, so it is not.
    EXPECT_TRUE(loaded.portHas(1, enumeration));
    EXPECT_FALSE(loaded.portHas(2, enumeration));
    EXPECT_FALSE(loaded.portHas(5, enumeration));

    // The stereo group: both outputs in it, left and right, the group an
    // output group with its symbol and name.
    const std::string group = loaded.portValue(3, std::string(groupsNs) + "group");
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(loaded.portValue(4, std::string(groupsNs) + "group"), group);
    // Pin 0 is in no group, so it has no group value.
    EXPECT_EQ(loaded.portValue(0, std::string(groupsNs) + "group"), "");
    EXPECT_EQ(loaded.portValue(3, std::string(lv2Ns) + "designation"),
              std::string(groupsNs) + "left");
    EXPECT_EQ(loaded.portValue(4, std::string(lv2Ns) + "designation"),
              std::string(groupsNs) + "right");
    // The group's URI text is made into a node again, so its own properties can be asked for.
    const LilvNode* groupNode = loaded.uri(group);
    for (const char* type : {"StereoGroup", "OutputGroup"}) {
        EXPECT_TRUE(lilv_world_ask(loaded.world(), groupNode, loaded.uri(rdfType),
                                   loaded.uri(std::string(groupsNs) + type)))
            << type;
    }
    EXPECT_EQ(loaded.value(groupNode, std::string(lv2Ns) + "symbol"), "out");
    EXPECT_EQ(loaded.value(groupNode, std::string(rdfsNs) + "label"), "Stereo out");

    // The presets, found as a host finds them (related to the plug-in) and
    // read as a host applies them (lilv's state), with their labels and their
    // values by port symbol, an int value as an int.
    std::map<std::string, std::map<std::string, float>> presets;
    // URIDs start at 1 and are handed out in the order URIs are first seen: a new URI is appended
    // and gets the new size. 0 is never returned, and a repeated URI gets its old number.
    LV2_URID_Map map{&urids, [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
                         auto& known = *static_cast<std::vector<std::string>*>(handle);
                         const auto found = std::find(known.begin(), known.end(), uri);
                         if (found == known.end()) {
                             known.emplace_back(uri);
                             return static_cast<LV2_URID>(known.size());
                         }
                         return static_cast<LV2_URID>(found - known.begin() + 1);
                     }};
    // Presets are found through their relation to the plug-in, the way a host finds them.
    LilvNodes* related =
        lilv_plugin_get_related(plugin, loaded.uri("http://lv2plug.in/ns/ext/presets#Preset"));
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        // The preset's own file is loaded before its state is read from the world.
        EXPECT_GE(lilv_world_load_resource(loaded.world(), preset), 0);
        LilvState* state = lilv_state_new_from_world(loaded.world(), &map, preset);
        ASSERT_NE(state, nullptr) << lilv_node_as_uri(preset);
        PresetValues values{&urids, {}};
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto& into = *static_cast<PresetValues*>(data);
                // type - 1 indexes urids, which works because lilv maps every type URI through the
                // map above.
                const std::string& typeUri = (*into.urids)[type - 1];
                float number = -1.0f;
                // A value whose size or type is not a 4-byte atom Float or Int stays at -1 and
                // would make the comparison below fail.
                if (size == 4 && typeUri == LV2_ATOM__Float) {
                    std::memcpy(&number, value, 4);
                } else if (size == 4 && typeUri == LV2_ATOM__Int) {
                    int32_t whole = 0;
                    std::memcpy(&whole, value, 4);
                    number = static_cast<float>(whole);
                }
                into.values[symbol] = number;
            },
            &values);
        // Presets are keyed by label, which is the preset's name from the facts.
        presets[lilv_state_get_label(state)] = values.values;
        lilv_state_free(state);
    }
    lilv_nodes_free(related);
    // Mode's int value 2 and On's value 1 arrive as numbers. Fast holds only time, so unset pins
    // are not filled in.
    EXPECT_EQ(presets, (std::map<std::string, std::map<std::string, float>>{
                           {"Slow", {{"time", 10.0f}, {"mode", 2.0f}, {"on", 1.0f}}},
                           {"Fast", {{"time", 0.01f}}}}));
}

// Without a class in the facts the category gives one where LV2 has a match;
// other categories give UtilityPlugin.
TEST(Lv2Generator, ClassComesFromTheCategory) {
    // Matching ignores case, as FILTERS shows, and a category after a slash still matches, as
    // Effects/Delay shows. An unmatched or empty category gives UtilityPlugin.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Conversion", "ConverterPlugin"}, {"Mixing", "MixerPlugin"},
        {"Effects/Delay", "DelayPlugin"},  {"FILTERS", "FilterPlugin"},
        {"Modulation", "ModulatorPlugin"}, {"Oscillators", "OscillatorPlugin"},
        {"Test", "UtilityPlugin"},         {"", "UtilityPlugin"}};
    for (const auto& [category, pluginClass] : cases) {
        EXPECT_EQ(mplv2::classFromCategory(category), pluginClass) << category;
    }
    const std::string xml = R"(<PluginList><Plugin id="K" category="Conversion"><Audio>
        <Pin id="0" name="Out" direction="out" datatype="float" rate="audio" /></Audio>
        </Plugin></PluginList>)";
    // With empty facts the class comes from the category. A class given in the facts overrides it.
    EXPECT_EQ(mplv2::generateLv2Bundle(xml, "", "K").plugins[0].pluginClass, "ConverterPlugin");
    EXPECT_EQ(
        mplv2::generateLv2Bundle(xml, R"({"modules": {"K": {"class": "SpatialPlugin"}}})", "K")
            .plugins[0]
            .pluginClass,
        "SpatialPlugin");
}

// The tables carry what the adapter needs, exactly: the module id as UTF-16,
// ports by ascending pin id, floats as exact hexadecimal literals.
TEST(Lv2Generator, TablesFollowThePinsInIdOrder) {
    const std::string facts = factsWith(goodPins);
    const std::string tables =
        mplv2::tablesSource(mplv2::generateLv2Bundle(twoPinXml, facts, "Test"));
    const auto at = [&tables](const std::string& text) {
        return tables.find(text);
    };
    // Pin 0's minimum -1, maximum 1 and default 0.5 are written as C hexadecimal float literals,
    // which hold the values exactly.
    ASSERT_NE(at("{0, MpLv2PortKind::controlIn, MpLv2Datatype::float32, false, -0x1p+0f, 0x1p+0f, "
                 "0x1p-1f}"),
              std::string::npos)
        << tables;
    // Positions in the generated text show the ports come in ascending pin id, even though pin 3
    // comes first in the XML.
    EXPECT_LT(at("{0, MpLv2PortKind::controlIn"),
              at("{1, MpLv2PortKind::controlIn, MpLv2Datatype::int32"));
    EXPECT_LT(at("{1, MpLv2PortKind::controlIn"),
              at("{2, MpLv2PortKind::controlIn, MpLv2Datatype::bool8"));
    EXPECT_LT(at("{2, MpLv2PortKind::controlIn"), at("{3, MpLv2PortKind::audioOut"));
    // The control output pin 4 is listed with float32 and true where the inputs have false.
    EXPECT_NE(at("{4, MpLv2PortKind::controlOut, MpLv2Datatype::float32, true"), std::string::npos);
    // The id's UTF-16 code units end with a terminating 0.
    EXPECT_NE(at("{84, 101, 115, 116, 32, 75, 105, 110, 100, 0}"),
              std::string::npos); // "Test Kind"
    // The default URI from defaultPluginUri appears as a C string literal.
    EXPECT_NE(at("\"urn:mpmodule:Test:Test%20Kind\""), std::string::npos);
}

} // namespace
