// The turn a loop of ours over the engine gives signal handlers and other
// threads between two iterations, where the plain form's loop gives it at
// its backward jump: a handler that raises ends the loop there, with the
// engine having seen every call of the iterations before and none of the
// next one.  An engine of C callables never returns to the interpreter's
// loop, so without this Ctrl-C and every other thread would wait for the
// whole loop.
#pragma once

#include <Python.h>

#include <cstdint>

namespace graftery {

struct State;

class LoopTurns {
public:
    explicit LoopTurns(State *st) noexcept : st_(st) {}

    // After each iteration: false with the handler's exception set.  The
    // turn comes every `stride_` iterations, a stride that follows the cost
    // of an iteration so that turns come about every millisecond (an eighth
    // of the switch interval when that is shorter): a handler then runs
    // within about a millisecond of its signal, and the lock is released
    // about once per switch interval.  Handlers at every iteration and the
    // clock at every 16th cost 69 instructions an iteration on 3.11
    // (callgrind, connectLayer); this form costs 5 to 10.
    bool pass() noexcept { return --countdown_ > 0 || turn(); }

private:
    bool turn() noexcept;

    static constexpr int kFirstStride = 8;
    State *st_;
    int countdown_ = kFirstStride;
    int stride_ = kFirstStride;
    int64_t interval_ = 0;    // ns, the switch interval as last read
    int64_t last_turn_ = -1;  // ns of a monotonic clock; -1 before the first turn
    int64_t last_release_ = 0;
};

}  // namespace graftery
