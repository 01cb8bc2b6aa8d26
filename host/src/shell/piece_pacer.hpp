// How the pieces of a streamed answer reach the page, as decisions without the toolkit: the shell feeds it the
// pieces, the end of each script run and its timer, and does what it is told to send or wait for.
//
// Keeps: pieces go out in the order they came, each name's text joined, never reordered; at most one counted
// run is in flight; a counted piece follows the previous one by at least a frame, so back-to-back runs never hold
// off the frame that paints the first words. An empty piece paints nothing: it goes out at once, neither waiting
// for the slot nor holding the next piece back by a frame, unless text of its name is already held (then it is
// joined, which changes nothing). Does not promise anything about other events: the shell sends the held text
// (`flush`) before each of them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace marlix::gtk {

class PiecePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSpacing{16};

    struct Actions {
        // Runs one event script; a counted run reports its end through `ran`.
        std::function<void(const std::string& name, std::string text, bool counted)> send;
        // Asks for one call of `timer_fired` after that many milliseconds.
        std::function<void(std::chrono::milliseconds)> wait;
    };

    explicit PiecePacer(Actions actions) : actions_(std::move(actions)) {}

    void piece(const std::string& name, std::string text, Clock::time_point now);
    // A counted run has finished.
    void ran(Clock::time_point now);
    void timer_fired(Clock::time_point now);
    // Sends the held text now: another event follows it.
    void flush(Clock::time_point now);
    // The timer was dropped with the view.
    void forget_timer() { timer_ = false; }

private:
    struct Held {
        std::string name;
        std::string text;
    };

    void send_counted(const std::string& name, std::string text, Clock::time_point now);
    void send_held_spaced(Clock::time_point now);

    Actions actions_;
    std::optional<Held> held_;
    int in_flight_ = 0;
    bool timer_ = false;
    Clock::time_point next_at_{};
};

}  // namespace marlix::gtk
