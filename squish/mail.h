// SPDX-License-Identifier: GPL-3.0-or-later
// A deleted mail as both front ends show it: its frame and its header
// fields decoded to UTF-8 by the charset its CHRS kludge names (code page
// 850 when it names none).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "squish/catalogue.h"
#include "squish/charset.h"

namespace squish {

struct MailText {
    std::string date;     // "05 Mar 1999 14:03:08"
    std::string from, to, subject;
    std::string address;  // the sender's address, "" when the message has none
    std::string charset;  // the converter's name the fields were decoded with
};

// One mail on its own, for holders that outlive a listing (the preview).
struct ListedMail {
    DeletedFrame entry;
    MailText text;
};

// "05 Mar 1999 14:03:08", made when asked for: the catalogue keeps the
// stamp, which is a fifth of the text's size.
class MailDate {
public:
    MailDate(std::uint16_t date, std::uint16_t time) { FormatMailDate(date, time, text_); }
    std::string_view view() const { return text_; }
    std::string str() const { return text_; }

private:
    char text_[22];
};

// A mail of the catalogue as read from it: valid as long as the catalogue
// is and unchanged.
struct MailView {
    const DeletedFrame& entry;
    std::string_view from, to, subject, address, charset;
    MailDate date;

    ListedMail copy() const;
};

// The decoded catalogue of an area, in chain order.  One entry of fixed
// size per mail and the decoded fields of all mails in one block: a listing
// of hundreds of thousands of mails makes no string of its own, and its
// memory is little more than the fields' text.
class MailCatalogue {
public:
    MailCatalogue() = default;
    MailCatalogue(const MailCatalogue&) = delete;
    MailCatalogue& operator=(const MailCatalogue&) = delete;
    MailCatalogue(MailCatalogue&&) noexcept = default;
    MailCatalogue& operator=(MailCatalogue&&) noexcept = default;

    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    MailView operator[](std::size_t i) const {
        const Part& p = partOf(order_[i]);
        const Entry& e = entryOf(p, order_[i]);
        const char* t = p.text.data() + e.textAt;
        return MailView{e.frame,
                        {t, e.fromLen},
                        {t + e.fromLen, e.toLen},
                        {t + e.fromLen + e.toLen, e.subjectLen},
                        {t + e.fromLen + e.toLen + e.subjectLen, e.addressLen},
                        p.charsets[e.charset],
                        MailDate(e.date, e.time)};
    }
    const DeletedFrame& frame(std::size_t i) const {
        return entryOf(partOf(order_[i]), order_[i]).frame;
    }

    // For a caller that reads the mails in order and is at mail i: asks the
    // processor for those a little further on.  The chain jumps about the
    // file, so mails in chain order lie anywhere in the catalogue's memory.
    void readAhead(std::size_t i) const {
        constexpr std::size_t kEntries = 24, kText = 12;
        if (i + kEntries < order_.size()) {
            const Part& p = partOf(order_[i + kEntries]);
            prefetch(&entryOf(p, order_[i + kEntries]));
        }
        if (i + kText < order_.size()) {
            const Part& p = partOf(order_[i + kText]);
            const Entry& e = entryOf(p, order_[i + kText]);
            prefetch(p.text.data() + e.textAt);
            prefetch(p.text.data() + e.textAt + 64);
        }
    }

    // Bytes held, for the figures.
    std::size_t memoryUsed() const;
    void clear();

    // Filled by the listing only.
    class Builder;

private:
    static void prefetch(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
        // The compiler drops __builtin_prefetch of an address it loaded
        // itself; the instruction is kept.
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }

    // Grows in place where the allocator can (a moved block of entries
    // costs as much again as filling it); for types without constructors.
    template <typename T>
    class Block {
    public:
        Block() = default;
        Block(Block&& o) noexcept : p_(o.p_), size_(o.size_), cap_(o.cap_) { o.p_ = nullptr; o.size_ = o.cap_ = 0; }
        Block& operator=(Block&& o) noexcept {
            std::swap(p_, o.p_);
            std::swap(size_, o.size_);
            std::swap(cap_, o.cap_);
            return *this;
        }
        ~Block() { std::free(p_); }
        T* data() { return p_; }
        const T* data() const { return p_; }
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return cap_; }
        void reserve(std::size_t n) {
            if (n <= cap_) return;
            void* q = std::realloc(static_cast<void*>(p_), n * sizeof(T));
            if (!q) throw std::bad_alloc();
            p_ = static_cast<T*>(q);
            cap_ = n;
        }
        // Room for n more, returned as a pointer the caller then commits.
        T* room(std::size_t n) {
            if (cap_ - size_ < n) reserve(std::max(size_ + n, cap_ * 2));
            return p_ + size_;
        }
        void commit(std::size_t n) { size_ += n; }
        void clear() { size_ = 0; }

    private:
        T* p_ = nullptr;
        std::size_t size_ = 0, cap_ = 0;
    };

    struct Entry {
        DeletedFrame frame;
        std::uint16_t date = 0, time = 0;  // date written, as stored
        std::uint16_t charset = 0;         // into charsets_
        std::uint16_t fromLen = 0, toLen = 0, subjectLen = 0, addressLen = 0;
        std::uint64_t textAt = 0;  // from, to, subject and address back to back in text_
    };
    static_assert(std::is_trivially_copyable_v<Entry>, "entries move with the block that holds them");

    // The entries in the order they were read, with their fields' text and
    // the names of their charsets.  A cache line of its own: a listing
    // fills its two parts on two threads, and a line shared between them
    // would pass to and fro with every entry.
    struct alignas(64) Part {
        Block<Entry> entries;
        Block<char> text;
        std::vector<std::string> charsets;
    };
    // A large file is read on two threads side by side, and each thread's
    // entries stay where they were made: entry k is the first part's when
    // k < firstPart_, else the second's (k - firstPart_).
    const Part& partOf(std::uint32_t k) const { return parts_[k >= firstPart_]; }
    const Entry& entryOf(const Part& p, std::uint32_t k) const {
        return p.entries.data()[&p == &parts_[0] ? k : k - firstPart_];
    }

    Part parts_[2];
    std::size_t firstPart_ = SIZE_MAX;
    std::vector<std::uint32_t> order_;  // chain order: indexes into the parts' entries
};

// The decoded catalogue of the open data file in one sequential read, in
// chain order: the pass steps from frame to frame by their lengths and
// describes and decodes every frame of type 1 from the bytes in its buffer
// (a large file in pieces on two threads, when the file can be read from
// two); the free chain is then walked over the headers it kept, and
// frames on the chain the pass did not meet (a damaged file) are read on
// their own.  Returns the number of entries.
std::size_t ReadMailCatalogue(platform::IoFile& sqd, MailCatalogue& mails, WalkNote* note = nullptr);

}  // namespace squish
