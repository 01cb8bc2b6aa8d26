// The system credential store (Secret Service through libsecret).
#pragma once

#include <memory>

#include "lib/secrets.hpp"

namespace marlix {

std::unique_ptr<SecretBackend> make_system_secret_backend();

}  // namespace marlix
