// Separated text read natively: the file opened as FileIO opens it, read in
// large blocks with the GIL released (textscan.hpp), its lines counted and its
// bytes checked as UTF-8; only the first line becomes a str.  Signal handlers
// run between blocks, as they would between the reads of open().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "probewell.hpp"

namespace probewell {

namespace {

#if PY_VERSION_HEX >= 0x030B0000
// The decoder's error speaks of a position in the few bytes it was given:
// the UnicodeDecodeError being raised gets a note with the file and the byte
// offset in it.  A failure to add it is raised with the decode error as its
// context.
void note_where_in_file(const FileScanner &scan, PyObject *path, State *st) noexcept {
    PendingError pending;
    Py_ssize_t start = 0;
    if (PyUnicodeDecodeError_GetStart(pending.get(), &start) < 0) {
        pending.chain_under_current();
        return;
    }
    Ref name = PyBytes_Check(path) ? Ref::steal(PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(path),
                                                                                 PyBytes_GET_SIZE(path)))
                                   : Ref::borrow(path);
    Ref note = name ? Ref::steal(PyUnicode_FromFormat("in file '%U' at byte offset %llu", name.get(),
                                                      static_cast<unsigned long long>(scan.bad_offset()) +
                                                          static_cast<unsigned long long>(start)))
                    : Ref();
    Ref done = note ? vindra::call_method(pending.get(), st->obj[Obj::add_note], note.get()) : Ref();
    if (done)
        pending.restore();
    else
        pending.chain_under_current();
}
#endif

bool raise_bad_utf8(const FileScanner &scan, PyObject *path, State *st) noexcept {
    // The interpreter's own decoder names the fault in the offending bytes.
    Ref r = Ref::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(scan.bad_bytes()),
                                            static_cast<Py_ssize_t>(scan.bad_len()), "strict"));
    if (!r) {
#if PY_VERSION_HEX >= 0x030B0000
        if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError))
            note_where_in_file(scan, path, st);
#else
        (void)path;
        (void)st;
#endif
        return false;
    }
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

}  // namespace

bool text_native(PyObject *path, PyObject *sep, State *st, TextResult &res, const Kernel *kernel,
                 size_t block) noexcept {
    const int fd = open_for_reading(path);
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    FileScanner scan(fd, kernel, block);
    if (!scan.allocate()) {
        PyErr_NoMemory();
        return false;
    }
    using Status = FileScanner::Status;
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
            return raise_bad_utf8(scan, path, st);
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

}  // namespace probewell
