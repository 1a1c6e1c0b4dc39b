// Cleanup while an exception is being raised: the exception held aside while
// cleanup code runs, and a file closed as leaving a with-block closes it.
#pragma once

#include "call.hpp"
#include "pyref.hpp"

namespace vindra {

// The exception being raised, taken aside (none when none is), then raised
// again, or made the context of a newer one.  What is neither is dropped.
class PendingError {
public:
    PendingError() noexcept {
#ifdef VINDRA_HAS_RAISED_EXCEPTION
        exc_ = PyErr_GetRaisedException();
#else
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        if (tb && v) PyException_SetTraceback(v, tb);
        Py_XDECREF(t);
        Py_XDECREF(tb);
        exc_ = v;
#endif
    }
    PendingError(const PendingError &) = delete;
    PendingError &operator=(const PendingError &) = delete;
    ~PendingError() { Py_XDECREF(exc_); }

    PyObject *get() const noexcept { return exc_; }

    // Raises the held exception again.
    void restore() noexcept {
        PyObject *e = exc_;
        exc_ = nullptr;
        if (!e) return;
#ifdef VINDRA_HAS_RAISED_EXCEPTION
        PyErr_SetRaisedException(e);
#else
        PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject *>(Py_TYPE(e))), e,
                      PyException_GetTraceback(e));
#endif
    }

    // A newer exception is being raised: the held one becomes its __context__.
    void chain_under_current() noexcept {
        PyObject *e = exc_;
        exc_ = nullptr;
        if (!e) return;
#ifdef VINDRA_HAS_RAISED_EXCEPTION
        PyObject *cur = PyErr_GetRaisedException();
        if (cur && cur != e)
            PyException_SetContext(cur, e);
        else
            Py_DECREF(e);
        PyErr_SetRaisedException(cur);
#else
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        if (tb && v) PyException_SetTraceback(v, tb);
        if (v && v != e)
            PyException_SetContext(v, e);
        else
            Py_DECREF(e);
        PyErr_Restore(t, v, tb);
#endif
    }

private:
    PyObject *exc_ = nullptr;
};

// f.close() (`close` the interned name), as leaving a with-block does: when
// `failing`, an exception is already being raised and stays the one raised
// unless close() itself fails, in which case the close error is raised with
// the first one as its context, and the result is false either way.
inline bool close_file(PyObject *f, PyObject *close, bool failing) noexcept {
    if (!failing) return static_cast<bool>(call_method(f, close));
    PendingError pending;
    if (call_method(f, close))
        pending.restore();
    else
        pending.chain_under_current();
    return false;
}

}  // namespace vindra
