// Separated text read natively: the file opened as FileIO opens it, read in
// large blocks with the GIL released (textscan.hpp), its lines counted and its
// bytes checked as UTF-8; only the first line becomes a str.  Signal handlers
// run between blocks, as they would between the reads of open().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "probewell.hpp"

namespace probewell {

namespace {

// open() decodes the file in reads of this many bytes (the text wrapper's
// chunk size, each read straight from the file), from its start.
constexpr uint64_t kOpenChunk = 8192;

// How much of bytes[0..n) the interpreter's incremental decoder takes before
// more input, or -1 when it refuses them (no exception is left set).
Py_ssize_t decoder_takes(const uint8_t *bytes, size_t n) noexcept {
    Py_ssize_t consumed = 0;
    Ref r = Ref::steal(PyUnicode_DecodeUTF8Stateful(
        reinterpret_cast<const char *>(bytes), static_cast<Py_ssize_t>(n), "strict", &consumed));
    if (!r) {
        PyErr_Clear();
        return -1;
    }
    return consumed;
}

// The read (0 for the first chunk) whose decoding raises on the file's
// invalid sequence: the decoder keeps a sequence cut short by the end of a
// read for the next one, and refuses it at the end of the file.
uint64_t read_that_fails(const FileScanner &scan) noexcept {
    const uint64_t s = scan.bad_offset();
    const size_t len = scan.bad_len();
    const bool file_ends = len < 4;  // the file ends after the bad bytes
    for (uint64_t r = s / kOpenChunk;; ++r) {
        if (file_ends && r * kOpenChunk >= s + len) return r;  // the last, empty read
        const uint64_t end = std::min<uint64_t>((r + 1) * kOpenChunk, s + len);
        if (decoder_takes(scan.bad_bytes(), static_cast<size_t>(end - s)) != 0) return r;
        if (end < (r + 1) * kOpenChunk) return file_ends ? r + 1 : r;
    }
}

// Whether open()'s reading would hand out the first line before it meets the
// decode error: its first readline reads chunks until the decoded text holds
// a line end, and the newline decoder holds back a '\r' that ends a chunk's
// text so as to see a '\n' in the next one.  When in doubt, the error comes
// first, as it does when the first line is not complete.
bool first_line_before_error(const FileScanner &scan) noexcept {
    if (!scan.first_line_ended() || !scan.known_past_error()) return false;
    const uint64_t s = scan.bad_offset();
    const uint64_t e = scan.first_end();
    if (e > s) return false;
    const uint64_t fails = read_that_fails(scan);
    const uint64_t c = e / kOpenChunk;
    if (scan.first_terminator() == '\n') return fails > c;
    // After the '\r': the bytes left in its read (fewer than four known ones
    // mean the file ends there).  Its text ends with the '\r' when the decoder
    // keeps them all for later.
    const uint64_t in_read = (c + 1) * kOpenChunk - (e + 1);
    const size_t known = scan.after_first_len();
    const size_t n = in_read < known ? static_cast<size_t>(in_read) : known;
    if (n == 4) return fails > c;
    const Py_ssize_t took = decoder_takes(scan.after_first(), n);
    if (took < 0) return false;
    if (took > 0) return fails > c;
    // The '\r' goes out with the next read's text; when that read's bytes
    // only go on with a sequence that the file cuts short, its text is empty
    // and the first readline goes on to the last read, which fails.
    if (fails <= c + 1 || (fails == c + 2 && s <= (c + 1) * kOpenChunk)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The decode error, as open() raises it

// Up to n bytes of the file from offset at (fewer where it ends); -1 when
// the read fails.  A few kilobytes: the GIL is released all the same, the
// file may sit on a slow disk.
ssize_t read_at(int fd, uint8_t *buf, size_t n, uint64_t at) noexcept {
    size_t got = 0;
    int err = 0;
    Py_BEGIN_ALLOW_THREADS
    while (got < n) {
        const ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    Py_END_ALLOW_THREADS
    return err ? -1 : static_cast<ssize_t>(got);
}

// How many of the last bytes of a read the decoder keeps for the next one:
// those of a character the read cuts short.  p[0..n) are the read's last
// (at most three) bytes, valid UTF-8 as far as they go.
size_t kept_for_next_read(const uint8_t *p, size_t n) noexcept {
    size_t i = 0;
    while (i < n && (p[i] & 0xC0) == 0x80) ++i;  // the end of a character begun before
    if (i == n) return 0;
    const Py_ssize_t took = decoder_takes(p + i, n - i);
    return took < 0 ? 0 : n - i - static_cast<size_t>(took);
}

// The UnicodeDecodeError that open() raises on this file: the interpreter's
// decoder handed what open()'s failing read hands it, the bytes kept from the
// read before followed by the read's own (none for the final, empty read), so
// that its object, start, end and message are the same.  `object_at` gets the
// file offset of the object's first byte.  False, with nothing raised, when
// the file no longer reads so (it changed under us, or the read failed).
bool raise_as_open_does(const FileScanner &scan, int fd, uint64_t &object_at) noexcept {
    const uint64_t s = scan.bad_offset();
    const size_t len = scan.bad_len();
    const uint64_t r = read_that_fails(scan);
    const bool final = len < 4 && r * kOpenChunk >= s + len;  // past the file's end
    const uint64_t begin = final ? s + len : r * kOpenChunk;
    const size_t before = static_cast<size_t>(std::min<uint64_t>(begin, 3));
    uint8_t buf[3 + kOpenChunk];
    const ssize_t got = read_at(fd, buf, before + (final ? 0 : kOpenChunk), begin - before);
    if (got < static_cast<ssize_t>(before)) return false;
    const size_t kept = kept_for_next_read(buf, before);
    const uint8_t *object = buf + before - kept;
    const size_t n = static_cast<size_t>(got) - before + kept;
    Py_ssize_t consumed = 0;
    Ref text = Ref::steal(PyUnicode_DecodeUTF8Stateful(reinterpret_cast<const char *>(object),
                                                       static_cast<Py_ssize_t>(n), "strict",
                                                       final ? nullptr : &consumed));
    if (text) return false;
    object_at = begin - kept;
    return true;
}

#ifdef VINDRA_HAS_EXCEPTION_NOTES
// The decoder's error speaks of a position in the bytes of one read: the
// UnicodeDecodeError being raised gets a note with the file and the byte
// offset in it.  A failure to add it is raised with the decode error as its
// context.
void note_where_in_file(uint64_t object_at, PyObject *path, State *st) noexcept {
    PendingError pending;
    Py_ssize_t start = 0;
    if (PyUnicodeDecodeError_GetStart(pending.get(), &start) < 0) {
        pending.chain_under_current();
        return;
    }
    Ref name = PyBytes_Check(path) ? Ref::steal(PyUnicode_DecodeFSDefaultAndSize(
                                         PyBytes_AS_STRING(path), PyBytes_GET_SIZE(path)))
                                   : Ref::borrow(path);
    Ref note = name
                   ? Ref::steal(PyUnicode_FromFormat("in file '%U' at byte offset %llu", name.get(),
                                                     static_cast<unsigned long long>(object_at) +
                                                         static_cast<unsigned long long>(start)))
                   : Ref();
    Ref done =
        note ? vindra::call_method(pending.get(), st->obj[Obj::add_note], note.get()) : Ref();
    if (done)
        pending.restore();
    else
        pending.chain_under_current();
}
#endif

bool raise_bad_utf8(const FileScanner &scan, int fd, PyObject *path, State *st) noexcept {
    uint64_t object_at = scan.bad_offset();
    if (!raise_as_open_does(scan, fd, object_at)) {
        // The file changed since it was scanned: the decoder names the fault
        // in the bytes the scan found.
        Ref r = Ref::steal(PyUnicode_DecodeUTF8(reinterpret_cast<const char *>(scan.bad_bytes()),
                                                static_cast<Py_ssize_t>(scan.bad_len()), "strict"));
        if (r) {
            PyErr_SetString(PyExc_SystemError, "probewell: UTF-8 check and decoder disagree");
            return false;
        }
    }
#ifdef VINDRA_HAS_EXCEPTION_NOTES
    if (PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) note_where_in_file(object_at, path, st);
#else
    (void)path;
    (void)st;
#endif
    return false;
}

// The title test of the first line.
bool titles_of(const FileScanner &scan, PyObject *sep, State *st, TextResult &res) noexcept {
    const std::string &bytes = scan.first_line();
    Ref line = Ref::steal(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict"));
    return line && first_line_titles(line.get(), sep, st, res);
}

// Opens like FileIO does: same flags, audit event, errors and refusal of directories.
int open_for_reading(PyObject *path) noexcept {
    Ref encoded;
    {
        PyObject *b = nullptr;
        if (!PyUnicode_FSConverter(path, &b)) return -1;
        encoded = Ref::steal(b);
    }
    const int flags = O_RDONLY | O_CLOEXEC;
    if (PySys_Audit("open", "Osi", path, "r", flags) < 0) return -1;
    const char *name = PyBytes_AS_STRING(encoded.get());
    int fd;
    int err;
    for (;;) {
        Py_BEGIN_ALLOW_THREADS
        fd = ::open(name, flags);
        err = errno;
        Py_END_ALLOW_THREADS
        if (fd >= 0) break;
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
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

}  // namespace

bool text_native(PyObject *path, PyObject *sep, State *st, TextResult &res, const Kernel *kernel,
                 size_t block) noexcept {
    const int fd = open_for_reading(path);
    if (fd < 0) return false;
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
        if (s == Status::Done) break;
        switch (s) {
            case Status::More:
            case Status::Interrupted:
                // Between blocks, as between lines on the open path, a signal
                // handler may run and raise.
                if (PyErr_CheckSignals() < 0) return false;
                continue;
            case Status::ReadError:
                errno = scan.read_errno();
                PyErr_SetFromErrno(PyExc_OSError);
                return false;
            case Status::BadUtf8:
                // open() runs the title test on the first line before it reads
                // the chunk that fails, when that chunk comes later: the test's
                // effects and exceptions come first here too.
                if (first_line_before_error(scan) && !titles_of(scan, sep, st, res)) return false;
                return raise_bad_utf8(scan, fd, path, st);
            case Status::NoMemory: PyErr_NoMemory(); return false;
            default:
                PyErr_SetString(PyExc_SystemError, "probewell: UTF-8 check and decoder disagree");
                return false;
        }
    }
    if (scan.has_first_line() && !titles_of(scan, sep, st, res)) return false;
    res.linenb = scan.lines();
    return true;
}

}  // namespace probewell
