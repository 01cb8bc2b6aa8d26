// What the two HTTP readers (body_reader.cpp, stream_reader.cpp) share inside this folder: libcurl's one global
// set-up (its result code), and one received header line taken into a header list (names in lower case; a status
// line starts a new set).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlix {

int curl_global_once();
void take_header_line(std::string_view line, std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace marlix
