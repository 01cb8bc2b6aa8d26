#include "fonts/scheme.hpp"

namespace marlix {

SchemeResponse serve_font(HostContext&, const SchemeRequest& request) {
    return SchemeResponse{404, "text/plain", "No font file is served under " + request.path + ".", {}};
}

}  // namespace marlix
