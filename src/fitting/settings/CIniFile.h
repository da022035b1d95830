#pragma once
// A small INI-style reader: whole-file parsing into records, record lookup and value lookup.
// It keeps no state: every lookup reads and parses the file again. Strings are byte strings of
// UTF-8 text; the marks looked for ("#", ";", "[", "]", "=") are single bytes.
//
// The reader's own rules, which the settings files rely on: blanks, tabs and carriage returns
// are removed everywhere before parsing (a value "3 4" reads "34"); a line holding "[" anywhere
// is taken as a section line (first character and everything from the first "]" removed), even
// when it is a key line whose value holds a bracket; lookups are case-sensitive and the first
// match in the file wins.
#include <cstddef>
#include <string>
#include <vector>

// The text with every blank, tab and carriage return removed, wherever it stands.
std::string Trim(std::string text);

class CIniFile {
public:
    struct Record {
        std::string Comments;  // pending comment lines, each followed by "\n"
        char Commented = ' ';  // ' ', or the "#" / ";" mark of a commented section or key line
        std::string Section;
        std::string Key;
        std::string Value;
    };

    // True when the record's Section and Key equal the held ones, byte for byte.
    struct RecordSectionKeyIs {
        RecordSectionKeyIs(std::string section, std::string key) : section(std::move(section)), key(std::move(key)) {}
        bool operator()(const Record& r) const { return r.Section == section && r.Key == key; }
        std::string section;
        std::string key;
    };

    CIniFile() = delete;

    // The largest file read. A settings file is a few hundred bytes; one past this is refused
    // before it is read whole, so neither its text nor its index lists can grow without end.
    static constexpr std::size_t kMostBytes = 1 << 20;

    // Empties records, then reads and parses the file. False (records empty) when the file cannot
    // be read, is larger than kMostBytes, is not valid UTF-8 or is empty.
    [[nodiscard]] static bool Load(std::string fileName, std::vector<Record>& records);
    // Empty, or the first record of the file whose section and key match.
    static std::vector<Record> GetRecord(std::string key, std::string section, std::string fileName);
    // The matching record's value, or "" when there is none.
    static std::string GetValue(std::string key, std::string section, std::string fileName);
};
