// The generator: what the facts may say and the one message for each thing
// they may not, the default URI and symbols, and Turtle that lilv reads back
// as written (escaped texts, numbers in the C locale).
#include "Lv2Generator.h"
#include "HostError.h"
#include "Lv2Files.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Five pins listed out of id order, so a test that expects id order sees sorting rather than
// document order; pins 0 to 2 are float, int and bool control inputs, pin 3 is an audio-rate
// output and pin 4 a control output.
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

// Builds facts JSON for module "Test Kind"; a non-empty module text goes before "pins" with a
// comma, so factsWith("P", R"("uri": "u")") gives {"modules": {"Test Kind": {"uri": "u", "pins":
// {P}}}}.
std::string factsWith(const std::string& pins, const std::string& module = "") {
    return R"({"modules": {"Test Kind": {)" + module + (module.empty() ? "" : ", ") +
           R"("pins": {)" + pins + "}}}}";
}

// Full facts for the float and int inputs only; with a valid URI these are accepted, so the bool
// input and both outputs need no facts, and most cases below add one bad entry to this.
const std::string goodPins = R"("0": {"minimum": -1, "maximum": 1, "default": 0.5},
                                "1": {"minimum": 0, "maximum": 8, "default": 2})";

// Returns the message of the HostError the generator throws, or "(accepted)" when it returns; any
// other exception escapes and fails the test.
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
    // Each case breaks one rule and must be refused with its message; an empty facts text counts
    // as no facts, not as bad JSON, which only the last case is.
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
    };
    // Matching a part of the message lets the generator put context around it; the streamed note
    // calls refusal again to print the whole message.
    for (const Case& c : cases) {
        EXPECT_NE(refusal(twoPinXml, c.facts).find(c.message), std::string::npos)
            << c.what << ": " << refusal(twoPinXml, c.facts);
    }
}

// A URI's scheme is a letter, then letters, digits, '+', '-' or '.', and
// something follows the colon.
TEST(Lv2Generator, UriSchemesTakeLettersDigitsPlusMinusAndDot) {
    // Each URI paired with whether it is accepted: "9a" and "+a" do not start with a letter, "a_b"
    // has an underscore, ":x" has an empty scheme and "urn:" has nothing after the colon.
    const std::vector<std::pair<std::string, bool>> uris = {
        {"urn:x", true}, {"svn+ssh://host/x", true},
        {"x-y:z", true}, {"a.b:c", true},
        {"Z9:x", true},  {"9a:x", false},
        {"+a:x", false}, {"a_b:x", false},
        {":x", false},   {"urn:", false}};
    for (const auto& [uri, accepted] : uris) {
        // Only the URI varies and goodPins keeps every other fact valid, so a refusal here comes
        // from the URI.
        const std::string result =
            refusal(twoPinXml, factsWith(goodPins, R"("uri": ")" + uri + "\""));
        EXPECT_EQ(result == "(accepted)", accepted) << uri << ": " << result;
    }
}

TEST(Lv2Generator, ControlPinsOfOtherDatatypesAndEmptyDescriptionsAreRefused) {
    // A control input of datatype string, which LV2 has no port for, so it is refused even with no
    // facts.
    const std::string text = R"(<PluginList><Plugin id="K"><Audio>
        <Pin id="0" name="Name" direction="in" datatype="string" /></Audio></Plugin></PluginList>)";
    EXPECT_NE(refusal(text, "").find("pin 0 \"Name\": its datatype \"string\" has no LV2 port"),
              std::string::npos);
    EXPECT_NE(refusal("<PluginList/>", "").find("no module"), std::string::npos);
}

TEST(Lv2Generator, DefaultUriAndSymbolsAreStableAndValid) {
    // The default URI is urn:mpmodule:, the library name, a colon, then the module id
    // percent-encoded, a space becoming %20.
    EXPECT_EQ(mplv2::defaultPluginUri("Quorvale", "Tarnwick Quorvale"),
              "urn:mpmodule:Quorvale:Tarnwick%20Quorvale");
    // '/', ':' and each byte of the UTF-8 é are encoded with upper-case hex digits, so a colon
    // inside the id does not read as the separator.
    EXPECT_EQ(mplv2::defaultPluginUri("Lib", "a/b:c\xC3\xA9"), "urn:mpmodule:Lib:a%2Fb%3Ac%C3%A9");
    // Symbols are lower-cased, each run of other characters becomes one underscore with none at
    // the ends, a leading digit gets an underscore in front, and a name with nothing left becomes
    // pin_ and the index given, here 7.
    const std::vector<std::pair<std::string, std::string>> symbols = {
        {"Time (Floats)", "time_floats"},
        {"  Left  ", "left"},
        {"3 dB", "_3_db"},
        {"Gain\xC3\xA9x", "gain_x"},
        {"---", "pin_7"},
        {"", "pin_7"},
        {"A_B", "a_b"}};
    for (const auto& [name, symbol] : symbols) {
        EXPECT_EQ(mplv2::symbolFromName(name, 7), symbol) << name;
    }
    // A negative index is written with m for its minus sign, so -2 gives pin_m2.
    EXPECT_EQ(mplv2::symbolFromName("", -2), "pin_m2");
}

