// Replays a fuzz target over its corpus without fuzzing: every file named, or
// every file in a folder named, goes once through the target. The test build
// runs this so an input that once failed keeps being tried; its programs hold
// several targets, and the first argument names the one to replay.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FuzzTargets.h"

#include <cstring>

namespace
{

std::vector<std::filesystem::path> replayInputs(int argc, char **argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    const ParvelFuzzTarget *target = parvelFuzzTargets;
    while (target->name && (argc < 2 || std::strcmp(target->name, argv[1]) != 0))
        ++target;
    if (!target->name) {
        std::fprintf(stderr, "usage: %s TARGET CORPUS...; TARGET is one of:", argv[0]);
        for (const ParvelFuzzTarget *known = parvelFuzzTargets; known->name; ++known)
            std::fprintf(stderr, " %s", known->name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    const std::vector<std::filesystem::path> files = replayInputs(argc, argv);
    if (files.empty()) {
        std::fprintf(stderr, "no corpus files given\n");
        return 1;
    }
    for (const auto &file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A copy of exactly the file's size, so reading past it is caught.
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        target->run(input.data(), input.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
