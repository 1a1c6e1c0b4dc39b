// tarsel.vindra.datareader.probewell: a first look at a tabular data file.
//
// getfiletype names the kind of a file, getDataFileRanges lists a workbook's
// data ranges and inspectFile counts the lines of separated text and finds its
// title line (or analyses each range of a workbook).
//
// Every module-level name the functions use (getfiletype, inspectFile,
// KOmagic, magic, os, getranges, ...) and the builtins open and print are
// looked up when a call needs them, module namespace first and builtins
// second, as a Python module would: callers may replace any of them.
//
// Separated text is read natively when that gives exactly what reading it
// through open() in text mode would: the name is a path (str, bytes or
// path-like), open is the interpreter's own, and the default text encoding is
// UTF-8.  The file is then read in large blocks with the GIL released, its
// lines counted and its bytes checked as UTF-8 without building a line object;
// only the first line is decoded, split and stripped, with the interpreter's
// own str methods and float().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "binding.hpp"
#include "linescan.hpp"
#include "pyref.hpp"
#include "textscan.hpp"

using vindra::Ref;

namespace {

// ---------------------------------------------------------------------------
// Module state

#define PROBEWELL_NAMES(X)                                  \
    X(os, "os")                                             \
    X(magic, "magic")                                       \
    X(KOmagic, "KOmagic")                                   \
    X(getranges, "getranges")                               \
    X(analyseRangeData, "analyseRangeData")                 \
    X(simpleRangeType, "simpleRangeType")                   \
    X(multiRangesType, "multiRangesType")                   \
    X(getfiletype, "getfiletype")                           \
    X(getDataFileRanges, "getDataFileRanges")               \
    X(inspectFile, "inspectFile")                           \
    X(open, "open")                                         \
    X(print, "print")                                       \
    X(path, "path")                                         \
    X(splitext, "splitext")                                 \
    X(from_file, "from_file")                               \
    X(readline, "readline")                                 \
    X(close, "close")                                       \
    X(split, "split")                                       \
    X(strip, "strip")                                       \
    X(format, "format")                                     \
    X(getpreferredencoding, "getpreferredencoding")         \
    X(lookup, "lookup")                                     \
    X(name, "name")                                         \
    X(warn_default_encoding, "warn_default_encoding")       \
    X(fspath, "__fspath__")                                 \
    X(filename, "filename")                                 \
    X(ftype, "ftype")                                       \
    X(range, "range")                                       \
    X(forceTitles, "forceTitles")                           \
    X(kernel, "kernel")                                     \
    X(blocksize, "blocksize")                               \
    X(empty, "")                                            \
    X(mode_r, "r")                                          \
    X(csv, "csv")                                           \
    X(txt, "txt")                                           \
    X(xls, "xls")                                           \
    X(xlsx, "xlsx")                                         \
    X(unknown, "unknown")                                   \
    X(unknown_application, "unknown application")           \
    X(unknown_spreadsheet, "unknown spreadsheet")           \
    X(text_plain, "text/plain")                             \
    X(text_csv, "text/csv")                                 \
    X(application, "application")                           \
    X(vnd, "vnd")                                           \
    X(ms_excel, "ms-excel")                                 \
    X(openxml, "openxmlformats-officedocument")             \
    X(slash, "/")                                           \
    X(dot, ".")                                             \
    X(semicolon, ";")                                       \
    X(tab, "\t")                                            \
    X(utf_8, "utf-8")                                       \
    X(debug_line, "debug file {0} -> type{1}")

enum NameId {
#define PROBEWELL_ENUM(id, text) N_##id,
    PROBEWELL_NAMES(PROBEWELL_ENUM)
#undef PROBEWELL_ENUM
        N_COUNT
};

const char *const kNameText[N_COUNT] = {
#define PROBEWELL_TEXT(id, text) text,
    PROBEWELL_NAMES(PROBEWELL_TEXT)
#undef PROBEWELL_TEXT
};

enum FuncId { F_getfiletype, F_getDataFileRanges, F_inspectFile, F_inspect_native, F_COUNT };
constexpr int kMaxParams = 5;

struct State {
    PyObject *names[N_COUNT];
    PyObject *builtins;  // the builtins module, second place of every name lookup
    PyObject *io_open;   // the interpreter's open(), which the native reading stands in for
    PyObject *locale;    // default text encoding, decided as open() decides it
    PyObject *codecs;
    PyObject *slice_from_1;  // ext[1:]
    // Borrowed from names[] and the interpreter's singletons.
    PyObject *params[F_COUNT][kMaxParams];
    PyObject *defaults[F_COUNT][kMaxParams];
    vindra::Signature sigs[F_COUNT];
};

State *state_of(PyObject *module) noexcept { return static_cast<State *>(PyModule_GetState(module)); }

template <typename F>
void for_each_ref(State *st, F &&f) noexcept {
    for (auto &n : st->names)
        f(n);
    f(st->builtins);
    f(st->io_open);
    f(st->locale);
    f(st->codecs);
    f(st->slice_from_1);
}

int module_traverse(PyObject *m, visitproc visit, void *arg) noexcept {
    State *st = state_of(m);
    if (!st)
        return 0;
    int rc = 0;
    for_each_ref(st, [&](PyObject *&o) {
        if (!rc && o)
            rc = visit(o, arg);
    });
    return rc;
}

int module_clear(PyObject *m) noexcept {
    State *st = state_of(m);
    if (st)
        for_each_ref(st, [](PyObject *&o) { Py_CLEAR(o); });
    return 0;
}

void module_free(void *m) noexcept { module_clear(static_cast<PyObject *>(m)); }

// ---------------------------------------------------------------------------
// Small helpers

// A module-level name as a Python function would see it: the module namespace,
// then builtins; NameError when neither has it.
Ref global(PyObject *module, State *st, NameId id) noexcept {
    PyObject *name = st->names[id];
    PyObject *v = PyDict_GetItemWithError(PyModule_GetDict(module), name);
    if (!v && !PyErr_Occurred())
        v = PyDict_GetItemWithError(PyModule_GetDict(st->builtins), name);
    if (!v && !PyErr_Occurred())
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return Ref::borrow(v);
}

// obj == text, with the comparison and truth test a Python "==" would make.
int equals(PyObject *obj, PyObject *text) noexcept {
    if (PyUnicode_CheckExact(obj))
        return PyUnicode_Compare(obj, text) == 0;
    Ref r = Ref::steal(PyObject_RichCompare(obj, text, Py_EQ));
    return r ? PyObject_IsTrue(r.get()) : -1;
}

// Either of two comparisons, short-circuit like "a == x or a == y".
int equals_either(PyObject *obj, PyObject *a, PyObject *b) noexcept {
    const int r = equals(obj, a);
    return r != 0 ? r : equals(obj, b);
}

Ref call_method1(PyObject *obj, PyObject *name, PyObject *arg) noexcept {
    return Ref::steal(PyObject_CallMethodObjArgs(obj, name, arg, nullptr));
}

// The exception being raised, held aside while cleanup code runs.
class PendingError {
public:
    PendingError() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
        exc_ = PyErr_GetRaisedException();
#else
        PyObject *t, *v, *tb;
        PyErr_Fetch(&t, &v, &tb);
        PyErr_NormalizeException(&t, &v, &tb);
        if (tb && v)
            PyException_SetTraceback(v, tb);
        Py_XDECREF(t);
        Py_XDECREF(tb);
        exc_ = v;
#endif
    }
    PendingError(const PendingError &) = delete;
    PendingError &operator=(const PendingError &) = delete;
    ~PendingError() { Py_XDECREF(exc_); }

