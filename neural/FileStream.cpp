/*
 * Wraps one C stdio handle for both reading and writing. On a closed stream, read and write answer
 * 0, flush and setPosition false, getPosition -1 and getLength 0.
 */
#include "neural/FileStream.h"

#include <sys/stat.h>

namespace quorv {

FileStream::~FileStream()
{
    close();
}

bool FileStream::open(char const* path, char const* mode)
{
    close();
    struct stat info {};
    if (path == nullptr || mode == nullptr || ::stat(path, &info) != 0)
        return false;
    file = std::fopen(path, mode);
    return file != nullptr;
}

int FileStream::read(void* buffer, int count)
{
    if (file == nullptr || count < 1)
        return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), file));
}

int FileStream::write(void const* data, int count)
{
    if (file == nullptr || count < 1)
        return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<std::size_t>(count), file));
}

bool FileStream::flush()
{
    return file != nullptr && std::fflush(file) == 0;
}

bool FileStream::setPosition(long long position)
{
    return file != nullptr && std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

long long FileStream::getPosition() const
{
    return file != nullptr ? std::ftell(file) : -1;
}

long long FileStream::getLength() const
{
    if (file == nullptr)
        return 0;
    // The size comes from fstat on the handle's descriptor rather than from seeking, so the read
    // position is left untouched.
    int const descriptor = ::fileno(file);
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return 0;
    return static_cast<long long>(info.st_size);
}

void FileStream::close()
{
    if (file != nullptr) {
        std::fclose(file);
        // Nulling the handle makes a second close, including the destructor's, do nothing.
        file = nullptr;
    }
}

} // namespace quorv
