// Value texts turned into the payload bytes mphost run sends: each datatype's
// bytes for the texts it takes, and the texts it refuses.
#include "PinValues.h"
#include "HostError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes are the value's in-memory form, so expected payloads follow the host's byte order; on
// a little-endian host int32_t -7 gives F9 FF FF FF.
template <typename T> Bytes bytesOf(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// An input pin with id 0 named "Pin", of the given datatype and with an empty last field, so only
// the datatype varies between cases.
mphost::PinDescription controlInput(const std::string& datatype) {
    return {0, "Pin", "in", datatype, ""};
}

// 2147483647 is the largest int32_t, the edge that the refusal test's 2147483648 steps just past.
TEST(PinValues, EachDatatypeSendsItsBytes) {
    const struct {
        const char* datatype;
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"bool", "1", {1}},
        {"bool", "true", {1}},
        {"bool", "0", {0}},
        {"bool", "false", {0}},
        {"int", "-7", bytesOf(int32_t{-7})},
        {"int", "2147483647", bytesOf(int32_t{2147483647})},
        {"float", "0.25", bytesOf(0.25f)},
    };
    // The failure message names the datatype and text so a failing row is identifiable among the
    // cases.
    for (const auto& c : cases) {
        EXPECT_EQ(mphost::encodeValue(controlInput(c.datatype), c.text), c.bytes)
            << c.datatype << " " << c.text;
    }
}

// int refuses a fraction and a value one past the int32_t maximum; bool refuses 2 and other words
// besides those accepted above.
TEST(PinValues, TextsADatatypeCannotHoldAreRefused) {
    const struct {
        const char* datatype;
        const char* text;
    } cases[] = {{"bool", "2"}, {"bool", "yes"}, {"int", "1.5"}, {"int", "2147483648"}};
    for (const auto& c : cases) {
        EXPECT_THROW(mphost::encodeValue(controlInput(c.datatype), c.text), mphost::HostError)
            << c.datatype << " " << c.text;
    }
}

} // namespace
