#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/piece_pacer.hpp"

namespace marlix::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = PiecePacer::Clock;

// What the pacer told the shell, in order: "name:text" for a counted run, "name:text (uncounted)" otherwise,
// "wait N" for a timer.
struct Recorder {
    std::vector<std::string> log;
    PiecePacer pacer{PiecePacer::Actions{
        [this](const std::string& name, std::string text, bool counted) {
            log.push_back(name + ":" + text + (counted ? "" : " (uncounted)"));
        },
        [this](std::chrono::milliseconds ms) { log.push_back("wait " + std::to_string(ms.count())); },
    }};
};

const Clock::time_point t0 = Clock::time_point{} + 1h;

TEST(PiecePacer, PiecesArrivingWhileOneRunsAreJoinedAndSentAFrameAfterIt) {
    Recorder r;
    r.pacer.piece("a", "one ", t0);
    r.pacer.piece("a", "two ", t0 + 1ms);
    r.pacer.piece("a", "three ", t0 + 2ms);
    r.pacer.ran(t0 + 4ms);
    r.pacer.timer_fired(t0 + 16ms);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a:one ", "wait 12", "a:two three "}));
}

TEST(PiecePacer, HeldTextGoesBeforeAnotherEventAndBeforeAnotherStreamsPiece) {
    Recorder r;
    r.pacer.piece("a", "one ", t0);
    r.pacer.piece("a", "two ", t0 + 1ms);
    r.pacer.piece("b", "other ", t0 + 2ms);
    r.pacer.flush(t0 + 3ms);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a:one ", "a:two ", "b:other "}));
}

// The first event of an OpenAI-style stream carries the empty text: it must not hold the first words back a frame.
TEST(PiecePacer, AnEmptyPieceNeitherTakesTheSlotNorDelaysTheNextPiece) {
    Recorder r;
    r.pacer.piece("a", "", t0);
    r.pacer.piece("a", "first ", t0 + 1ms);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a: (uncounted)", "a:first "}));
}

TEST(PiecePacer, AnEmptyPieceBehindHeldTextOfItsStreamIsJoinedAndAnotherStreamsGoesFirst) {
    Recorder r;
    r.pacer.piece("a", "one ", t0);
    r.pacer.piece("a", "two ", t0 + 1ms);
    r.pacer.piece("a", "", t0 + 2ms);
    r.pacer.piece("b", "", t0 + 3ms);
    EXPECT_EQ(r.log, (std::vector<std::string>{"a:one ", "a:two ", "b: (uncounted)"}));
}

}  // namespace
}  // namespace marlix::gtk
