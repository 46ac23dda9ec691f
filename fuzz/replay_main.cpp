// Runs a fuzz target once over each file named on the command line, or over
// every file of each folder named; for builds without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Both are defined by whichever fuzz target is linked with this file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

// Reads the whole file into memory and runs the target once; it fails only when the file cannot be
// opened, and the target's return value is ignored.
bool runFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Called once, before any input, as libFuzzer does.
    LLVMFuzzerInitialize(&argc, &argv);
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg)) {
            // Only the folder's own entries are read; subfolders and other non-regular entries are
            // skipped.
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (!entry.is_regular_file())
                    continue;
                // The first unreadable file stops the whole run with status 1.
                if (!runFile(entry.path()))
                    return 1;
                ++runs;
            }
        } else {
            if (!runFile(arg))
                return 1;
            ++runs;
        }
    }
    std::printf("%zu inputs run\n", runs);
    // Exits with 1 when nothing ran, as with no arguments or only empty folders.
    return runs ? 0 : 1;
}
