// Records that cross the command boundary for this area.
#pragma once

#include "lib/json_record.hpp"

namespace marlix {

struct ConversationDocumentTag { static constexpr const char* name = "ConversationDocument"; };
using ConversationDocument = JsonRecord<ConversationDocumentTag>;

}  // namespace marlix
