// Writes the fuzzer's seed corpus: one file per seed model into the directory given.

#include "SeedModels.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    // Takes exactly one argument, the directory; a usage error returns 2, and a failed write or
    // filesystem error returns 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    try {
        std::filesystem::path const directory = argv[1];
        std::filesystem::create_directories(directory);
        for (auto const& model : quorv::test::seedModels()) {
            // Each seed becomes its name plus .model, and trunc replaces an earlier file of that
            // name.
            std::ofstream out(directory / (model.name + ".model"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<char const*>(model.bytes.data()), static_cast<std::streamsize>(model.bytes.size()));
            // Checked after the write, so a file that failed to open or to be written stops the
            // run at that seed.
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", model.name.c_str());
                return 1;
            }
        }
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
