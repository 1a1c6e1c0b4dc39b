// The inspection module's shared declarations: its state (the table of
// interned names and texts, the bound declarations of its callables and the
// objects it keeps), the helpers every part uses, and the parts of
// inspectFile's reading of separated text, each in a file of its own:
//
//   probewell.cpp   the module: getfiletype, getDataFileRanges, inspectFile
//   textopen.cpp    reading through open(), and whether the native reading
//                   may stand in for it
//   textnative.cpp  the native reading in large blocks with the GIL released
//   titles.cpp      the title test of the first line
#pragma once

#include <string>

#include "attributes.hpp"
#include "call.hpp"
#include "cleanup.hpp"
#include "declaration.hpp"
#include "entry.hpp"
#include "lookup.hpp"
#include "names.hpp"
#include "pyref.hpp"
#include "slots.hpp"
#include "textscan.hpp"

namespace probewell {

using vindra::Ref;

// ---------------------------------------------------------------------------
// Module state

#define PROBEWELL_OBJECTS(X)                          \
    X(os, "os")                                       \
    X(magic, "magic")                                 \
    X(KOmagic, "KOmagic")                             \
    X(getranges, "getranges")                         \
    X(analyseRangeData, "analyseRangeData")           \
    X(simpleRangeType, "simpleRangeType")             \
    X(multiRangesType, "multiRangesType")             \
    X(getfiletype, "getfiletype")                     \
    X(getDataFileRanges, "getDataFileRanges")         \
    X(inspectFile, "inspectFile")                     \
    X(open, "open")                                   \
    X(print, "print")                                 \
    X(path, "path")                                   \
    X(splitext, "splitext")                           \
    X(from_file, "from_file")                         \
    X(readline, "readline")                           \
    X(close, "close")                                 \
    X(split, "split")                                 \
    X(strip, "strip")                                 \
    X(format, "format")                               \
    X(getpreferredencoding, "getpreferredencoding")   \
    X(lookup, "lookup")                               \
    X(name, "name")                                   \
    X(warn_default_encoding, "warn_default_encoding") \
    X(fspath, "__fspath__")                           \
    X(mode_r, "r")                                    \
    X(csv, "csv")                                     \
    X(txt, "txt")                                     \
    X(xls, "xls")                                     \
    X(xlsx, "xlsx")                                   \
    X(unknown, "unknown")                             \
    X(unknown_application, "unknown application")     \
    X(unknown_spreadsheet, "unknown spreadsheet")     \
    X(text_plain, "text/plain")                       \
    X(text_csv, "text/csv")                           \
    X(application, "application")                     \
    X(vnd, "vnd")                                     \
    X(ms_excel, "ms-excel")                           \
    X(openxml, "openxmlformats-officedocument")       \
    X(slash, "/")                                     \
    X(dot, ".")                                       \
    X(semicolon, ";")                                 \
    X(tab, "\t")                                      \
    X(utf_8, "utf-8")                                 \
    X(add_note, "add_note")                           \
    X(debug_line, "debug file {0} -> type{1}")

enum class Obj : int { PROBEWELL_OBJECTS(VINDRA_OBJECT_ID) count };
inline constexpr vindra::Constant kObjects[] = {PROBEWELL_OBJECTS(VINDRA_OBJECT_VALUE)};
constexpr size_t kObjectCount = static_cast<size_t>(Obj::count);

// The module's functions, in the order of its namespace.  Each has a row in
// the table of declarations (probewell.cpp) and a body, fn_<name> there.
#define PROBEWELL_FUNCTIONS(X) \
    X(getfiletype)             \
    X(getDataFileRanges)       \
    X(inspectFile)             \
    X(_inspect_native)         \
    X(_kernels)                \
    X(_scan)

enum class Fn : int {
#define PROBEWELL_FN_ENUM(id) id,
    PROBEWELL_FUNCTIONS(PROBEWELL_FN_ENUM)
#undef PROBEWELL_FN_ENUM
        count
};
constexpr int kFunctionCount = static_cast<int>(Fn::count);
constexpr int kMaxParams = 5;

struct State {
    vindra::ObjectTable<Obj, kObjectCount> obj;
    vindra::Bound<kMaxParams> bound[kFunctionCount];  // in the order of the functions
    PyObject *builtins;  // dict: the second place of every module-level look-up
    PyObject *io_open;   // the interpreter's open(), which the native reading stands in for
    PyObject *locale;    // default text encoding, decided as open() decides it
    PyObject *codecs;
    PyObject *slice_from_1;  // ext[1:]
};

inline State *state_of(PyObject *module) noexcept {
    return static_cast<State *>(PyModule_GetState(module));
}

// ---------------------------------------------------------------------------
// Small helpers

// obj == text, with the comparison and truth test a Python "==" would make.
inline int equals(PyObject *obj, PyObject *text) noexcept {
    if (PyUnicode_CheckExact(obj)) return PyUnicode_Compare(obj, text) == 0;
    Ref r = Ref::steal(PyObject_RichCompare(obj, text, Py_EQ));
    return r ? PyObject_IsTrue(r.get()) : -1;
}

using vindra::PendingError;

// f.close(), as leaving a with-block does (cleanup.hpp).
inline bool close_file(PyObject *f, State *st, bool failing) noexcept {
    return vindra::close_file(f, st->obj[Obj::close], failing);
}

// `obj.<name> = value`: false with an exception set on failure.
inline bool set_attr(State *st, PyObject *obj, Obj name, PyObject *value) noexcept {
    return vindra::set_attr(obj, st->obj[name], value);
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

// Our loops over the fields of a first line (and over the lines on the open
// path) let pending signal handlers run every so many steps, as the block loop
// of the native reading does: Ctrl-C on a first line of millions of fields
// ends the call within milliseconds.
inline constexpr Py_ssize_t kSignalCheckEvery = 4096;

inline bool signal_check_due(Py_ssize_t i) noexcept { return (i + 1) % kSignalCheckEvery == 0; }

// titles.cpp: the first counted line: fields split on sep and stripped; when
// titles are not forced, any field float() refuses makes the line a title line.
bool first_line_titles(PyObject *line, PyObject *sep, State *st, TextResult &res) noexcept;

// textopen.cpp
bool text_via_open(PyObject *open, PyObject *filename, PyObject *sep, State *st,
                   TextResult &res) noexcept;
int default_is_utf8(State *st) noexcept;
int native_path_of(PyObject *filename, State *st, Ref &path) noexcept;

// textnative.cpp: the reading of a path in blocks, with a chosen kernel and block size.
bool text_native(PyObject *path, PyObject *sep, State *st, TextResult &res, const Kernel *kernel,
                 size_t block) noexcept;

}  // namespace probewell
