/*
 * Wraps another stream, refusing a null source at construction and turning any positive-count read
 * that comes back short into an exception.
 */
#include "neural/CheckedInputStream.h"

#include <stdexcept>

namespace quorv {

CheckedInputStream::CheckedInputStream(std::shared_ptr<InputStream> source)
    : source_(std::move(source))
{
    if (!source_)
        throw std::invalid_argument("no stream to read");
}

int CheckedInputStream::read(void* buffer, int count)
{
    int const got = source_->read(buffer, count);
    if (count > 0 && got != count)
        throw std::runtime_error("stream ends early");
    return got;
}

} // namespace quorv
