// The preview scheme: registered preview documents by id.
#pragma once

#include "platform/scheme.hpp"

namespace marlix {

// 200 with the stored document for "/doc-<n>.html", or with the corpus's pinned library script or stylesheet for
// "/vendor/<library>/<version>/<path>"; else 404 with no headers and an empty body.
SchemeResponse serve_preview(HostContext& ctx, const SchemeRequest& request);
std::string preview_request_path(const SchemeRequest& request);

}  // namespace marlix
