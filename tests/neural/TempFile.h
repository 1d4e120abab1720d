/*
 * Holds TempFile, which writes the given bytes into a new file in the temporary directory and
 * deletes that file in its destructor. The name joins the process id with a counter shared by all
 * instances, so parallel test processes and files in one process never collide. Copying is
 * deleted, so each file is removed only once.
 */
#pragma once

// A file in the temporary directory that is removed when the object goes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quorv::test {

class TempFile {
public:
    explicit TempFile(std::vector<std::uint8_t> const& bytes)
    {
        static std::atomic<int> counter{0};
        path_ = (std::filesystem::temp_directory_path()
                 / ("quorv-neural-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".bin"))
                    .string();
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(TempFile const&) = delete;
    TempFile& operator=(TempFile const&) = delete;

    std::string const& path() const { return path_; }

private:
    std::string path_;
};

} // namespace quorv::test
