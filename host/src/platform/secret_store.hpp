// The system credential store (Secret Service through libsecret).
#pragma once

#include <chrono>
#include <memory>

#include "platform/secrets.hpp"

namespace marlix {

// How long one store call may wait for the Secret Service. A stopped or wedged service otherwise holds a call
// for the bus's own limit per call, several times over in one command.
struct SecretStoreTimeouts {
    // One call, long enough for the user to answer the service's own unlock prompt.
    std::chrono::milliseconds call{60000};
    // Each call after one that timed out, until a call gets an answer again: a silent service is not
    // waited for at full length by every call of the same command.
    std::chrono::milliseconds after_silence{5000};
};

std::unique_ptr<SecretBackend> make_system_secret_backend(SecretStoreTimeouts timeouts = {});

}  // namespace marlix