    // Raises the held exception again.
    void restore() noexcept {
        PyObject *e = exc_;
        exc_ = nullptr;
        if (!e)
            return;
#if PY_VERSION_HEX >= 0x030C0000
        PyErr_SetRaisedException(e);
#else
        PyErr_Restore(Py_NewRef_compat(reinterpret_cast<PyObject *>(Py_TYPE(e))), e, PyException_GetTraceback(e));
#endif
    }

    // A newer exception is being raised: the held one becomes its __context__.
    void chain_under_current() noexcept {
        PyObject *e = exc_;
        exc_ = nullptr;
        if (!e)
            return;
#if PY_VERSION_HEX >= 0x030C0000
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
        if (tb && v)
            PyException_SetTraceback(v, tb);
        if (v && v != e)
            PyException_SetContext(v, e);
        else
            Py_DECREF(e);
        PyErr_Restore(t, v, tb);
#endif
    }

private:
#if PY_VERSION_HEX < 0x030C0000
    static PyObject *Py_NewRef_compat(PyObject *o) noexcept {
        Py_INCREF(o);
        return o;
    }
#endif
    PyObject *exc_ = nullptr;
};

// f.close(), as leaving a with-block does: when an exception is already being
// raised it stays the one raised unless close() itself fails, in which case
// the close error is raised with the first one as its context.
bool close_file(PyObject *f, State *st, bool failing) noexcept {
    if (!failing) {
        Ref r = Ref::steal(PyObject_CallMethodObjArgs(f, st->names[N_close], nullptr));
        return static_cast<bool>(r);
    }
    PendingError pending;
    Ref r = Ref::steal(PyObject_CallMethodObjArgs(f, st->names[N_close], nullptr));
    if (r)
        pending.restore();
    else
        pending.chain_under_current();
    return false;
}

// ---------------------------------------------------------------------------
// Arguments: every function binds as a Python function of the same
// parameters and defaults would (the table below; the bound defaults are
// built once, in the module state).

enum class Default { Required, Empty, False, None };
struct ParamSpec {
    NameId name;
    Default value;
};
struct FuncSpec {
    const char *name;
    int count;
    ParamSpec params[kMaxParams];
};
const FuncSpec kFuncs[F_COUNT] = {
    {"getfiletype", 1, {{N_filename, Default::Required}}},
    {"getDataFileRanges", 2, {{N_filename, Default::Required}, {N_ftype, Default::Empty}}},
    {"inspectFile", 4,
     {{N_filename, Default::Required}, {N_ftype, Default::Empty}, {N_range, Default::Empty},
      {N_forceTitles, Default::False}}},
    {"_inspect_native", 5,
     {{N_filename, Default::Required}, {N_ftype, Default::Required},
      {N_forceTitles, Default::False}, {N_kernel, Default::None}, {N_blocksize, Default::None}}},
};

