/*
 * Turns kernel source text into complete fragment shaders and ties kernels to image graph nodes.
 * Parsing scans the text for declarations, reads their argument lists, then builds for each kernel
 * a shader from the prelude, the whole source, one uniform per argument and a main that calls it.
 * The checked entry points follow that parse with a trial compile, on the caller's context or on a
 * private one shared under a mutex. Applying a kernel draws nothing: it checks the arguments and
 * records them in a new node. Failures come back as empty lists, null pointers or null images.
 */
#include "platform/imaging/Kernel.h"

#include <cctype>
#include <mutex>

#include "platform/gl/Context.h"
#include "platform/imaging/detail/Node.h"

namespace imaging {

const char* glslTypeName(ArgumentType type) {
    switch (type) {
        case ArgumentType::Sampler:
            return "Sampler";
        case ArgumentType::Float:
            return "float";
        case ArgumentType::Int:
            return "int";
        case ArgumentType::Bool:
            return "bool";
        case ArgumentType::Vec2:
            return "vec2";
        case ArgumentType::Vec3:
            return "vec3";
        case ArgumentType::Vec4:
            return "vec4";
        case ArgumentType::Mat3:
            return "mat3";
    }
    return "float";
}

namespace {

// Exact, case-sensitive match. `type` is left untouched when the word is unknown, so callers must
// test the result before reading it.
bool parseType(const std::string& word, ArgumentType& type) {
    static const std::pair<const char*, ArgumentType> names[] = {
        {"Sampler", ArgumentType::Sampler}, {"float", ArgumentType::Float}, {"int", ArgumentType::Int},
        {"bool", ArgumentType::Bool},       {"vec2", ArgumentType::Vec2},   {"vec3", ArgumentType::Vec3},
        {"vec4", ArgumentType::Vec4},       {"mat3", ArgumentType::Mat3},
    };
    for (const auto& [name, value] : names)
        if (word == name) {
            type = value;
            return true;
        }
    return false;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Compiles a fragment shader on the current context; the log when it fails, else empty.
std::string compileOnCurrentContext(const std::string& fragmentSource) {
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = fragmentSource.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    std::string log;
    if (!status) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one byte is allocated, so a reported length of 0 still leaves a NUL to test
        // below. The fallback text matters because an empty string means success to the callers.
        log.assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        if (log.empty() || log[0] == '\0') log = "compile failed";
    }
    glDeleteShader(shader);
    return log;
}

// Compiles a fragment shader to check a kernel; empty when it compiles. Uses the calling thread's
// context when it is an OpenGL ES 3 one (the current context stays as it is), else a private context
// that one thread at a time borrows.
std::string compileCheck(const std::string& fragmentSource) {
    if (gl::Context* current = gl::Context::current(); current && current->apiVersion() >= 3)
        return compileOnCurrentContext(fragmentSource);
    static std::mutex mutex;
    static std::shared_ptr<gl::Context> context;
    // Held until the compile is done, since a context can be current on only one thread at a time.
    // `scope` below is declared later and so destroyed first, while the lock is still held. A
    // failed creation leaves `context` null and is tried again on the next call.
    std::lock_guard lock(mutex);
    if (!context) context = gl::Context::create();
    if (!context || context->apiVersion() < 3) return "";  // nothing to check with
    gl::ScopedCurrent scope(context.get());
    if (!scope.ok()) return "";
    return compileOnCurrentContext(fragmentSource);
}

}  // namespace

namespace {

bool isIdentifierChar(char c) {
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which is undefined
    // behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A declaration "kernel vec4 name(arguments)" found in the source.
struct Declaration {
    std::size_t keyword = 0;  // position of "kernel"
    std::string name;
    std::string arguments;
};

// A text scan, not a GLSL parser. "kernel vec4 tint(Sampler s, float k)" gives keyword 0, name
// "tint" and arguments "Sampler s, float k". Text that doesn't fit the form is passed over without
// an error.
std::vector<Declaration> findDeclarations(const std::string& source) {
    std::vector<Declaration> found;
    std::size_t position = 0;
    while ((position = source.find("kernel", position)) != std::string::npos) {
        const std::size_t keyword = position;
        position += 6;
        // Accepts "kernel" only as a whole word followed by white space: "mykernel" and
        // "kernelSize" both fail. `position` is already past the word, so `continue` cannot find
        // the same one again.
        if ((keyword > 0 && isIdentifierChar(source[keyword - 1])) || position >= source.size() ||
            !std::isspace(static_cast<unsigned char>(source[position])))
            continue;
        std::size_t cursor = source.find_first_not_of(" \t\r\n", position);
        if (cursor == std::string::npos || source.compare(cursor, 4, "vec4") != 0) continue;
        cursor = source.find_first_not_of(" \t\r\n", cursor + 4);
        if (cursor == std::string::npos) break;
        std::size_t nameEnd = cursor;
        while (nameEnd < source.size() && isIdentifierChar(source[nameEnd])) ++nameEnd;
        if (nameEnd == cursor) continue;
        const std::size_t open = source.find_first_not_of(" \t\r\n", nameEnd);
        if (open == std::string::npos || source[open] != '(') continue;
        // The first ")" ends the list, which is enough because no supported argument contains
        // parentheses.
        const std::size_t close = source.find(')', open);
        if (close == std::string::npos) break;
        found.push_back(
            {keyword, source.substr(cursor, nameEnd - cursor), source.substr(open + 1, close - open - 1)});
        position = close;
    }
    return found;
}

// "type name" with optional "in"/"const" qualifiers.
bool parseArgument(const std::string& text, std::string& type, std::string& name) {
    std::vector<std::string> words;
    std::size_t position = 0;
    while (position < text.size()) {
        position = text.find_first_not_of(" \t\r\n", position);
        if (position == std::string::npos) break;
        std::size_t end = position;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        words.push_back(text.substr(position, end - position));
        position = end;
    }
    // Stops at two words, so "const in float k" becomes "float k", while "in float" stays as it is
    // and is later refused because "in" is no known type.
    while (words.size() > 2 && (words.front() == "in" || words.front() == "const"))
        words.erase(words.begin());
    if (words.size() != 2) return false;
    // Refuses names with other characters, such as the array "k[2]".
    for (char c : words[1])
        if (!isIdentifierChar(c)) return false;
    type = words[0];
    name = words[1];
    return true;
}

}  // namespace

std::vector<std::shared_ptr<const Kernel>> Kernel::parse(const std::string& source, std::string* error) {
    const auto declarations = findDeclarations(source);
    // The body the compiler sees: the "kernel" keywords blanked out.
    std::string body = source;
    // Six spaces replace six letters, so the recorded positions of later declarations stay valid
    // and the text keeps its lines and columns.
    for (const auto& declaration : declarations) body.replace(declaration.keyword, 6, "      ");
    std::vector<std::shared_ptr<const Kernel>> kernels;
    for (const auto& declaration : declarations) {
        // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
        // also what lets apply() call shared_from_this().
        auto kernel = std::shared_ptr<Kernel>(new Kernel());
        kernel->name_ = declaration.name;
        const std::string list = trim(declaration.arguments);
        if (!list.empty() && list != "void") {
            std::size_t start = 0;
            // `<=` lets a trailing comma be seen: in "float k," start becomes 8, equal to the
            // size, and the empty piece is refused as an argument.
            while (start <= list.size()) {
                const auto comma = list.find(',', start);
                const std::string piece =
                    trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                std::string typeName, argumentName;
                ArgumentType type;
                if (!parseArgument(piece, typeName, argumentName) || !parseType(typeName, type)) {
                    if (error)
                        *error = "kernel " + kernel->name_ + ": unsupported argument \"" + piece + "\"";
                    // One bad argument drops the kernels already parsed too.
                    return {};
                }
                kernel->arguments_.push_back({argumentName, type});
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        // The #line directive restarts numbering, so lines in a compile log count from the kernel
        // source and not from the prelude.
        std::string fragment = detail::kernelPrelude() + "\n#line 1\n" + body + "\n";
        std::string call;
        for (std::size_t i = 0; i < kernel->arguments_.size(); ++i) {
            // Uniforms are named by position, independent of the source's names. For tint(Sampler
            // s, float k) main calls tint(pq_arg0, pq_arg1).
            const std::string uniform = "pq_arg" + std::to_string(i);
            fragment +=
                std::string("uniform ") + glslTypeName(kernel->arguments_[i].type) + " " + uniform + ";\n";
            call += (i ? ", " : "") + uniform;
        }
        fragment += "void main() { pq_fragColor = " + kernel->name_ + "(" + call + "); }\n";
        kernel->fragmentSource_ = std::move(fragment);
        kernel->body_ = body;
        // These searches cover the whole body, so all kernels of one source get the same flags,
        // even when only one of them uses the name.
        kernel->readsHere_ =
            body.find("sampleHere") != std::string::npos || body.find("pq_readHere") != std::string::npos;
        // (PQ_NOT_TEXEL_GRID_ holds PQ_TEXEL_GRID_.)
        kernel->choosesByFacts_ = body.find("PQ_TEXEL_GRID_") != std::string::npos ||
                                  body.find("PQ_CLAMPED_") != std::string::npos ||
                                  body.find("PQ_READS_INSIDE_") != std::string::npos ||
                                  body.find("PQ_VALUE_") != std::string::npos;
        kernels.push_back(std::move(kernel));
    }
    if (kernels.empty() && error) *error = "no kernel in source";
    return kernels;
}

std::vector<std::shared_ptr<const Kernel>> Kernel::allFromSource(const std::string& source,
                                                                 std::string* error) {
    auto kernels = parse(source, error);
    for (const auto& kernel : kernels) {
        const std::string log = compileCheck(kernel->fragmentSource_);
        if (!log.empty()) {
            if (error) *error = "kernel " + kernel->name_ + ": " + log;
            return {};
        }
    }
    return kernels;
}

// Only the first kernel's shader is compiled, but it contains the whole source, so a GLSL error in
// another function fails it as well. Argument lists of later kernels must parse too.
std::shared_ptr<const Kernel> Kernel::fromSource(const std::string& source, std::string* error) {
    auto kernels = parse(source, error);
    if (kernels.empty()) return nullptr;
    const std::string log = compileCheck(kernels.front()->fragmentSource_);
    if (!log.empty()) {
        if (error) *error = "kernel " + kernels.front()->name_ + ": " + log;
        return nullptr;
    }
    return kernels.front();
}

// Works on a copy, leaving this kernel unchanged for its other holders. The number of names is not
// checked; sourceName() falls back to the argument's own name past the end.
std::shared_ptr<const Kernel> Kernel::withSourceNames(std::vector<std::string> names) const {
    auto renamed = std::shared_ptr<Kernel>(new Kernel(*this));
    renamed->sourceNames_ = std::move(names);
    return renamed;
}

int Kernel::samplerCount() const {
    int count = 0;
    for (const auto& argument : arguments_) count += argument.type == ArgumentType::Sampler;
    return count;
}

Image Kernel::apply(const base::Rect& extent, const ROICallback& roi,
                    const std::vector<Parameter>& arguments) const {
    if (arguments.size() != arguments_.size()) return {};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const bool isSampler = arguments_[i].type == ArgumentType::Sampler;
        // An image must stand exactly where a Sampler is declared; a mismatch either way gives the
        // null image.
        if (isSampler != (arguments[i].image() != nullptr)) return {};
    }
    auto node = std::make_shared<detail::KernelNode>();
    node->extent = extent;
    // The node shares ownership, so the kernel lives as long as any image built on it.
    node->kernel = shared_from_this();
    node->arguments = arguments;
    node->roi = roi;
    return Image(node);
}

}  // namespace imaging
