// The preview scheme: registered preview documents by id.
#pragma once

#include "platform/shell.hpp"

namespace marlix {

SchemeResponse serve_preview(HostContext& ctx, const SchemeRequest& request);

}  // namespace marlix
