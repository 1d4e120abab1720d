#pragma once

// Writing side of the byte streams. The library declares it for completeness and never writes.

namespace quorv {

class BinaryOutputStream {
public:
    virtual ~BinaryOutputStream() = default;
    // Returns the number of bytes written.
    virtual int write(void const* data, int count) = 0;
    virtual bool flush() = 0;
    virtual bool setPosition(long long position) = 0;
    virtual long long getPosition() const = 0;
    virtual bool canSeek() const { return true; }
    virtual void close() = 0;
};

class OutputStream : public BinaryOutputStream {};

} // namespace quorv
