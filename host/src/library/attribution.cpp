#include "library/attribution.hpp"
#include "source_root.hpp"

// The text is taken in by the assembler at build time, so the program carries it without a giant initialiser
// and the build notices when the file changes.
__asm__(
    ".section .rodata\n"
    ".global marlix_attribution_begin\n"
    "marlix_attribution_begin:\n"
    ".incbin \"" MARLIX_SOURCE_ROOT
    "/resources/corpus/ATTRIBUTION.md\"\n"
    ".global marlix_attribution_end\n"
    "marlix_attribution_end:\n"
    ".previous\n");

extern "C" const char marlix_attribution_begin[];
extern "C" const char marlix_attribution_end[];

namespace marlix::library {

std::string_view attribution_document() {
    return std::string_view(marlix_attribution_begin, size_t(marlix_attribution_end - marlix_attribution_begin));
}

}  // namespace marlix::library