bool parse_args(FuncId f, State *st, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                PyObject **out) noexcept {
    return vindra::bind(st->sigs[f], args, nargs, kwnames, out);
}

// ---------------------------------------------------------------------------
// getfiletype


// Without the file-type library: the extension without its dot; any failure
// leaves "unknown".
PyObject *filetype_from_extension(PyObject *module, State *st, PyObject *filename) noexcept {
    Ref os = global(module, st, N_os);
    Ref path = os ? Ref::steal(PyObject_GetAttr(os.get(), st->names[N_path])) : Ref();
    Ref parts = path ? call_method1(path.get(), st->names[N_splitext], filename) : Ref();
    Ref ext;
    if (parts) {
        Ref seq = Ref::steal(PySequence_Fast(parts.get(), "cannot unpack non-iterable object"));
        if (seq) {
            if (PySequence_Fast_GET_SIZE(seq.get()) == 2)
                ext = Ref::steal(PyObject_GetItem(PySequence_Fast_GET_ITEM(seq.get(), 1), st->slice_from_1));
            else
                PyErr_SetString(PyExc_ValueError, "splitext() did not give two parts");
        }
    }
    if (ext)
        return ext.release();
    PyErr_Clear();
    return Ref::borrow(st->names[N_unknown]).release();
}

// The first two lines of a plain-text file split alike on sep into more than one field.
int same_fields(PyObject *l1, PyObject *l2, PyObject *sep, State *st) noexcept {
    Ref s1 = call_method1(l1, st->names[N_split], sep);
    if (!s1)
        return -1;
    Ref s2 = call_method1(l2, st->names[N_split], sep);
    if (!s2)
        return -1;
    const Py_ssize_t n1 = PyObject_Size(s1.get());
    if (n1 < 0)
        return -1;
    const Py_ssize_t n2 = PyObject_Size(s2.get());
    if (n2 < 0)
        return -1;
    return n1 > 1 && n1 == n2;
}

// seq[i] into out: 1, or 0 when the sequence is too short for it, or -1 on
// another error.
int item_if_any(PyObject *seq, Py_ssize_t i, Ref &out) noexcept {
    out = Ref::steal(PySequence_GetItem(seq, i));
    if (out)
        return 1;
    if (!PyErr_ExceptionMatches(PyExc_IndexError))
        return -1;
    PyErr_Clear();
    return 0;
}

PyObject *filetype_impl(PyObject *module, State *st, PyObject *filename) noexcept {
    Ref ko = global(module, st, N_KOmagic);
    if (!ko)
        return nullptr;
    const int no_magic = PyObject_IsTrue(ko.get());
    if (no_magic < 0)
        return nullptr;
    if (no_magic)
        return filetype_from_extension(module, st, filename);

    Ref magic = global(module, st, N_magic);
    if (!magic)
        return nullptr;
    Ref mime = Ref::steal(PyObject_CallMethodObjArgs(magic.get(), st->names[N_from_file], filename, Py_True, nullptr));
    if (!mime)
        return nullptr;
    Ref lst = call_method1(mime.get(), st->names[N_split], st->names[N_slash]);
    if (!lst)
        return nullptr;

    // libmagic also answers text/csv for plain text whose first lines hold
    // as many commas each, semicolon data with decimal commas among them: it
    // is plain text all the same.
    const int plain = equals_either(mime.get(), st->names[N_text_plain], st->names[N_text_csv]);
    if (plain < 0)
        return nullptr;
    if (plain) {
        Ref open = global(module, st, N_open);
        if (!open)
            return nullptr;
        Ref f = Ref::steal(PyObject_CallFunctionObjArgs(open.get(), filename, st->names[N_mode_r], nullptr));
        if (!f)
            return nullptr;
        Ref l1 = Ref::steal(PyObject_CallMethodObjArgs(f.get(), st->names[N_readline], nullptr));
        Ref l2 = l1 ? Ref::steal(PyObject_CallMethodObjArgs(f.get(), st->names[N_readline], nullptr)) : Ref();
        if (!close_file(f.get(), st, !l2))
            return nullptr;
        const int csv = same_fields(l1.get(), l2.get(), st->names[N_semicolon], st);
        if (csv < 0)
            return nullptr;
        if (csv)
            return Ref::borrow(st->names[N_csv]).release();
        const int txt = same_fields(l1.get(), l2.get(), st->names[N_tab], st);
        if (txt < 0)
            return nullptr;
        if (txt)
            return Ref::borrow(st->names[N_txt]).release();
    }

    Ref major = Ref::steal(PySequence_GetItem(lst.get(), 0));
    if (!major)
        return nullptr;
    int r = equals(major.get(), st->names[N_application]);
    if (r < 0)
        return nullptr;
    if (!r)
        return Ref::borrow(st->names[N_unknown]).release();

    // "application" alone has no subtype: nothing is known of it.
    Ref sub;
    r = item_if_any(lst.get(), 1, sub);
    if (r <= 0)
        return r < 0 ? nullptr : Ref::borrow(st->names[N_unknown]).release();
    Ref ltx = call_method1(sub.get(), st->names[N_split], st->names[N_dot]);
    if (!ltx)
        return nullptr;
    Ref head = Ref::steal(PySequence_GetItem(ltx.get(), 0));
    if (!head)
        return nullptr;
    r = equals(head.get(), st->names[N_vnd]);
    if (r < 0)
        return nullptr;
    if (!r)
        return Ref::borrow(st->names[N_unknown_application]).release();

    // A bare "vnd" names no vendor format: some spreadsheet or other.
    Ref vendor;
    r = item_if_any(ltx.get(), 1, vendor);
    if (r <= 0)
        return r < 0 ? nullptr : Ref::borrow(st->names[N_unknown_spreadsheet]).release();
    r = equals(vendor.get(), st->names[N_ms_excel]);
    if (r < 0)
        return nullptr;
    if (r)
        return Ref::borrow(st->names[N_xls]).release();
    r = equals(vendor.get(), st->names[N_openxml]);
    if (r < 0)
        return nullptr;
    return Ref::borrow(st->names[r ? N_xlsx : N_unknown_spreadsheet]).release();
}

