// Build step: enciphers the engine's kernel sources into a C++ file of constant buffers.
//   pixqua_kernel_encipher <output.cpp> <password> <kernel files...>
// Each file's name without its extension names the class that loads it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/PasswordContainer.h"

namespace {

// The owner goes straight into a C++ identifier (k plus owner) in the generated text, so a kernel
// file's stem must hold only characters allowed there.
struct Source {
    std::string owner;
    base::Data container;
};

// Prepares text for a C++ string literal by putting a backslash before each quote and backslash:
// a"b becomes a\"b.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string generated(const std::vector<Source>& sources, const std::string& password) {
    std::ostringstream out;
    out << "// Made by pixqua_kernel_encipher from engine/kernels/ at build time; not to be edited.\n"
        << "#include \"engine/core/EncipheredKernelSources.h\"\n\nnamespace {\n\n";
    for (const Source& source : sources) {
        out << "const std::uint8_t k" << source.owner << "[] = {";
        // A new row starts at bytes 0, 20, 40 and so on. The cast to unsigned makes the stream
        // print a number; a bare byte would be written as a character.
        for (std::size_t i = 0; i < source.container.size(); ++i)
            out << (i % 20 == 0 ? "\n    " : " ") << unsigned(source.container[i]) << ",";
        out << "\n};\n\n";
    }
    out << "const EncipheredKernelSource kSources[] = {\n";
    for (const Source& source : sources)
        out << "    {\"" << source.owner << "\", k" << source.owner << ", sizeof(k" << source.owner
            << ")},\n";
    // C++ has no zero-length arrays, so an empty list gets one placeholder entry. The span below
    // is given sources.size(), here 0, and so never exposes it.
    if (sources.empty()) out << "    {\"\", nullptr, 0},\n";
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const EncipheredKernelSource> encipheredKernelSources() {\n"
        << "    return std::span<const EncipheredKernelSource>(kSources, " << sources.size() << ");\n}\n\n"
        << "std::string_view builtInKernelSourcePassword() {\n    return \"" << escaped(password)
        << "\";\n}\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    // Three arguments are enough: with no kernel files the tool still writes a valid file with an
    // empty table.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.cpp> <password> <kernel files...>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::string password = argv[2];
    std::vector<Source> sources;
    for (int i = 3; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        base::Result<base::Data> text = base::File::read(path.string());
        if (!text) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::optional<base::Data> container = base::PasswordContainer::encrypt(*text, password);
        if (!container) {
            std::fprintf(stderr, "cannot encipher %s\n", argv[i]);
            return 1;
        }
        // Only the last extension is dropped and the folder is ignored, so stems must be unique
        // across folders or two arrays would share a name.
        sources.push_back({path.stem().string(), std::move(*container)});
    }
    // Sorting by owner keeps the table's order independent of the order of the command line.
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.owner < b.owner; });
    const std::string text = generated(sources, password);
    // Reached only after every kernel was read and enciphered; an earlier failure returns before
    // the output is touched.
    if (!base::File::writeAtomically(
            output.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
