#include "fitting/settings/CIniFile.h"

#include <algorithm>
#include <fstream>

#include "platform/base/Utf8.h"

namespace {

// Splits at every newline character: U+000A to U+000D, U+0085, U+2028 and U+2029.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = plat::utf8SequenceLength(std::string_view(text).substr(i));
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
        const bool newline = (n == 1 && b(0) >= 0x0A && b(0) <= 0x0D) || (n == 2 && b(0) == 0xC2 && b(1) == 0x85) ||
                             (n == 3 && b(0) == 0xE2 && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9));
        if (newline) {
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line.append(text, i, n);
        }
        i += n;
    }
    lines.push_back(std::move(line));
    return lines;
}

}  // namespace

std::string Trim(std::string text) {
    for (char c : {' ', '\t', '\r'}) text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

bool CIniFile::Load(std::string fileName, std::vector<Record>& records) {
    records.clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    // Read a piece at a time, so a small file costs only its size; one byte past the bound tells
    // a file that is too large.
    std::string text;
    char piece[4096];
    while (text.size() <= kMostBytes && in.read(piece, sizeof piece).gcount() > 0)
        text.append(piece, std::size_t(in.gcount()));
    if (in.bad() || text.size() > kMostBytes || text.empty() || !plat::isValidUtf8(text)) return false;
    text = Trim(std::move(text));

    std::string pending;
    std::string section;
    for (std::string& line : splitLines(text)) {
        Record record;
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) {
            if (line.find('[') == std::string::npos && line.find('=') == std::string::npos) {
                pending += line;
                pending += '\n';
            } else {
                record.Commented = line[0];
                line.erase(0, 1);
            }
        } else {
            record.Commented = ' ';
        }
        if (line.find('[') != std::string::npos) {
            line.erase(0, 1);
            // A line without a closing bracket keeps the rest of the line as the section name.
            const std::size_t close = line.find(']');
            if (close != std::string::npos) line.erase(close);
            record.Comments = pending;
            pending.clear();
            record.Section = line;
            record.Key.clear();
            record.Value.clear();
            section = line;
        }
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            record.Comments = pending;
            pending.clear();
            record.Section = section;
            record.Key = line.substr(0, eq);
            record.Value = line.substr(eq + 1);
        }
        if (pending.empty()) records.push_back(std::move(record));
    }
    return true;
}

std::vector<CIniFile::Record> CIniFile::GetRecord(std::string key, std::string section, std::string fileName) {
    std::vector<Record> records;
    std::vector<Record> found;
    // A failed load and a missing key both give an empty list, so the caller cannot tell them
    // apart.
    if (Load(std::move(fileName), records)) {
        const auto it = std::find_if(records.begin(), records.end(), RecordSectionKeyIs(section, key));
        if (it != records.end()) found.push_back(*it);
    }
    return found;
}

std::string CIniFile::GetValue(std::string key, std::string section, std::string fileName) {
    const std::vector<Record> found = GetRecord(std::move(key), std::move(section), std::move(fileName));
    return found.empty() ? std::string() : found.front().Value;
}