PyObject *getfiletype(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) noexcept {
    State *st = state_of(module);
    PyObject *a[1];
    if (!parse_args(F_getfiletype, st, args, nargs, kwnames, a))
        return nullptr;
    return filetype_impl(module, st, a[0]);
}

// ---------------------------------------------------------------------------
// getDataFileRanges


// ftype given, or detected through the module's getfiletype.
Ref resolve_ftype(PyObject *module, State *st, PyObject *filename, PyObject *ftype) noexcept {
    const int given = PyObject_IsTrue(ftype);
    if (given < 0)
        return Ref();
    if (given)
        return Ref::borrow(ftype);
    Ref detect = global(module, st, N_getfiletype);
    if (!detect)
        return Ref();
    return Ref::steal(PyObject_CallOneArg(detect.get(), filename));
}

PyObject *getDataFileRanges(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) noexcept {
    State *st = state_of(module);
    PyObject *a[2];
    if (!parse_args(F_getDataFileRanges, st, args, nargs, kwnames, a))
        return nullptr;
    PyObject *filename = a[0];
    Ref ftype = resolve_ftype(module, st, filename, a[1]);
    if (!ftype)
        return nullptr;
    int r = equals_either(ftype.get(), st->names[N_csv], st->names[N_txt]);
    if (r < 0)
        return nullptr;
    if (r)
        return PyList_New(0);
    r = equals_either(ftype.get(), st->names[N_xls], st->names[N_xlsx]);
    if (r < 0)
        return nullptr;
    if (r) {
        Ref getranges = global(module, st, N_getranges);
        if (!getranges)
            return nullptr;
        return PyObject_CallFunctionObjArgs(getranges.get(), filename, ftype.get(), nullptr);
    }
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// inspectFile: separated text

// What the text reading yields: the line count, the title flag (the caller's
// forceTitles object until titles are found) and the titles.
struct TextResult {
    unsigned long long linenb = 0;
    Ref titleFirst;
    Ref titles;
};

// The first counted line: fields split on sep and stripped; when titles are
// not forced, any field float() refuses makes the line a title line.
bool first_line_titles(PyObject *line, PyObject *sep, State *st, TextResult &res) noexcept {
    Ref parts = call_method1(line, st->names[N_split], sep);
    if (!parts)
        return false;
    Ref it = Ref::steal(PyObject_GetIter(parts.get()));
    Ref row = it ? Ref::steal(PyList_New(0)) : Ref();
    if (!row)
        return false;
    while (Ref field = Ref::steal(PyIter_Next(it.get()))) {
        Ref stripped = Ref::steal(PyObject_CallMethodObjArgs(field.get(), st->names[N_strip], nullptr));
        if (!stripped || PyList_Append(row.get(), stripped.get()) < 0)
            return false;
    }
    if (PyErr_Occurred())
        return false;
    int titled = PyObject_IsTrue(res.titleFirst.get());
    if (titled < 0)
        return false;
    if (!titled) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(row.get()); ++i) {
            Ref number = Ref::steal(PyNumber_Float(PyList_GET_ITEM(row.get(), i)));
            if (!number) {
                PyErr_Clear();
                res.titleFirst = Ref::borrow(Py_True);
            }
        }
    }
    titled = PyObject_IsTrue(res.titleFirst.get());
    if (titled < 0)
        return false;
    if (titled)
        res.titles = std::move(row);
    return true;
}

