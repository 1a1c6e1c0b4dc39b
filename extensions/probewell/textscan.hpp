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
    // The invalid sequence and up to three bytes after it, for the decoder to
    // name the fault; at_eof tells whether the file ends right after them.
    const uint8_t *bad_bytes() const noexcept { return bad_; }
    size_t bad_len() const noexcept { return bad_len_; }
    // Where the invalid sequence starts in the file (a byte-order mark counted).
    uint64_t bad_offset() const noexcept { return bad_offset_; }

private:
    static constexpr size_t kHead = 64;  // room for the last bytes of the previous block

    bool process(const uint8_t *p, size_t n, size_t n_scan, bool at_eof) noexcept;
    bool locate_error(const uint8_t *p, size_t n, bool at_eof) noexcept;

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

    int errno_ = 0;
    uint8_t bad_[8] = {};
    size_t bad_len_ = 0;
    uint64_t bad_offset_ = 0;
};

}  // namespace probewell
