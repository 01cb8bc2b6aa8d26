#include "preview/scheme.hpp"

namespace marlix {

SchemeResponse serve_preview(HostContext&, const SchemeRequest& request) {
    return SchemeResponse{404, "text/plain", "No preview document is registered under " + request.path + ".", {}};
}

}  // namespace marlix
