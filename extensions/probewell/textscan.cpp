#include "textscan.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include <unistd.h>

namespace probewell {

FileScanner::FileScanner(int fd, const Kernel *kernel, size_t block) noexcept
    : fd_(fd), kernel_(kernel), block_(block < 64 ? 64 : block & ~size_t(63)) {}

bool FileScanner::allocate() noexcept {
    // head + carried tail (< 64) + one block + padding for the last step.  The
    // data is left where the allocator puts it, for a large block 16 bytes past
    // a page: starting it on a cache line spares the scan its split loads, but
    // the system's copy into a line-aligned buffer was 7-9% slower, which cost
    // more (ASCII read 6% slower in all).
    buf_.reset(new (std::nothrow) uint8_t[kHead + 64 + block_ + 64]);
    if (!buf_) return false;
    data_ = buf_.get() + kHead;
    return true;
}

uint64_t FileScanner::lines() const noexcept {
    const bool open_line = total_ > 0 && last_ != '\n' && last_ != '\r';
    return st_.terminators + (open_line ? 1 : 0);
}

// p[0..n) was scanned and refused; p[n..avail) was read but not scanned yet.
bool FileScanner::locate_error(const uint8_t *p, size_t n, size_t avail, bool at_eof) {
    // Start the exact check on a character boundary at or before p: the last
    // byte of the previous block that is not a continuation byte, if any.
    uint8_t *base = const_cast<uint8_t *>(p) - tail_len_;
    std::memcpy(base, tail_, tail_len_);
    size_t start = tail_len_;
    for (size_t i = tail_len_; i-- > 0;) {
        if ((base[i] & 0xC0) != 0x80) {
            start = i;
            break;
        }
    }
    const size_t len = tail_len_ - start + n;
    const size_t pos = utf8_first_error(base + start, len, at_eof);
    if (pos == kNoError) return false;
    const size_t known = tail_len_ - start + avail;
    bad_len_ = known - pos < 4 ? known - pos : 4;
    std::memcpy(bad_, base + start + pos, bad_len_);
    // base + start + pos may lie in the tail, before data_[0].
    bad_offset_ = base_ + start + pos - tail_len_;
    follow_first_line(p, avail);
    if (!at_eof && (bad_len_ < 4 || (first_done_ && after_len_ < kAfter)))
        read_ahead(const_cast<uint8_t *>(p) + avail);
    return true;
}

// The few bytes past what was read that the caller needs to place the error
// (see bad_bytes and after_first), read into the padding after end; end is at
// file offset base_ + (end - data_).
void FileScanner::read_ahead(uint8_t *end) noexcept {
    size_t got = 0;
    while (got < 4) {
        const ssize_t r = ::read(fd_, end + got, 4 - got);
        if (r < 0) {
            ahead_ok_ = false;
            return;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    const uint64_t at = base_ + static_cast<uint64_t>(end - data_);
    if (bad_offset_ + bad_len_ == at)
        for (size_t i = 0; i < got && bad_len_ < 4; ++i) bad_[bad_len_++] = end[i];
    if (first_done_ && first_end_ + 1 + after_len_ == at)
        for (size_t i = 0; i < got && after_len_ < kAfter; ++i) after_[after_len_++] = end[i];
}

// The first line (up to its first '\n' or '\r') and the few bytes after its
// end, from p[0..n) at file offset base_.
void FileScanner::follow_first_line(const uint8_t *p, size_t n) {
    size_t i = 0;
    if (!first_done_) {
        const uint8_t *end = p + n;
        const void *lf = std::memchr(p, '\n', n);
        if (lf) end = static_cast<const uint8_t *>(lf);
        const void *cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
        if (cr) end = static_cast<const uint8_t *>(cr);
        first_.append(reinterpret_cast<const char *>(p), static_cast<size_t>(end - p));
        if (end == p + n) return;
        first_done_ = true;
        i = static_cast<size_t>(end - p);
        first_end_ = base_ + i;
        first_term_ = *end;
        ++i;
    }
    while (after_len_ < kAfter && i < n) after_[after_len_++] = p[i++];
}

// n real bytes at p; n_scan (>= n, a multiple of 64) bytes are fed to the
// kernel, the ones past n being zero padding at the end of the file.
bool FileScanner::process(const uint8_t *p, size_t n, size_t n_scan, bool at_eof) {
    if (n_scan) kernel_->scan(p, n_scan, st_);
    const bool bad = at_eof ? kernel_->finish(st_) : st_.suspect;
    if (bad) return false;
    if (n == 0) return true;
    if (!first_done_ || after_len_ < kAfter) follow_first_line(p, n);
    total_ += n;
    last_ = p[n - 1];
    if (n >= 3) {
        std::memcpy(tail_, p + n - 3, 3);
        tail_len_ = 3;
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (tail_len_ == 3) {
                tail_[0] = tail_[1];
                tail_[1] = tail_[2];
                tail_len_ = 2;
            }
            tail_[tail_len_++] = p[i];
        }
    }
    return true;
}

FileScanner::Status FileScanner::step() noexcept {
    if (eof_) return Status::Done;
    try {
        const ssize_t r = ::read(fd_, data_ + carry_, block_);
        if (r < 0) {
            if (errno == EINTR) return Status::Interrupted;
            errno_ = errno;
            return Status::ReadError;
        }
        if (r == 0) {
            eof_ = true;
            const size_t n = carry_;
            const size_t n_scan = (n + 63) & ~size_t(63);
            std::memset(data_ + n, 0, n_scan - n);
            if (!process(data_, n, n_scan, true))
                return locate_error(data_, n, n, true) ? Status::BadUtf8 : Status::Internal;
            carry_ = 0;
            return Status::Done;
        }
        size_t avail = carry_ + static_cast<size_t>(r);
        if (!bom_checked_) {
            if (avail < 3) {  // too short to tell yet
                carry_ = avail;
                return Status::More;
            }
            bom_checked_ = true;
            if (data_[0] == 0xEF && data_[1] == 0xBB && data_[2] == 0xBF) {
                std::memmove(data_, data_ + 3, avail - 3);
                avail -= 3;
                base_ = 3;
            }
        }
        const size_t full = avail & ~size_t(63);
        if (full && !process(data_, full, full, false))
            return locate_error(data_, full, avail, false) ? Status::BadUtf8 : Status::Internal;
        carry_ = avail - full;
        std::memmove(data_, data_ + full, carry_);
        base_ += full;
        return Status::More;
    } catch (const std::bad_alloc &) {
        return Status::NoMemory;
    }
}

}  // namespace probewell