// Texts that need escaping and numbers that need care, written and read back
// through lilv: the name, the port names and the ranges arrive as written.
TEST(Lv2Generator, TurtleReadsBackThroughLilvAsWritten) {
    // The entities give a module id with quotes, a name with a backslash, quotes, a newline and é,
    // and a port name with a tab, all of which Turtle must escape.
    const std::string xml = R"(<?xml version="1.0"?>
<PluginList>
  <Plugin id="Odd &quot;Kind&quot;" name="Back\slash &quot;quoted&quot; &#10;line &#233;">
    <Audio>
      <Pin id="0" name="Tab&#9;here" direction="in" datatype="float" />
      <Pin id="1" name="Out" direction="out" datatype="float" rate="audio" />
    </Audio>
  </Plugin>
</PluginList>)";
    // A tiny negative minimum and a many-digit maximum make any rounding or locale decimal comma
    // change the float lilv reads; cv on the audio output asks for a CV port.
    const std::string facts = R"({"modules": {"Odd \"Kind\"": {"pins": {
        "0": {"minimum": -1e-7, "maximum": 123456.789, "default": 0.1}, "1": {"cv": true}}}}})";
    const mplv2::Lv2Bundle bundle = mplv2::generateLv2Bundle(xml, facts, "Odd");

    // The process id in the folder name keeps parallel test runs out of each other's bundle.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lv2-generator-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Odd.lv2");
    std::ofstream(folder / "Odd.lv2" / "manifest.ttl") << mplv2::manifestTurtle(bundle);
    std::ofstream(folder / "Odd.lv2" / "Odd.ttl") << mplv2::pluginTurtle(bundle);

    LilvWorld* world = lilv_world_new();
    // The trailing slash makes the file URI name the bundle folder rather than a file in it.
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, (folder / "Odd.lv2/").c_str());
    lilv_world_load_bundle(world, bundleUri);
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
    ASSERT_EQ(lilv_plugins_size(plugins), 1u);
    const LilvPlugin* plugin = lilv_plugins_get(plugins, lilv_plugins_begin(plugins));
    // The quotes in the module id reach the URI as %22.
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin)),
                 "urn:mpmodule:Odd:Odd%20%22Kind%22");
    LilvNode* name = lilv_plugin_get_name(plugin);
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
    // Compared exactly as floats: the written text must parse back to the float the facts give.
    EXPECT_EQ(lilv_node_as_float(minimum), -1e-7f);
    EXPECT_EQ(lilv_node_as_float(maximum), 123456.789f);
    EXPECT_EQ(lilv_node_as_float(defaultValue), 0.1f);
    lilv_node_free(defaultValue);
    lilv_node_free(minimum);
    lilv_node_free(maximum);
    // The output marked cv must carry the LV2 CV port class.
    LilvNode* cv = lilv_new_uri(world, LILV_URI_CV_PORT);
    EXPECT_TRUE(lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, 1), cv));
    lilv_node_free(cv);
    lilv_node_free(bundleUri);
    lilv_world_free(world);
    // The folder is removed only when no ASSERT above ended the test early.
    std::filesystem::remove_all(folder);
}

// The tables carry what the adapter needs, exactly: the module id as UTF-16,
// ports by ascending pin id, floats as exact hexadecimal literals.
TEST(Lv2Generator, TablesFollowThePinsInIdOrder) {
    const std::string facts = factsWith(goodPins);
    // The checks below search the generated source for fixed substrings, so spacing and field
    // order must match exactly.
    const std::string tables =
        mplv2::tablesSource(mplv2::generateLv2Bundle(twoPinXml, facts, "Test"));
    const auto at = [&tables](const std::string& text) {
        return tables.find(text);
    };
    // Pin 0's entry: the minimum -1, maximum 1 and default 0.5 of goodPins as the hex literals
    // -0x1p+0f, 0x1p+0f and 0x1p-1f.
    ASSERT_NE(at("{0, MpLv2PortKind::controlIn, MpLv2Datatype::float32, false, -0x1p+0f, 0x1p+0f, "
                 "0x1p-1f}"),
              std::string::npos)
        << tables;
    // Each entry starting before the next shows the table sorted by pin id, though twoPinXml lists
    // pin 3 first.
    EXPECT_LT(at("{0, MpLv2PortKind::controlIn"),
              at("{1, MpLv2PortKind::controlIn, MpLv2Datatype::int32"));
    EXPECT_LT(at("{1, MpLv2PortKind::controlIn"),
              at("{2, MpLv2PortKind::controlIn, MpLv2Datatype::bool8"));
    EXPECT_LT(at("{2, MpLv2PortKind::controlIn"), at("{3, MpLv2PortKind::audioOut"));
    // Pin 4, an output without rate="audio", becomes a control output.
    EXPECT_NE(at("{4, MpLv2PortKind::controlOut, MpLv2Datatype::float32, true"), std::string::npos);
    EXPECT_NE(at("{84, 101, 115, 116, 32, 75, 105, 110, 100, 0}"),
              std::string::npos); // "Test Kind"
    // The default URI, built from the library name passed to generateLv2Bundle.
    EXPECT_NE(at("\"urn:mpmodule:Test:Test%20Kind\""), std::string::npos);
}

} // namespace
