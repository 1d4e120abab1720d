#pragma once

#include "neural/InputStream.h"
#include "neural/OutputStream.h"

#include <cstdio>

namespace quorv {

// Both stream sides over one buffered file handle.
class FileStream : public InputStream, public OutputStream {
public:
    FileStream() = default;
    ~FileStream() override;
    FileStream(FileStream const&) = delete;
    FileStream& operator=(FileStream const&) = delete;

    // False without calling fopen when the path cannot be queried; closes a handle that is
    // already open first.
    bool open(char const* path, char const* mode);

    int read(void* buffer, int count) override;
    int write(void const* data, int count) override;
    bool flush() override;
    bool setPosition(long long position) override;
    long long getPosition() const override;
    // Size reported by the file system for the open handle; 0 when that fails.
    long long getLength() const override;
    bool canSeek() const override { return true; }
    void close() override;

    std::FILE* file = nullptr;
};

} // namespace quorv
