// Checked little-endian byte access over spans that come from outside.
//
// Every read of untrusted bytes (a program image, a window definition, an
// icon file, a settings file) goes through ByteCursor: it widens before it
// adds, copies bytewise and refuses any range whose end passes the input.
// ByteSink is the matching writer used by the format writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tv {

// A read-only view of bytes; never owns them.
struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Reads fields bytewise from a span. A failed read leaves the cursor where it
// was and returns false; callers turn that into a FormatError.
class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteCursor(ByteSpan s) : data_(s.data), size_(s.size) {}

  size_t offset() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  const uint8_t* data() const { return data_; }

  // True when [offset, offset + length) lies inside the span.
  bool HasRange(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool Seek(uint64_t offset) {
    if (offset > size_) return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  bool Skip(uint64_t length) {
    if (!HasRange(pos_, length)) return false;
    pos_ += static_cast<size_t>(length);
    return true;
  }
  bool U8(uint8_t* out) {
    if (!HasRange(pos_, 1)) return false;
    *out = data_[pos_++];
    return true;
  }
  bool U16(uint16_t* out) {
    if (!HasRange(pos_, 2)) return false;
    *out = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* out) {
    if (!HasRange(pos_, 4)) return false;
    *out = Load32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool I32(int32_t* out) {
    uint32_t v;
    if (!U32(&v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  // Copies length bytes out.
  bool Bytes(uint64_t length, std::vector<uint8_t>* out) {
    if (!HasRange(pos_, length)) return false;
    out->assign(data_ + pos_, data_ + pos_ + length);
    pos_ += static_cast<size_t>(length);
    return true;
  }
  // Reads a NUL-terminated text; the NUL must lie inside the span. The text
  // is returned without its NUL and the cursor stands after the NUL.
  bool CString(std::string* out) {
    for (size_t i = pos_; i < size_; ++i) {
      if (data_[i] == 0) {
        out->assign(reinterpret_cast<const char*>(data_ + pos_), i - pos_);
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }
  // Reads a u32 at an absolute offset without moving the cursor.
  bool PeekU32(uint64_t offset, uint32_t* out) const {
    if (!HasRange(offset, 4)) return false;
    *out = Load32(data_ + offset);
    return true;
  }

  static uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Appends little-endian fields to a growing buffer.
class ByteSink {
 public:
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Bytes(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
  void Text(const std::string& s) { Bytes(s.data(), s.size()); }
  // Overwrites a u32 written earlier.
  void PatchU32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }

 private:
  std::vector<uint8_t> bytes_;
};

// One error shape for every reader: what was being read, the rule it breaks,
// and the offset (counted from the start of the input handed to the reader).
struct FormatError {
  std::string what;    // e.g. "segment header 'code'"
  std::string rule;    // e.g. "header size must be 0x38 + 4 * table count"
  uint64_t offset = 0;

  std::string Message() const;
};

}  // namespace tv