// Line by line through open(), for every case the native reading does not cover.
bool text_via_open(PyObject *open, PyObject *filename, PyObject *sep, State *st, TextResult &res) noexcept {
    Ref f = Ref::steal(PyObject_CallFunctionObjArgs(open, filename, st->names[N_mode_r], nullptr));
    if (!f)
        return false;
    bool ok = true;
    Ref it = Ref::steal(PyObject_GetIter(f.get()));
    if (!it)
        ok = false;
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
                line = Ref::steal(PyUnicode_Substring(line.get(), 1, PyUnicode_GET_LENGTH(line.get())));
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
        if (!nonempty)
            continue;
        if (res.linenb == 0 && !first_line_titles(line.get(), sep, st, res)) {
            ok = false;
            break;
        }
        ++res.linenb;
    }
    return close_file(f.get(), st, !ok) && ok;
}

// Whether open(name, "r") would decode UTF-8 right now.  Asked at every call:
// the locale or the flags may change between calls.
int default_is_utf8(State *st) noexcept {
    // Under -X warn_default_encoding open() warns; let it, through the open path.
    PyObject *flags = PySys_GetObject("flags");
    if (flags) {
        Ref warn = Ref::steal(PyObject_GetAttr(flags, st->names[N_warn_default_encoding]));
        if (!warn) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError))
                return -1;
            PyErr_Clear();
        } else {
            const int on = PyObject_IsTrue(warn.get());
            if (on != 0)
                return on < 0 ? -1 : 0;
        }
    }
    Ref enc = Ref::steal(
        PyObject_CallMethodObjArgs(st->locale, st->names[N_getpreferredencoding], Py_False, nullptr));
    if (!enc)
        return -1;
    Ref info = call_method1(st->codecs, st->names[N_lookup], enc.get());
    if (!info) {
        // An unknown codec: open() is the one to report it.
        if (!PyErr_ExceptionMatches(PyExc_LookupError))
            return -1;
        PyErr_Clear();
        return 0;
    }
    Ref name = Ref::steal(PyObject_GetAttr(info.get(), st->names[N_name]));
    if (!name)
        return -1;
    return equals(name.get(), st->names[N_utf_8]);
}

// The path the native reading opens, or none for a name it leaves to open():
// numbers (file descriptors) and objects that are not path-like.
int native_path_of(PyObject *filename, State *st, Ref &path) noexcept {
    if (PyUnicode_Check(filename) || PyBytes_Check(filename)) {
        path = Ref::borrow(filename);
        return 1;
    }
    if (PyNumber_Check(filename))
        return 0;
    Ref method = Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject *>(Py_TYPE(filename)), st->names[N_fspath]));
    if (!method) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            return -1;
        PyErr_Clear();
        return 0;
    }
    path = Ref::steal(PyOS_FSPath(filename));
    return path ? 1 : -1;
}

bool raise_bad_utf8(const probewell::FileScanner &scan) noexcept {
    // The interpreter's own decoder names the fault in the offending bytes.
    Ref r = Ref::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(scan.bad_bytes()),
                                            static_cast<Py_ssize_t>(scan.bad_len()), "strict"));
    if (!r)
        return false;
    PyErr_SetString(PyExc_SystemError, "probewell: UTF-8 check and decoder disagree");
    return false;
}

