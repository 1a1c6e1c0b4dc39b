// Separated text read through open(), line by line, for every case the native
// reading does not cover; and the decision whether it may stand in for open()
// (the path handed over, the default text encoding).
#include "probewell.hpp"

namespace probewell {

// ---------------------------------------------------------------------------
// Reading through open()

// Line by line through open(), for every case the native reading does not cover.
bool text_via_open(PyObject *open, PyObject *filename, PyObject *sep, State *st,
                   TextResult &res) noexcept {
    Ref f = vindra::call(open, filename, st->obj[Obj::mode_r]);
    if (!f) return false;
    bool ok = true;
    Ref it = Ref::steal(PyObject_GetIter(f.get()));
    if (!it) ok = false;
    bool first_read = true;
    while (ok) {
        Ref line = Ref::steal(PyIter_Next(it.get()));
        if (!line) {
            ok = !PyErr_Occurred();
            break;
        }
        if (first_read) {
            first_read = false;
            // A byte-order mark opening the file is not text.
            if (PyUnicode_Check(line.get()) && PyUnicode_GET_LENGTH(line.get()) > 0 &&
                PyUnicode_READ_CHAR(line.get(), 0) == 0xFEFF) {
                line = Ref::steal(
                    PyUnicode_Substring(line.get(), 1, PyUnicode_GET_LENGTH(line.get())));
                if (!line) {
                    ok = false;
                    break;
                }
            }
        }
        const int nonempty = PyObject_IsTrue(line.get());
        if (nonempty < 0) {
            ok = false;
            break;
        }
        if (!nonempty) continue;
        if (res.linenb == 0 && !first_line_titles(line.get(), sep, st, res)) {
            ok = false;
            break;
        }
        ++res.linenb;
        if (signal_check_due(static_cast<Py_ssize_t>(res.linenb)) && PyErr_CheckSignals() < 0) {
            ok = false;
            break;
        }
    }
    return close_file(f.get(), st, !ok) && ok;
}

// Whether open(name, "r") would decode UTF-8 right now.  Asked at every call:
// the locale or the flags may change between calls.
int default_is_utf8(State *st) noexcept {
    // Under -X warn_default_encoding open() warns; let it, through the open path.
    PyObject *flags = PySys_GetObject("flags");
    if (flags) {
        Ref warn = Ref::steal(PyObject_GetAttr(flags, st->obj[Obj::warn_default_encoding]));
        if (!warn) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
            PyErr_Clear();
        } else {
            const int on = PyObject_IsTrue(warn.get());
            if (on != 0) return on < 0 ? -1 : 0;
        }
    }
    Ref enc = vindra::call_method(st->locale, st->obj[Obj::getpreferredencoding], Py_False);
    if (!enc) return -1;
    Ref info = vindra::call_method(st->codecs, st->obj[Obj::lookup], enc.get());
    if (!info) {
        // An unknown codec: open() is the one to report it.
        if (!PyErr_ExceptionMatches(PyExc_LookupError)) return -1;
        PyErr_Clear();
        return 0;
    }
    Ref name = Ref::steal(PyObject_GetAttr(info.get(), st->obj[Obj::name]));
    if (!name) return -1;
    return equals(name.get(), st->obj[Obj::utf_8]);
}

// The path the native reading opens, or none for a name it leaves to open():
// numbers (file descriptors) and objects that are not path-like.
int native_path_of(PyObject *filename, State *st, Ref &path) noexcept {
    if (PyUnicode_Check(filename) || PyBytes_Check(filename)) {
        path = Ref::borrow(filename);
        return 1;
    }
    if (PyNumber_Check(filename)) return 0;
    Ref method = Ref::steal(
        PyObject_GetAttr(reinterpret_cast<PyObject *>(Py_TYPE(filename)), st->obj[Obj::fspath]));
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    path = Ref::steal(PyOS_FSPath(filename));
    return path ? 1 : -1;
}

}  // namespace probewell
