// A bounds-checked forward cursor over a binary file in memory: little- and big-endian
// integers and IEEE floats, seeks and skips. A read past the end fails (returns false)
// and leaves the cursor where it was; nothing is ever read outside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace facetor {

class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::byte> bytes)
        : data_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()) {}

    size_t size() const { return size_; }
    size_t offset() const { return offset_; }
    size_t remaining() const { return size_ - offset_; }
    bool atEnd() const { return offset_ >= size_; }
    const uint8_t* here() const { return data_ + offset_; }

    // Moves to an absolute offset; false (cursor unchanged) when it lies past the end.
    bool seek(size_t offset) {
        if (offset > size_) {
            return false;
        }
        offset_ = offset;
        return true;
    }
    bool skip(size_t count) {
        if (count > remaining()) {
            return false;
        }
        offset_ += count;
        return true;
    }
    bool has(size_t count) const { return count <= remaining(); }

    bool bytes(void* out, size_t count) {
        if (count > remaining()) {
            return false;
        }
        if (count == 0) {
            return true;  // out may be the null data() of an empty vector
        }
        std::memcpy(out, data_ + offset_, count);
        offset_ += count;
        return true;
    }

    bool u8(uint8_t& v) { return bytes(&v, 1); }
    bool i8(int8_t& v) { return bytes(&v, 1); }

    bool u16le(uint16_t& v) { return little(v); }
    bool i16le(int16_t& v) { return little(v); }
    bool u32le(uint32_t& v) { return little(v); }
    bool i32le(int32_t& v) { return little(v); }
    bool f32le(float& v) {
        uint32_t bits;
        if (!little(bits)) {
            return false;
        }
        std::memcpy(&v, &bits, 4);
        return true;
    }

    bool u16be(uint16_t& v) { return big(v); }
    bool i16be(int16_t& v) { return big(v); }
    bool u32be(uint32_t& v) { return big(v); }
    bool i32be(int32_t& v) { return big(v); }
    bool f32be(float& v) {
        uint32_t bits;
        if (!big(bits)) {
            return false;
        }
        std::memcpy(&v, &bits, 4);
        return true;
    }

    // Text up to and past a terminating zero, reading no further than limit bytes from
    // here; false when no zero lies within them (or within the file).
    bool zeroTerminated(std::string& out, size_t limit) {
        const size_t span = limit < remaining() ? limit : remaining();
        const void* zero = std::memchr(data_ + offset_, 0, span);
        if (zero == nullptr) {
            return false;
        }
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - here());
        out.assign(reinterpret_cast<const char*>(here()), length);
        offset_ += length + 1;
        return true;
    }

private:
    template <typename T>
    bool little(T& v) {
        if (sizeof(T) > remaining()) {
            return false;
        }
        using U = std::make_unsigned_t<T>;
        U value = 0;
        for (size_t k = 0; k < sizeof(T); ++k) {
            value |= static_cast<U>(static_cast<U>(data_[offset_ + k]) << (8 * k));
        }
        v = static_cast<T>(value);
        offset_ += sizeof(T);
        return true;
    }
    template <typename T>
    bool big(T& v) {
        if (sizeof(T) > remaining()) {
            return false;
        }
        using U = std::make_unsigned_t<T>;
        U value = 0;
        for (size_t k = 0; k < sizeof(T); ++k) {
            value = static_cast<U>((value << 8) | data_[offset_ + k]);
        }
        v = static_cast<T>(value);
        offset_ += sizeof(T);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace facetor
