// Streams: the abstract stream, a memory stream and a stream over a file
// descriptor. Read/Write move up to Count bytes and return how many moved;
// ReadBuffer/WriteBuffer move exactly Count bytes or raise ReadError /
// WriteError ("Stream read error", "Stream write error", followed by the
// system's reason when a system call failed: "Stream write error: No space
// left on device").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"

namespace tavrin::files {

enum class SeekOrigin { kBeginning = 0, kCurrent = 1, kEnd = 2 };

class Stream {
public:
  virtual ~Stream() = default;
  virtual int64_t Read(void *buffer, int64_t count) = 0;
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t GetSize();

  int64_t GetPosition() { return Seek(0, SeekOrigin::kCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, SeekOrigin::kBeginning); }
  void ReadBuffer(void *buffer, int64_t count);
  void WriteBuffer(const void *buffer, int64_t count);
  // Copies Count bytes from Source at its position (Count 0: the whole of
  // Source from its start). Returns the number of bytes copied.
  int64_t CopyFrom(Stream &source, int64_t count);

protected:
  // The system's own reason (UTF-8) for the failure of the last Read or
  // Write when a system call failed there; empty when it moved bytes or
  // simply reached the end.
  virtual std::string LastSystemError() const { return {}; }
};

class MemoryStream : public Stream {
public:
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
  void Clear() {
    data_.clear();
    position_ = 0;
  }
  const uint8_t *Memory() const { return data_.data(); }
  uint8_t *Memory() { return data_.data(); }
  std::vector<uint8_t> &Data() { return data_; }

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

// A stream over an open file descriptor. The stream owns the descriptor
// when OwnsHandle is true and closes it when destroyed.
class HandleStream : public Stream {
public:
  explicit HandleStream(int handle, bool ownsHandle = false) : handle_(handle), ownsHandle_(ownsHandle) {}
  ~HandleStream() override;
  HandleStream(const HandleStream &) = delete;
  HandleStream &operator=(const HandleStream &) = delete;

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return handle_; }

protected:
  HandleStream() = default;
  void SetHandle(int handle, bool owns) {
    handle_ = handle;
    ownsHandle_ = owns;
  }
  std::string LastSystemError() const override { return systemError_; }
  int handle_ = -1;
  bool ownsHandle_ = false;

private:
  std::string systemError_;
};

} // namespace tavrin::files
