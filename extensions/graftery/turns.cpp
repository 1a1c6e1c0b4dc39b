// Signal handlers' and other threads' turn in a loop of ours (turns.hpp).
#include "turns.hpp"

#include "workshop.hpp"

#include <algorithm>
#include <chrono>

namespace graftery {

namespace {

constexpr int kMaxStride = 1 << 16;
constexpr int64_t kMaxPeriod = 1'000'000;  // ns between turns, at most

int64_t now_ns() noexcept {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The interpreter's switch interval in ns, from the `sys.getswitchinterval`
// the module found; -1 on error.
int64_t switch_interval(State *st) noexcept {
    Ref s = Ref::steal(PyObject_CallNoArgs(st->getswitchinterval));
    if (!s) return -1;
    const double seconds = PyFloat_AsDouble(s.get());
    if (seconds == -1.0 && PyErr_Occurred()) return -1;
    return static_cast<int64_t>(seconds * 1e9);
}

}  // namespace

bool LoopTurns::turn() noexcept {
    if (PyErr_CheckSignals() < 0) return false;
    const int64_t now = now_ns();
    if (last_turn_ < 0) {
        if ((interval_ = switch_interval(st_)) < 0) return false;
        last_turn_ = last_release_ = now;
        countdown_ = stride_;
        return true;
    }
    const int64_t period = std::min(interval_ / 8, kMaxPeriod);
    const int64_t since = now - last_turn_;
    if (since < period / 2 && stride_ < kMaxStride)
        stride_ *= 2;
    else if (since > 2 * period && stride_ > 1)
        stride_ /= 2;
    countdown_ = stride_;
    last_turn_ = now;
    if (now - last_release_ >= interval_) {
        // A thread that has waited a whole interval has asked for the lock,
        // and the release hands it over.
        PyThreadState *ts = PyEval_SaveThread();
        PyEval_RestoreThread(ts);
        if ((interval_ = switch_interval(st_)) < 0) return false;
        last_release_ = last_turn_ = now_ns();
    }
    return true;
}

}  // namespace graftery
