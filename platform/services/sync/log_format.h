#pragma once
// The log files of folder sync: JSON Lines, one file per export of one device.
//
//   {"format":1,"ensemble":"Kitlist","device":"<32 hex>","seq":7,"model":"Kitbag","version":3}
//   {"entity":"Item","uuid":"...","stamp":S,"exists":S,"attributes":{"name":{"value":{"text":"Hose"},"stamp":S}},
//    "links":{"group":{"target":"<uuid>"|null,"stamp":S}},
//    "members":{"lists":[{"member":"<uuid>","in":true,"stamp":S}]}}
//   {"entity":"Item","uuid":"...","stamp":S,"deleted":true,"last":{"name":{"text":"Hose"},...}}
//   {"trailer":true,"lines":3,"crc32":1234567}
//
// A stamp S is a clock value of the file's device. "lines" counts the lines before the trailer,
// "crc32" is the CRC-32 of their bytes, newlines included.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/store/value.h"

namespace plat::sync::logfmt {

inline constexpr int kFormat = 1;
inline constexpr const char* kEnsemble = "Kitlist";
inline constexpr const char* kExtension = ".kitsync";

// "log-" and the sequence number in 12 digits, with the extension.
std::string fileName(std::uint64_t seq);

// Absent: null. Otherwise an object with one member naming the type: {"text":...}, {"integer":...},
// {"real":...} (non-finite reals as the text "nan", "inf" or "-inf"), {"boolean":...},
// {"date":<nanoseconds since 1970>}, {"bytes":"<base64>"}. Text that is not valid UTF-8 travels as
// {"textBytes":"<base64>"} so no byte of it is lost.
nlohmann::json encodeValue(const store::Value& value);
// None (with a message) for anything encodeValue does not write.
std::optional<store::Value> decodeValue(const nlohmann::json& json, std::string* error = nullptr);

std::uint32_t crc32(std::string_view bytes);

}  // namespace plat::sync::logfmt
