/*
 * Carries a check's outcome from its child process back to the runner. The child records progress
 * notes in a shared area chosen with setProgressArea, each note behind an optional prefix. It
 * writes its result as encodeResult's text, which the runner reads back with decodeResult. When
 * the child ends without a result, crashContext turns its last note and the tail of its stderr
 * into a phrase for the crash report. The area and prefix are file-wide state that later notes
 * use, so they must be set before noteProgress or appendProgressNote can write anything.
 */
#include "runner/ChildReport.h"

#include "runner/CheckRunner.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mpvalidate {

namespace {

// Null until setProgressArea is called; while it is null, noteProgress writes nothing and
// appendProgressNote returns false.
char* progressArea = nullptr;
std::string progressPrefix;

// The last few non-empty lines of text, joined into one line.
std::string tail(const std::string& text, size_t lines) {
    std::vector<std::string> kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            kept.push_back(line);
        }
        start = end + 1;
    }
    std::string result;
    for (size_t i = kept.size() > lines ? kept.size() - lines : 0; i < kept.size(); ++i) {
        result += (result.empty() ? "" : " | ") + kept[i];
    }
    return result;
}

} // namespace

void setProgressArea(char* area) {
    progressArea = area;
}

void setProgressPrefix(const std::string& prefix) {
    progressPrefix = prefix;
}

void noteProgress(const std::string& text) {
    if (progressArea != nullptr) {
        const std::string note = progressPrefix.empty() || text.empty()
                                     ? progressPrefix + text
                                     : progressPrefix + ", " + text;
        // Cut to progressSize - 1 bytes so the terminating zero always fits: a 600-byte note keeps
        // its first 511.
        const size_t n = std::min(note.size(), progressSize - 1);
        std::memcpy(progressArea, note.data(), n);
        progressArea[n] = 0;
    }
}

bool appendProgressNote(const char* text) {
    if (progressArea == nullptr) {
        return false;
    }
    size_t length = strnlen(progressArea, progressSize - 1);
    for (const char* piece : {length > 0 ? "; " : "", text}) {
        // Copying stops while one byte is still left for the terminator, so a long addition is cut
        // short. The "; " separator goes in only when the area already holds text.
        for (; *piece != 0 && length + 1 < progressSize; ++piece) {
            progressArea[length++] = *piece;
        }
    }
    progressArea[length] = 0;
    return true;
}

std::string encodeResult(const CheckResult& result) {
    return std::to_string(static_cast<int>(result.status)) + "\n" + result.detail;
}

std::optional<CheckResult> decodeResult(const std::string& text) {
    const size_t newline = text.find('\n');
    // Accepts only a single status digit from 0 to Skip's value before the newline, so "12\nx" is
    // rejected. Testing newline == 1 first also guarantees that text[0] exists.
    if (newline != 1 || text[0] < '0' || text[0] > static_cast<char>('0' + int(Status::Skip))) {
        return std::nullopt;
    }
    return CheckResult{static_cast<Status>(text[0] - '0'), text.substr(newline + 1)};
}

std::string crashContext(const std::string& where, const std::string& errors) {
    const std::string stderrTail = tail(errors, 4);
    return (where.empty() ? "" : " during " + where) +
           (stderrTail.empty() ? "" : " (stderr: " + stderrTail + ")");
}

} // namespace mpvalidate
