// tarsel.vindra.datareader.probewell: a first look at a tabular data file.
//
// getfiletype names the kind of a file, getDataFileRanges lists a workbook's
// data ranges and inspectFile counts the lines of separated text and finds its
// title line (or analyses each range of a workbook).
//
// Every module-level name the functions use (getfiletype, inspectFile,
// KOmagic, magic, os, getranges, ...) and the builtins open and print are
// looked up when a call needs them, module namespace first and the builtins
// of the interpreter that executed the module second, as a function of a
// Python module would see them: callers may replace any of them.
//
// Separated text is read natively when that gives exactly what reading it
// through open() in text mode would: the name is a path (str, bytes or
// path-like), open is the interpreter's own, and the default text encoding is
// UTF-8.  The file is then read in large blocks with the GIL released, its
// lines counted and its bytes checked as UTF-8 without building a line object;
// only the first line is decoded, split and stripped, with the interpreter's
// own str methods, and its fields tested as float() tests them.
//
// The reading of separated text lives in textopen.cpp, textnative.cpp and
// titles.cpp, behind probewell.hpp.
#include <algorithm>
#include <cstring>
#include <string>

#include "probewell.hpp"

using namespace probewell;

namespace {

// ---------------------------------------------------------------------------
// Module state

// Everything the state holds, as traverse and clear visit it.
template <typename F>
void for_each_ref(State *st, F &&f) noexcept {
    f(st->builtins);
    f(st->io_open);
    f(st->locale);
    f(st->codecs);
    f(st->slice_from_1);
}

int module_traverse(PyObject *m, visitproc visit, void *arg) noexcept {
    State *st = state_of(m);
    if (!st) return 0;
    int rc = st->obj.traverse(visit, arg);
    for (const auto &b : st->bound)
        if (!rc) rc = b.traverse(visit, arg);
    for_each_ref(st, [&](PyObject *&o) {
        if (!rc && o) rc = visit(o, arg);
    });
    return rc;
}

int module_clear(PyObject *m) noexcept {
    State *st = state_of(m);
    if (!st) return 0;
    st->obj.clear();
    for (auto &b : st->bound) b.clear();
    for_each_ref(st, [](PyObject *&o) { Py_CLEAR(o); });
    return 0;
}

void module_free(void *m) noexcept { module_clear(static_cast<PyObject *>(m)); }

// ---------------------------------------------------------------------------
// Small helpers

// A module-level name as a function of the module sees it at call time.
Ref global(PyObject *module, State *st, Obj id) noexcept {
    return vindra::module_global(PyModule_GetDict(module), st->builtins, st->obj[id]);
}

// Either of two comparisons, short-circuit like "a == x or a == y".
int equals_either(PyObject *obj, PyObject *a, PyObject *b) noexcept {
    const int r = equals(obj, a);
    return r != 0 ? r : equals(obj, b);
}

// ---------------------------------------------------------------------------
// Declarations: each function's parameters, defaults, docstring and body,
// from which come its argument binding (a Python function's, the bound
// defaults made once, in the module state), its text signature, the
// positions its body reads its arguments at (PROBEWELL_PARAMS) and its entry
// in the method table (entry.hpp).

using Body = PyObject *(*)(State *st, PyObject *module, PyObject *const *args) noexcept;

struct FunctionSpec {
    const char *name;
    std::array<vindra::Param, kMaxParams> params;
    const char *doc;
    Body impl;
};

#define PROBEWELL_BODY_DECL(id) PyObject *fn_##id(State *, PyObject *, PyObject *const *) noexcept;
PROBEWELL_FUNCTIONS(PROBEWELL_BODY_DECL)
#undef PROBEWELL_BODY_DECL

constexpr FunctionSpec kFunctions[kFunctionCount] = {
    {.name = "getfiletype",
     .params = {{{"filename"}}},
     .doc = "Name the kind of a data file: \"csv\" (semicolon-separated text),\n"
            "\"txt\" (tab-separated text), \"xls\", \"xlsx\", or \"unknown\",\n"
            "\"unknown application\", \"unknown spreadsheet\".\n\n"
            "The kind comes from the file's MIME type, and for plain text from its\n"
            "first two lines, which must split into the same number of fields (more\n"
            "than one).  Without the file-type library (KOmagic true) the file name's\n"
            "extension without its dot is returned and the file is not opened.",
     .impl = fn_getfiletype},
    {.name = "getDataFileRanges",
     .params = {{{"filename"}, {"ftype", "''"}}},
     .doc = "List the data ranges of a workbook.\n\n"
            "Separated text (\"csv\", \"txt\") has none: an empty list.  For \"xls\"\n"
            "and \"xlsx\" the list comes from getranges(); any other type gives None.\n"
            "An empty ftype is detected with getfiletype().",
     .impl = fn_getDataFileRanges},
    {.name = "inspectFile",
     .params = {{{"filename"}, {"ftype", "''"}, {"range", "''"}, {"forceTitles", "False"}}},
     .doc = "Describe what a data file holds.\n\n"
            "Separated text gives (ftype, linenb, titleFirst, titles): the number of\n"
            "lines less the title line, whether the first line holds titles (forced\n"
            "by forceTitles, else when a field of it is not a number) and its\n"
            "stripped fields when it does.  A workbook gives (ftype, analysis, ...)\n"
            "with one analysis per data range, each starting with its range, or,\n"
            "when range is given, the analysis of that range alone.  Other types give\n"
            "(ftype, 0, forceTitles, []); an \"unknown\" one is also reported on\n"
            "standard output.  An empty ftype is detected with getfiletype().",
     .impl = fn_inspectFile},
    {.name = "_inspect_native",
     .params = {{{"filename"},
                 {"ftype"},
                 {"forceTitles", "False"},
                 {"kernel", "None"},
                 {"blocksize", "None"}}},
     .doc = "Test hook: inspect separated text with the native reading, whatever\n"
            "the default encoding, with a chosen scan kernel and block size\n"
            "(64 bytes to 1 GiB).",
     .impl = fn__inspect_native},
    {.name = "_kernels",
     .params = {},
     .doc = "Test hook: the scan kernels this processor runs, fastest last.",
     .impl = fn__kernels},
    {.name = "_scan",
     .params = {{{"data"}, {"kernel"}, {"step", "None"}}},
     .doc = "Test hook: what a scan kernel makes of bytes in memory, fed to it\n"
            "in steps of `step` bytes (a multiple of 64; all at once by default)\n"
            "and padded with zeros to a multiple of 64 as the end of a file is:\n"
            "(line ends counted, whether it refuses the bytes as UTF-8).",
     .impl = fn__scan},
};

// Each row at the place of its function in PROBEWELL_FUNCTIONS.
constexpr bool rows_in_function_order() {
    constexpr const char *names[] = {
#define PROBEWELL_FN_TEXT(id) #id,
        PROBEWELL_FUNCTIONS(PROBEWELL_FN_TEXT)
#undef PROBEWELL_FN_TEXT
    };
    for (int i = 0; i < kFunctionCount; ++i)
        if (!vindra::same_text(kFunctions[i].name, names[i])) return false;
    return true;
}
static_assert(rows_in_function_order());

constexpr const FunctionSpec &spec(Fn f) { return kFunctions[static_cast<int>(f)]; }

// The positions of a function's bound arguments, named in its body:
//
//     PyObject *fn_inspectFile(State *st, PyObject *module, PyObject *const *a) noexcept {
//         PROBEWELL_PARAMS(inspectFile, filename, ftype, range, forceTitles);
//         ... a[forceTitles] ...
//
// The names must be those of the function's row, all of them and in order
// (a trailing underscore aside, vindra::names_params), or the build stops: a
// row changed without its body does not compile.
#define PROBEWELL_PARAMS(id, ...)                                   \
    enum : int { __VA_ARGS__ };                                     \
    static_assert(vindra::names_params(spec(Fn::id), #__VA_ARGS__), \
                  "the parameters named here differ from the row of " #id " in kFunctions")
// The same for a function without parameters.
#define PROBEWELL_NO_PARAMS(id)                           \
    static_assert(vindra::param_count(spec(Fn::id)) == 0, \
                  "the row of " #id " in kFunctions has parameters its body does not read")

constexpr auto kDocs = vindra::signed_docs<1024>(kFunctions, "$module");

// ---------------------------------------------------------------------------
// getfiletype

// Without the file-type library: the extension without its dot; any failure
// leaves "unknown".
PyObject *filetype_from_extension(PyObject *module, State *st, PyObject *filename) noexcept {
    Ref os = global(module, st, Obj::os);
    Ref path = os ? Ref::steal(PyObject_GetAttr(os.get(), st->obj[Obj::path])) : Ref();
    Ref parts = path ? vindra::call_method(path.get(), st->obj[Obj::splitext], filename) : Ref();
    Ref ext;
    if (parts) {
        Ref seq = Ref::steal(PySequence_Fast(parts.get(), "cannot unpack non-iterable object"));
        if (seq) {
            if (PySequence_Fast_GET_SIZE(seq.get()) == 2)
                ext = Ref::steal(
                    PyObject_GetItem(PySequence_Fast_GET_ITEM(seq.get(), 1), st->slice_from_1));
            else
                PyErr_SetString(PyExc_ValueError, "splitext() did not give two parts");
        }
    }
    if (ext) return ext.release();
    PyErr_Clear();
    return Py_NewRef(st->obj[Obj::unknown]);
}

// The first two lines of a plain-text file split alike on sep into more than one field.
int same_fields(PyObject *l1, PyObject *l2, PyObject *sep, State *st) noexcept {
    Ref s1 = vindra::call_method(l1, st->obj[Obj::split], sep);
    if (!s1) return -1;
    Ref s2 = vindra::call_method(l2, st->obj[Obj::split], sep);
    if (!s2) return -1;
    const Py_ssize_t n1 = PyObject_Size(s1.get());
    if (n1 < 0) return -1;
    const Py_ssize_t n2 = PyObject_Size(s2.get());
    if (n2 < 0) return -1;
    return n1 > 1 && n1 == n2;
}

// seq[i] into out: 1, or 0 when the sequence is too short for it, or -1 on
// another error.
int item_if_any(PyObject *seq, Py_ssize_t i, Ref &out) noexcept {
    out = Ref::steal(PySequence_GetItem(seq, i));
    if (out) return 1;
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) return -1;
    PyErr_Clear();
    return 0;
}

PyObject *filetype_impl(PyObject *module, State *st, PyObject *filename) noexcept {
    Ref ko = global(module, st, Obj::KOmagic);
    if (!ko) return nullptr;
    const int no_magic = PyObject_IsTrue(ko.get());
    if (no_magic < 0) return nullptr;
    if (no_magic) return filetype_from_extension(module, st, filename);

    Ref magic = global(module, st, Obj::magic);
    if (!magic) return nullptr;
    Ref mime = vindra::call_method(magic.get(), st->obj[Obj::from_file], filename, Py_True);
    if (!mime) return nullptr;
    Ref lst = vindra::call_method(mime.get(), st->obj[Obj::split], st->obj[Obj::slash]);
    if (!lst) return nullptr;

    // libmagic also answers text/csv for plain text whose first lines hold
    // as many commas each, semicolon data with decimal commas among them: it
    // is plain text all the same.
    const int plain = equals_either(mime.get(), st->obj[Obj::text_plain], st->obj[Obj::text_csv]);
    if (plain < 0) return nullptr;
    if (plain) {
        Ref open = global(module, st, Obj::open);
        if (!open) return nullptr;
        Ref f = vindra::call(open.get(), filename, st->obj[Obj::mode_r]);
        if (!f) return nullptr;
        Ref l1 = vindra::call_method(f.get(), st->obj[Obj::readline]);
        Ref l2 = l1 ? vindra::call_method(f.get(), st->obj[Obj::readline]) : Ref();
        if (!close_file(f.get(), st, !l2)) return nullptr;
        const int csv = same_fields(l1.get(), l2.get(), st->obj[Obj::semicolon], st);
        if (csv < 0) return nullptr;
        if (csv) return Py_NewRef(st->obj[Obj::csv]);
        const int txt = same_fields(l1.get(), l2.get(), st->obj[Obj::tab], st);
        if (txt < 0) return nullptr;
        if (txt) return Py_NewRef(st->obj[Obj::txt]);
    }

    Ref major = Ref::steal(PySequence_GetItem(lst.get(), 0));
    if (!major) return nullptr;
    int r = equals(major.get(), st->obj[Obj::application]);
    if (r < 0) return nullptr;
    if (!r) return Py_NewRef(st->obj[Obj::unknown]);

    // "application" alone has no subtype: nothing is known of it.
    Ref sub;
    r = item_if_any(lst.get(), 1, sub);
    if (r <= 0) return r < 0 ? nullptr : Py_NewRef(st->obj[Obj::unknown]);
    Ref ltx = vindra::call_method(sub.get(), st->obj[Obj::split], st->obj[Obj::dot]);
    if (!ltx) return nullptr;
    Ref head = Ref::steal(PySequence_GetItem(ltx.get(), 0));
    if (!head) return nullptr;
    r = equals(head.get(), st->obj[Obj::vnd]);
    if (r < 0) return nullptr;
    if (!r) return Py_NewRef(st->obj[Obj::unknown_application]);

    // A bare "vnd" names no vendor format: some spreadsheet or other.
    Ref vendor;
    r = item_if_any(ltx.get(), 1, vendor);
    if (r <= 0) return r < 0 ? nullptr : Py_NewRef(st->obj[Obj::unknown_spreadsheet]);
    r = equals(vendor.get(), st->obj[Obj::ms_excel]);
    if (r < 0) return nullptr;
    if (r) return Py_NewRef(st->obj[Obj::xls]);
    r = equals(vendor.get(), st->obj[Obj::openxml]);
    if (r < 0) return nullptr;
    return Py_NewRef(st->obj[r ? Obj::xlsx : Obj::unknown_spreadsheet]);
}

PyObject *fn_getfiletype(State *st, PyObject *module, PyObject *const *a) noexcept {
    PROBEWELL_PARAMS(getfiletype, filename);
    return filetype_impl(module, st, a[filename]);
}

// ---------------------------------------------------------------------------
// getDataFileRanges

// ftype given, or detected through the module's getfiletype.
Ref resolve_ftype(PyObject *module, State *st, PyObject *filename, PyObject *ftype) noexcept {
    const int given = PyObject_IsTrue(ftype);
    if (given < 0) return Ref();
    if (given) return Ref::borrow(ftype);
    Ref detect = global(module, st, Obj::getfiletype);
    if (!detect) return Ref();
    return vindra::call(detect.get(), filename);
}

PyObject *fn_getDataFileRanges(State *st, PyObject *module, PyObject *const *a) noexcept {
    PROBEWELL_PARAMS(getDataFileRanges, filename_, ftype_);
    PyObject *filename = a[filename_];
    Ref ftype = resolve_ftype(module, st, filename, a[ftype_]);
    if (!ftype) return nullptr;
    int r = equals_either(ftype.get(), st->obj[Obj::csv], st->obj[Obj::txt]);
    if (r < 0) return nullptr;
    if (r) return PyList_New(0);
    r = equals_either(ftype.get(), st->obj[Obj::xls], st->obj[Obj::xlsx]);
    if (r < 0) return nullptr;
    if (r) {
        Ref getranges = global(module, st, Obj::getranges);
        if (!getranges) return nullptr;
        return vindra::call(getranges.get(), filename, ftype.get()).release();
    }
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// inspectFile (separated text is read in textopen.cpp, textnative.cpp and
// titles.cpp)

PyObject *text_result(PyObject *ftype, TextResult &res) noexcept {
    // A title line is not a data line; an empty file keeps its count of 0.
    const int titled = PyObject_IsTrue(res.titleFirst.get());
    if (titled < 0) return nullptr;
    if (titled && res.linenb > 0) --res.linenb;
    Ref n = Ref::steal(PyLong_FromUnsignedLongLong(res.linenb));
    if (!n) return nullptr;
    return PyTuple_Pack(4, ftype, n.get(), res.titleFirst.get(), res.titles.get());
}

PyObject *inspect_workbook(PyObject *module, State *st, PyObject *filename, PyObject *ftype,
                           PyObject *range, PyObject *titleFirst) noexcept {
    const int given = PyObject_IsTrue(range);
    if (given < 0) return nullptr;
    if (given) {
        Ref analyse = global(module, st, Obj::analyseRangeData);
        if (!analyse) return nullptr;
        return vindra::call(analyse.get(), filename, ftype, range).release();
    }
    Ref lister = global(module, st, Obj::getDataFileRanges);
    if (!lister) return nullptr;
    Ref ranges = vindra::call(lister.get(), filename, ftype);
    if (!ranges) return nullptr;
    Ref res = Ref::steal(PyList_New(0));
    if (!res || PyList_Append(res.get(), ftype) < 0) return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(ranges.get()));
    if (!it) return nullptr;
    while (Ref arange = Ref::steal(PyIter_Next(it.get()))) {
        const int named = PyObject_IsTrue(arange.get());
        if (named < 0) return nullptr;
        Ref one;
        if (named) {
            Ref inspect = global(module, st, Obj::inspectFile);
            if (!inspect) return nullptr;
            one = vindra::call(inspect.get(), filename, ftype, arange.get(), titleFirst);
        } else {
            // A false range would list the ranges again: analyse it as it is.
            Ref analyse = global(module, st, Obj::analyseRangeData);
            if (!analyse) return nullptr;
            one = vindra::call(analyse.get(), filename, ftype, arange.get());
        }
        if (!one) return nullptr;
        Ref items = Ref::steal(PySequence_List(one.get()));
        if (!items) return nullptr;
        if (PyList_SetItem(items.get(), 0, Py_NewRef(arange.get())) < 0) return nullptr;
        Ref entry = Ref::steal(PyList_AsTuple(items.get()));
        if (!entry || PyList_Append(res.get(), entry.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return PyList_AsTuple(res.get());
}

PyObject *fn_inspectFile(State *st, PyObject *module, PyObject *const *a) noexcept {
    PROBEWELL_PARAMS(inspectFile, filename_, ftype_, range_, forceTitles);
    PyObject *filename = a[filename_];
    PyObject *range = a[range_];
    TextResult res;
    res.titles = Ref::steal(PyList_New(0));
    if (!res.titles) return nullptr;
    Ref ftype = resolve_ftype(module, st, filename, a[ftype_]);
    if (!ftype) return nullptr;

    int r = equals(ftype.get(), st->obj[Obj::unknown]);
    if (r < 0) return nullptr;
    if (r) {
        Ref line = vindra::call_method(st->obj[Obj::debug_line], st->obj[Obj::format], filename,
                                       ftype.get());
        Ref print = line ? global(module, st, Obj::print) : Ref();
        Ref done = print ? vindra::call(print.get(), line.get()) : Ref();
        if (!done) return nullptr;
    }
    res.titleFirst = Ref::borrow(a[forceTitles]);

    Ref simple = global(module, st, Obj::simpleRangeType);
    if (!simple) return nullptr;
    r = PySequence_Contains(simple.get(), ftype.get());
    if (r < 0) return nullptr;
    if (r) {
        const int tabbed = equals(ftype.get(), st->obj[Obj::txt]);
        if (tabbed < 0) return nullptr;
        PyObject *sep = st->obj[tabbed ? Obj::tab : Obj::semicolon];
        Ref open = global(module, st, Obj::open);
        if (!open) return nullptr;
        Ref path;
        int native = open.get() == st->io_open ? native_path_of(filename, st, path) : 0;
        if (native > 0) native = default_is_utf8(st);
        if (native < 0) return nullptr;
        const bool ok = native ? text_native(path.get(), sep, st, res, probewell::best_kernel(),
                                             probewell::FileScanner::kDefaultBlock)
                               : text_via_open(open.get(), filename, sep, st, res);
        if (!ok) return nullptr;
        return text_result(ftype.get(), res);
    }

    r = equals_either(ftype.get(), st->obj[Obj::xls], st->obj[Obj::xlsx]);
    if (r < 0) return nullptr;
    if (r) return inspect_workbook(module, st, filename, ftype.get(), range, res.titleFirst.get());
    // Any other type: nothing is read, and forceTitles comes back as given,
    // without a truth test.
    Ref zero = Ref::steal(PyLong_FromLong(0));
    return zero ? PyTuple_Pack(4, ftype.get(), zero.get(), res.titleFirst.get(), res.titles.get())
                : nullptr;
}

// ---------------------------------------------------------------------------
// Test hooks (not part of the interface): the native reading with a chosen
// kernel and block size, and the kernels this processor runs.

// A block size for the native reading: an integer from 64 bytes to 1 GiB.
// Anything larger would wrap the buffer's size or ask for more memory than
// a test needs.
bool block_size(PyObject *value, size_t &block) noexcept {
    constexpr long long kMin = 64, kMax = 1LL << 30;
    Ref n = Ref::steal(PyNumber_Index(value));
    if (!n) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow || v < kMin || v > kMax) {
        PyErr_Format(PyExc_ValueError, "blocksize must be from %lld to %lld bytes, not %R", kMin,
                     kMax, n.get());
        return false;
    }
    block = static_cast<size_t>(v);
    return true;
}

PyObject *fn__inspect_native(State *st, PyObject *, PyObject *const *a) noexcept {
    PROBEWELL_PARAMS(_inspect_native, filename, ftype, forceTitles, kernel_, blocksize);
    const probewell::Kernel *kernel = probewell::best_kernel();
    if (a[kernel_] != Py_None) {
        const char *name = PyUnicode_AsUTF8(a[kernel_]);
        if (!name) return nullptr;
        kernel = probewell::find_kernel(name);
        if (!kernel)
            return PyErr_Format(PyExc_ValueError, "no kernel %R on this processor", a[kernel_]);
    }
    size_t block = probewell::FileScanner::kDefaultBlock;
    if (a[blocksize] != Py_None && !block_size(a[blocksize], block)) return nullptr;
    const int tabbed = equals(a[ftype], st->obj[Obj::txt]);
    if (tabbed < 0) return nullptr;
    Ref path;
    const int ok = native_path_of(a[filename], st, path);
    if (ok <= 0)
        return ok < 0 ? nullptr : PyErr_Format(PyExc_TypeError, "not a path: %R", a[filename]);
    TextResult res;
    res.titles = Ref::steal(PyList_New(0));
    res.titleFirst = Ref::borrow(a[forceTitles]);
    if (!res.titles || !text_native(path.get(), st->obj[tabbed ? Obj::tab : Obj::semicolon], st,
                                    res, kernel, block))
        return nullptr;
    return text_result(a[ftype], res);
}

PyObject *fn__kernels(State *, PyObject *, PyObject *const *) noexcept {
    PROBEWELL_NO_PARAMS(_kernels);
    const char *names[8];
    const size_t n = probewell::kernel_names(names, 8);
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return nullptr;
    for (size_t i = 0; i < n; ++i) {
        Ref s = Ref::steal(PyUnicode_FromString(names[i]));
        if (!s || PyList_Append(out.get(), s.get()) < 0) return nullptr;
    }
    return out.release();
}

PyObject *fn__scan(State *, PyObject *, PyObject *const *a) noexcept {
    PROBEWELL_PARAMS(_scan, data, kernel_, step_);
    const char *name = PyUnicode_AsUTF8(a[kernel_]);
    if (!name) return nullptr;
    const probewell::Kernel *kernel = probewell::find_kernel(name);
    if (!kernel)
        return PyErr_Format(PyExc_ValueError, "no kernel %R on this processor", a[kernel_]);
    Py_buffer view;
    if (PyObject_GetBuffer(a[data], &view, PyBUF_SIMPLE) < 0) return nullptr;
    const size_t n = static_cast<size_t>(view.len);
    const size_t padded = (n + 63) & ~size_t(63);
    size_t step = padded;
    if (a[step_] != Py_None) {
        step = PyLong_AsSize_t(a[step_]);
        if (step == static_cast<size_t>(-1) && PyErr_Occurred()) {
            PyBuffer_Release(&view);
            return nullptr;
        }
        if (step == 0 || step % 64) {
            PyBuffer_Release(&view);
            return PyErr_Format(PyExc_ValueError, "step must be a multiple of 64, not %R",
                                a[step_]);
        }
    }
    // Zeros after the data up to the whole step.  (Copied, not memcpy'd into
    // a string of the padded size: GCC 12 cannot tell that n <= padded and
    // warns of an overflow.)
    std::string bytes(static_cast<const char *>(view.buf), n);
    bytes.resize(padded, '\0');
    PyBuffer_Release(&view);
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    probewell::ScanState scan;
    for (size_t off = 0; off < padded; off += step)
        kernel->scan(p + off, std::min(step, padded - off), scan);
    const bool refused = kernel->finish(scan);
    return Py_BuildValue("KO", static_cast<unsigned long long>(scan.terminators),
                         refused ? Py_True : Py_False);
}

// ---------------------------------------------------------------------------
// Module

PyObject *import_name(const char *module, const char *name) noexcept {
    Ref m = Ref::steal(PyImport_ImportModule(module));
    if (!m) return nullptr;
    PyObject *v = PyObject_GetAttrString(m.get(), name);
    if (!v && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", name, module);
    }
    return v;
}

// The entry points of the functions, in the order of the table.
auto module_methods = vindra::method_table<state_of, kFunctions, kDocs>();

int module_exec(PyObject *m) noexcept {
    State *st = state_of(m);
    if (!st->obj.make(kObjects)) return -1;
    for (int f = 0; f < kFunctionCount; ++f)
        if (!st->bound[f].make(kFunctions[f], nullptr)) return -1;
    st->builtins = vindra::interpreter_builtins();
    st->io_open = st->builtins ? import_name("io", "open") : nullptr;
    st->locale = st->io_open ? PyImport_ImportModule("locale") : nullptr;
    st->codecs = st->locale ? PyImport_ImportModule("codecs") : nullptr;
    Ref one = Ref::steal(PyLong_FromLong(1));
    st->slice_from_1 = one && st->codecs ? PySlice_New(one.get(), nullptr, nullptr) : nullptr;
    if (!st->slice_from_1) return -1;

    // The imports, in their order: os; magic if it can be had; the spreadsheet helpers.
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os || !set_attr(st, m, Obj::os, os.get())) return -1;
    Ref magic = Ref::steal(PyImport_ImportModule("magic"));
    if (magic) {
        if (!set_attr(st, m, Obj::magic, magic.get()) || !set_attr(st, m, Obj::KOmagic, Py_False))
            return -1;
    } else {
        PyErr_Clear();
        if (!set_attr(st, m, Obj::KOmagic, Py_True)) return -1;
    }
    static const struct {
        const char *module;
        Obj name;
    } helpers[] = {
        {"vindra.datareader.excelsource", Obj::getranges},
        {"vindra.datareader.excelsource", Obj::analyseRangeData},
        {"ravelkit.excelutils", Obj::simpleRangeType},
        {"ravelkit.excelutils", Obj::multiRangesType},
    };
    for (const auto &h : helpers) {
        Ref v = Ref::steal(import_name(h.module, kObjects[static_cast<int>(h.name)].text));
        if (!v || !set_attr(st, m, h.name, v.get())) return -1;
    }
    // The functions come last, after the names they use.
    return PyModule_AddFunctions(m, module_methods.data());
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(module_exec)},
    // Isolated: every object the module holds is in its state, and what is
    // shared between interpreters (the scan kernels, the processor check) is
    // constant once made.
    VINDRA_LAST_SLOTS,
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
