// The three states that commands share, registered empty at start and kept for the life of the process.
// Each is a plain struct behind its own mutex, held only to test and set.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace marlix {

// The cancel flag of one sidecar job, shared between the job and whoever may cancel it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Admits one brand extraction at a time and holds its cancel flag.
struct JobRegistry {
    std::mutex mu;
    CancelFlag running;  // null when no extraction runs
};

// Admits one install at a time, by label.
struct ProvisionRegistry {
    std::mutex mu;
    std::optional<std::string> running;
};

// The registered preview documents by id: at most the newest 32, ids never reused within a run. The rules are in
// preview/store.hpp.
struct PreviewStore {
    std::mutex mu;
    std::deque<std::string> queue;                 // registered ids, oldest first
    std::map<std::string, std::string> documents;  // exactly the ids in queue
    std::uint64_t next_number = 0;
};

}  // namespace marlix
