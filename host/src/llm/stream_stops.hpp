// The stop marks of running streams, keyed by call id, so a stop asked for on the main loop reaches the
// worker that reads the stream. A mark lives from the stream's start to its end; a stop for an id with no
// running stream is kept for the next stream of that id (a few recent ones only), since the stop can reach
// the host before the stream's worker starts. Two streams that share an id are stopped together.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace marlix::llm {

class StreamStopMark {
public:
    explicit StreamStopMark(std::string call_id);
    ~StreamStopMark();
    StreamStopMark(const StreamStopMark&) = delete;
    StreamStopMark& operator=(const StreamStopMark&) = delete;

    [[nodiscard]] const std::atomic<bool>* flag() const { return flag_.get(); }
    [[nodiscard]] bool stopped() const { return flag_->load(); }

private:
    std::string call_id_;
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Marks every running stream of that id as stopped, or the next one to start; answers whether one was running.
bool stop_stream(const std::string& call_id);

}  // namespace marlix::llm
