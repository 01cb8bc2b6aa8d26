// The font scheme: the font library's files.
#pragma once

#include "platform/shell.hpp"

namespace marlix {

SchemeResponse serve_font(HostContext& ctx, const SchemeRequest& request);

}  // namespace marlix
