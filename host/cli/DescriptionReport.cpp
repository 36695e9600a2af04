/*
 * Renders a LibraryDescription in two forms. descriptionTable builds, for each module, a header
 * row plus one row per pin, measures each column's widest cell and pads every cell to that width
 * plus two spaces. descriptionJson writes the same fields under one "modules" array, with keys
 * kept in insertion order.
 */
#include "DescriptionReport.h"

#include <algorithm>
#include <sstream>

namespace mphost {

namespace {

std::string padded(const std::string& text, size_t width) {
    // Pads on the right only; text already at or past the width comes back unchanged, which also
    // keeps the subtraction from wrapping.
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

} // namespace

std::string descriptionTable(const LibraryDescription& description) {
    std::ostringstream out;
    if (description.modules.empty()) {
        out << "no modules described\n";
    }
    for (const auto& module : description.modules) {
        out << "module \"" << module.id << "\"  name \"" << module.name << "\"  category \""
            << module.category << "\"\n";
        if (module.pins.empty()) {
            out << "  no pins\n";
            continue;
        }
        std::vector<std::vector<std::string>> rows{{"id", "name", "direction", "datatype", "rate"}};
        for (const auto& pin : module.pins) {
            rows.push_back(
                {std::to_string(pin.id), pin.name, pin.direction, pin.datatype, pin.rateText()});
        }
        // The widths include the header row, so a column holding only "in" and "out" is still 9
        // wide for "direction", and its cells are padded to 11.
        std::vector<size_t> widths(rows[0].size(), 0);
        for (const auto& row : rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                widths[i] = std::max(widths[i], row[i].size());
            }
        }
        for (const auto& row : rows) {
            std::string line = "  ";
            for (size_t i = 0; i < row.size(); ++i) {
                line += padded(row[i], widths[i] + 2);
            }
            // Every cell, the last included, is padded, so trailing spaces are cut here; each row
            // starts with a non-empty id or header, so a non-space is always found.
            line.erase(line.find_last_not_of(' ') + 1);
            out << line << '\n';
        }
    }
    return out.str();
}

nlohmann::ordered_json descriptionJson(const LibraryDescription& description) {
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (const auto& module : description.modules) {
        nlohmann::ordered_json pins = nlohmann::ordered_json::array();
        for (const auto& pin : module.pins) {
            pins.push_back({{"id", pin.id},
                            {"name", pin.name},
                            {"direction", pin.direction},
                            {"datatype", pin.datatype},
                            {"rate", pin.rateText()}});
        }
        modules.push_back({{"id", module.id},
                           {"name", module.name},
                           {"category", module.category},
                           {"pins", pins}});
    }
    return {{"modules", modules}};
}

} // namespace mphost
