// The title test of separated text: the first counted line split on the
// separator, its fields stripped, and each tested as float() would test it.
// The loops let signal handlers run every few thousand fields, and no handler
// runs inside a field's test.
#include <cstring>
#include <string>

#include "probewell.hpp"

namespace probewell {

namespace {

// A str as float() parses it: ASCII as it is, other white space as a blank,
// other decimal digits as their ASCII digit, anything else as a character no
// number holds.
const char *ascii_for_float(PyObject *text, std::string &buf, Py_ssize_t &len) noexcept {
    len = PyUnicode_GET_LENGTH(text);
    if (PyUnicode_IS_ASCII(text)) return reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(text));
    const int kind = PyUnicode_KIND(text);
    const void *data = PyUnicode_DATA(text);
    buf.resize(static_cast<size_t>(len));
    for (Py_ssize_t i = 0; i < len; ++i) {
        const Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        char c = '?';
        if (ch < 127) {
            c = static_cast<char>(ch);
        } else if (Py_UNICODE_ISSPACE(ch)) {
            c = ' ';
        } else {
            const int digit = Py_UNICODE_TODECIMAL(ch);
            if (digit >= 0) c = static_cast<char>('0' + digit);
        }
        buf[static_cast<size_t>(i)] = c;
    }
    return buf.c_str();
}

// Whether float() accepts s[0..len), which ends with a NUL: underscores only
// between digits, no NUL inside, blanks around, then the interpreter's own
// number parser over all the rest.
bool ascii_is_float(const char *s, Py_ssize_t len, std::string &scratch) noexcept {
    const char *last = s + len;
    if (std::memchr(s, '_', static_cast<size_t>(len))) {
        scratch.clear();
        char prev = '\0';
        const char *p = s;
        for (; p < last && *p; ++p) {
            const bool digit = *p >= '0' && *p <= '9';
            if (*p == '_' ? !(prev >= '0' && prev <= '9') : prev == '_' && !digit) return false;
            if (*p != '_') scratch.push_back(*p);
            prev = *p;
        }
        if (prev == '_' || p != last) return false;
        s = scratch.c_str();
        last = s + scratch.size();
    }
    while (s < last && Py_ISSPACE(*s)) ++s;
    while (s < last - 1 && Py_ISSPACE(last[-1])) --last;
    // Only these can open a number ("inf" and "nan" in any case): the rest is
    // refused without building the parser's exception.
    const char *q = s + (s < last && (*s == '+' || *s == '-'));
    if (q >= last || !((*q >= '0' && *q <= '9') || *q == '.' || *q == 'i' || *q == 'I' ||
                       *q == 'n' || *q == 'N'))
        return false;
    char *end = nullptr;
    const double x = PyOS_string_to_double(s, &end, nullptr);
    if (x == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return end == last;
}

// Whether float(field) succeeds.  For a str it is decided here, the same way
// float() decides it, because float()'s refusal formats the field with repr(),
// and repr() runs pending signal handlers: a handler's exception would be
// taken for "not a number" and lost (3.11 on), or dropped by float() itself
// (3.9, 3.10).  Other objects go to float() itself, and any exception it
// raises means "not a number".
bool field_is_number(PyObject *field, std::string &buf, std::string &scratch) noexcept {
    if (PyUnicode_CheckExact(field)) {
        Py_ssize_t len;
        const char *s = ascii_for_float(field, buf, len);
        return ascii_is_float(s, len, scratch);
    }
    Ref number = Ref::steal(PyNumber_Float(field));
    if (!number) PyErr_Clear();
    return static_cast<bool>(number);
}

// Each field of parts stripped and appended to row; count goes on across calls.
bool append_stripped(PyObject *parts, PyObject *row, State *st, Py_ssize_t &count) noexcept {
    Ref it = Ref::steal(PyObject_GetIter(parts));
    if (!it) return false;
    while (Ref field = Ref::steal(PyIter_Next(it.get()))) {
        Ref stripped = vindra::call_method(field.get(), st->obj[Obj::strip]);
        if (!stripped || PyList_Append(row, stripped.get()) < 0) return false;
        if (signal_check_due(count++) && PyErr_CheckSignals() < 0) return false;
    }
    return !PyErr_Occurred();
}

// Characters split at a time on a long first line.
constexpr Py_ssize_t kStretch = Py_ssize_t(1) << 16;

// The fields of the first line: split on sep, each stripped.  One split of a
// line of millions of fields would hold signals back for its whole length, so
// a str line is split a stretch at a time, each stretch ending just before a
// separator: the fields are those of a single split.
Ref first_line_fields(PyObject *line, PyObject *sep, State *st) noexcept {
    Ref row = Ref::steal(PyList_New(0));
    if (!row) return Ref();
    Py_ssize_t count = 0;
    if (!PyUnicode_CheckExact(line) || PyUnicode_GET_LENGTH(line) <= kStretch) {
        Ref parts = vindra::call_method(line, st->obj[Obj::split], sep);
        return parts && append_stripped(parts.get(), row.get(), st, count) ? std::move(row) : Ref();
    }
    const Py_UCS4 sc = PyUnicode_READ_CHAR(sep, 0);  // sep is one of our one-character separators
    const Py_ssize_t n = PyUnicode_GET_LENGTH(line);
    for (Py_ssize_t start = 0;;) {
        Py_ssize_t end = n;
        if (n - start > kStretch) {
            end = PyUnicode_FindChar(line, sc, start + kStretch, n, 1);
            if (end == -2) return Ref();
            if (end < 0) end = n;
        }
        Ref piece = Ref::steal(PyUnicode_Substring(line, start, end));
        Ref parts = piece ? vindra::call_method(piece.get(), st->obj[Obj::split], sep) : Ref();
        if (!parts || !append_stripped(parts.get(), row.get(), st, count)) return Ref();
        if (end == n) return row;
        start = end + 1;
        if (PyErr_CheckSignals() < 0) return Ref();
    }
}

}  // namespace

bool first_line_titles(PyObject *line, PyObject *sep, State *st, TextResult &res) noexcept {
    Ref row = first_line_fields(line, sep, st);
    if (!row) return false;
    int titled = PyObject_IsTrue(res.titleFirst.get());
    if (titled < 0) return false;
    if (!titled) {
        std::string buf, scratch;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(row.get()); ++i) {
            if (!field_is_number(PyList_GET_ITEM(row.get(), i), buf, scratch))
                res.titleFirst = Ref::borrow(Py_True);
            if (signal_check_due(i) && PyErr_CheckSignals() < 0) return false;
        }
    }
    titled = PyObject_IsTrue(res.titleFirst.get());
    if (titled < 0) return false;
    if (titled) res.titles = std::move(row);
    return true;
}

}  // namespace probewell
