#pragma once
// Reading, writing and editing the files in a sync folder, for the tests that damage or rewrite them.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services/sync/log_format.h"

namespace synctest {

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same log or baseline with its header changed by `edit`, the trailer made to match again.
inline std::string withHeader(const std::filesystem::path& file, const std::function<void(nlohmann::json&)>& edit) {
    std::istringstream in(readAll(file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    nlohmann::json header = nlohmann::json::parse(lines.front());
    edit(header);
    std::string body = header.dump() + "\n";
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) body += lines[i] + "\n";
    return body +
           nlohmann::json{{"trailer", true}, {"lines", lines.size() - 1}, {"crc32", plat::sync::logfmt::crc32(body)}}
               .dump() +
           "\n";
}

}  // namespace synctest