// Opens like FileIO does: same flags, audit event, errors and refusal of directories.
int open_for_reading(PyObject *path) noexcept {
    Ref encoded;
    {
        PyObject *b = nullptr;
        if (!PyUnicode_FSConverter(path, &b))
            return -1;
        encoded = Ref::steal(b);
    }
    const int flags = O_RDONLY | O_CLOEXEC;
    if (PySys_Audit("open", "Osi", path, "r", flags) < 0)
        return -1;
    const char *name = PyBytes_AS_STRING(encoded.get());
    int fd;
    int err;
    for (;;) {
        Py_BEGIN_ALLOW_THREADS
        fd = ::open(name, flags);
        err = errno;
        Py_END_ALLOW_THREADS
        if (fd >= 0)
            break;
        if (err != EINTR || PyErr_CheckSignals() < 0) {
            if (!PyErr_Occurred()) {
                errno = err;
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
            }
            return -1;
        }
    }
    struct stat sb;
    if (::fstat(fd, &sb) < 0) {
        err = errno;
        ::close(fd);
        errno = err;
        PyErr_SetFromErrno(PyExc_OSError);
        return -1;
    }
    if (S_ISDIR(sb.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
        return -1;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

class FdCloser {
public:
    explicit FdCloser(int fd) noexcept : fd_(fd) {}
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    ~FdCloser() {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_;
};

bool text_native(PyObject *path, PyObject *sep, State *st, TextResult &res, const probewell::Kernel *kernel,
                 size_t block) noexcept {
    const int fd = open_for_reading(path);
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    probewell::FileScanner scan(fd, kernel, block);
    if (!scan.allocate()) {
        PyErr_NoMemory();
        return false;
    }
    using Status = probewell::FileScanner::Status;
    for (;;) {
        Status s;
        Py_BEGIN_ALLOW_THREADS
        s = scan.step();
        Py_END_ALLOW_THREADS
        if (s == Status::Done)
            break;
        switch (s) {
        case Status::More:
        case Status::Interrupted:
            // Between blocks, as between lines on the open path, a signal
            // handler may run and raise.
            if (PyErr_CheckSignals() < 0)
                return false;
            continue;
        case Status::ReadError:
            errno = scan.read_errno();
            PyErr_SetFromErrno(PyExc_OSError);
            return false;
        case Status::BadUtf8:
            return raise_bad_utf8(scan);
        case Status::NoMemory:
            PyErr_NoMemory();
            return false;
        default:
            PyErr_SetString(PyExc_SystemError, "probewell: UTF-8 check and decoder disagree");
            return false;
        }
    }
    if (scan.has_first_line()) {
        const std::string &bytes = scan.first_line();
        Ref line = Ref::steal(PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
        if (!line || !first_line_titles(line.get(), sep, st, res))
            return false;
    }
    res.linenb = scan.lines();
    return true;
}


PyObject *text_result(PyObject *ftype, TextResult &res) noexcept {
    // A title line is not a data line; an empty file keeps its count of 0.
    const int titled = PyObject_IsTrue(res.titleFirst.get());
    if (titled < 0)
        return nullptr;
    if (titled && res.linenb > 0)
        --res.linenb;
    Ref n = Ref::steal(PyLong_FromUnsignedLongLong(res.linenb));
    if (!n)
        return nullptr;
    return PyTuple_Pack(4, ftype, n.get(), res.titleFirst.get(), res.titles.get());
}

PyObject *inspect_workbook(PyObject *module, State *st, PyObject *filename, PyObject *ftype, PyObject *range,
                           PyObject *titleFirst) noexcept {
    const int given = PyObject_IsTrue(range);
    if (given < 0)
        return nullptr;
    if (given) {
        Ref analyse = global(module, st, N_analyseRangeData);
        if (!analyse)
            return nullptr;
        return PyObject_CallFunctionObjArgs(analyse.get(), filename, ftype, range, nullptr);
    }
    Ref lister = global(module, st, N_getDataFileRanges);
    if (!lister)
        return nullptr;
    Ref ranges = Ref::steal(PyObject_CallFunctionObjArgs(lister.get(), filename, ftype, nullptr));
    if (!ranges)
        return nullptr;
    Ref res = Ref::steal(PyList_New(0));
    if (!res || PyList_Append(res.get(), ftype) < 0)
        return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(ranges.get()));
    if (!it)
        return nullptr;
    while (Ref arange = Ref::steal(PyIter_Next(it.get()))) {
        const int named = PyObject_IsTrue(arange.get());
        if (named < 0)
            return nullptr;
        Ref one;
        if (named) {
            Ref inspect = global(module, st, N_inspectFile);
            if (!inspect)
                return nullptr;
            one = Ref::steal(
                PyObject_CallFunctionObjArgs(inspect.get(), filename, ftype, arange.get(), titleFirst, nullptr));
        } else {
            // A false range would list the ranges again: analyse it as it is.
            Ref analyse = global(module, st, N_analyseRangeData);
            if (!analyse)
                return nullptr;
            one = Ref::steal(PyObject_CallFunctionObjArgs(analyse.get(), filename, ftype, arange.get(), nullptr));
        }
        if (!one)
            return nullptr;
        Ref items = Ref::steal(PySequence_List(one.get()));
        if (!items)
            return nullptr;
        if (PyList_SetItem(items.get(), 0, Ref::borrow(arange.get()).release()) < 0)
            return nullptr;
        Ref entry = Ref::steal(PyList_AsTuple(items.get()));
        if (!entry || PyList_Append(res.get(), entry.get()) < 0)
            return nullptr;
    }
    if (PyErr_Occurred())
        return nullptr;
    return PyList_AsTuple(res.get());
}

PyObject *inspectFile(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) noexcept {
    State *st = state_of(module);
    PyObject *a[4];
    if (!parse_args(F_inspectFile, st, args, nargs, kwnames, a))
        return nullptr;
    PyObject *filename = a[0];
    PyObject *range = a[2];
    TextResult res;
    res.titles = Ref::steal(PyList_New(0));
    if (!res.titles)
        return nullptr;
    Ref ftype = resolve_ftype(module, st, filename, a[1]);
    if (!ftype)
        return nullptr;

    int r = equals(ftype.get(), st->names[N_unknown]);
    if (r < 0)
        return nullptr;
    if (r) {
        Ref line = Ref::steal(PyObject_CallMethodObjArgs(st->names[N_debug_line], st->names[N_format], filename,
                                                         ftype.get(), nullptr));
        Ref print = line ? global(module, st, N_print) : Ref();
        Ref done = print ? Ref::steal(PyObject_CallOneArg(print.get(), line.get())) : Ref();
        if (!done)
            return nullptr;
    }
    res.titleFirst = Ref::borrow(a[3]);

    Ref simple = global(module, st, N_simpleRangeType);
    if (!simple)
        return nullptr;
    r = PySequence_Contains(simple.get(), ftype.get());
    if (r < 0)
        return nullptr;
    if (r) {
        const int tabbed = equals(ftype.get(), st->names[N_txt]);
        if (tabbed < 0)
            return nullptr;
        PyObject *sep = st->names[tabbed ? N_tab : N_semicolon];
        Ref open = global(module, st, N_open);
        if (!open)
            return nullptr;
        Ref path;
        int native = open.get() == st->io_open ? native_path_of(filename, st, path) : 0;
        if (native > 0)
            native = default_is_utf8(st);
        if (native < 0)
            return nullptr;
        const bool ok = native ? text_native(path.get(), sep, st, res, probewell::best_kernel(),
                                             probewell::FileScanner::kDefaultBlock)
                               : text_via_open(open.get(), filename, sep, st, res);
        if (!ok)
            return nullptr;
        return text_result(ftype.get(), res);
    }

    r = equals_either(ftype.get(), st->names[N_xls], st->names[N_xlsx]);
    if (r < 0)
        return nullptr;
    if (r)
        return inspect_workbook(module, st, filename, ftype.get(), range, res.titleFirst.get());
    return text_result(ftype.get(), res);
}

// ---------------------------------------------------------------------------
// Test hooks (not part of the interface): the native reading with a chosen
// kernel and block size, and the kernels this processor runs.


PyObject *inspect_native(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) noexcept {
    State *st = state_of(module);
    PyObject *a[5];
    if (!parse_args(F_inspect_native, st, args, nargs, kwnames, a))
        return nullptr;
    const probewell::Kernel *kernel = probewell::best_kernel();
    if (a[3] != Py_None) {
        const char *name = PyUnicode_AsUTF8(a[3]);
        if (!name)
            return nullptr;
        kernel = probewell::find_kernel(name);
        if (!kernel)
            return PyErr_Format(PyExc_ValueError, "no kernel %R on this processor", a[3]);
    }
    size_t block = probewell::FileScanner::kDefaultBlock;
    if (a[4] != Py_None) {
        block = PyLong_AsSize_t(a[4]);
        if (block == static_cast<size_t>(-1) && PyErr_Occurred())
            return nullptr;
    }
    const int tabbed = equals(a[1], st->names[N_txt]);
    if (tabbed < 0)
        return nullptr;
    Ref path;
    const int ok = native_path_of(a[0], st, path);
    if (ok <= 0)
        return ok < 0 ? nullptr : PyErr_Format(PyExc_TypeError, "not a path: %R", a[0]);
    TextResult res;
    res.titles = Ref::steal(PyList_New(0));
    res.titleFirst = Ref::borrow(a[2]);
    if (!res.titles || !text_native(path.get(), st->names[tabbed ? N_tab : N_semicolon], st, res, kernel, block))
        return nullptr;
    return text_result(a[1], res);
}

PyObject *kernels(PyObject *, PyObject *) noexcept {
    const char *names[8];
    const size_t n = probewell::kernel_names(names, 8);
    Ref out = Ref::steal(PyList_New(0));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; ++i) {
        Ref s = Ref::steal(PyUnicode_FromString(names[i]));
        if (!s || PyList_Append(out.get(), s.get()) < 0)
            return nullptr;
    }
    return out.release();
}

// ---------------------------------------------------------------------------
// Module

PyObject *import_name(const char *module, const char *name) noexcept {
    Ref m = Ref::steal(PyImport_ImportModule(module));
    if (!m)
        return nullptr;
    PyObject *v = PyObject_GetAttrString(m.get(), name);
    if (!v && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    }
    return v;
}

bool set_attr(PyObject *m, State *st, NameId id, PyObject *value) noexcept {
    return value && PyObject_SetAttr(m, st->names[id], value) == 0;
}

PyDoc_STRVAR(getfiletype_doc,
             "getfiletype($module, /, filename)\n--\n\n"
             "Name the kind of a data file: \"csv\" (semicolon-separated text),\n"
             "\"txt\" (tab-separated text), \"xls\", \"xlsx\", or \"unknown\",\n"
             "\"unknown application\", \"unknown spreadsheet\".\n\n"
             "The kind comes from the file's MIME type, and for plain text from its\n"
             "first two lines, which must split into the same number of fields (more\n"
             "than one).  Without the file-type library (KOmagic true) the file name's\n"
             "extension without its dot is returned and the file is not opened.");

PyDoc_STRVAR(getDataFileRanges_doc,
             "getDataFileRanges($module, /, filename, ftype='')\n--\n\n"
             "List the data ranges of a workbook.\n\n"
             "Separated text (\"csv\", \"txt\") has none: an empty list.  For \"xls\"\n"
             "and \"xlsx\" the list comes from getranges(); any other type gives None.\n"
             "An empty ftype is detected with getfiletype().");

PyDoc_STRVAR(inspectFile_doc,
             "inspectFile($module, /, filename, ftype='', range='', forceTitles=False)\n--\n\n"
             "Describe what a data file holds.\n\n"
             "Separated text gives (ftype, linenb, titleFirst, titles): the number of\n"
             "lines less the title line, whether the first line holds titles (forced\n"
             "by forceTitles, else when a field of it is not a number) and its\n"
             "stripped fields when it does.  A workbook gives (ftype, analysis, ...)\n"
             "with one analysis per data range, each starting with its range, or,\n"
             "when range is given, the analysis of that range alone.  Other types give\n"
             "(ftype, 0, forceTitles, []); an \"unknown\" one is also reported on\n"
             "standard output.  An empty ftype is detected with getfiletype().");

PyDoc_STRVAR(inspect_native_doc,
             "_inspect_native($module, /, filename, ftype, forceTitles=False, kernel=None, blocksize=None)\n--\n\n"
             "Test hook: inspect separated text with the native reading, whatever\n"
             "the default encoding, with a chosen scan kernel and block size.");

PyDoc_STRVAR(kernels_doc,
             "_kernels($module, /)\n--\n\n"
             "Test hook: the scan kernels this processor runs, fastest last.");

#define PW_FASTCALL(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f))

PyMethodDef module_methods[] = {
    {"getfiletype", PW_FASTCALL(getfiletype), METH_FASTCALL | METH_KEYWORDS, getfiletype_doc},
    {"getDataFileRanges", PW_FASTCALL(getDataFileRanges), METH_FASTCALL | METH_KEYWORDS, getDataFileRanges_doc},
    {"inspectFile", PW_FASTCALL(inspectFile), METH_FASTCALL | METH_KEYWORDS, inspectFile_doc},
    {"_inspect_native", PW_FASTCALL(inspect_native), METH_FASTCALL | METH_KEYWORDS, inspect_native_doc},
    {"_kernels", PW_FASTCALL(kernels), METH_NOARGS, kernels_doc},
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject *m) noexcept {
    State *st = state_of(m);
    for (int i = 0; i < N_COUNT; ++i) {
        st->names[i] = PyUnicode_InternFromString(kNameText[i]);
        if (!st->names[i])
            return -1;
    }
    for (int f = 0; f < F_COUNT; ++f) {
        const FuncSpec &spec = kFuncs[f];
        for (int i = 0; i < spec.count; ++i) {
            const ParamSpec &p = spec.params[i];
            st->params[f][i] = st->names[p.name];
            st->defaults[f][i] = p.value == Default::Required ? nullptr
                                 : p.value == Default::Empty  ? st->names[N_empty]
                                 : p.value == Default::False  ? Py_False
                                                              : Py_None;
        }
        st->sigs[f] = {nullptr, spec.name, st->params[f], st->defaults[f], spec.count};
    }
    st->builtins = PyImport_ImportModule("builtins");
    st->io_open = st->builtins ? import_name("io", "open") : nullptr;
    st->locale = st->io_open ? PyImport_ImportModule("locale") : nullptr;
    st->codecs = st->locale ? PyImport_ImportModule("codecs") : nullptr;
    Ref one = Ref::steal(PyLong_FromLong(1));
    st->slice_from_1 = one && st->codecs ? PySlice_New(one.get(), nullptr, nullptr) : nullptr;
    if (!st->slice_from_1)
        return -1;

    // The imports, in their order: os; magic if it can be had; the spreadsheet helpers.
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!set_attr(m, st, N_os, os.get()))
        return -1;
    Ref magic = Ref::steal(PyImport_ImportModule("magic"));
    if (magic) {
        if (!set_attr(m, st, N_magic, magic.get()) || !set_attr(m, st, N_KOmagic, Py_False))
            return -1;
    } else {
        PyErr_Clear();
        if (!set_attr(m, st, N_KOmagic, Py_True))
            return -1;
    }
    static const struct {
        const char *module;
        NameId name;
    } helpers[] = {
        {"vindra.datareader.excelsource", N_getranges},
        {"vindra.datareader.excelsource", N_analyseRangeData},
        {"ravelkit.excelutils", N_simpleRangeType},
        {"ravelkit.excelutils", N_multiRangesType},
    };
    for (const auto &h : helpers) {
        Ref v = Ref::steal(import_name(h.module, kNameText[h.name]));
        if (!set_attr(m, st, h.name, v.get()))
            return -1;
    }
    // The functions come last, after the names they use.
    return PyModule_AddFunctions(m, module_methods);
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(module_exec)},
#if PY_VERSION_HEX >= 0x030C0000
    // Isolated: every object the module holds is in its state, and what is
    // shared between interpreters (the scan kernels, the processor check) is
    // constant once made.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    // The module relies on the interpreter's lock around its objects.
    {Py_mod_gil, Py_MOD_GIL_USED},
#endif
    {0, nullptr},
};

PyDoc_STRVAR(module_doc,
             "First look at a tabular data file: its kind (getfiletype), a workbook's\n"
             "data ranges (getDataFileRanges) and what it holds (inspectFile).");

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "tarsel.vindra.datareader.probewell",
    .m_doc = module_doc,
    .m_size = sizeof(State),
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

}  // namespace

PyMODINIT_FUNC PyInit_probewell(void) { return PyModuleDef_Init(&module_def); }
