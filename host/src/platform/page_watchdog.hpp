// Telling a page that has stopped answering from one that is busy for a moment.
//
// The interface and every preview frame it shows run in one web process, on one thread: a page script that
// never ends (a user's busy loop in the canvas) freezes the editor with it, and nothing inside the page can
// notice. The shell therefore probes the page from outside: it sends a probe (an empty script) whenever none
// is outstanding, and reports the page stuck once a probe has waited longer than the limit.
//
// States: disarmed (the page is loading, or has not answered since it began to) and armed (it has answered at
// least one probe since). Only an armed page can be stuck, so a slow first start on a loaded machine never
// counts. Loading a page disarms and forgets the outstanding probe; an answer to a probe sent before the load
// is recognised by its generation and ignored.
//
// Not promised: a page that answers probes but never paints, or one that is stuck for less than the limit.
#pragma once

#include <cstdint>
#include <optional>

namespace marlix {

class PageWatchdog {
public:
    explicit PageWatchdog(std::int64_t limit_us) : limit_us_(limit_us) {}

    /** The page began loading: nothing outstanding counts, and the next answer arms again. */
    void page_loading() {
        armed_ = false;
        outstanding_ = false;
        ++generation_;
    }

    /** A probe to send now, tagged with its generation; none while one is still outstanding. */
    [[nodiscard]] std::optional<std::uint64_t> probe(std::int64_t now_us) {
        if (outstanding_) return std::nullopt;
        outstanding_ = true;
        sent_us_ = now_us;
        return generation_;
    }

    void answered(std::uint64_t generation) {
        if (generation != generation_) return;
        outstanding_ = false;
        armed_ = true;
    }

    [[nodiscard]] bool stuck(std::int64_t now_us) const {
        return armed_ && outstanding_ && now_us - sent_us_ > limit_us_;
    }

private:
    std::int64_t limit_us_;
    std::int64_t sent_us_ = 0;
    std::uint64_t generation_ = 0;
    bool outstanding_ = false;
    bool armed_ = false;
};

}  // namespace marlix
