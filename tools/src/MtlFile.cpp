/*
 * Reads the material names and diffuse image statements of an MTL file into UvMaterial records.
 * readMtl strips comments and blanks from a line, splits off the keyword, and lets newmtl start a
 * record that later map_Kd lines fill through readImageStatement. Other keywords are skipped.
 * Records are appended to the caller's vector, and those read before a read error stay there.
 */
#include "tools/MtlFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/InputFile.h"

namespace vez::tools {

namespace {

// The carriage return is in the trailing set, so a name from a file with CRLF line ends does not
// keep it.
std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// True only if strtod consumes the whole word: "-1.5" is a number, "4.png" is not.
bool isNumber(const std::string& word) {
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && end && *end == 0;
}

// Options and their argument counts; -o, -s and -t take one to three numbers.
int optionArguments(const std::string& option) {
    if (option == "-mm") return 2;
    if (option == "-o" || option == "-s" || option == "-t") return 3;
    return 1;  // -blendu, -blendv, -boost, -bm, -cc, -clamp, -imfchan, -texres, -type
}

// The image name and options of a map_Kd line.
void readImageStatement(const std::string& rest, const std::string& folder, UvMaterial& m) {
    std::istringstream in(rest);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    size_t i = 0;
    // A negative number also starts with a minus, so isNumber keeps it from being taken for an
    // option.
    while (i < words.size() && words[i].size() > 1 && words[i][0] == '-' && !isNumber(words[i])) {
        const std::string option = words[i++];
        std::vector<float> values;
        // Arguments of options that are not used are still stepped over, or they would end up in
        // the image name. For "-s 2 3 wood.png", 2 and 3 are stored, the third round stops at
        // "wood.png", and that word is left for the name.
        for (int k = 0; k < optionArguments(option) && i < words.size(); ++k) {
            if (option.size() == 2 && std::string("ost").find(option[1]) != std::string::npos) {
                if (!isNumber(words[i])) break;  // fewer than three numbers
                values.push_back(std::strtof(words[i].c_str(), nullptr));
            } else if (option == "-clamp") {
                m.wrap = words[i] == "on" ? WrapMode::Clamp : WrapMode::Periodic;
            }
            ++i;
        }
        // Images have two axes, so a third number is dropped; an axis without a number keeps its
        // earlier value.
        for (size_t a = 0; a < values.size() && a < 2; ++a) {
            if (option == "-o") m.offset[a] = values[a];
            if (option == "-s") m.scale[a] = values[a];
        }
    }
    // The rest is the name, which may hold spaces.
    std::string name;
    // The words are joined by single spaces, so a run of blanks inside a name becomes one.
    for (; i < words.size(); ++i) name += (name.empty() ? "" : " ") + words[i];
    if (!name.empty()) m.image = imagePathIn(folder, name);
}

}  // namespace

bool readMtl(const std::string& path, std::vector<UvMaterial>& materials, std::string& error) {
    std::ifstream in;
    if (!openInputFile(path, in, error)) return false;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Null until the first newmtl, so a map_Kd before it is ignored.
    UvMaterial* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line.substr(0, line.find('#')));
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        const std::string rest = trimmed(line.substr(keyword.size()));
        if (keyword == "newmtl") {
            materials.push_back(UvMaterial());
            // push_back may move the records, which would leave the old pointer dangling; it is
            // taken anew after each one.
            current = &materials.back();
            current->name = rest;
        } else if (keyword == "map_Kd" && current) {
            readImageStatement(rest, folder, *current);
        }
    }
    // Reaching the end of the file also stops getline, but only a real I/O failure sets badbit.
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

}  // namespace vez::tools
