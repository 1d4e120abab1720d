// Writes the two-channel 48000 Hz pass-through model that the C host test runs on.

#include "support/ModelFiles.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    try {
        quorv::test::identityModel({48000.0, 2, 512, 128}).writeFile(argv[1]);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
