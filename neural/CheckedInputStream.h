#pragma once

#include "neural/InputStream.h"

#include <memory>

namespace quorv {

// Reads through another stream and throws std::runtime_error on any read that delivers less
// than asked, so that a model file that ends early is refused wherever it ends.
class CheckedInputStream : public InputStream {
public:
    explicit CheckedInputStream(std::shared_ptr<InputStream> source);

    int read(void* buffer, int count) override;
    bool setPosition(long long position) override { return source_->setPosition(position); }
    long long getPosition() const override { return source_->getPosition(); }
    long long getLength() const override { return source_->getLength(); }
    bool canSeek() const override { return source_->canSeek(); }
    void close() override { source_->close(); }

private:
    std::shared_ptr<InputStream> source_;
};

} // namespace quorv
