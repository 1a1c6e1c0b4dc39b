// Reads a text file in large blocks and reports what line-by-line reading in
// text mode would see: the number of lines (universal newlines), the first
// line's bytes, and whether the whole file is strict UTF-8.  A UTF-8 byte-order
// mark at the very start is not text.  Memory stays at one block plus the first
// line, whatever the file's size.
//
// step() does no interpreter calls, so the caller runs it with the GIL released
// and turns the status into a result or an exception with the GIL held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "linescan.hpp"

namespace probewell {

class FileScanner {
public:
    enum class Status { More, Done, ReadError, Interrupted, BadUtf8, NoMemory, Internal };

    static constexpr size_t kDefaultBlock = size_t(1) << 20;

    // block is rounded to a multiple of 64 (at least 64).
    FileScanner(int fd, const Kernel *kernel, size_t block) noexcept;

    bool allocate() noexcept;
    Status step() noexcept;

    uint64_t lines() const noexcept;
    bool has_first_line() const noexcept { return total_ > 0; }
    const std::string &first_line() const noexcept { return first_; }
    int read_errno() const noexcept { return errno_; }
    // Up to four bytes from the start of the invalid sequence, for the decoder
    // to name the fault (fewer when the file ends sooner).
    const uint8_t *bad_bytes() const noexcept { return bad_; }
    size_t bad_len() const noexcept { return bad_len_; }
    // Where the invalid sequence starts in the file (a byte-order mark counted).
    uint64_t bad_offset() const noexcept { return bad_offset_; }

    // Where a decode error stands against the first line, for the caller to
    // tell which of open()'s reads would meet it.  Offsets count the
    // byte-order mark.  After an invalid sequence is found, up to four bytes
    // from its start (bad_bytes) and after the first line's end (after_first)
    // are known, read ahead from the file when they run past the block; fewer
    // than four means the file ends there.  known_past_error() is false when
    // that read ahead failed.
    bool first_line_ended() const noexcept { return first_done_; }
    uint64_t first_end() const noexcept { return first_end_; }
    uint8_t first_terminator() const noexcept { return first_term_; }
    const uint8_t *after_first() const noexcept { return after_; }
    size_t after_first_len() const noexcept { return after_len_; }
    bool known_past_error() const noexcept { return ahead_ok_; }

private:
    static constexpr size_t kHead = 64;  // room for the last bytes of the previous block

    // These may throw std::bad_alloc (the first line grows), which step() catches.
    bool process(const uint8_t *p, size_t n, size_t n_scan, bool at_eof);
    bool locate_error(const uint8_t *p, size_t n, size_t avail, bool at_eof);
    void follow_first_line(const uint8_t *p, size_t n);
    void read_ahead(uint8_t *end) noexcept;

    static constexpr size_t kAfter = 4;

    int fd_;
    const Kernel *kernel_;
    size_t block_;
    std::unique_ptr<uint8_t[]> buf_;
    uint8_t *data_ = nullptr;
    size_t carry_ = 0;
    uint64_t base_ = 0;  // file offset of data_[0]
    bool bom_checked_ = false;
    bool eof_ = false;

    ScanState st_;
    uint8_t tail_[3] = {0, 0, 0};  // last bytes already scanned
    size_t tail_len_ = 0;
    uint64_t total_ = 0;
    uint8_t last_ = 0;
    bool first_done_ = false;
    std::string first_;
    uint64_t first_end_ = 0;
    uint8_t first_term_ = 0;
    uint8_t after_[kAfter] = {};
    size_t after_len_ = 0;
    bool ahead_ok_ = true;

    int errno_ = 0;
    uint8_t bad_[8] = {};
    size_t bad_len_ = 0;
    uint64_t bad_offset_ = 0;
};

}  // namespace probewell
