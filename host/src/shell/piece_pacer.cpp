/*
 * Releases streamed text in order, deciding from shared state: the held text, the runs in flight,
 * the timer flag and the earliest next send. `piece` either sends text or joins it to what is
 * held; `ran` and `timer_fired` later let the held text go. The caller supplies `now`, so no clock
 * is read here.
 */
#include "shell/piece_pacer.hpp"

namespace marlix::gtk {

void PiecePacer::piece(const std::string& name, std::string text, Clock::time_point now) {
    if (text.empty()) {
        if (held_ && held_->name == name) return;
        // Another stream's held text keeps its place before this one.
        if (held_) flush(now);
        actions_.send(name, std::move(text), false);
        return;
    }
    if (in_flight_ > 0 || timer_ || now < next_at_) {
        if (held_ && held_->name != name) flush(now);
        if (!held_) held_ = Held{name, {}};
        held_->text += text;
        if (in_flight_ == 0) send_held_spaced(now);
        return;
    }
    send_counted(name, std::move(text), now);
}

void PiecePacer::ran(Clock::time_point now) {
    // `flush` may start a run while another is going, so the count can pass one; the last to end
    // releases the text.
    if (--in_flight_ == 0) send_held_spaced(now);
}

void PiecePacer::timer_fired(Clock::time_point now) {
    timer_ = false;
    if (in_flight_ == 0) flush(now);
}

void PiecePacer::flush(Clock::time_point now) {
    if (!held_) return;
    Held held = std::move(*held_);
    held_.reset();
    send_counted(held.name, std::move(held.text), now);
}

void PiecePacer::send_counted(const std::string& name, std::string text, Clock::time_point now) {
    next_at_ = now + kSpacing;
    ++in_flight_;
    actions_.send(name, std::move(text), true);
}

void PiecePacer::send_held_spaced(Clock::time_point now) {
    if (!held_ || timer_) return;
    if (now >= next_at_) {
        flush(now);
        return;
    }
    timer_ = true;
    // Rounded up so the timer does not fire early: 3.2 ms left asks for 4 ms.
    actions_.wait(std::chrono::ceil<std::chrono::milliseconds>(next_at_ - now));
}

}  // namespace marlix::gtk
