// parseDescription on small texts: what it keeps and what it refuses. The
// same cases run against every platform's XML reader.
#include "Description.h"
#include "HostError.h"
#include "TextConversion.h"
#include "XmlTree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using mphost::HostError;
using mphost::LibraryDescription;
using mphost::parseDescription;

// One text covers a byte-order mark, an XML declaration, CRLF line ends, comments, an unknown
// sibling element, entity and character references, a Pin written with an end tag, and a second
// Audio element. The assertions below show which of these reach the result.
TEST(DescriptionParse, KeepsPluginsAndPinsAndSkipsTheRest) {
    const LibraryDescription description = parseDescription(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<!-- a comment --><PluginList>\r\n"
        "  <Other id=\"ignored\"/>\r\n"
        "  <Plugin id=\"A &amp; B\" name=\"Gr\xC3\xBCn &#x263A;\" category=\"x&lt;y\">"
        "<GUI/><Audio><Pin id=\"-3\" name=\"p\" direction=\"in\" datatype=\"float\"/>"
        "<!-- between --><Note/>"
        "<Pin id=\"7\" direction=\"out\" datatype=\"float\" rate=\"audio\"></Pin></Audio>"
        "<Audio><Pin id=\"9\"/></Audio></Plugin>\r\n"
        "  <Plugin id=\"Bare\"/>\r\n"
        "</PluginList>\r\n");
    // The Other element is skipped, so only the two Plugin elements become modules, in document
    // order.
    ASSERT_EQ(description.modules.size(), 2u);
    const auto& first = description.modules[0];
    // Entity references in attribute values are resolved before the value is stored, so &amp;
    // arrives as a single ampersand.
    EXPECT_EQ(first.id, "A & B");
    // A numeric character reference is stored as UTF-8 bytes, next to the literal UTF-8 bytes
    // written in the same attribute.
    EXPECT_EQ(first.name, "Gr\xC3\xBCn \xE2\x98\xBA");
    EXPECT_EQ(first.category, "x<y");
    // Only the first Audio element's Pin children count, in document order.
    ASSERT_EQ(first.pins.size(), 2u);
    // Pin ids are signed, so "-3" parses to a negative id rather than being refused.
    EXPECT_EQ(first.pins[0].id, -3);
    EXPECT_EQ(first.pins[0].name, "p");
    EXPECT_TRUE(first.pins[0].isInput());
    // A pin without a rate attribute reports the control rate.
    EXPECT_EQ(first.pins[0].rateText(), "control");
    EXPECT_EQ(first.pins[1].id, 7);
    // A missing name attribute gives an empty name, not an error.
    EXPECT_EQ(first.pins[1].name, "");
    EXPECT_TRUE(first.pins[1].isOutput());
    EXPECT_TRUE(first.pins[1].isAudio());
    // A self-closed Plugin with no Audio child is still kept, with no pins.
    EXPECT_EQ(description.modules[1].id, "Bare");
    EXPECT_TRUE(description.modules[1].pins.empty());
}

// One refused input. The label names the test instance, and the message is a fragment that the
// error text must contain.
struct BadText {
    const char* label;
    std::string xml;
    const char* message;
};

// gtest finds this PrintTo through argument-dependent lookup, so failure output shows the label
// instead of the whole XML text.
void PrintTo(const BadText& text, std::ostream* out) {
    *out << text.label;
}

// The root counts as one level. For example, nested(3) gives
// <PluginList><a><a></a></a></PluginList>, which is three element levels. That is why both loops
// start at 1.
std::string nested(int levels) {
    std::string text = "<PluginList>";
    for (int i = 1; i < levels; ++i) {
        text += "<a>";
    }
    for (int i = 1; i < levels; ++i) {
        text += "</a>";
    }
    return text + "</PluginList>";
}

// A module "m" with these pins.
std::string pins(const std::string& pinElements) {
    // The given Pin elements are wrapped in one Plugin "m" and one Audio element, so each case
    // only has to spell out its pins.
    return "<PluginList><Plugin id=\"m\"><Audio>" + pinElements + "</Audio></Plugin></PluginList>";
}

class DescriptionParseRefuses : public testing::TestWithParam<BadText> {};

