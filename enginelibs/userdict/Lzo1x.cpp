// The LZO1X stream, instruction by instruction. `state` is how many
// literals the last instruction copied (0, 1-3, or 4 for a run of four or
// more); it decides what an instruction below 16 means.
//
//   first byte 18..255     copy byte-17 literals
//   0000LLLL   state 0     copy 3+L literals (L 0: 18 + 255 per zero byte + the next byte)
//   0000DDSS   state 1-3   copy 2 bytes from (H<<2)+D+1 back, H the next byte
//   0000DDSS   state 4     copy 3 bytes from (H<<2)+D+2049 back
//   0001HLLL               copy 2+L bytes (L 0: 9 + ...) from 16384+(H<<14)+(W>>2) back,
//                          W the next two bytes (little-endian); 16384 back ends the stream
//   001LLLLL               copy 2+L bytes (L 0: 33 + ...) from (W>>2)+1 back
//   01LDDDSS               copy 3+L bytes from (H<<3)+D+1 back
//   1LLDDDSS               copy 5+L bytes from (H<<3)+D+1 back
//
// After a copy from back, S (the low two bits of the instruction, or of W)
// literals follow.
#include "enginelibs/userdict/Lzo1x.h"

namespace pellora::userdict::readers {

namespace {

class Stream {
public:
    Stream(std::string_view in, std::uint64_t size, std::string &out) : in_(in), size_(size), out_(out) {}

    bool Run() {
        out_.clear();
        out_.reserve(size_);
        if (in_.empty()) return false;
        int state = 0;
        if (Peek() > 17) {
            const std::uint64_t n = Next() - 17;
            if (!Literals(n)) return false;
            state = n < 4 ? static_cast<int>(n) : 4;
        }
        while (true) {
            if (pos_ >= in_.size()) return false;
            const unsigned t = Next();
            std::uint64_t length, distance;
            unsigned s;
            if (t < 16) {
                if (state == 0) {
                    length = t ? 3 + t : 0;
                    if (!t && !Long(15, length)) return false;
                    if (!t) length += 3;
                    if (!Literals(length)) return false;
                    state = 4;
                    continue;
                }
                if (pos_ >= in_.size()) return false;
                const unsigned h = Next();
                s = t & 3;
                if (state == 4) {
                    length = 3;
                    distance = (h << 2) + ((t >> 2) & 3) + 2049;
                } else {
                    length = 2;
                    distance = (h << 2) + ((t >> 2) & 3) + 1;
                }
            } else if (t < 32) {
                length = t & 7;
                if (!length && !Long(7, length)) return false;
                length += 2;
                unsigned w;
                if (!Word(w)) return false;
                distance = 16384 + ((t & 8) << 11) + (w >> 2);
                if (distance == 16384) return out_.size() == size_;  // the end
                s = w & 3;
            } else if (t < 64) {
                length = t & 31;
                if (!length && !Long(31, length)) return false;
                length += 2;
                unsigned w;
                if (!Word(w)) return false;
                distance = (w >> 2) + 1;
                s = w & 3;
            } else {
                if (pos_ >= in_.size()) return false;
                const unsigned h = Next();
                length = t < 128 ? 3 + ((t >> 5) & 1) : 5 + ((t >> 5) & 3);
                distance = (h << 3) + ((t >> 2) & 7) + 1;
                s = t & 3;
            }
            if (!Copy(distance, length) || !Literals(s)) return false;
            state = static_cast<int>(s);
        }
    }

private:
    unsigned Peek() const { return static_cast<unsigned char>(in_[pos_]); }
    unsigned Next() { return static_cast<unsigned char>(in_[pos_++]); }

    // A long length: 255 for each zero byte, then the next byte, plus base.
    bool Long(std::uint64_t base, std::uint64_t &length) {
        std::uint64_t n = 0;
        while (pos_ < in_.size() && in_[pos_] == 0) {
            n += 255;
            ++pos_;
            if (n > size_) return false;
        }
        if (pos_ >= in_.size()) return false;
        length = n + base + Next();
        return true;
    }

    bool Word(unsigned &w) {
        if (in_.size() - pos_ < 2) return false;
        w = Next();
        w |= Next() << 8;
        return true;
    }

    bool Literals(std::uint64_t n) {
        if (n > in_.size() - pos_ || n > size_ - out_.size()) return false;
        out_.append(in_.data() + pos_, n);
        pos_ += n;
        return true;
    }

    bool Copy(std::uint64_t distance, std::uint64_t length) {
        if (distance > out_.size() || length > size_ - out_.size()) return false;
        std::size_t from = out_.size() - distance;
        for (std::uint64_t i = 0; i < length; ++i) out_.push_back(out_[from++]);  // may overlap itself
        return true;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::uint64_t size_;
    std::string &out_;
};

}  // namespace

bool Lzo1xDecompress(std::string_view in, std::uint64_t size, std::string &out) {
    return Stream(in, size, out).Run();
}

}  // namespace pellora::userdict::readers
