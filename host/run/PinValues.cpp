/*
 * Reads --set texts and value texts with std::from_chars, so no locale, leading whitespace or
 * trailing text is accepted. parseSetRequest splits a request into pin, value and sample. findPin
 * and targetPin resolve the pin against the module description. encodeValue looks up the pin's
 * datatype and turns the value into payload bytes through mpPayloadOf. Callers parse first, then
 * resolve the pin, then encode the value for it.
 */
#include "PinValues.h"

#include "Datatypes.h"
#include "HostError.h"
#include "MpPayload.h"

#include <charconv>
#include <cmath>

namespace mphost {

namespace {

// The payload bytes of a parsed value, by the framework's one encoding.
template <typename T> std::vector<unsigned char> bytesOf(T value) {
    const MpPayload payload = mpPayloadOf(value);
    return {payload.bytes, payload.bytes + payload.size};
}

// True only when the whole non-empty text is one number that fits T: "12x", "" and " 12" fail, and
// for an integer T so does "+12", since from_chars takes no plus sign.
template <typename T> bool parseWhole(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

bool parseFloat(std::string_view text, double& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

[[noreturn]] void malformed(std::string_view text, const std::string& why) {
    throw HostError("malformed --set '" + std::string(text) + "': " + why +
                    " (expected [PIN=]VALUE@TIME, TIME a sample index or seconds such as 0.5s)");
}

} // namespace

SetRequest parseSetRequest(std::string_view text, double sampleRate) {
    SetRequest request;
    request.text = text;
    // The last '@' ends the value, so a value may itself contain '@': "a@b@10" has the value "a@b"
    // at sample 10.
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos) {
        malformed(text, "no '@TIME'");
    }
    std::string_view head = text.substr(0, at);
    const std::string_view time = text.substr(at + 1);
    // The first '=' ends the pin, so any later '=' stays in the value: "2=a=b@0" is pin "2" with
    // value "a=b".
    const size_t equals = head.find('=');
    if (equals != std::string_view::npos) {
        const std::string_view pin = head.substr(0, equals);
        if (pin.empty()) {
            malformed(text, "empty pin before '='");
        }
        request.pin = std::string(pin);
        head = head.substr(equals + 1);
    }
    if (head.empty()) {
        malformed(text, "no value");
    }
    request.value = head;

    if (time.empty()) {
        malformed(text, "no time after '@'");
    }
    // A trailing 's' marks seconds: "0.01s" at 48000 Hz gives round(480) = sample 480, and "0.5s"
    // at 44100 Hz gives 22050.
    if (time.back() == 's') {
        double seconds = 0;
        if (!parseFloat(time.substr(0, time.size() - 1), seconds) || !std::isfinite(seconds)) {
            malformed(text, "the time '" + std::string(time) + "' is not a number of seconds");
        }
        if (seconds < 0) {
            malformed(text, "the time is negative");
        }
        const double sample = std::round(seconds * sampleRate);
        // This keeps the rounded double below 2^53, where doubles are still whole numbers, so the
        // cast to int64_t is exact.
        if (sample > 9.0e15) {
            malformed(text, "the time is too large");
        }
        request.sample = static_cast<int64_t>(sample);
    } else if (!parseWhole(time, request.sample)) {
        malformed(text, "the time '" + std::string(time) +
                            "' is neither a sample index nor seconds with an 's' suffix");
    } else if (request.sample < 0) {
        malformed(text, "the time is negative");
    }
    return request;
}

const PinDescription* findPin(const ModuleDescription& module, std::string_view idOrName) {
    int32_t id = 0;
    // An id is tried first, so a pin whose name is another pin's id can only be reached by its id;
    // digits that match no id fall through to the name search.
    if (parseWhole(idOrName, id)) {
        if (const PinDescription* pin = module.findPin(id)) {
            return pin;
        }
    }
    for (const auto& pin : module.pins) {
        if (pin.name == idOrName) {
            return &pin;
        }
    }
    return nullptr;
}

const PinDescription& targetPin(const ModuleDescription& module, const SetRequest& request) {
    const PinDescription* pin = nullptr;
    if (!request.pin) {
        // The default is the first input pin of any kind; when that pin is an audio input, the
        // check below refuses it rather than looking on for a control input.
        for (const auto& candidate : module.pins) {
            if (candidate.isInput()) {
                pin = &candidate;
                break;
            }
        }
        if (pin == nullptr) {
            throw HostError("--set '" + request.text + "': module \"" + module.id +
                            "\" has no input pin");
        }
    } else {
        pin = findPin(module, *request.pin);
        if (pin == nullptr) {
            throw HostError("--set '" + request.text + "': module \"" + module.id +
                            "\" has no pin '" + *request.pin + "'");
        }
    }
    if (!pin->isInput() || pin->isAudio()) {
        throw HostError("--set '" + request.text + "': pin " + std::to_string(pin->id) + " \"" +
                        pin->name + "\" is not a control input");
    }
    return *pin;
}

std::vector<unsigned char> encodeValue(const PinDescription& pin, std::string_view text) {
    const DatatypeInfo* datatype = findDatatype(pin.datatype);
    if (datatype == nullptr) {
        throw HostError("pin " + std::to_string(pin.id) + " has the datatype '" + pin.datatype +
                        "', for which mphost cannot send values (it knows " + knownDatatypeNames() +
                        ")");
    }
    switch (datatype->kind) {
    case DatatypeInfo::Float: {
        // from_chars takes "inf", "-inf" and "nan" but no leading '+'.
        const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
        float value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A range error also sets error, so "1e99" is refused with the out-of-range message, and
        // every other failure is reported as not a number.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
            throw HostError(
                "the value '" + std::string(text) + "' for pin " + std::to_string(pin.id) +
                (error == std::errc::result_out_of_range ? " is outside the range of a float"
                                                         : " is not a number"));
        }
        return bytesOf(value);
    }
    case DatatypeInfo::Int: {
        int32_t value = 0;
        if (!parseWhole(text, value)) {
            throw HostError("the value '" + std::string(text) + "' for pin " +
                            std::to_string(pin.id) + " is not a 32-bit whole number");
        }
        return bytesOf(value);
    }
    // Only these four exact, case-sensitive texts are accepted.
    case DatatypeInfo::Bool:
        if (text == "1" || text == "true") {
            return bytesOf(true);
        }
        if (text == "0" || text == "false") {
            return bytesOf(false);
        }
        throw HostError("the value '" + std::string(text) + "' for pin " + std::to_string(pin.id) +
                        " is not true, false, 1 or 0");
    }
    // Reached only for a datatype kind that the switch does not list.
    throw HostError("pin " + std::to_string(pin.id) + ": no encoding for '" + pin.datatype + "'");
}

bool canEncode(const PinDescription& pin) {
    return findDatatype(pin.datatype) != nullptr;
}

std::vector<unsigned char> zeroValue(const PinDescription& pin) {
    const DatatypeInfo* datatype = findDatatype(pin.datatype);
    // Booleans start from "false" and other kinds from "0"; an unknown datatype still reaches
    // encodeValue, which throws.
    return encodeValue(pin,
                       datatype != nullptr && datatype->kind == DatatypeInfo::Bool ? "false" : "0");
}

} // namespace mphost
