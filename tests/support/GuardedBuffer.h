// Values whose memory ends where they end: the page after the last value can be neither read
// nor written, so that a kernel that touches the value after the last one stops the test program
// with a segmentation fault, in the release build as under the sanitizers. Buffers from the
// kit's allocator are rounded up to 64 bytes in the release build, where such an access stays
// unnoticed.
//
//     GuardedBuffer<float> out(n);              // n zeros, ending at the guard page
//     kernel(in.data(), out.data(), n);
//     GuardedBuffer<float> block(4096);
//     kernel(in, block.last(n), n);             // the last n values: n ends at the guard too
//
// The values start wherever ending at a page boundary puts them: aligned for T, on a larger
// boundary only when their bytes are a multiple of it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace quorv::testing {

template <typename T>
class GuardedBuffer {
public:
    // count values of T{}.
    explicit GuardedBuffer(std::size_t count) : count_(count)
    {
        std::size_t const page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        std::size_t const bytes = count * sizeof(T);
        std::size_t const dataPages = (bytes + page - 1) / page;
        mappedBytes_ = (dataPages + 1) * page;
        void* const base = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::bad_alloc();
        mapping_ = static_cast<unsigned char*>(base);
        unsigned char* const guard = mapping_ + dataPages * page;
        if (mprotect(guard, page, PROT_NONE) != 0) {
            munmap(base, mappedBytes_);
            throw std::bad_alloc();
        }
        values_ = reinterpret_cast<T*>(guard - bytes);
        std::uninitialized_value_construct_n(values_, count_);
    }

    // A copy of values.
    explicit GuardedBuffer(std::span<T const> values) : GuardedBuffer(values.size())
    {
        std::copy(values.begin(), values.end(), values_);
    }

    // Another guarded buffer with the same values.
    GuardedBuffer(GuardedBuffer const& other) : GuardedBuffer(std::span<T const>(other)) {}
    GuardedBuffer& operator=(GuardedBuffer const&) = delete;

    ~GuardedBuffer()
    {
        if (mapping_ != nullptr)
            munmap(mapping_, mappedBytes_);
    }

    // Overwrites the first values with a copy of values (at most size() of them).
    void assign(std::span<T const> values) { std::copy_n(values.begin(), std::min(values.size(), count_), values_); }

    T* data() { return values_; }
    T const* data() const { return values_; }
    std::size_t size() const { return count_; }
    T* begin() { return values_; }
    T* end() { return values_ + count_; }
    T const* begin() const { return values_; }
    T const* end() const { return values_ + count_; }
    T& operator[](std::size_t i) { return values_[i]; }
    T const& operator[](std::size_t i) const { return values_[i]; }

    // The last n (at most size()) values, which end at the guard as the whole buffer does.
    T* last(std::size_t n) { return end() - n; }

    operator std::span<T const>() const { return {values_, count_}; }
    std::vector<T> values() const { return {begin(), end()}; }

private:
    unsigned char* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    T* values_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace quorv::testing
