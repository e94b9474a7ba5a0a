// Storage for the machine's large buffers (its megabyte of memory, the heap
// arena), kept when a machine goes for the next one of the same thread.
//
// Tests and fuzz targets build thousands of machines, one after another.
// Fresh storage for each is fresh pages from the system every time (under
// the address sanitizer a fresh mapping, unmapped again at the end), and
// that cost more than the program run on them. Only the storage is
// reused: a buffer is zeroed whenever it is made, so a machine built after
// another powers on exactly as the first did.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class ZeroedBytes {
 public:
  explicit ZeroedBytes(size_t size);
  ~ZeroedBytes();
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;

  uint8_t* data() { return bytes; }
  const uint8_t* data() const { return bytes; }
  size_t size() const { return length; }
  bool empty() const { return length == 0; }
  uint8_t& operator[](size_t i) { return bytes[i]; }
  const uint8_t& operator[](size_t i) const { return bytes[i]; }
  uint8_t* begin() { return bytes; }
  uint8_t* end() { return bytes + length; }
  const uint8_t* begin() const { return bytes; }
  const uint8_t* end() const { return bytes + length; }

 private:
  uint8_t* bytes;
  size_t length;
};

}  // namespace pc
