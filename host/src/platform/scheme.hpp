// A request to one of the application's custom URI schemes and its answer: what a scheme handler of an area
// (fonts, previews) reads and gives back, apart from the shell that serves it.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/host_context.hpp"

namespace marlix {

struct SchemeRequest {
    std::string method;
    std::string uri;
    std::string path;
    std::string body;
};

struct SchemeResponse {
    int status = 200;
    std::string mime = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using SchemeHandler = std::function<SchemeResponse(HostContext&, const SchemeRequest&)>;

}  // namespace marlix
