// Streams: the abstract stream, a memory stream and a stream over a file
// descriptor. Read/Write move up to Count bytes and return how many moved;
// ReadBuffer/WriteBuffer move exactly Count bytes or raise EReadError /
// EWriteError ("Stream read error", "Stream write error", followed by the
// system's reason when a system call failed: "Stream write error: No space
// left on device").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RuvTypes.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
  virtual ~TStream() = default;
  virtual int64_t Read(void *buffer, int64_t count) = 0;
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t GetSize();

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  void ReadBuffer(void *buffer, int64_t count);
  void WriteBuffer(const void *buffer, int64_t count);
  // Copies Count bytes from Source at its position (Count 0: the whole of
  // Source from its start). Returns the number of bytes copied.
  int64_t CopyFrom(TStream &source, int64_t count);

protected:
  // The system's own reason (UTF-8) for the failure of the last Read or
  // Write when a system call failed there; empty when it moved bytes or
  // simply reached the end.
  virtual std::string LastSystemError() const { return {}; }
};

class TMemoryStream : public TStream {
public:
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void Clear() { FData.clear(); FPosition = 0; }
  const uint8_t *Memory() const { return FData.data(); }
  uint8_t *Memory() { return FData.data(); }
  std::vector<uint8_t> &Data() { return FData; }

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// A stream over an open file descriptor. The stream owns the descriptor
// when OwnsHandle is true and closes it when destroyed.
class THandleStream : public TStream {
public:
  explicit THandleStream(int handle, bool ownsHandle = false) : FHandle(handle), FOwnsHandle(ownsHandle) {}
  ~THandleStream() override;
  THandleStream(const THandleStream &) = delete;
  THandleStream &operator=(const THandleStream &) = delete;

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return FHandle; }

protected:
  THandleStream() = default;
  void SetHandle(int handle, bool owns) { FHandle = handle; FOwnsHandle = owns; }
  std::string LastSystemError() const override { return FSystemError; }
  int FHandle = -1;
  bool FOwnsHandle = false;

private:
  std::string FSystemError;
};
