#include "llm/stream_stops.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace marlix::llm {

namespace {

std::mutex g_mu;
std::map<std::string, std::vector<std::shared_ptr<std::atomic<bool>>>>& marks() {
    static std::map<std::string, std::vector<std::shared_ptr<std::atomic<bool>>>> running;
    return running;
}

// Stops that came before their stream started (the stop is quick and the stream's start waits for a worker);
// call ids are fresh per call, so a few recent ones are enough.
constexpr std::size_t kEarlyStops = 64;
std::deque<std::string>& early_stops() {
    static std::deque<std::string> ids;
    return ids;
}

}  // namespace

StreamStopMark::StreamStopMark(std::string call_id)
    : call_id_(std::move(call_id)), flag_(std::make_shared<std::atomic<bool>>(false)) {
    std::lock_guard lock(g_mu);
    auto& early = early_stops();
    if (auto it = std::find(early.begin(), early.end(), call_id_); it != early.end()) {
        early.erase(it);
        flag_->store(true);
    }
    marks()[call_id_].push_back(flag_);
}

StreamStopMark::~StreamStopMark() {
    std::lock_guard lock(g_mu);
    auto it = marks().find(call_id_);
    if (it == marks().end()) return;
    std::erase(it->second, flag_);
    if (it->second.empty()) marks().erase(it);
}

bool stop_stream(const std::string& call_id) {
    std::lock_guard lock(g_mu);
    auto it = marks().find(call_id);
    if (it == marks().end()) {
        auto& early = early_stops();
        if (std::find(early.begin(), early.end(), call_id) == early.end()) early.push_back(call_id);
        if (early.size() > kEarlyStops) early.pop_front();
        return false;
    }
    for (auto& flag : it->second) flag->store(true);
    return true;
}

}  // namespace marlix::llm