// The case passes only if parseDescription throws a HostError whose text holds the fragment. If it
// returns normally, FAIL reports that. An exception of any other type escapes and fails the test.
TEST_P(DescriptionParseRefuses, WithAMessage) {
    try {
        parseDescription(GetParam().xml);
        FAIL() << "parsed without an error";
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

// The last argument names each instance after its label, for example
// Texts/DescriptionParseRefuses.WithAMessage/Empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, DescriptionParseRefuses,
    testing::Values(
        BadText{"Empty", "", "the description is not well-formed XML"},
        BadText{"NoElement", "<?xml version=\"1.0\"?><!-- only this -->",
                "the description is not well-formed XML"},
        BadText{"Unclosed", "<PluginList><Plugin id=\"a\"></PluginList>",
                "the description is not well-formed XML"},
        BadText{"Truncated", "<PluginList><Plugin id=\"a\">",
                "the description is not well-formed XML"},
        BadText{"RootNeverClosed", "<PluginList><Plugin id=\"a\"></Plugin>",
                "the description is not well-formed XML"},
        BadText{"TwoRoots", "<PluginList/><PluginList/>", "the description is not well-formed XML"},
        BadText{"BadAttribute", "<PluginList><Plugin id=a/></PluginList>",
                "the description is not well-formed XML"},
        BadText{"WrongRoot", "<Plugins><Plugin id=\"a\"/></Plugins>",
                "root element is <Plugins>, not <PluginList>"},
        BadText{"PluginWithoutId", "<PluginList><Plugin name=\"n\"/></PluginList>",
                "a Plugin without an id"},
        BadText{"PinWithoutId",
                "<PluginList><Plugin id=\"m\"><Audio><Pin/></Audio></Plugin></PluginList>",
                "id \"\" is not a whole number"},
        BadText{
            "PinIdNotANumber",
            "<PluginList><Plugin id=\"m\"><Audio><Pin id=\"1.5\"/></Audio></Plugin></PluginList>",
            "id \"1.5\" is not a whole number"},
        BadText{"PinIdTooLarge",
                "<PluginList><Plugin id=\"m\"><Audio><Pin id=\"2147483648\"/></Audio></Plugin>"
                "</PluginList>",
                "id \"2147483648\" is not a whole number"},
        BadText{"PluginTwice", "<PluginList><Plugin id=\"m\"/><Plugin id=\"m\"/></PluginList>",
                "two Plugins with the id \"m\""},
        BadText{"PinTwice",
                pins("<Pin id=\"1\" direction=\"in\" datatype=\"float\"/>"
                     "<Pin id=\"1\" direction=\"out\" datatype=\"float\"/>"),
                "has a Pin 1 twice"},
        BadText{"DirectionUnknown", pins("<Pin id=\"2\" direction=\"both\" datatype=\"float\"/>"),
                "has a Pin 2 whose direction \"both\" is neither \"in\" nor \"out\""},
        BadText{"NoDirection", pins("<Pin id=\"2\" datatype=\"float\"/>"),
                "whose direction \"\" is neither"},
        BadText{"RateUnknown",
                pins("<Pin id=\"3\" direction=\"in\" datatype=\"float\" rate=\"control\"/>"),
                "has a Pin 3 whose rate \"control\" is not \"audio\""},
        BadText{"NoDatatype", pins("<Pin id=\"4\" direction=\"in\"/>"),
                "has a Pin 4 without a datatype"},
        BadText{"AudioNotFloat",
                pins("<Pin id=\"5\" direction=\"out\" datatype=\"int\" rate=\"audio\"/>"),
                "has a Pin 5 whose samples are \"int\", not \"float\""},
        BadText{"TooDeep", nested(mphost::maxXmlDepth + 1), "nests elements deeper than"}),
    [](const testing::TestParamInfo<BadText>& info) { return std::string(info.param.label); });

#ifndef _WIN32
// pugixml passes bytes through that are not UTF-8; the reader refuses them,
// with a message that is UTF-8 itself. (XmlLite decodes them to U+FFFD.)
TEST(DescriptionParse, RefusesTextThatIsNotUtf8) {
    // Each text puts bytes that are not UTF-8 in a different place: inside an id value, at the end
    // of a name value, and inside an element name.
    for (const char* text : {"<PluginList><Plugin id=\"Gr\xFCn\"/></PluginList>",
                             "<PluginList><Plugin id=\"a\" name=\"\xC3\"/></PluginList>",
                             "<PluginList><Plugin\xFF id=\"a\"/></PluginList>"}) {
        try {
            parseDescription(text);
            // ADD_FAILURE is used instead of FAIL so the loop goes on to the remaining texts.
            ADD_FAILURE() << "accepted " << testing::PrintToString(std::string(text));
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find("is not UTF-8"), std::string::npos)
                << error.what();
            // The error text must itself be valid UTF-8, so the offending bytes cannot appear in
            // the message unchanged.
            EXPECT_TRUE(mphost::isUtf8(error.what())) << error.what();
        }
    }
    // Declared Latin-1, the same bytes are read as such.
    const LibraryDescription latin1 = parseDescription(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PluginList><Plugin id=\"Gr\xFCn\"/>"
        "</PluginList>");
    ASSERT_EQ(latin1.modules.size(), 1u);
    // Under the declared encoding the same byte is converted and stored as UTF-8.
    EXPECT_EQ(latin1.modules[0].id, "Gr\xC3\xBCn");
}
#endif

// Nesting exactly maxXmlDepth levels, root included, is still accepted. Together with the TooDeep
// case, this pins the limit to one level. No Plugin is present, so no modules result.
TEST(DescriptionParse, AcceptsTheDeepestNesting) {
    EXPECT_TRUE(parseDescription(nested(mphost::maxXmlDepth)).modules.empty());
}

} // namespace
