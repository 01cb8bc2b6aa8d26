#include "deploy/failure_advice.hpp"

namespace marlix::deploy {

std::string with_advice(std::string clause, std::string_view advice) {
    clause += ". ";
    clause += advice;
    return clause;
}

std::string_view ftp_transfer_advice(int code) {
    switch (code) {
        case kUnsendableText: return kUnsendableName;
        case 0: return kConnectionBroke;
        case 421: return kSessionEnded;
        case 425:
        case 426: return kDataConnection;
        case 451:  // a local error on the server, most often a full disk
        case 452:
        case 552: return kNoSpace;
        case 550:
        case 553: return kNoRights;
        default: return kRetryOrAsk;
    }
}

std::string_view sftp_write_advice(std::uint32_t code) {
    switch (code) {
        case 0: return kConnectionBroke;
        case 2: return kFolderGone;
        case 3: return kNoRights;
        case 4: return kNoSpace;  // the generic failure: servers answer a full disk or quota with it
        default: return kRetryOrAsk;
    }
}

}  // namespace marlix::deploy
