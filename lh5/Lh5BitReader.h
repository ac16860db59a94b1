/*
 * Bit reader for -lh5-/-lh6-/-lh7- streams: bits are taken most significant bit first, bytes
 * in stream order. The window is a 64-bit word whose top `count` bits are the next unread
 * bits; after refill() it holds at least 56 of them, enough for a character code (16 bits), a
 * position code (16 bits) and its extra bits (up to 15) without another refill.
 *
 * The reader never reads past `end`: beyond it, it supplies zero bits and counts them, so the
 * decoder can tell a stream that has run out from one that has not.
 */
#pragma once

#include <cstddef>
#include <cstdint>

class Lh5BitReader {
  public:
    Lh5BitReader(const uint8_t* data, size_t bytes) : pos_(data), end_(data + bytes) {}

    // Tops the window up to at least 56 valid bits when fewer than `needed` are left.
    void refillFor(unsigned needed) {
        if (count_ < needed) refill();
    }

    // Tops the window up to at least 56 valid bits.
    void refill() {
        if (end_ - pos_ >= 8) {
            // Loads 8 bytes but advances only by the whole bytes that fit; the bits of the
            // next byte that also land in the window are its true bits, and the next refill
            // ORs the same values into the same places.
            window_ |= load64BigEndian(pos_) >> count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            refillSlow();
        }
    }

    // The top k bits of the window (1 <= k <= 32) without taking them.
    uint32_t peek(unsigned k) const { return static_cast<uint32_t>(window_ >> (64 - k)); }
    // The window itself: the next bits, left-aligned (valid as far as the last refill).
    uint64_t window() const { return window_; }
    // Takes k bits (0 <= k <= count).
    void consume(unsigned k) {
        window_ = k < 64 ? window_ << k : 0;
        count_ -= k;
    }
    // Takes and returns k bits (0 <= k <= 16); refills first.
    uint32_t getBits(unsigned k) {
        refill();
        if (k == 0) return 0;
        const uint32_t v = peek(k);
        consume(k);
        return v;
    }
    // True once a taken bit lay beyond the end of the input (a supplied zero).
    bool pastEnd() const { return overrunBits_ > count_; }

  private:
    // The 8 bytes at p as a big-endian value. Assembled from bytes, so it holds on any host
    // byte order; compilers turn it into one load and a byte swap where the host needs one.
    static uint64_t load64BigEndian(const uint8_t* p) {
        return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 |
               uint64_t{p[3]} << 32 | uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 |
               uint64_t{p[6]} << 8 | uint64_t{p[7]};
    }

    void refillSlow() {
        while (count_ <= 56) {
            uint64_t byte = 0;
            if (pos_ < end_) {
                byte = *pos_++;
            } else {
                overrunBits_ += 8;
            }
            window_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t* pos_;        // next byte not yet wholly in the window
    const uint8_t* end_;        // one past the last input byte
    uint64_t window_ = 0;       // next bits, left-aligned; bits below count_ are true bits or 0
    unsigned count_ = 0;        // valid bits in window_, 0..64
    uint64_t overrunBits_ = 0;  // zero bits supplied beyond end_
};
